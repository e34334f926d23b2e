/*
 * Converts between host arrays and C++ values such as numbers, logicals, strings, struct fields
 * and objects, and checks arguments. Numbers are read through dense_values, which turns full and
 * sparse storage into one list of doubles in column order. Vectors are written by choosing a shape
 * with compute_matrix_dimension, creating the array and giving spare cells a neutral value. Input
 * of the wrong class is thrown as a MessageException that carries an identifier. A newly created
 * array goes to the caller, who has to destroy it or hand it to a CxCleaner.
 */
#include "hostctx/CxConversions.hpp"

#include <climits>
#include <cstring>
#include <string>

#include "coreutil/Exception.hpp"
#include "coreutil/pmu.h"
#include "corvex/obd.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/impl/HostCtxInternal.hpp"

namespace pmc {

namespace {

[[noreturn]] void fail(char const* id) { throw pmu::MessageException(id, "", "", "", ""); }

}  // namespace

pmu::vector<double> dense_values(cxArray const* a) {
    std::size_t const count = cxGetNumberOfElements(a);
    // Starting from zeros covers the cells that a sparse array does not store, so the result has
    // one value per element whatever the storage.
    pmu::vector<double> values(count, 0.0);
    if (count == 0) return values;
    if (cxIsSparse(a)) {
        std::size_t const m = cxGetM(a), n = cxGetN(a);
        std::size_t const* jc = cxGetJc(a);
        std::size_t const* ir = cxGetIr(a);
        std::size_t const stored = jc[n];
        pmu::vector<double> nz(stored, 0.0);
        if (stored)
            cxConvertBufferToType(nz.data(), cxDOUBLE_CLASS, cxGetData(a), cxGetClassID(a), stored);
        // The stored values of column c lie from jc[c] up to, but not including, jc[c + 1], and ir
        // holds their rows. In a 3 x 2 array with jc = {0, 1, 2} and ir = {2, 0}, the second value
        // lands at 0 + 1 * 3 = 3, the top of the second column.
        for (std::size_t c = 0; c < n; ++c)
            for (std::size_t k = jc[c]; k < jc[c + 1]; ++k) values[ir[k] + c * m] = nz[k];
        return values;
    }
    cxConvertBufferToType(values.data(), cxDOUBLE_CLASS, cxGetData(a), cxGetClassID(a), count);
    return values;
}

void report_count_overflow(unsigned long long count) {
    cxErrMsg(73);
    // Only a host that returns from its numbered error gets here.
    throw pmu::MessageException("pmc:cx:CountTooLarge", pmu::string(std::to_string(count)), "",
                                "", "");
}

// 2147483647 passes unchanged and 2147483648 is reported. Use this before a size goes to a host
// function that takes an int, since a plain cast would silently pass on another number.
int checked_int32(unsigned long long count) {
    if (count > static_cast<unsigned long long>(INT_MAX)) report_count_overflow(count);
    return static_cast<int>(count);
}

// Both limits are themselves allowed: with min 1 and max 2, n = 0 and n = 3 throw.
void check_num_inputs(int min, int max, int n) {
    if (n < min) fail("pmc:cx:InsufficientInputs");
    if (n > max) fail("pmc:cx:ExcessiveInputs");
}

void check_cxarray_is_char(cxArray const* a) {
    if (!a || !cxIsChar(a)) fail("pmc:cx:StringValueExpected");
}

void check_cxarray_is_numeric(cxArray const* a) {
    if (!a || !cxIsNumeric(a)) fail("pmc:cx:NumericValueExpected");
}

void check_cxarray_is_double(cxArray const* a) {
    if (!a || !cxIsDouble(a)) fail("pmc:cx:DoubleValueExpected");
}

void check_cxarray_is_scalar(cxArray const* a) {
    if (!a || !cxIsScalar(a)) fail("pmc:cx:ScalarValueExpected");
}

cxClassID type_id_to_cxclassid(pmu::DataTypeId::Type type) {
    static cxClassID const table[] = {cxLOGICAL_CLASS, cxDOUBLE_CLASS, cxINT32_CLASS,
                                      cxUINT32_CLASS, cxCHAR_CLASS};
    // An enum made by a cast can hold a number outside the table, so the range is tested before
    // the lookup.
    if (type < 0 || type > 4) {
        pmu_assertion("element type out of range", __FILE__, __LINE__);
        return cxUNKNOWN_CLASS;
    }
    return table[type];
}

int cxclassid_to_type_id(cxClassID classId) {
    // Indexed by class id; made once with the family allocator and kept for the process.
    static pmu::vector<int> const* table = [] {
        // Built from type_id_to_cxclassid, so that the two directions cannot disagree. Classes
        // without an element type stay at -1. The size relies on cxUINT32_CLASS being the largest
        // of the five class ids.
        auto* t = new pmu::vector<int>(cxUINT32_CLASS + 1, -1);
        for (int type = 0; type <= 4; ++type)
            (*t)[type_id_to_cxclassid(static_cast<pmu::DataTypeId::Type>(type))] = type;
        return t;
    }();
    if (classId < 0 || static_cast<std::size_t>(classId) >= table->size()) return -1;
    return (*table)[classId];
}

int get_cxarray_type_id(cxArray const* a) { return a ? cxclassid_to_type_id(cxGetClassID(a)) : -1; }

pmu::Dimension get_cxarray_dimension(cxArray const* a) {
    if (!a) return pmu::Dimension(0, 0);
    std::size_t const n = cxGetNumberOfDimensions(a);
    size_t const* dims = cxGetDimensions(a);
    if (n == 0) return pmu::Dimension(0, 0);
    if (n == 1) return pmu::Dimension(dims[0], 1);
    // Extents after the second are left out, so a 2 x 3 x 4 array gives 2 x 3. The product of the
    // result is then not the element count.
    return pmu::Dimension(dims[0], dims[1]);
}

// The sign of k selects the rounding. Zero gives one row, a positive k gives k columns with the
// rows rounded up, and a negative k gives -k columns with full rows only. For n = 7, k = 3 gives 3
// x 3, while k = -3 gives 2 x 3 and leaves the last value without a cell.
pmu::Dimension compute_matrix_dimension(unsigned long n, int k) {
    if (k == 0) return pmu::Dimension(1, n);
    checked_int32(n);
    // Negated as long long, because -INT_MIN does not fit in an int. The result is unsigned long,
    // which makes the last call pick the other overload instead of this one again.
    unsigned long const c = k < 0 ? static_cast<unsigned long>(-static_cast<long long>(k))
                                  : static_cast<unsigned long>(k);
    if (k < 0) return pmu::Dimension((n - n % c) / c, c);
    return compute_matrix_dimension(n, c);
}

pmu::Dimension compute_matrix_dimension(unsigned long n, unsigned long k) {
    if (k == 0) return pmu::Dimension(1, n);
    // Rounded up, so that every element has a cell.
    return pmu::Dimension(n / k + (n % k != 0 ? 1 : 0), k);
}

namespace {

// Values go in column by column, and the smaller of the two counts limits the copy. Five values
// with k = 2 make a 3 x 2 array whose last cell stays 0; with k = -2 they make a 2 x 2 array and
// the fifth is dropped.
cxArray* doubleArray(pmu::vector<double> const& values, pmu::Dimension const& d) {
    pmu::vector<double> const buffer(values);
    cxArray* a = cxCreateNumericMatrix(d.m(), d.n(), cxDOUBLE_CLASS, cxREAL);
    std::size_t const cells = cxGetNumberOfElements(a);
    if (cells) std::memset(cxGetData(a), 0, cells * sizeof(double));
    std::size_t const n = cells < buffer.size() ? cells : buffer.size();
    if (n) cxConvertBufferToType(cxGetData(a), cxDOUBLE_CLASS, buffer.data(), cxDOUBLE_CLASS, n);
    return a;
}

}  // namespace

cxArray* double_vector_to_cxarray(pmu::vector<double> const& values, int k) {
    return doubleArray(values, compute_matrix_dimension(values.size(), k));
}

cxArray* double_vector_to_cxarray(pmu::vector<double> const& values, unsigned long k) {
    return doubleArray(values, compute_matrix_dimension(values.size(), k));
}

void cxarray_to_double_vector(pmu::vector<double>& out, cxArray const* a) {
    check_cxarray_is_numeric(a);
    // Everything is read before out is touched, so a failed check or conversion leaves it as it
    // was. On success the values are appended after what it already holds.
    pmu::vector<double> const values = dense_values(a);
    out.insert(out.end(), values.begin(), values.end());
}

double cxarray_to_scalar_double(cxArray const* a) {
    // This check also guarantees that element 0 exists; for an empty array the index below would
    // be out of bounds.
    check_cxarray_is_scalar(a);
    check_cxarray_is_numeric(a);
    return dense_values(a)[0];
}

cxArray* logical_vector_to_cxarray(pmu::vector<bool> const& values, unsigned long k) {
    pmu::Dimension const d = compute_matrix_dimension(values.size(), k);
    cxArray* a = cxCreateLogicalMatrix(d.m(), d.n());
    cxLogical* cells = cxGetLogicals(a);
    std::size_t const count = cxGetNumberOfElements(a);
    // The index test has to come first: cells past the last value become false without reading
    // values[i].
    for (std::size_t i = 0; i < count; ++i) cells[i] = i < values.size() && values[i];
    return a;
}

cxArray* logical_vector_to_cxarray(pmu::vector<bool> const& values, int k) {
    // The cast below would turn -1 into a huge column count. The double version accepts a negative
    // k as a request for full rows only; here it is refused.
    if (k < 0)
        throw pmu::MessageException("pmc:cx:NegativeCount", pmu::string(std::to_string(k)), "",
                                    "", "");
    return logical_vector_to_cxarray(values, static_cast<unsigned long>(k));
}

bool cxarray_to_scalar_logical(cxArray const* a) {
    check_cxarray_is_scalar(a);
    // Any nonzero number counts as true, NaN included, because NaN != 0.0 holds.
    if (cxIsNumeric(a)) return cxarray_to_scalar_double(a) != 0.0;
    if (cxIsLogical(a)) return dense_values(a)[0] != 0.0;
    fail("pmc:cx:LogicalValueExpected");
}

cxArray* string_to_cxarray(pmu::string const& text) {
    // Byte by byte (Latin-1), so that every byte, a NUL included, is one character.
    size_t const dims[2] = {1, text.size()};
    cxArray* a = cxCreateCharArray(2, dims);
    cxChar* chars = cxGetChars(a);
    // The step through unsigned char makes byte 0xE9 character 233; where char is signed, a direct
    // conversion would extend the sign.
    for (std::size_t i = 0; i < text.size(); ++i) chars[i] = static_cast<unsigned char>(text[i]);
    return a;
}

cxArray* string_vector_to_cxarray(pmu::vector<pmu::string> const& values, int k) {
    // Three strings with k = 2 give a 2 x 2 cell array, and the fourth cell receives an empty
    // string rather than staying unset.
    pmu::Dimension const d = compute_matrix_dimension(values.size(), k);
    cxArray* cell = cxCreateCellMatrix(d.m(), d.n());
    try {
        std::size_t const count = cxGetNumberOfElements(cell);
        for (std::size_t i = 0; i < count; ++i)
            cxSetCell(cell, i, string_to_cxarray(i < values.size() ? values[i] : pmu::string()));
    } catch (...) {
        cxDestroyArray(cell);
        throw;
    }
    return cell;
}

pmu::string cxarray_to_string(cxArray const* a) {
    check_cxarray_is_char(a);
    std::size_t const n = cxGetNumberOfElements(a);
    // The extra byte is room for the terminator. The result is built with the explicit length n,
    // so a NUL inside the text does not cut it short.
    pmu::vector<char> buffer(n + 1, '\0');
    cxGetString(a, buffer.data(), n + 1);
    return pmu::string(buffer.data(), n);
}

void cxarray_to_string_vector(cxArray const* a, pmu::vector<pmu::string>& out) {
    if (a && cxIsChar(a)) {
        out.push_back(cxarray_to_string(a));
        return;
    }
    if (!a || !cxIsCell(a)) fail("pmc:cx:InvalidStringArray");
    std::size_t const n = cxGetNumberOfElements(a);
    // Cells are collected here first, so that a cell which is not text throws before out has
    // changed.
    pmu::vector<pmu::string> texts;
    for (std::size_t i = 0; i < n; ++i) texts.push_back(cxarray_to_string(cxGetCell(a, i)));
    out.insert(out.end(), texts.begin(), texts.end());
}

cxArray* cxarray_get_field(cxArray const* a, unsigned long i, pmu::string const& name) {
    if (!a || !cxIsStruct(a) || i >= cxGetNumberOfElements(a)) return nullptr;
    int const f = cxGetFieldNumber(a, name.c_str());
    return f < 0 ? nullptr : cxGetFieldByNumber(a, i, f);
}

unsigned long cxarray_get_field_number(cxArray const* a, pmu::string const& name) {
    if (!a || !cxIsStruct(a)) return ~0UL;
    int const f = cxGetFieldNumber(a, name.c_str());
    // 0 is a valid field number, so a missing field is reported as ~0UL instead.
    if (f == -1) return ~0UL;
    if (f < 0) report_count_overflow(static_cast<unsigned long long>(f));
    return static_cast<unsigned long>(f);
}

unsigned long cxarray_get_num_fields(cxArray const* a) {
    if (!a || !cxIsStruct(a)) return 0;
    int const n = cxGetNumberOfFields(a);
    if (n < 0) report_count_overflow(static_cast<unsigned long long>(n));
    return static_cast<unsigned long>(n);
}

cxArray* cxarray_get_field_by_number(cxArray const* a, unsigned long i, unsigned long f) {
    // Checked before anything else, so an f beyond INT_MAX is reported even when the array is
    // null.
    int const field = checked_int32(f);
    if (!a || !cxIsStruct(a) || i >= cxGetNumberOfElements(a) || f >= cxarray_get_num_fields(a))
        return nullptr;
    return cxGetFieldByNumber(a, i, field);
}

void cxarray_set_field_by_number(cxArray* a, unsigned long i, unsigned long f, cxArray* value) {
    // Only f is checked, and only against the range of int. The caller answers for the array, the
    // element index and the field itself.
    cxSetFieldByNumber(a, i, checked_int32(f), value);
}

cxArray* create_cxarray_struct(unsigned long m, unsigned long n, unsigned long nfields,
                               char const* const* names) {
    int const count = checked_int32(nfields);
    return cxCreateStructMatrix(m, n, count, const_cast<char const**>(names));
}

cxArray* obinterface_to_cxarray(OBInterface& object) {
    OBDataType* type = OBInterfaceType::getType(object.getClass());
    return type->getCorvexConversion()->convertToCorvexArray(&object);
}

OBInterface* cxarray_to_obinterface(cxArray const* a, pmu::string const& className) {
    pmu::string const actual = a ? pmu::string(cxGetClassName(a)) : pmu::string();
    // The names must be equal, so an object of a derived class with its own name is refused too.
    if (actual != className)
        throw pmu::MessageException("pmc:cx:UnexpectedClass", className, actual, "", "");
    OBDataType* type = OBTypeRepository::getType(actual.c_str(), true);
    return static_cast<OBInterface*>(type->getCorvexConversion()->convertFromCorvexArray(a));
}

// Makes a column with one cell per object. Each pointer is dereferenced, so none may be null.
cxArray* obinterface_vector_to_cxarray(pmu::vector<OBInterface*> const& objects) {
    cxArray* cell = cxCreateCellMatrix(objects.size(), 1);
    try {
        for (std::size_t i = 0; i < objects.size(); ++i)
            cxSetCell(cell, i, obinterface_to_cxarray(*objects[i]));
    } catch (...) {
        cxDestroyArray(cell);
        throw;
    }
    return cell;
}

void profiler_support(void const* pointer, pmu::string const& name) {
    // Asked for once and kept for the life of the process.
    static cxArray* const handle = get_private_function("pm_profilersupport");
    CxCleaner cleaner;
    cxArray* bits = cleaner.createScalarDouble(0.0);
    static_assert(sizeof(pointer) == sizeof(double), "a pointer travels in a double's bytes");
    // The address is copied bit for bit, since converting it to a number could round it. The
    // double is only a container, and its numeric value means nothing.
    std::memcpy(cxGetData(bits), &pointer, sizeof pointer);
    cxArray* args[] = {handle, bits, cleaner.createString(name)};
    call_corvex(0, nullptr, 3, args, "feval");
}

}  // namespace pmc
