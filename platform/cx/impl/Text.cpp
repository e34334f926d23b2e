#include <cstring>

#include "CxInternal.hpp"

using namespace cxi;

namespace {

// Host text is 16-bit code units; bytes are Latin-1, so units above 255 have no byte.
char narrow(cxChar unit) { return unit > 255 ? '?' : static_cast<char>(unit); }

char* toText(const cxArray* a, const char* function) {
    const cxArray_tag* array = checked(a, function);
    if (array->classId != cxCHAR_CLASS) return nullptr;
    const size_t n = numberOfElements(array);
    char* text = static_cast<char*>(allocateBlock(n + 1, 1, function));
    const cxChar* units = static_cast<const cxChar*>(array->pr);
    for (size_t k = 0; k < n && k < array->prCapacity; ++k) text[k] = narrow(units[k]);
    return text;
}

}  // namespace

extern "C" {

// "" gives a 1 x 0 char array, like every other text: one element per byte.
cxArray* cxCreateString(const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    const size_t dims[2] = {1, n};
    cxArray* a = cxCreateCharArray(2, dims);
    cxChar* units = static_cast<cxChar*>(a->pr);
    for (size_t k = 0; k < n; ++k) units[k] = static_cast<unsigned char>(text[k]);
    return a;
}

int cxGetString(const cxArray* a, char* buffer, size_t len) {
    const cxArray_tag* array = checked(a, "cxGetString");
    if (!buffer || len == 0) return 1;
    buffer[0] = '\0';
    if (array->classId != cxCHAR_CLASS) return 1;
    const size_t n = numberOfElements(array);
    const size_t written = n < len - 1 ? n : len - 1;
    const cxChar* units = static_cast<const cxChar*>(array->pr);
    // Units past the data block (cxSetData of a shorter block, or none) read as NUL.
    for (size_t k = 0; k < written; ++k)
        buffer[k] = k < array->prCapacity ? narrow(units[k]) : '\0';
    buffer[written] = '\0';
    return written < n ? 1 : 0;
}

char* cxArrayToString(const cxArray* a) { return toText(a, "cxArrayToString"); }
char* cxArray2String(const cxArray* a) { return toText(a, "cxArray2String"); }

}  // extern "C"
