// The host data types of vectors, sparsity patterns, checksums and port locators: their
// conversions as tables of cases, their slots, and round trips through host arrays.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "coreutil/pmu.h"
#include "nethost/HostDataTypes.hpp"
#include "nethost/tests/NetHostTestSupport.hpp"
#include "netkernel/schema/SchemaItem.hpp"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeVector.h"

using namespace nethost_test;
namespace ne = network_engine;

namespace {

// Checks how host arrays turn into typed engine values and back, by looking up a data type,
// running its conversion pair and comparing contents, sizes and error texts. Value holds a
// converted record for one scope, back makes the return array, and refusal turns a thrown
// conversion error into text, so a table row can describe either a success or a refusal. Vectors
// and patterns report refusals as exceptions thrown by pointer, while checksums and port locators
// are checked through host error identifiers. An absent value is handled differently by each
// family: vectors return null, patterns throw, checksums give zeros and port locators raise an
// error.
char const* const kNullText = "Invalid NULL Parameter: Input cxArray must not be NULL.";
// Compared whole with the thrown message, so the wording here has to stay letter for letter what
// the converter emits. It is expected for a 2x3 array, where neither dimension is 1, while the 0x0
// array is accepted as an empty vector.
char const* const kDimensionText = "Invalid Parameter Dimension: Array's first fimension have value of 1.";
char const* const kTypeText = "Invalid Parameter Type: array must be of type int32.";

// A value of a type made from a host array, freed with the type.
struct Value {
    // When the conversion throws, the constructor does not finish and the destructor never runs,
    // so nothing is freed for a refused array. The error tests depend on this when they build a
    // Value inside a lambda.
    Value(OBDataType* t, cxArray const* a) : type(t), v(t->getCorvexConversion()->convertFromCorvexArray(a)) {}
    // The record goes back to the type that made it, as only that type knows its layout behind the
    // void pointer. Copying a Value would free the same record twice, so pass it by reference.
    ~Value() { type->freeValue(v); }
    OBDataType* type;
    void* v;
};

// The caller owns the returned array, which is why the tests wrap it in own() at once. The result
// is null for an absent vector, and own() is then not needed.
cxArray* back(OBDataType* t, void const* v) { return t->getCorvexConversion()->convertToCorvexArray(v); }

// The text of the conversion error a conversion throws by pointer, "" when it converts.
std::string refusal(OBDataType* t, cxArray const* a) {
    try {
        // A successful conversion is released straight away, since only the outcome matters here.
        t->freeValue(t->getCorvexConversion()->convertFromCorvexArray(a));
    } catch (CorvexConversionException* e) {
        // The text is copied before the exception is deleted, because the message belongs to the
        // exception object. The exception is thrown by pointer, so the handler has to delete it.
        std::string const text = e->getMessage();
        delete e;
        return text;
    }
    // An empty string stands for acceptance, which is how the test of malformed patterns checks
    // that its sound array gets through.
    return "";
}

// Takes the class first, then rows and columns, unlike the library call it wraps. It serves the
// cases that need an element class other than double; they fill the data themselves afterwards.
cxArray* typed(cxClassID c, std::size_t m, std::size_t n) { return cxCreateNumericMatrix(m, n, c, cxREAL); }

TEST(DataTypes, TheFiveVectorAndPatternTypesAreRegisteredWhenTheLibraryLoads) {
    // The slots are checked with null values throughout, so the loop needs no sample record for
    // any of the types. Two nulls count as equal and compare as 0, and a copy of null is null.
    for (char const* name : {"NeBoolVector", "NeCharVector", "NeIntVector", "NeRealVector", "NeSparsityPattern"}) {
        OBDataType* t = OBTypeRepository::getType(name, false);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_STREQ(t->getName(), name);
        EXPECT_STREQ(t->getDisplayName(), name);
        EXPECT_EQ(t->getTypeCode(), 7);
        EXPECT_STREQ(t->getCategory(), "Fundamental");
        EXPECT_EQ(t->getValueSize(), 0u) << "8 x the size of an absent value";
        EXPECT_EQ(t->getValueCount(nullptr), 0u);
        EXPECT_EQ(t->isVariableSize(), 0);
        EXPECT_EQ(t->getAuxiliaryData(), nullptr);
        EXPECT_EQ(t->copyValue(nullptr), nullptr);
        EXPECT_TRUE(t->isEqual(nullptr, nullptr));
        EXPECT_EQ(t->compare(nullptr, nullptr), 0);
    }
    // The name lookup and the accessor function must yield the same object, since these tests
    // compare type pointers and not just names.
    EXPECT_EQ(OBTypeRepository::getType("NeRealVector", true), ne::get_real_vector_type());
    EXPECT_EQ(OBTypeRepository::getType("NeSparsityPattern", true), ne::get_sparsity_pattern_type());
}

// ---- vectors

struct VectorCase {
    // Type and array are stored as functions, so the table can be built when the tests are
    // registered while host arrays come into being only inside the running test, which also frees
    // them.
    char const* what;
    OBDataType* (*type)();
    std::function<cxArray*()> array;
    char const* refused;        // null when converted
    std::vector<double> values;  // the elements when converted
};

class VectorConversion : public ::testing::TestWithParam<VectorCase> {};

TEST_P(VectorConversion, FromAHostArray) {
    VectorCase const& c = GetParam();
    OBDataType* t = c.type();
    Owned a = own(c.array());
    // A refused case ends here: there is no record to convert back, and its values list is left
    // empty.
    if (c.refused) {
        EXPECT_EQ(refusal(t, a.get()), c.refused);
        return;
    }
    Value v(t, a.get());
    // The count is a 4-byte length plus the elements, so it exceeds 4 exactly when there are
    // elements. Three doubles give 4 + 24 = 28 and an empty vector does not pass 4.
    EXPECT_EQ(t->getValueCount(v.v) > 4, !c.values.empty());
    Owned out = own(back(t, v.v));
    EXPECT_EQ(valuesOf(out.get()), c.values);
    // The input may be a row or a column, but the way out is n x 1: a 1x3 array returns as 3x1,
    // and an empty one as 0x1.
    EXPECT_EQ(cxGetM(out.get()), c.values.size());
    EXPECT_EQ(cxGetN(out.get()), 1u);
}

std::vector<VectorCase> vectorCases() {
    // The expected values are read from the array that comes back. For booleans that array is
    // logical, so 0, 1, 2 reads as 0, 1, 1. For integers, 1.4 rounds to 1, -2.5 rounds away from
    // zero to -3, and 3e10 saturates at 2147483647. Logical, cell and sparse inputs are refused by
    // type even when their shape would fit.
    return {
        {"empty double", ne::get_real_vector_type, [] { return cxCreateDoubleMatrix(0, 0, cxREAL); }, nullptr, {}},
        {"1x3 double", ne::get_real_vector_type, [] { return row({1.5, -2, 3}); }, nullptr, {1.5, -2, 3}},
        {"3x1 double", ne::get_real_vector_type, [] { return numeric(3, 1, {4, 5, 6}); }, nullptr, {4, 5, 6}},
        {"2x3 double", ne::get_real_vector_type, [] { return numeric(2, 3, {1, 2, 3, 4, 5, 6}); }, kDimensionText, {}},
        {"null array", ne::get_real_vector_type, []() -> cxArray* { return nullptr; }, kNullText, {}},
        {"text", ne::get_real_vector_type, [] { return text("abc"); }, kTypeText, {}},
        {"logical to bool", ne::get_bool_vector_type, [] { return cxCreateLogicalMatrix(1, 2); }, kTypeText, {}},
        {"double to bool", ne::get_bool_vector_type, [] { return row({0, 1, 2}); }, nullptr, {0, 1, 1}},
        {"double to int", ne::get_int_vector_type, [] { return row({1.4, -2.5, 3e10}); }, nullptr, {1, -3, 2147483647}},
        {"int8 to int", ne::get_int_vector_type, [] {
             cxArray* a = typed(cxINT8_CLASS, 1, 2);
             // The elements are written as signed bytes, so the negative one shows that widening
             // to 32 bits keeps the sign.
             static_cast<int8_t*>(cxGetData(a))[0] = -7;
             static_cast<int8_t*>(cxGetData(a))[1] = 9;
             return a;
         }, nullptr, {-7, 9}},
        {"double to char", ne::get_char_vector_type, [] { return row({65, 66}); }, nullptr, {65, 66}},
        {"cell to char", ne::get_char_vector_type, [] { return cxCreateCellMatrix(1, 1); }, kTypeText, {}},
        {"sparse to int", ne::get_int_vector_type, [] { return sparse(1, 2, 1, {0, 1, 1}, {0}, {3}); }, kTypeText, {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, VectorConversion, ::testing::ValuesIn(vectorCases()),
                         [](auto const& info) {
                             // Test names may hold only letters, digits and underscores, so "1x3
                             // double" becomes "1x3_double". Descriptions must remain distinct
                             // after this replacement, or two cases would get the same name.
                             std::string n = info.param.what;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(VectorTypes, ArraysOutAreColumnsOfEachTypesClass) {
    Owned a = own(row({1, 0, 2}));
    struct Out {
        OBDataType* type;
        cxClassID cls;
        unsigned long size;
    };
    // Each size is the 4-byte length plus three elements: one byte each for bool and char, four
    // for int32 and eight for double.
    for (Out const& o : {Out{ne::get_bool_vector_type(), cxLOGICAL_CLASS, 4 + 3},
                         Out{ne::get_char_vector_type(), cxCHAR_CLASS, 4 + 3},
                         Out{ne::get_int_vector_type(), cxINT32_CLASS, 4 + 12},
                         Out{ne::get_real_vector_type(), cxDOUBLE_CLASS, 4 + 24}}) {
        Value v(o.type, a.get());
        EXPECT_EQ(o.type->getValueCount(v.v), o.size) << o.type->getName();
        Owned out = own(back(o.type, v.v));
        EXPECT_EQ(cxGetClassID(out.get()), o.cls) << o.type->getName();
        EXPECT_EQ(cxGetM(out.get()), 3u);
        // An absent vector converts to a null array without an error, in contrast to the sparsity
        // pattern type, which throws.
        EXPECT_EQ(back(o.type, nullptr), nullptr);
    }
}

// Elements keep the values the host's conversion to their type gives: a boolean element is a
// byte, so 2 stays 2 until a logical array is made of it.
TEST(VectorTypes, ElementsAreConvertedToTheRecordsOwnType) {
    Owned a = own(row({0, 1, 2, -1}));
    Value b(ne::get_bool_vector_type(), a.get());
    auto const* bools = static_cast<NeBoolVector const*>(b.v);
    // The -1 becomes 0 because the byte is unsigned and the conversion saturates instead of
    // wrapping to 255.
    EXPECT_EQ((std::vector<int>(bools->mX, bools->mX + bools->mN)), (std::vector<int>{0, 1, 2, 0}));
    Value c(ne::get_char_vector_type(), a.get());
    auto const* chars = static_cast<NeCharVector const*>(c.v);
    // Character elements keep the -1, so they are held as signed values here.
    EXPECT_EQ((std::vector<int>(chars->mX, chars->mX + chars->mN)), (std::vector<int>{0, 1, 2, -1}));
    Owned text = own(back(ne::get_char_vector_type(), c.v));
    EXPECT_EQ(cxGetClassID(text.get()), cxCHAR_CLASS);
    EXPECT_EQ(cxGetNumberOfElements(text.get()), 4u);
}

TEST(VectorTypes, EqualityIsElementwiseAndNaNIsNeverEqual) {
    OBDataType* t = ne::get_real_vector_type();
    Owned a = own(row({1, 2, 3}));
    Owned b = own(row({1, 2, 4}));
    Owned shorter = own(row({1, 2}));
    Owned nan = own(row({std::nan("")}));
    Value va(t, a.get()), vb(t, b.get()), vs(t, shorter.get()), vn(t, nan.get());
    void* copy = t->copyValue(va.v);
    EXPECT_NE(copy, va.v);
    // The copy must have its own element buffer. If both records shared one, freeing the copy
    // would leave va pointing at released memory.
    EXPECT_NE(static_cast<NeRealVector*>(copy)->mX, static_cast<NeRealVector*>(va.v)->mX);
    EXPECT_TRUE(t->isEqual(va.v, copy));
    EXPECT_EQ(t->compare(va.v, copy), 0);
    EXPECT_FALSE(t->isEqual(va.v, vb.v));
    // The result is 2 although 3 is less than 4: the slot tells that the records differ and gives
    // no order between them.
    EXPECT_EQ(t->compare(va.v, vb.v), 2);
    EXPECT_FALSE(t->isEqual(va.v, vs.v));
    EXPECT_FALSE(t->isEqual(va.v, nullptr));
    // The same record is on both sides, so equality must not take a shortcut on identical
    // pointers: NaN differs from itself.
    EXPECT_FALSE(t->isEqual(vn.v, vn.v));
    t->freeValue(copy);
    // Freeing null must do nothing, because a Value may hold null after a conversion.
    t->freeValue(nullptr);
}

TEST(VectorTypes, VectorDataIsTheFirstElementOrNull) {
    pmu::vector<double> v;
    // An empty vector has no element whose address could be taken, so the helper has to test for
    // emptiness before it indexes.
    EXPECT_EQ(ne::vector_data(v), nullptr);
    v.push_back(2.5);
    EXPECT_EQ(ne::vector_data(v), &v[0]);
}

// ---- patterns

NeSparsityPattern const& patternOf(Value const& v) { return *static_cast<NeSparsityPattern const*>(v.v); }

TEST(PatternType, ASparseArrayGivesItsColumnsAndRowsAndComesBackAsTrues) {
    OBDataType* t = ne::get_sparsity_pattern_type();
    // [5 0; 0 0; 7 8] (3 x 2)
    Owned a = own(sparse(3, 2, 3, {0, 2, 3}, {0, 2, 2}, {5, 7, 8}));
    Value v(t, a.get());
    NeSparsityPattern const& p = patternOf(v);
    EXPECT_EQ(p.mNumCol, 2u);
    EXPECT_EQ(p.mNumRow, 3u);
    // There is one more column start than there are columns; the last one, 3, is the total number
    // of entries.
    EXPECT_EQ((std::vector<int32_t>(p.mJc, p.mJc + 3)), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ((std::vector<int32_t>(p.mIr, p.mIr + 3)), (std::vector<int32_t>{0, 2, 2}));
    // Four bytes for each of 2 columns and 3 entries make 20. The extra closing column start is
    // not part of this count.
    EXPECT_EQ(t->getValueCount(v.v), (2u + 3u) * 4u);
    Owned out = own(back(t, v.v));
    ASSERT_TRUE(cxIsSparse(out.get()));
    EXPECT_TRUE(cxIsLogical(out.get()));
    EXPECT_EQ(cxGetM(out.get()), 3u);
    EXPECT_EQ(cxGetN(out.get()), 2u);
    EXPECT_EQ((std::vector<std::size_t>(cxGetJc(out.get()), cxGetJc(out.get()) + 3)), (std::vector<std::size_t>{0, 2, 3}));
    EXPECT_EQ((std::vector<std::size_t>(cxGetIr(out.get()), cxGetIr(out.get()) + 3)), (std::vector<std::size_t>{0, 2, 2}));
    for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(cxGetLogicals(out.get())[k]);
    // And the pattern read back from it is the same.
    Value again(t, out.get());
    EXPECT_TRUE(t->isEqual(v.v, again.v));
}

TEST(PatternType, PatternsThatDifferOnlyInTheirRowsAreEqual) {
    OBDataType* t = ne::get_sparsity_pattern_type();
    Owned a = own(sparse(3, 2, 2, {0, 1, 2}, {0, 1}, {1, 1}));
    // Same column starts and row indices as the first array but 9 rows instead of 3. Equality
    // looks at the column count, the starts and the indices, and leaves the row count out.
    Owned taller = own(sparse(9, 2, 2, {0, 1, 2}, {0, 1}, {1, 1}));
    Owned other = own(sparse(3, 2, 2, {0, 1, 2}, {0, 2}, {1, 1}));
    // A third, empty column adds no entry, yet the patterns differ because their column counts do.
    Owned wider = own(sparse(3, 3, 2, {0, 1, 2, 2}, {0, 1}, {1, 1}));
    Value va(t, a.get()), vt(t, taller.get()), vo(t, other.get()), vw(t, wider.get());
    EXPECT_TRUE(t->isEqual(va.v, vt.v));
    EXPECT_FALSE(t->isEqual(va.v, vo.v));
    EXPECT_FALSE(t->isEqual(va.v, vw.v));
    EXPECT_FALSE(t->isEqual(va.v, nullptr));
    void* copy = t->copyValue(vt.v);
    EXPECT_TRUE(t->isEqual(copy, vt.v));
    // The row count plays no part in equality, so the check above would not notice its loss in a
    // copy; it needs this check of its own.
    EXPECT_EQ(static_cast<NeSparsityPattern*>(copy)->mNumRow, 9u);
    t->freeValue(copy);
}

TEST(PatternType, APatternWithoutColumnsBecomesASparseArrayWithOneColumnStart) {
    OBDataType* t = ne::get_sparsity_pattern_type();
    Owned a = own(sparse(4, 0, 0, {0}, {}, {}));
    Value v(t, a.get());
    EXPECT_EQ(patternOf(v).mNumCol, 0u);
    EXPECT_EQ(patternOf(v).mNumRow, 4u);
    EXPECT_EQ(t->getValueCount(v.v), 0u);
    Owned out = own(back(t, v.v));
    EXPECT_EQ(cxGetN(out.get()), 0u);
    EXPECT_EQ(cxGetM(out.get()), 4u);
    // Even with no columns the array holds one start, the closing 0, so reading the entry total
    // from the last start stays valid.
    EXPECT_EQ(cxGetJc(out.get())[0], 0u);
    // A record made elsewhere without column starts converts the same way.
    NeSparsityPattern bare{0, 2, nullptr, nullptr};
    Owned fromBare = own(back(t, &bare));
    EXPECT_EQ(cxGetJc(fromBare.get())[0], 0u);
    void* copy = t->copyValue(&bare);
    EXPECT_TRUE(t->isEqual(copy, &bare));
    t->freeValue(copy);
}

// A record without column starts has every column empty, whichever side of the comparison it is on.
TEST(PatternType, ARecordWithoutColumnStartsComparesAsEmptyColumns) {
    OBDataType* t = ne::get_sparsity_pattern_type();
    Owned empty = own(sparse(3, 2, 0, {0, 0, 0}, {}, {}));
    // The single entry is in row 2 of column 1 here and in row 2 of column 0 in the next array.
    // The row indices agree, so only the column starts 0,0,1 and 0,1,1 can tell them apart.
    Owned filled = own(sparse(3, 2, 1, {0, 0, 1}, {2}, {1}));
    Owned offset = own(sparse(3, 2, 1, {0, 1, 1}, {2}, {1}));
    Value ve(t, empty.get()), vf(t, filled.get()), vo(t, offset.get());
    NeSparsityPattern bare{2, 3, nullptr, nullptr};
    NeSparsityPattern wider{3, 3, nullptr, nullptr};
    struct Case {
        char const* what;
        void const* pattern;
        void const* other;
        bool equal;
    } const cases[] = {
        {"no entries", ve.v, &bare, true},
        {"entries", vf.v, &bare, false},
        {"another column count", ve.v, &wider, false},
        {"the same entries in another column", vf.v, vo.v, false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(t->isEqual(c.pattern, c.other), c.equal) << c.what;
        // Swapping the sides matters because the null column starts are then on the other operand,
        // and a comparison that checked only one side for null would read through the pointer.
        EXPECT_EQ(t->isEqual(c.other, c.pattern), c.equal) << c.what << ", the other way round";
    }
}

// Column starts and row indices that would send a solver out of its arrays.
TEST(PatternType, RefusesAMalformedSparseArray) {
    OBDataType* t = ne::get_sparsity_pattern_type();
    char const* const malformed =
        "Invalid Parameter: the sparse array's column starts or row indices are out of order or out of range.";
    struct Case {
        std::vector<std::size_t> jc, ir;
    };
    // In order: starts that fall from 2 to 1, a last start of 3 with only two entries stored, a
    // row index of 3 in an array whose rows are 0 to 2, and a first start of 1 instead of 0.
    for (Case const& c : {Case{{0, 2, 1}, {0, 1}}, Case{{0, 1, 3}, {0, 1}}, Case{{0, 1, 2}, {0, 3}}, Case{{1, 1, 2}, {0, 1}}}) {
        Owned a = own(sparse(3, 2, 2, c.jc, c.ir, {1, 1}));
        EXPECT_EQ(refusal(t, a.get()), malformed);
    }
    // Row 2 followed by row 0 is accepted, because the two entries belong to different columns and
    // no order is required across columns.
    Owned sound = own(sparse(3, 2, 2, {0, 1, 2}, {2, 0}, {1, 1}));
    EXPECT_EQ(refusal(t, sound.get()), "");
}

TEST(PatternType, RefusesWhatIsNotSparseAndAnAbsentValue) {
    OBDataType* t = ne::get_sparsity_pattern_type();
    Owned dense = own(row({1, 2}));
    EXPECT_EQ(refusal(t, dense.get()), kTypeText);
    EXPECT_EQ(refusal(t, nullptr), kNullText);
    try {
        // Destroying the result keeps an unexpected success from leaking its array before the
        // failure is reported.
        cxDestroyArray(back(t, nullptr));
        FAIL() << "an absent pattern converted";
    } catch (GenericException* e) {
        EXPECT_STREQ(e->getMessage(), "Invalid pointer passed to NeSparsityPatternType::convertToCorvexArray().");
        delete e;
    }
}

// ---- checksums

struct ChecksumCase {
    char const* what;
    std::function<cxArray*()> array;
    char const* error;  // null when converted to the words 1, 2, 3, 4
};

class ChecksumConversion : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(ChecksumConversion, FromAHostArray) {
    OBDataType* t = ne::get_checksum_type();
    Owned a = own(GetParam().array());
    if (GetParam().error) {
        // The Value is built inside the lambda so that the conversion runs, and fails, where the
        // helper can catch the error and return its identifier.
        EXPECT_EQ(hostErrorId([&] { Value v(t, a.get()); }), GetParam().error);
        return;
    }
    Value v(t, a.get());
    uint32_t words[4];
    // The record is four 32-bit words, 16 bytes. Copying them out avoids naming the record's type
    // or relying on its alignment.
    std::memcpy(words, v.v, 16);
    EXPECT_EQ((std::vector<uint32_t>(words, words + 4)), (std::vector<uint32_t>{1, 2, 3, 4}));
    Owned out = own(back(t, v.v));
    EXPECT_EQ(cxGetClassID(out.get()), cxUINT32_CLASS);
    // Row, column and square inputs all come back as a 4x1 uint32 array: the element count has to
    // be four, the shape does not matter.
    EXPECT_EQ(cxGetM(out.get()), 4u);
    EXPECT_EQ(cxGetN(out.get()), 1u);
    EXPECT_EQ(valuesOf(out.get()), (std::vector<double>{1, 2, 3, 4}));
    Value again(t, out.get());
    EXPECT_TRUE(t->isEqual(v.v, again.v));
}

// The text and the cell array each have four elements, so they pass on size and are refused for
// their class. A null array counts as a wrong size and not as a missing pointer.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChecksumConversion,
    ::testing::Values(
        ChecksumCase{"row", [] { return row({1, 2, 3, 4}); }, nullptr},
        ChecksumCase{"column", [] { return numeric(4, 1, {1, 2, 3, 4}); }, nullptr},
        ChecksumCase{"square", [] { return numeric(2, 2, {1, 2, 3, 4}); }, nullptr},
        ChecksumCase{"uint32", [] {
                         cxArray* a = typed(cxUINT32_CLASS, 4, 1);
                         for (uint32_t k = 0; k < 4; ++k) static_cast<uint32_t*>(cxGetData(a))[k] = k + 1;
                         return a;
                     }, nullptr},
        ChecksumCase{"three", [] { return row({1, 2, 3}); }, "network_engine:checksum:InvalidChecksumSize"},
        ChecksumCase{"five", [] { return row({1, 2, 3, 4, 5}); }, "network_engine:checksum:InvalidChecksumSize"},
        ChecksumCase{"null", []() -> cxArray* { return nullptr; }, "network_engine:checksum:InvalidChecksumSize"},
        ChecksumCase{"text", [] { return text("abcd"); }, "pmc:cx:NumericValueExpected"},
        ChecksumCase{"cell", [] { return cxCreateCellMatrix(1, 4); }, "pmc:cx:NumericValueExpected"}),
    [](auto const& info) { return std::string(info.param.what); });

TEST(ChecksumType, SlotsAndAnAbsentValue) {
    OBDataType* t = ne::get_checksum_type();
    EXPECT_STREQ(t->getName(), "ChecksumType");
    EXPECT_EQ(OBTypeRepository::getType("ChecksumType", false), t);
    // The size is in bits, 8 x 16 bytes = 128. Unlike a vector, the record has a fixed length, so
    // the byte count is 16 even for null.
    EXPECT_EQ(t->getValueSize(), 128u);
    EXPECT_EQ(t->getValueCount(nullptr), 16u);
    EXPECT_EQ(t->copyValue(nullptr), nullptr);
    // An absent checksum converts to four zeros instead of null or an error, although copying null
    // still gives null.
    Owned zeros = own(back(t, nullptr));
    EXPECT_EQ(valuesOf(zeros.get()), (std::vector<double>{0, 0, 0, 0}));
    Owned a = own(row({1, 2, 3, 4}));
    Owned b = own(row({1, 2, 3, 5}));
    Value va(t, a.get()), vb(t, b.get());
    EXPECT_EQ(t->compare(va.v, vb.v), 2);
    EXPECT_FALSE(t->isEqual(va.v, nullptr));
}

// ---- port locators

cxArray* cell(std::vector<cxArray*> items) {
    cxArray* c = cxCreateCellMatrix(1, items.size());
    for (std::size_t k = 0; k < items.size(); ++k) cxSetCell(c, k, items[k]);
    return c;
}

// Side and coordinate are what the record should hold after conversion. In the error cases both
// are placeholders that the test never reads.
struct PortCase {
    char const* what;
    std::function<cxArray*()> array;
    char const* error;  // null when converted
    int side;
    double coordinate;
};

class PortLocatorConversion : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortLocatorConversion, FromAHostArray) {
    OBDataType* t = ne::get_port_locator_type();
    PortCase const& c = GetParam();
    Owned a = own(c.array());
    if (c.error) {
        EXPECT_EQ(hostErrorId([&] { Value v(t, a.get()); }), c.error);
        return;
    }
    Value v(t, a.get());
    auto const* p = static_cast<ne::PortLocator const*>(v.v);
    // Stops the test before the pointer is used, since this conversion can yield null without
    // raising an error.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getSide(), c.side);
    EXPECT_EQ(p->getCoordinate(), c.coordinate);
    // Out as {side name, coordinate}, and back to the same place.
    Owned out = own(back(t, p));
    ASSERT_TRUE(cxIsCell(out.get()));
    EXPECT_EQ(cxGetM(out.get()), 1u);
    EXPECT_EQ(cxGetN(out.get()), 2u);
    // Indexed by the numeric side, so the order has to match the side values: 0 top, 1 bottom, 2
    // left, 3 right.
    char const* names[] = {"top", "bottom", "left", "right"};
    EXPECT_EQ(textOf(cxGetCell(out.get(), 0)), names[c.side]);
    EXPECT_EQ(cxGetScalar(cxGetCell(out.get(), 1)), c.coordinate);
    // The array coming out is always the two-element cell form, so this also feeds cases that
    // began as plain text through the cell route.
    Value again(t, out.get());
    EXPECT_TRUE(t->isEqual(v.v, again.v));
}

char const* const kUnknown = "network_engine:portlocator_type:UnknwownPortLocation";

// Names match in any letter case, and a name alone means coordinate 0. Coordinates from 0 to 1 are
// kept, including 1 itself; 1.5, -0.1 and NaN become 0, not the nearest limit. A name must match
// completely, so "left" repeated six times is unknown. A cell may have one or two elements, text
// first and a number second, and each violation has its own identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortLocatorConversion,
    ::testing::Values(
        PortCase{"Left", [] { return text("Left"); }, nullptr, 2, 0},
        PortCase{"BOTTOM", [] { return text("BOTTOM"); }, nullptr, 1, 0},
        PortCase{"right_quarter", [] { return cell({text("right"), cxCreateDoubleScalar(0.25)}); }, nullptr, 3, 0.25},
        PortCase{"top_beyond", [] { return cell({text("top"), cxCreateDoubleScalar(1.5)}); }, nullptr, 0, 0},
        PortCase{"top_below", [] { return cell({text("top"), cxCreateDoubleScalar(-0.1)}); }, nullptr, 0, 0},
        PortCase{"top_nan", [] { return cell({text("top"), cxCreateDoubleScalar(std::nan(""))}); }, nullptr, 0, 0},
        PortCase{"left_one", [] { return cell({text("left"), cxCreateDoubleScalar(1)}); }, nullptr, 2, 1},
        PortCase{"bottom_only", [] { return cell({text("bottom")}); }, nullptr, 1, 0},
        PortCase{"right_int", [] {
                     // An int32 scalar shows that the coordinate may be of a numeric class other
                     // than double.
                     cxArray* one = typed(cxINT32_CLASS, 1, 1);
                     *static_cast<int32_t*>(cxGetData(one)) = 1;
                     return cell({text("right"), one});
                 }, nullptr, 3, 1},
        PortCase{"middle", [] { return cell({text("middle")}); }, kUnknown, 0, 0},
        PortCase{"unknown", [] { return text("unknown"); }, kUnknown, 0, 0},
        PortCase{"long_name", [] { return text("leftleftleftleftleftleft"); }, kUnknown, 0, 0},
        PortCase{"empty_cell", [] { return cxCreateCellMatrix(0, 0); }, "network_engine:portlocator_type:InvalidCellSize", 0, 0},
        PortCase{"three_cells", [] { return cell({text("top"), cxCreateDoubleScalar(0), cxCreateDoubleScalar(0)}); },
                 "network_engine:portlocator_type:InvalidCellSize", 0, 0},
        PortCase{"number_first", [] { return cell({cxCreateDoubleScalar(1)}); }, "network_engine:portlocator_type:InvalidCell0", 0, 0},
        PortCase{"text_second", [] { return cell({text("top"), text("half")}); }, "network_engine:portlocator_type:InvalidCell1", 0, 0},
        PortCase{"double_scalar", [] { return cxCreateDoubleScalar(0.5); }, "network_engine:portlocator_type:UnhandledCorvexType", 0, 0}),
    [](auto const& info) { return std::string(info.param.what); });

TEST(PortLocatorType, AnUnknownSideIsNamedWithTheListOfSides) {
    OBDataType* t = ne::get_port_locator_type();
    Owned a = own(cell({text("Middle")}));
    // The input is "Middle" but the message says 'middle', so the name is put in lower case before
    // it is looked up and reported.
    EXPECT_EQ(hostErrorText([&] { Value v(t, a.get()); }),
              "'middle' is no port location: use 'top', 'bottom', 'left' or 'right'.");
}

TEST(PortLocatorType, SlotsAndAbsentValues) {
    OBDataType* t = ne::get_port_locator_type();
    EXPECT_STREQ(t->getName(), "PortLocatorType");
    EXPECT_EQ(OBTypeRepository::getType("PortLocatorType", false), t);
    EXPECT_EQ(t->getValueSize(), 8u);
    EXPECT_EQ(t->getValueCount(nullptr), 1u);
    // A null array gives a null locator without an error, while the way back from null raises one,
    // as the next check shows.
    EXPECT_EQ(t->getCorvexConversion()->convertFromCorvexArray(nullptr), nullptr);
    EXPECT_EQ(hostErrorId([&] { cxDestroyArray(back(t, nullptr)); }), "network_engine:portlocator_type:AbsentPortLocation");
    ne::PortLocator const a(ne::PortLocator::LEFT, 0.5), b(ne::PortLocator::LEFT, 0.5), c(ne::PortLocator::RIGHT, 0.5);
    // Built directly, because conversion from a host array would replace the NaN coordinate with 0
    // and the inequality could not be tested.
    ne::PortLocator const nan(ne::PortLocator::LEFT, std::nan(""));
    // Two separate objects with the same side and coordinate are equal, so the comparison is by
    // content and not by address.
    EXPECT_TRUE(t->isEqual(&a, &b));
    EXPECT_FALSE(t->isEqual(&a, &c));
    EXPECT_FALSE(t->isEqual(&nan, &nan));
    EXPECT_FALSE(t->isEqual(&a, nullptr));
    void* copy = t->copyValue(&a);
    EXPECT_TRUE(t->isEqual(copy, &a));
    EXPECT_EQ(t->compare(copy, &c), 2);
    t->freeValue(copy);
    t->freeValue(nullptr);
}

}  // namespace
