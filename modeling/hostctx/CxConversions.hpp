// Argument checks and conversions between family values and host arrays, used at the edge of
// every host-facing library. Failures are pmu::MessageExceptions with "pmc:cx:" ids; a count
// that must fit a 32-bit signed integer and does not is the host's numbered error 73.
#ifndef PMC_CXCONVERSIONS_HPP
#define PMC_CXCONVERSIONS_HPP

#include "coreutil/Dimension.hpp"
#include "coreutil/String.hpp"
#include "coreutil/Types.hpp"
#include "corvex/cx.h"
#include "hostctx/HostCtxExport.hpp"

class OBInterface;

namespace pmc {

// min <= n <= max, else "pmc:cx:InsufficientInputs" (tested first) or "pmc:cx:ExcessiveInputs".
HOSTCTX_EXPORT void check_num_inputs(int min, int max, int n);
HOSTCTX_EXPORT void check_cxarray_is_char(cxArray const* a);     // "pmc:cx:StringValueExpected"
HOSTCTX_EXPORT void check_cxarray_is_numeric(cxArray const* a);  // "pmc:cx:NumericValueExpected"
HOSTCTX_EXPORT void check_cxarray_is_double(cxArray const* a);   // "pmc:cx:DoubleValueExpected"
HOSTCTX_EXPORT void check_cxarray_is_scalar(cxArray const* a);   // "pmc:cx:ScalarValueExpected"

// LOGICAL logical (3), REAL double (6), INTEGER int32 (12), UINTEGER uint32 (13), STRING char (4).
HOSTCTX_EXPORT cxClassID type_id_to_cxclassid(pmu::DataTypeId::Type type);
// The element type of a host class, -1 for a class without one.
HOSTCTX_EXPORT int cxclassid_to_type_id(cxClassID classId);
// -1 for a null array.
HOSTCTX_EXPORT int get_cxarray_type_id(cxArray const* a);
// 0 x 0 for a null array; d0 x 1 for one dimension; d0 x d1 otherwise.
HOSTCTX_EXPORT pmu::Dimension get_cxarray_dimension(cxArray const* a);

// n elements in |k| columns: 1 x n for k = 0; for k > 0 ceil(n / k) rows, so that every
// element has a cell; for k < 0 the whole rows only (n / |k| rows). n above 2^31 - 1 with k != 0
// is host error 73.
HOSTCTX_EXPORT pmu::Dimension compute_matrix_dimension(unsigned long n, int k);
// The same rule for k >= 0, without the overflow check.
HOSTCTX_EXPORT pmu::Dimension compute_matrix_dimension(unsigned long n, unsigned long k);

// New real double matrices shaped by compute_matrix_dimension(size, k): cells beyond the
// input stay 0, inputs beyond the cells are dropped.
HOSTCTX_EXPORT cxArray* double_vector_to_cxarray(pmu::vector<double> const& values, int k);
HOSTCTX_EXPORT cxArray* double_vector_to_cxarray(pmu::vector<double> const& values,
                                                 unsigned long k);
// Appends the elements of a numeric array, converted to double, column-major.
HOSTCTX_EXPORT void cxarray_to_double_vector(pmu::vector<double>& out, cxArray const* a);
// Scalar check first, then numeric check.
HOSTCTX_EXPORT double cxarray_to_scalar_double(cxArray const* a);

HOSTCTX_EXPORT cxArray* logical_vector_to_cxarray(pmu::vector<bool> const& values,
                                                  unsigned long k);
// A negative k is refused with "pmc:cx:NegativeCount" (k as its argument).
HOSTCTX_EXPORT cxArray* logical_vector_to_cxarray(pmu::vector<bool> const& values, int k);
// A numeric scalar is true when not 0.0 (NaN is true); a logical scalar its element;
// anything else "pmc:cx:LogicalValueExpected". The scalar check comes first.
HOSTCTX_EXPORT bool cxarray_to_scalar_logical(cxArray const* a);

HOSTCTX_EXPORT cxArray* string_to_cxarray(pmu::string const& text);
// A cell of char arrays shaped by compute_matrix_dimension(size, k); spare cells hold empty
// char arrays.
HOSTCTX_EXPORT cxArray* string_vector_to_cxarray(pmu::vector<pmu::string> const& values, int k);
// All characters of a char array, column by column (character codes above 255 become '?').
HOSTCTX_EXPORT pmu::string cxarray_to_string(cxArray const* a);
// A char array gives one string, a cell array one per cell (each a char array); any other
// class "pmc:cx:InvalidStringArray". Appends to out.
HOSTCTX_EXPORT void cxarray_to_string_vector(cxArray const* a, pmu::vector<pmu::string>& out);

// Struct arrays. A missing field or an element past the end gives null.
HOSTCTX_EXPORT cxArray* cxarray_get_field(cxArray const* a, unsigned long i,
                                          pmu::string const& name);
// The all-ones value of unsigned long when the field does not exist.
HOSTCTX_EXPORT unsigned long cxarray_get_field_number(cxArray const* a, pmu::string const& name);
HOSTCTX_EXPORT unsigned long cxarray_get_num_fields(cxArray const* a);
HOSTCTX_EXPORT cxArray* cxarray_get_field_by_number(cxArray const* a, unsigned long i,
                                                    unsigned long f);
// The struct takes ownership of value.
HOSTCTX_EXPORT void cxarray_set_field_by_number(cxArray* a, unsigned long i, unsigned long f,
                                                cxArray* value);
HOSTCTX_EXPORT cxArray* create_cxarray_struct(unsigned long m, unsigned long n,
                                              unsigned long nfields, char const* const* names);

// Host object handles of the object library.
HOSTCTX_EXPORT cxArray* obinterface_to_cxarray(OBInterface& object);
// "pmc:cx:UnexpectedClass" (className, the actual class name) when the handle's class differs.
HOSTCTX_EXPORT OBInterface* cxarray_to_obinterface(cxArray const* a, pmu::string const& className);
// An n x 1 cell of one handle per object.
HOSTCTX_EXPORT cxArray* obinterface_vector_to_cxarray(pmu::vector<OBInterface*> const& objects);

// Hands the pointer (its bits, in a 1 x 1 double) and the name to the host's profiling helper
// "pm_profilersupport".
HOSTCTX_EXPORT void profiler_support(void const* pointer, pmu::string const& name);

}  // namespace pmc

#endif
