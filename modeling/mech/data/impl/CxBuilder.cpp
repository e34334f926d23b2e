/*
 * Builds host arrays from contiguous ranges given as begin and end pointers: double matrices from
 * doubles or 64-bit integers, and cell arrays from strings. resolveShape settles the dimensions
 * first, then the array is created and its leading elements are filled in storage order. The
 * overloads without a cleaner leave the result to the caller, while those with one register it
 * there, so their caller must not destroy it as well.
 */
#include "mech/data/CxBuilder.hpp"

#include <cstddef>

#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"

namespace {

const char* const kSource = "cxbuilder";

// The shape for len elements; one of m and n may be -1 (inferred), the other must be positive.
void resolveShape(std::size_t len, int& m, int& n) {
    // Rounds up: len 7 with m -1 and n 3 gives m = (7 + 3 - 1) / 3 = 3, which leaves 2 of the 9
    // elements unfilled. If both are -1, the check on n fails.
    if (m == -1) {
        MECH_ASSERT(n > 0, kSource);
        m = static_cast<int>((len + static_cast<std::size_t>(n) - 1) / static_cast<std::size_t>(n));
    } else if (n == -1) {
        MECH_ASSERT(m > 0, kSource);
        n = static_cast<int>((len + static_cast<std::size_t>(m) - 1) / static_cast<std::size_t>(m));
    }
    MECH_ASSERT(m >= 0 && n >= 0, kSource);
    // The product is taken in size_t, because two large dimensions could overflow int. A shape
    // larger than len is accepted.
    if (!(len <= static_cast<std::size_t>(m) * static_cast<std::size_t>(n)))
        throwAssertion(kSource, __LINE__, "len <= (size_t) (m * n)", nullptr);
}

cxArray* madeOrMallocError(cxArray* made) {
    if (!made) throw new ErrExcept(CC_MallocError);
    return made;
}

template <class T>
cxArray* matrixOf(const T* begin, const T* end, int m, int n) {
    std::size_t len = static_cast<std::size_t>(end - begin);
    resolveShape(len, m, n);
    cxArray* a = madeOrMallocError(cxCreateDoubleMatrix(static_cast<std::size_t>(m), static_cast<std::size_t>(n), cxREAL));
    double* pr = cxGetPr(a);
    // Integers above 2^53 may be rounded here, as a double cannot represent them all.
    for (std::size_t i = 0; i < len; ++i) pr[i] = static_cast<double>(begin[i]);
    return a;
}

}  // namespace

cxArray* createDoubleMatrix(const double* begin, const double* end, int m, int n) {
    return matrixOf(begin, end, m, n);
}

cxArray* createDoubleMatrix(CxArrayCleaner& cleaner, const double* begin, const double* end, int m, int n) {
    cxArray* a = matrixOf(begin, end, m, n);
    cleaner.add(a);
    return a;
}

cxArray* createDoubleMatrix(const uint64_t* begin, const uint64_t* end, int m, int n) {
    return matrixOf(begin, end, m, n);
}

cxArray* createDoubleMatrix(CxArrayCleaner& cleaner, const uint64_t* begin, const uint64_t* end, int m,
                            int n) {
    cxArray* a = matrixOf(begin, end, m, n);
    cleaner.add(a);
    return a;
}

cxArray* createCellArrayOfStrings(const pmu::string* begin, const pmu::string* end, int m, int n) {
    std::size_t len = static_cast<std::size_t>(end - begin);
    resolveShape(len, m, n);
    cxArray* a = madeOrMallocError(cxCreateCellMatrix(static_cast<std::size_t>(m), static_cast<std::size_t>(n)));
    for (std::size_t i = 0; i < len; ++i) {
        cxArray* cell = cxCreateString(begin[i].c_str());
        if (!cell) {
            // No cleaner knows the array yet, so it has to be destroyed here before the throw.
            cxDestroyArray(a);
            throw new ErrExcept(CC_MallocError);
        }
        cxSetCell(a, i, cell);
    }
    return a;
}

cxArray* createCellArrayOfStrings(CxArrayCleaner& cleaner, const pmu::string* begin, const pmu::string* end,
                                  int m, int n) {
    cxArray* a = createCellArrayOfStrings(begin, end, m, n);
    cleaner.add(a);
    return a;
}
