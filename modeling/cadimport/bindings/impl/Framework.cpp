/*
 * Connects the host's class system to the toolkit's C++ objects by way of method tables. Setting
 * up a class turns each table row into a method info with its signature; invoking that method
 * builds a Call, which checks the input count, sets the output count and hands itself to the row's
 * function. The function reads 64-bit input words and writes output words, which hold either a
 * scalar or an array pointer. Toolkit objects travel as shared pointers in an InstanceBox, stored
 * in the instance's data word under its class name and deleted by freeInstance. Bad input raises a
 * host error through fail.
 */
#include "Framework.hpp"

#include "corvex/cx.h"
#include "corvex/ut.h"

#include <cstring>
#include <memory>
#include <new>

namespace pmi_toolkit_kqi {

using namespace qobs;

namespace {
const cxArray* arrayOfWord(uint64_t word) {
    return reinterpret_cast<const cxArray*>(static_cast<uintptr_t>(word));
}
uint64_t wordOfArray(const cxArray* a) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a)); }

// Messages count inputs from 1, so index 0 is reported as "input 1".
std::string inputName(int i) { return "input " + std::to_string(i + 1); }
}  // namespace

// ---- Call ----------------------------------------------------------------------------------

Call::Call(const MethodRow& row, const std::string& className, uint32_t* nout, uint64_t* outs,
           int nin, uint64_t* ins)
    : row_(row), method_(className + "." + row.name), nout_(nout), outs_(outs), nin_(nin),
      ins_(ins) {
    // A null entry ends the list, but a list using all 11 places has none, so the bound is tested
    // before the entry.
    int declared = 0;
    while (declared < 11 && row.inputs[declared]) ++declared;
    // This check lets the readers below index ins_ without testing the range.
    if (nin != declared)
        fail("pmimport:binding:InputCount", "takes " + std::to_string(declared) +
                                                " inputs, not " + std::to_string(nin) + ".");
    // The output count follows from the row alone: a getter reports 1, a setter with an empty list
    // 0.
    uint32_t outputs = 0;
    while (outputs < 3 && row.outputs[outputs]) ++outputs;
    *nout_ = outputs;
}

// The texts are passed as arguments, not as the format, so a percent sign in them is harmless.
// Callers depend on this call not returning: array, for one, would otherwise hand back null.
void Call::fail(const char* id, const std::string& why) const {
    cxErrMsgIdAndTxt(id, "%s: %s", method_.c_str(), why.c_str());
}

void Call::refuseEmpty(int i) const {
    fail("pmimport:binding:EmptyObject", inputName(i) + " (" + row_.inputs[i] +
                                             ") holds no toolkit object.");
}

void Call::refuseClass(int i) const {
    fail("pmimport:binding:WrongClass", inputName(i) + " holds no object of class " +
                                            row_.inputs[i] + ".");
}

const cxArray* Call::array(int i) {
    const cxArray* a = arrayOfWord(ins_[i]);
    if (!a) fail("pmimport:binding:NoArray", inputName(i) + " is no host array.");
    return a;
}

// Only the first element is looked at. The box is sought under the instance's own class name, not
// the declared input type, so an instance of a derived class is found too. An instance with no box
// gives a null pointer rather than an error.
boost::shared_ptr<KNBase> Call::held(int i) {
    const cxArray* a = array(i);
    COSInterfacePtr instance = cosiGetArrayElement(a, 0);
    if (!instance) fail("pmimport:binding:NotAnObject", inputName(i) + " is no host object.");
    auto* box = static_cast<InstanceBox*>(instance->getDataWord(COSNameID(instance->getClassName())));
    return box ? box->object : boost::shared_ptr<KNBase>();
}

std::string Call::text(int i) {
    const cxArray* a = array(i);
    // One byte more than the element count, for the terminator: a 1 x 5 text needs 6.
    const std::size_t length = cxGetM(a) * cxGetN(a) + 1;
    char* buffer = static_cast<char*>(cxCalloc(length, 1));
    if (!buffer) throw std::bad_alloc();
    (void)cxGetString(a, buffer, length);  // a non-text array leaves the buffer empty
    std::string result(buffer);
    cxFree(buffer);
    return result;
}

double Call::number(int i) { return factory::doubleFromWord(ins_[i]); }
int32_t Call::int32(int i) { return factory::int32FromWord(ins_[i]); }
// Keeps the low 32 bits: the word 0x100000005 reads as 5.
uint32_t Call::uint32(int i) { return static_cast<uint32_t>(ins_[i] & 0xFFFFFFFFu); }

