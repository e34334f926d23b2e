/*
 * Describes real matrices of fixed size whose values are bare heap arrays of doubles, and adds
 * three such types to the type repository during static initialization. Each type object owns a
 * converter built with the same two sizes, which checks a host array and copies its doubles in or
 * out as one run, without reordering. The first size is the column count and the second the row
 * count. A null pointer is the zero value, and comparing, copying and converting out all accept
 * it.
 */
#include "mech/data/RealMatrixDataType.hpp"

#include <cstdio>
#include <cstring>

#include "corvex/cx.h"
#include "corvex/ut.h"
#include "mech/data/MechErrors.hpp"

namespace {


// Null here means a count of zero and not a failed allocation, which raises an error instead. The
// buffer is one that freeValue can release with utFree.
double* allocateValues(uint64_t n) {
    if (n == 0) return nullptr;
    auto* values = static_cast<double*>(utCalloc(n, sizeof(double)));
    if (!values) throwMallocError();
    return values;
}

// The exception is thrown as a pointer, so a handler has to catch a pointer type.
[[noreturn]] void refuse(const char* text) { throw new GenericException(text); }

}  // namespace

// ---- RealMatrixCC

RealMatrixCC::RealMatrixCC(uint64_t firstSize, uint64_t secondSize)
    : fFirst(firstSize), fSecond(secondSize) {}

void* RealMatrixCC::convertFromCorvexArray(const cxArray* array) {
    const uint64_t n = fFirst * fSecond;
    char text[96];
    const bool isDouble = array && cxGetClassID(array) == cxDOUBLE_CLASS;
    // With a size of 1 only the element count is compared, so Position3 takes a row of three as
    // well as a column. Otherwise rows and columns must both match. A null array counts as not
    // double and is refused.
    if (fFirst == 1 || fSecond == 1) {
        if (!isDouble || cxGetNumberOfElements(array) != n) {
            std::snprintf(text, sizeof text, "Parameter must be double array of length %zd.",
                          static_cast<ssize_t>(n));
            refuse(text);
        }
    } else if (!isDouble || cxGetM(array) != fSecond || cxGetN(array) != fFirst) {
        std::snprintf(text, sizeof text, "Parameter must be an %zdx%zd double matrix.",
                      static_cast<ssize_t>(fSecond), static_cast<ssize_t>(fFirst));
        refuse(text);
    }
    double* values = allocateValues(n);
    if (n) std::memcpy(values, cxGetPr(array), n * sizeof(double));
    return values;
}

cxArray* RealMatrixCC::convertToCorvexArray(const void* value) {
    cxArray* array = cxCreateDoubleMatrix(fSecond, fFirst, cxREAL);
    if (!array) throwMallocError();
    if (value && fFirst * fSecond != 0)
        std::memcpy(cxGetPr(array), value, fFirst * fSecond * sizeof(double));
    return array;
}

// ---- RealMatrixDataType

RealMatrixDataType::RealMatrixDataType(const char* name, uint64_t firstSize, uint64_t secondSize)
    : fName(name), fFirst(firstSize), fSecond(secondSize),
      fConversion(new RealMatrixCC(firstSize, secondSize)) {}

RealMatrixDataType::~RealMatrixDataType() { delete fConversion; }

const char* RealMatrixDataType::getName() const { return fName.c_str(); }
const char* RealMatrixDataType::getDisplayName() const { return fName.c_str(); }
void* RealMatrixDataType::getZeroValue() const { return nullptr; }
int RealMatrixDataType::getTypeCode() const { return 7; }
const char* RealMatrixDataType::getCategory() const { return "Fundamental"; }
unsigned long RealMatrixDataType::getValueSize() const {
    // Counts 64 for each element, 192 for Position3, whereas getValueCount counts 8 for each, 24
    // for Position3.
    return static_cast<uint32_t>(fFirst * fSecond * 64);
}
int RealMatrixDataType::isVariableSize() const { return 0; }

// Null equals only null, not a buffer of zeros. A NaN element makes two separate buffers unequal,
// though a buffer equals itself by address.
bool RealMatrixDataType::isEqual(const void* a, const void* b) const {
    if (a == b) return true;
    if (!a || !b) return false;
    const auto* x = static_cast<const double*>(a);
    const auto* y = static_cast<const double*>(b);
    for (uint64_t k = 0; k < fFirst * fSecond; ++k)
        if (!(x[k] == y[k])) return false;
    return true;
}

// Gives no ordering: 2 says only that the values differ.
int RealMatrixDataType::compare(const void* a, const void* b) const { return isEqual(a, b) ? 0 : 2; }

unsigned long RealMatrixDataType::getValueCount(const void*) const { return fFirst * fSecond * 8; }

void* RealMatrixDataType::copyValue(const void* value) const {
    if (!value) return nullptr;
    const uint64_t n = fFirst * fSecond;
    double* copy = allocateValues(n);
    if (n) std::memcpy(copy, value, n * sizeof(double));
    return copy;
}

void RealMatrixDataType::freeValue(void* value) const { utFree(value); }

CorvexConversion* RealMatrixDataType::getCorvexConversion() const { return fConversion; }

bool registerRealMatrixTypes() {
    // The local static runs the registration once, whether the initializer below or another caller
    // gets here first.
    static const bool registered = [] {
        OBTypeRepository::addType(new RealMatrixDataType("Position3", 3, 1));
        OBTypeRepository::addType(new RealMatrixDataType("VectorAngle", 4, 1));
        OBTypeRepository::addType(new RealMatrixDataType("Transform3", 3, 3));
        return true;
    }();
    return registered;
}

namespace {
const bool kRealMatrixTypesRegistered = registerRealMatrixTypes();
}  // namespace
