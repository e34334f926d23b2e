/*
 * Registers the host package and its classes, and wraps native objects as host objects of those
 * classes. Registration runs while the library loads: the initializer at the end creates the
 * package object on first use, has it registered and adds the viewer class to it. createCosWrapper
 * later looks a class up by name, so that class must be registered by then.
 */
#include "CosMethods.hpp"
#include "DeletedAtUnload.hpp"
#include "vis/visgfxhost/DuVez.hpp"

#include <vector>

#include "corvex/ut.h"
#include "vis/visgfxhost/GxViewer.hpp"

namespace pm_vis {
namespace kqi {

namespace {

// The block comes zeroed, and a failed allocation throws, so the operators new built on this don't
// return null.
void* hostCalloc(std::size_t size) {
    void* block = utCalloc(1, size);
    if (!block) throw qobs::COSOutOfMemoryException();
    return block;
}

}  // namespace

BaseCOSPackage::BaseCOSPackage(char const* name, BaseCOSPackage* owner) : name(name), owner(owner) {}

BaseCOSPackage::~BaseCOSPackage() {
    try {
        // The name may meanwhile belong to another package, so it is removed only if its
        // registered info is still this object.
        if (qobs::COSPackage::getPackageInterface(qobs::COSNameID(name.c_str())) && packageInterface &&
            packageInterface->getPackageInfo() == this)
            qobs::COSPackage::removePackage(qobs::COSNameID(name.c_str()));
    } catch (...) {
        // The class system may be gone already at unload; nothing is left to hand back then.
    }
}

qobs::COSPackage* BaseCOSPackage::getPackage() {
    if (packageInterface) return packageInterface;
    if (owner) {
        // The owner is registered first, so a nested package finds its parent in place.
        owner->getPackage();
        initializePackage(qobs::COSPackage::addPackage(this));
    } else {
        qobs::COSPackage::addPackage(this);
    }
    return packageInterface;
}

void* BaseCOSPackage::operator new(std::size_t size) { return hostCalloc(size); }
void BaseCOSPackage::operator delete(void* block) { utFree(block); }

template <class T>
T* COSPackage<T>::packageInstance() {
    // Being local, the holder is built on the first call, which keeps it usable from static
    // initializers in other source files.
    static gxhost::DeletedAtUnload<T> holder;
    return holder.object;
}

template class COSPackage<CPackDuVez>;

CPackDuVez* duvezPackage() { return CPackDuVez::packageInstance(); }

BaseCosClass::~BaseCosClass() = default;
// With these defaults an instance starts without a native object and freeing it deletes nothing;
// createCosWrapper supplies the pointer, whose lifetime stays with the native side.
void* BaseCosClass::allocateInstance(qobs::COSInterfacePtr) { return nullptr; }
void BaseCosClass::freeInstance(void*) {}
void* BaseCosClass::operator new(std::size_t size) { return hostCalloc(size); }
void BaseCosClass::operator delete(void* block) { utFree(block); }

void CosGxViewer::initializeClass(qobs::COSClass* cls, qobs::COSClient*) {
    addCosMethod(cls, "getBackgroundColor", &GxViewer::getBackgroundColor);
    addCosMethod(cls, "setBackgroundColor", &GxViewer::setBackgroundColor);
    addCosMethod(cls, "getLastWindowPosition", &GxViewer::getLastWindowPosition);
    addCosMethod(cls, "setLastWindowPosition", &GxViewer::setLastWindowPosition);
    addCosMethod(cls, "getEnableSelection", &GxViewer::getEnableSelection);
    addCosMethod(cls, "setEnableSelection", &GxViewer::setEnableSelection);
    addCosMethod(cls, "clearSelection", &GxViewer::clearSelectionMethod);
    addCosMethod(cls, "getCurrentViewTool", &GxViewer::getCurrentViewTool);
    addCosMethod(cls, "setCurrentViewTool", &GxViewer::setCurrentViewTool);
}

cxArray* createCosWrapper(void* native, std::string const& className) {
    qobs::COSNameID const id(className);
    qobs::COSClass* cls = qobs::COSClass::getClass(id);
    // An unknown class gives null, which callers must handle.
    if (!cls) return nullptr;
    qobs::COSInterfacePtr instance = cls->createInstance();
    cxArray* array = qobs::omCreateQOBSMatrix(1, 1, cls->getFullNameID());
    // The native pointer is stored under the class's own name ID.
    instance->setDataWord(cls->getFullNameID(), native);
    qobs::omSetArrayElement(array, 0, instance);
    return array;
}

bool addClassToDuvez(BaseCosClass* info) {
    qobs::COSPackage* package = duvezPackage()->getPackage();
    return package && package->addClassInfo(info);
}

namespace {

bool const viewerClassRegistered = addClassToDuvez(new CosGxViewer);

}  // namespace

}  // namespace kqi
}  // namespace pm_vis