const double* Call::doubles(int i, std::size_t m, std::size_t n) {
    const cxArray* a = array(i);
    const std::size_t rows = cxGetM(a), columns = cxGetN(a);
    // A vector may lie either way, 3 x 1 or 1 x 3. The data is not rearranged.
    const bool shaped = (rows == m && columns == n) || (rows == n && columns == m);
    // The result points into the host array and is valid only as long as that array, so a value to
    // be kept must be copied.
    const double* data = cxIsDouble(a) && !cxIsComplex(a) && shaped ? cxGetPr(a) : nullptr;
    if (!data)
        fail("pmimport:binding:BadArray",
             inputName(i) + " (" + row_.inputs[i] + ") must be a real double array of " +
                 std::to_string(m) + " x " + std::to_string(n) +
                 (m != n ? " or " + std::to_string(n) + " x " + std::to_string(m) : std::string()) +
                 " elements.");
    return data;
}

void Call::give(int o, boost::shared_ptr<KNBase> object) {
    const COSNameID className(row_.outputs[o]);
    COSClass* cls = COSClass::getClass(className);
    if (!cls) fail("pmimport:binding:NoClass", std::string("there is no class ") + row_.outputs[o] + ".");
    // The box is allocated before the instance, so running out of memory here leaves no instance
    // behind. It stays owned by the unique_ptr until the handle is complete. A null object is
    // boxed as well.
    std::unique_ptr<InstanceBox> box(new InstanceBox{object});
    COSInterfacePtr instance = cls->createInstance();
    cxArray* handle = nullptr;
    try {
        handle = omCreateQOBSMatrix(1, 1, className);
        omSetArrayElement(handle, 0, instance);
    } catch (...) {
        cxDestroyArray(handle);
        instance->destroy();
        throw;
    }
    instance->setDataWord(className, box.release());
    outs_[o] = wordOfArray(handle);
}

void Call::giveText(int o, const std::string& text) { outs_[o] = wordOfArray(cxCreateString(text.c_str())); }
void Call::giveNumber(int o, double value) { outs_[o] = factory::wordFromDouble(value); }
void Call::giveInt32(int o, int32_t value) { outs_[o] = factory::wordFromInt32(value); }

void Call::giveDoubles(int o, const double* values, std::size_t m, std::size_t n) {
    cxArray* a = cxCreateDoubleMatrix(m, n, cxREAL);
    // Values are taken column by column; with null the array stays as created.
    if (values) std::memcpy(cxGetPr(a), values, m * n * sizeof(double));
    outs_[o] = wordOfArray(a);
}

void Call::attach(boost::shared_ptr<KNBase> object) {
    // On entry output 0 holds the instance under construction, so a constructor's function must
    // not overwrite it first.
    COSInterfacePtr instance = cosiGetArrayElement(arrayOfWord(outs_[0]), 0);
    if (!instance) fail("pmimport:binding:NoInstance", "no instance is under construction.");
    std::unique_ptr<InstanceBox> box(new InstanceBox{object});
    const COSNameID className(instance->getClassName());
    // The new box already exists, so a failed allocation cannot cost the instance its old one.
    delete static_cast<InstanceBox*>(instance->getDataWord(className));
    instance->setDataWord(className, box.release());
}

// ---- Class infos ---------------------------------------------------------------------------

PmimCCI::PmimCCI(const ClassRow& row)
    : row_(row), description_(std::string("This is the COSClassInfo class for the C++ class : ") + row.name) {}

PmimCCI::~PmimCCI() {}

void* PmimCCI::operator new(std::size_t size) {
    // The block is zeroed and comes from the host's allocator, so it must go back through utFree,
    // as operator delete does.
    void* block = utCalloc(1, size);
    if (!block) throw COSOutOfMemoryException();
    return block;
}

void PmimCCI::operator delete(void* block) { utFree(block); }

void PmimCCI::initializeClass(COSClass* cls, COSClient*) {
    // KNBase is the root and must not become its own superclass.
    if (std::strcmp(row_.name, "KNBase") != 0)
        cls->addSuperclass(COSDictionary::getNameID(sig::KNBase), 1, 0);
    for (std::size_t i = 0; i < row_.count; ++i) cls->addMethodInfo(new PmimCMI(row_.methods[i], cls));
}

// Drops one shared reference; the toolkit object lives on while another owner, such as a body
// linked to a frame, still holds it.
void PmimCCI::freeInstance(void* word) { delete static_cast<InstanceBox*>(word); }

// ---- Method infos --------------------------------------------------------------------------

PmimCMI::PmimCMI(const MethodRow& row, COSClass* cls)
    : signature_(COSMethodSignature::createMethodSignature()), class_(cls), row_(row) {
    // The end of the array is tested before the entry is read, for lists with no null at the end.
    for (const char* const* t = row.inputs; t != row.inputs + 11 && *t; ++t)
        signature_->addInputType(COSNameID(*t));
    for (const char* const* t = row.outputs; t != row.outputs + 3 && *t; ++t)
        signature_->addOutputType(COSNameID(*t));
}

PmimCMI::~PmimCMI() {
    if (signature_) signature_->release();
}

void PmimCMI::invoke(void*, uint32_t* nout, uint64_t* outs, int nin, uint64_t* ins) {
    // A wrong input count raises here, before the row's function runs.
    Call call(row_, class_->getFullName(), nout, outs, nin, ins);
    row_.run(call);
}

}  // namespace pmi_toolkit_kqi
