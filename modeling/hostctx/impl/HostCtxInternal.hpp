// Declarations shared by the modules of libhostctx.
#ifndef PMC_HOSTCTXINTERNAL_HPP
#define PMC_HOSTCTXINTERNAL_HPP

#include "coreutil/Allocate.hpp"
#include "corvex/cx.h"

namespace pmc {

// The elements of a numeric or logical array as doubles, column-major; a sparse array is
// expanded (it stores only its non-zeros).
pmu::vector<double> dense_values(cxArray const* a);

// Row 5 of the function table: hash(specifier, value, ...).
void hash_builtin(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);

// Host error 73 for a count that does not fit a 32-bit signed integer; a host that returns
// from it gets "pmc:cx:CountTooLarge" instead.
[[noreturn]] void report_count_overflow(unsigned long long count);
// count as an int, or report_count_overflow.
int checked_int32(unsigned long long count);

// Owns one host array until it is released to the caller.
class ArrayHolder {
public:
    explicit ArrayHolder(cxArray* a = nullptr) : fArray(a) {}
    ~ArrayHolder() { cxDestroyArray(fArray); }
    ArrayHolder(ArrayHolder const&) = delete;
    ArrayHolder& operator=(ArrayHolder const&) = delete;
    cxArray* get() const { return fArray; }
    cxArray* release() {
        cxArray* a = fArray;
        fArray = nullptr;
        return a;
    }
    void reset(cxArray* a) {
        cxDestroyArray(fArray);
        fArray = a;
    }

private:
    cxArray* fArray;
};

}  // namespace pmc

#endif
