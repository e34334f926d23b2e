// Method signatures, method infos and the method base.
#include "QobsInternal.hpp"
#include "corvex/ut.h"

namespace qobs {

// The constructor and destructor are private, so a signature exists only on the heap and ends
// through release.
COSMethodSignature* COSMethodSignature::createMethodSignature() { return new COSMethodSignature; }
void COSMethodSignature::release() { delete this; }

void COSMethodSignature::addInputType(const COSNameID& type, const char* name) {
    // The order of these calls fixes the slot order: input i here describes ins[i] of invoke.
    fInputs.push_back({type, name ? name : ""});
}
void COSMethodSignature::addOutputType(const COSNameID& type, const char* name) {
    fOutputs.push_back({type, name ? name : ""});
}
COSNameID COSMethodSignature::getInputTypeName(int i) const {
    return i >= 0 && i < getInputCount() ? fInputs[i].type : COSNameID();
}
COSNameID COSMethodSignature::getOutputTypeName(int i) const {
    return i >= 0 && i < getOutputCount() ? fOutputs[i].type : COSNameID();
}
const char* COSMethodSignature::getInputName(int i) const {
    // The pointer refers to the stored string, so it should not be kept across a later
    // addInputType, which may move the slots.
    return i >= 0 && i < getInputCount() ? fInputs[i].name.c_str() : "";
}

COSMethodInfo::~COSMethodInfo() = default;
const char* COSMethodInfo::getDescription() const { return nullptr; }
const char* COSMethodInfo::getDetailedDescription() const { return nullptr; }
int COSMethodInfo::getMemberAccess() const { return 0; }
bool COSMethodInfo::isFirstArgDispatch() const { return true; }
bool COSMethodInfo::isStatic() const { return false; }
bool COSMethodInfo::isAbstract() const { return false; }
bool COSMethodInfo::isSealed() const { return false; }
bool COSMethodInfo::isVisible() const { return true; }
bool COSMethodInfo::isDestructible() const { return true; }
bool COSMethodInfo::isLocked() const { return true; }
bool COSMethodInfo::doesMethodOverrideAllSignatures() const { return false; }

void* COSMethodInfo::operator new(std::size_t size) {
    void* block = utCalloc(1, size);
    // An operator new of this form must not return null, so failure has to leave as an exception.
    if (!block) throw COSOutOfMemoryException();
    return block;
}

// Pairs with the utCalloc in operator new; the two must be changed together.
void COSMethodInfo::operator delete(void* block) { utFree(block); }

COSMethodBase::COSMethodBase(const char* name, const char* description,
                             COSMethodSignature* signature)
    : fName(name ? name : ""), fDescription(description ? description : ""), fSignature(signature) {}

// This also runs when the constructor of a derived class throws after the base is built, so the
// signature is released then too. The signature's destructor is private, hence release rather than
// delete.
COSMethodBase::~COSMethodBase() {
    if (fSignature) fSignature->release();
}

}  // namespace qobs
