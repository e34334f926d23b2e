// "NeBoolVector", "NeCharVector", "NeIntVector", "NeRealVector" and "NeSparsityPattern".
#include <cstdint>
#include <cstring>
#include <limits>

#include "coreutil/pmu.h"
#include "nethost/HostDataTypes.hpp"
#include "nethost/impl/HostDataTypeBase.hpp"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeVector.h"

namespace network_engine {
namespace impl {

namespace {

// The three refusal texts below serve the vector types and the pattern type alike, so a vector of
// the wrong class and a full array given as a pattern get the same wording.
char const* const kNullText = "Invalid NULL Parameter: Input cxArray must not be NULL.";
char const* const kDimensionText = "Invalid Parameter Dimension: Array's first fimension have value of 1.";
char const* const kTypeText = "Invalid Parameter Type: array must be of type int32.";
char const* const kStructureText =
    "Invalid Parameter: the sparse array's column starts or row indices are out of order or out of range.";

// Throws a pointer to a heap object, so a handler has to catch by pointer; catching by reference
// would miss it.
[[noreturn]] void refuse(char const* text) { throw new CorvexConversionException(text); }

// A count that must fit 32 bits: host error 73 otherwise.
uint32_t count32(std::size_t n) {
    // The test runs before the cast, which would otherwise drop the high bits: 4294967297 elements
    // would become a count of 1.
    if (n > std::numeric_limits<uint32_t>::max()) cxErrMsg(73);
    return static_cast<uint32_t>(n);
}

// A vector record {u32 count; T* elements} of the name's type; Elem is the host's class of T in
// buffer conversions, Out the class of the arrays made.
template <class Record, class T, cxClassID Elem, cxClassID Out>
class NumericVectorType : public HostDataType {
public:
    // Keeps the pointer, not a copy of the text, so the name must outlive the type; the getters
    // below pass string literals.
    explicit NumericVectorType(char const* name) : fName(name) {}
    char const* getName() const override { return fName; }
    unsigned long getValueSize() const override { return 8 * getValueCount(nullptr); }
    bool isEqual(void const* a, void const* b) const override {
        // Two nulls are equal, and a null differs from a record, even an empty one.
        if (!a || !b) return a == b;
        auto const* x = static_cast<Record const*>(a);
        auto const* y = static_cast<Record const*>(b);
        if (x->mN != y->mN) return false;
        for (uint32_t k = 0; k < x->mN; ++k)
            if (!(x->mX[k] == y->mX[k])) return false;  // numeric: NaN is never equal
        return true;
    }
    unsigned long getValueCount(void const* v) const override {
        // The four bytes of the count plus the elements: three doubles give 4 + 8 * 3 = 28, and an
        // empty record gives 4.
        return v ? 4 + sizeof(T) * static_cast<Record const*>(v)->mN : 0;
    }
    void* copyValue(void const* v) const override {
        if (!v) return nullptr;
        auto const* from = static_cast<Record const*>(v);
        Record* to = make(from->mN);
        // An empty record has a null element pointer, so the copy is skipped for it.
        if (from->mN) std::memcpy(to->mX, from->mX, sizeof(T) * from->mN);
        return to;
    }
    void freeValue(void* v) const override {
        auto* r = static_cast<Record*>(v);
        if (!r) return;
        // The elements go first because their pointer is read from the record.
        pmu_free(r->mX);
        pmu_free(r);
    }
    // Every refusal comes before make, so a refused array leaves no record behind. The caller gets
    // a new record, to be given back through freeValue.
    void* arrayToValue(cxArray const* a) override {
        if (!a) refuse(kNullText);
        std::size_t const n = cxGetNumberOfElements(a);
        // Rows and columns both pass, so 1 x 5 and 5 x 1 are accepted and 2 x 3 is refused. An
        // empty array passes with any shape.
        if (n > 0 && cxGetM(a) != 1 && cxGetN(a) != 1) refuse(kDimensionText);
        // Any full numeric class gets through, not just int32; the buffer conversion below turns
        // the elements into the record's class.
        if (!cxIsNumeric(a) || cxIsSparse(a)) refuse(kTypeText);
        Record* r = make(count32(n));
        if (n) cxConvertBufferToType(r->mX, Elem, cxGetData(a), cxGetClassID(a), n);
        return r;
    }
    // The result is a column whatever shape the record came from: a 1 x 5 array converted to a
    // record and back returns as 5 x 1.
    cxArray* valueToArray(void const* v) override {
        if (!v) return nullptr;
        auto const* r = static_cast<Record const*>(v);
        // Out is fixed per instantiation, so each type takes one of these branches: logical and
        // char arrays have creators of their own, and the other classes share the numeric one.
        cxArray* a = Out == cxLOGICAL_CLASS ? cxCreateLogicalMatrix(r->mN, 1)
                     : Out == cxCHAR_CLASS  ? charMatrix(r->mN)
                                            : cxCreateNumericMatrix(r->mN, 1, Out, cxREAL);
        if (r->mN) cxConvertBufferToType(cxGetData(a), Out, r->mX, Elem, r->mN);
        return a;
    }

private:
    static Record* make(uint32_t n) {
        auto* r = static_cast<Record*>(pmu_calloc(1, sizeof(Record)));
        r->mN = n;
        // No elements means a null pointer, which is why the copies and conversions above test the
        // count first.
        r->mX = n ? static_cast<T*>(pmu_calloc(n, sizeof(T))) : nullptr;
        return r;
    }
    static cxArray* charMatrix(std::size_t n) {
        std::size_t const dims[2] = {n, 1};
        return cxCreateCharArray(2, dims);
    }
    char const* fName;
};

using BoolVectorType = NumericVectorType<NeBoolVector, unsigned char, cxUINT8_CLASS, cxLOGICAL_CLASS>;
using CharVectorType = NumericVectorType<NeCharVector, char, cxINT8_CLASS, cxCHAR_CLASS>;
using IntVectorType = NumericVectorType<NeIntVector, int32_t, cxINT32_CLASS, cxINT32_CLASS>;
using RealVectorType = NumericVectorType<NeRealVector, double, cxDOUBLE_CLASS, cxDOUBLE_CLASS>;

// The start after the last column is the number of entries: starts 0, 2, 3 for two columns give 3.
// Without starts or columns it is 0, and the row indices are then not read.
uint32_t nonZeros(NeSparsityPattern const* p) {
    return p->mJc && p->mNumCol ? static_cast<uint32_t>(p->mJc[p->mNumCol]) : 0;
}

// A record without column starts, which the type accepts, has every column empty.
int32_t columnStart(NeSparsityPattern const* p, unsigned long j) { return p->mJc ? p->mJc[j] : 0; }

// An index of a host array that the pattern stores as a signed 32-bit value.
int32_t index32(std::size_t i) {
    // The limit is 2147483647, half that of count32, because the pattern's starts and row indices
    // are signed while its row and column counts are not.
    if (i > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) cxErrMsg(73);
    return static_cast<int32_t>(i);
}

// Handles compressed-column patterns: the entries of column j are the row indices from mJc[j] up
// to, but not including, mJc[j + 1]. Only positions are kept; the values of a host array are not
// read.
class SparsityPatternType : public HostDataType {
public:
    char const* getName() const override { return "NeSparsityPattern"; }
    unsigned long getValueSize() const override { return 8 * getValueCount(nullptr); }
    bool isEqual(void const* a, void const* b) const override {
        if (!a || !b) return a == b;
        auto const* x = static_cast<NeSparsityPattern const*>(a);
        auto const* y = static_cast<NeSparsityPattern const*>(b);
        uint32_t const nnz = nonZeros(x);
        if (x->mNumCol != y->mNumCol || nnz != nonZeros(y)) return false;
        // Missing starts compare as zeros, so a two-column record without them equals one holding
        // 0, 0, 0. When neither record has starts there is nothing to compare.
        for (unsigned long j = 0; (x->mJc || y->mJc) && j <= x->mNumCol; ++j)
            if (columnStart(x, j) != columnStart(y, j)) return false;
        for (uint32_t k = 0; k < nnz; ++k)
            if (x->mIr[k] != y->mIr[k]) return false;
        return true;
    }
    unsigned long getValueCount(void const* v) const override {
        if (!v) return 0;
        auto const* p = static_cast<NeSparsityPattern const*>(v);
        // Four for each column and each row index: 3 columns with 5 entries give 32. The sum is
        // made in unsigned long, and results from 2^31 on raise the host error.
        unsigned long const size = 4ul * (static_cast<unsigned long>(p->mNumCol) + nonZeros(p));
        if (size >= (1ul << 31)) cxErrMsg(73);
        return size;
    }
    void* copyValue(void const* v) const override {
        if (!v) return nullptr;
        auto const* from = static_cast<NeSparsityPattern const*>(v);
        uint32_t const nnz = nonZeros(from);
        // The copy has column starts only if the source has them, so a record without starts stays
        // one.
        auto* to = make(from->mNumRow, from->mNumCol, from->mJc ? nnz : 0, from->mJc != nullptr);
        if (from->mJc) std::memcpy(to->mJc, from->mJc, sizeof(int32_t) * (from->mNumCol + 1ul));
        if (nnz && from->mIr) std::memcpy(to->mIr, from->mIr, sizeof(int32_t) * nnz);
        return to;
    }
    void freeValue(void* v) const override {
        auto* p = static_cast<NeSparsityPattern*>(v);
        if (!p) return;
        pmu_free(p->mJc);
        pmu_free(p->mIr);
        pmu_free(p);
    }
    void* arrayToValue(cxArray const* a) override {
        if (!a) refuse(kNullText);
        if (!cxIsSparse(a)) refuse(kTypeText);
        uint32_t const cols = count32(cxGetN(a));
        uint32_t const rows = count32(cxGetM(a));
        std::size_t const* jc = cxGetJc(a);
        std::size_t const* ir = cxGetIr(a);
        // Has to come before the starts are used: the allocation size and both copy loops below
        // rely on them.
        checkStructure(a, rows, cols, jc, ir);
        // The starts never decrease, so the last is the largest; once it fits 32 signed bits, so
        // do the others.
        int32_t const nnz = index32(jc[cols]);
        auto* p = make(rows, cols, static_cast<uint32_t>(nnz), true);
        for (uint32_t j = 0; j <= cols; ++j) p->mJc[j] = index32(jc[j]);
        // The check is needed even for indices below the row count, since that count may itself
        // exceed the signed range.
        for (int32_t k = 0; k < nnz; ++k) p->mIr[k] = index32(ir[k]);
        return p;
    }
    cxArray* valueToArray(void const* v) override {
        // Null is an error here, whereas the vector types answer it with a null array.
        if (!v)
            throw new GenericException("Invalid pointer passed to NeSparsityPatternType::convertToCorvexArray().");
        auto const* p = static_cast<NeSparsityPattern const*>(v);
        uint32_t const nnz = nonZeros(p);
        cxArray* a = cxCreateSparseLogical(p->mNumRow, p->mNumCol, nnz);
        std::size_t* ir = cxGetIr(a);
        std::size_t* jc = cxGetJc(a);
        cxLogical* values = cxGetLogicals(a);
        for (uint32_t k = 0; k < nnz; ++k) {
            ir[k] = static_cast<std::size_t>(p->mIr[k]);
            // A pattern has no values of its own, so each stored position becomes true.
            values[k] = true;
        }
        jc[0] = 0;  // a pattern without columns has this one start
        for (uint32_t j = 0; p->mJc && j <= p->mNumCol; ++j) jc[j] = static_cast<std::size_t>(p->mJc[j]);
        return a;
    }

private:
    // Column starts from 0, never decreasing and within the array's storage, and row indices
    // below the row count: the solvers index by them without further checks.
    static void checkStructure(cxArray const* a, uint32_t rows, uint32_t cols, std::size_t const* jc,
                               std::size_t const* ir) {
        // Bounding the last start by the storage comes first, because the row index loop reads up
        // to it.
        bool sound = jc[0] == 0 && jc[cols] <= cxGetNzmax(a);
        // The ends alone don't suffice: starts 0, 3, 2 can pass the test above and fail here, at 3
        // <= 2.
        for (uint32_t j = 0; sound && j < cols; ++j) sound = jc[j] <= jc[j + 1];
        for (std::size_t k = 0; sound && k < jc[cols]; ++k) sound = ir[k] < rows;
        if (!sound) refuse(kStructureText);
    }
    // A record with column starts (when asked for) and room for nnz row indices.
    static NeSparsityPattern* make(uint32_t rows, uint32_t cols, uint32_t nnz, bool starts) {
        auto* p = static_cast<NeSparsityPattern*>(pmu_calloc(1, sizeof(NeSparsityPattern)));
        p->mNumRow = rows;
        p->mNumCol = cols;
        // Even a pattern without columns gets one start. Neither array is zeroed, so the caller
        // must fill both. The 1ul keeps the largest column count from wrapping to 0.
        p->mJc = starts ? static_cast<int32_t*>(pmu_malloc(sizeof(int32_t) * (cols + 1ul))) : nullptr;
        p->mIr = nnz ? static_cast<int32_t*>(pmu_malloc(sizeof(int32_t) * nnz)) : nullptr;
        return p;
    }
};

}  // namespace

}  // namespace impl

// This getter and the four below each return the address of a function-local static, built on the
// first call. Callers share that one object and must not delete it.
OBDataType* get_bool_vector_type() {
    static impl::BoolVectorType type("NeBoolVector");
    return &type;
}

OBDataType* get_char_vector_type() {
    static impl::CharVectorType type("NeCharVector");
    return &type;
}

OBDataType* get_int_vector_type() {
    static impl::IntVectorType type("NeIntVector");
    return &type;
}

OBDataType* get_real_vector_type() {
    static impl::RealVectorType type("NeRealVector");
    return &type;
}

OBDataType* get_sparsity_pattern_type() {
    static impl::SparsityPatternType type;
    return &type;
}

namespace {

// The host can name the five types before any call.
bool const registered = [] {
    // Runs while the library's statics are initialised. Going through the getters builds each type
    // on demand, so no order among the statics of this code matters.
    for (OBDataType* t : {get_bool_vector_type(), get_char_vector_type(), get_int_vector_type(),
                          get_real_vector_type(), get_sparsity_pattern_type()})
        OBTypeRepository::addType(t);
    // The value only gives the initialiser something to return; the registration is its side
    // effect.
    return true;
}();

}  // namespace

}  // namespace network_engine
