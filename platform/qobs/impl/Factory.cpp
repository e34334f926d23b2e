// The words of invoke slots and their conversions to native values.
#include <cstring>

#include "QobsInternal.hpp"
#include "corvex_standin/cx.hpp"

namespace qobs {
namespace factory {

uint64_t wordFromPointer(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// A word carries no type, so its bits are looked up among the live arrays before anything reads
// through them. Zero and the address of a destroyed array both give null.
const cxArray* arrayFromWord(uint64_t word) {
    const auto* a = reinterpret_cast<const cxArray*>(static_cast<uintptr_t>(word));
    return a && corvex_standin::cx::isLiveArray(a) ? a : nullptr;
}

uint64_t wordFromLogical(bool b) { return b ? 1 : 0; }
// Only the low byte counts: 0x101 is true and 0x100 is false.
bool logicalFromWord(uint64_t word) { return (word & 0xFF) != 0; }

uint64_t wordFromDouble(double d) {
    uint64_t w;
    // Copies the bits and does not convert the number: 1.0 becomes 0x3FF0000000000000. memcpy does
    // this without breaking the aliasing rules.
    std::memcpy(&w, &d, sizeof w);
    return w;
}

double doubleFromWord(uint64_t word) {
    double d;
    std::memcpy(&d, &word, sizeof d);
    return d;
}

// Extends the sign, so -1 sets all 64 bits; int32FromWord takes the low 32 and gets -1 back.
uint64_t wordFromInt32(int32_t i) { return static_cast<uint64_t>(static_cast<int64_t>(i)); }
int32_t int32FromWord(uint64_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word)); }

namespace {

// The data is read directly as T, so T must be the element type of cls. The elements come in
// storage order whatever the shape. A wrong class, a complex array and an empty array all give an
// empty vector, so a caller cannot tell them apart.
template <class T>
std::vector<T> elementsOf(uint64_t word, cxClassID cls) {
    const cxArray* a = arrayFromWord(word);
    if (!a || cxGetClassID(a) != cls || cxIsComplex(a)) return {};
    const T* data = static_cast<const T*>(cxGetData(a));
    std::size_t n = cxGetNumberOfElements(a);
    return data ? std::vector<T>(data, data + n) : std::vector<T>();
}

// An empty vector becomes the word 0 and not an empty array; elementsOf turns that back into an
// empty vector. Otherwise the word points to a new 1-by-n array.
template <class T>
uint64_t rowOf(const std::vector<T>& v, cxClassID cls) {
    if (v.empty()) return 0;
    cxArray* a = cxCreateNumericMatrix(1, v.size(), cls, cxREAL);
    std::memcpy(cxGetData(a), v.data(), v.size() * sizeof(T));
    return wordFromPointer(a);
}

}  // namespace

std::vector<float> singleVectorFromWord(uint64_t word) { return elementsOf<float>(word, cxSINGLE_CLASS); }
uint64_t wordFromSingleVector(const std::vector<float>& v) { return rowOf(v, cxSINGLE_CLASS); }
std::vector<double> doubleVectorFromWord(uint64_t word) { return elementsOf<double>(word, cxDOUBLE_CLASS); }
uint64_t wordFromDoubleVector(const std::vector<double>& v) { return rowOf(v, cxDOUBLE_CLASS); }

// Codes below 256 become one byte each and the others a question mark: 0xE9 stays the byte E9,
// while 0x20AC turns into '?'.
std::string charVectorFromWord(uint64_t word) {
    const cxArray* a = arrayFromWord(word);
    std::string text;
    if (!a || !cxIsChar(a)) return text;
    const cxChar* c = cxGetChars(a);
    for (std::size_t k = 0, n = cxGetNumberOfElements(a); k < n; ++k)
        text += c[k] < 256 ? static_cast<char>(c[k]) : '?';
    return text;
}

// The text passes as a C string, so it ends at its first zero byte.
uint64_t wordFromCharVector(const std::string& text) { return wordFromPointer(cxCreateString(text.c_str())); }

COSInterfacePtr interfaceFromWord(uint64_t word) { return cosiGetArrayElement(arrayFromWord(word), 0); }

void* nativeObjectFromWord(uint64_t word, const COSNameID& className) {
    COSInterfacePtr instance = interfaceFromWord(word);
    if (!instance || !instance->isA(className)) return nullptr;
    // Tries the word stored under the requested class first, then the one under the instance's own
    // class, which is where createInstance puts it. So a request for p.Base can still find the
    // object of a p.Derived instance.
    if (void* w = instance->getDataWord(className)) return w;
    return instance->getDataWord(instance->getClass()->getFullNameID());
}

void checkSignature(const COSMethodSignature* signature, const char* method,
                    const std::vector<const char*>& inputs, const char* output) {
    // The declared input 0 is the object itself and is not in the list. Two expected inputs thus
    // need three declared ones, and their names are compared at positions 1 and 2.
    bool ok = signature && signature->getInputCount() == static_cast<int>(inputs.size()) + 1;
    for (std::size_t k = 0; ok && k < inputs.size(); ++k)
        ok = std::strcmp(signature->getInputTypeName(static_cast<int>(k) + 1).getName(), inputs[k]) == 0;
    if (ok) {
        // "void" stands for no declared output; another name needs exactly one output of that
        // type.
        bool none = std::strcmp(output, "void") == 0;
        ok = none ? signature->getOutputCount() == 0
                  : signature->getOutputCount() == 1 &&
                        std::strcmp(signature->getOutputTypeName(0).getName(), output) == 0;
    }
    if (!ok)
        throw COSMsgException("qobs:factory:SignatureMismatch",
                              std::string("The signature of the method ") + (method ? method : "") +
                                  " does not declare the types of its member.");
}

}  // namespace factory
}  // namespace qobs
