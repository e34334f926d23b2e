/*
 * Exercises the life of host arrays through the C functions alone: creation, access, reshaping,
 * duplication, comparison and conversion to text. Tests run on the CxTest fixture, and where a
 * call must fail, hostErrorId runs it and yields the identifier of the error raised. Two suites
 * are parameterised, one over the classes with data and one over buffer lengths; the rest are
 * single scenarios. Ownership runs through all of them: a test destroys the arrays it created, and
 * it frees itself the text blocks it was given and the data blocks it detached with cxSetData.
 */
#include <cstring>
#include <vector>

#include "CxFixture.hpp"

namespace {

// One class to round-trip. elementSize counts the bytes of the real part only, so complex double
// is listed with 8, the same as real double. The name doubles as the expected class name and as
// part of the test's name.
struct ClassCase {
    const char* name;
    cxClassID classId;
    size_t elementSize;
    bool complex;
};
// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it, the struct would be shown as raw bytes.
void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

class ArrayRoundTrip : public CxTest, public ::testing::WithParamInterface<ClassCase> {};

// Create, fill, duplicate, compare, change the copy, destroy: for every class with data.
TEST_P(ArrayRoundTrip, DuplicateIsDeepAndEqual) {
    const ClassCase& c = GetParam();
    const size_t dims[3] = {2, 3, 2};
    cxArray* a = cxCreateNumericArray(3, dims, c.classId, c.complex ? cxCOMPLEX : cxREAL);
    ASSERT_EQ(cxGetClassID(a), c.classId);
    EXPECT_STREQ(cxGetClassName(a), c.name);
    EXPECT_TRUE(cxIsClass(a, c.name));
    EXPECT_EQ(cxGetElementSize(a), c.elementSize);
    EXPECT_EQ(cxGetNumberOfElements(a), 12u);
    EXPECT_EQ(cxIsComplex(a), c.complex);
    // Relies on the order of the class ids: logical and char must lie below cxDOUBLE_CLASS and the
    // numeric classes from it upwards. A case of a non-numeric class above it would need another
    // expectation.
    EXPECT_EQ(cxIsNumeric(a), c.classId >= cxDOUBLE_CLASS);
    auto* bytes = static_cast<unsigned char*>(cxGetData(a));
    ASSERT_NE(bytes, nullptr);
    for (size_t k = 0; k < 12 * c.elementSize; ++k) EXPECT_EQ(bytes[k], 0) << "not zero-filled";
    // The pattern runs 1 to 7 and never gives 0, so clearing a byte later is sure to change it. It
    // also never forms a NaN in the floating classes, which would make the array unequal to its
    // own copy.
    for (size_t k = 0; k < 12 * c.elementSize; ++k) bytes[k] = static_cast<unsigned char>(k % 7 + 1);
    // With a non-zero imaginary byte, the equality check below fails if the copy lost the
    // imaginary part or left it zero.
    if (c.complex) static_cast<unsigned char*>(cxGetImagData(a))[0] = 1;

    cxArray* b = cxDuplicateArray(a);
    EXPECT_NE(cxGetData(b), cxGetData(a));
    EXPECT_EQ(std::memcmp(cxGetData(b), bytes, 12 * c.elementSize), 0);
    EXPECT_TRUE(cxAreMatricesEqual(a, b));
    EXPECT_EQ(cxGetNumberOfDimensions(b), 3u);

    // Clears the first byte of element 1 in the copy. For double that is byte 8, which held 8 % 7
    // + 1 = 2, so both the inequality and the untouched original can be seen.
    static_cast<unsigned char*>(cxGetData(b))[c.elementSize] = 0;  // element 1 becomes 0
    EXPECT_FALSE(cxAreMatricesEqual(a, b));
    EXPECT_NE(bytes[c.elementSize], 0) << "the copy shares data with the original";
    cxDestroyArray(b);
    cxDestroyArray(a);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, ArrayRoundTrip,
    ::testing::Values(ClassCase{"logical", cxLOGICAL_CLASS, 1, false},
                      ClassCase{"char", cxCHAR_CLASS, 2, false},
                      ClassCase{"double", cxDOUBLE_CLASS, 8, false},
                      ClassCase{"double", cxDOUBLE_CLASS, 8, true},
                      ClassCase{"single", cxSINGLE_CLASS, 4, false},
                      ClassCase{"int8", cxINT8_CLASS, 1, false},
                      ClassCase{"uint8", cxUINT8_CLASS, 1, false},
                      ClassCase{"int16", cxINT16_CLASS, 2, true},
                      ClassCase{"uint16", cxUINT16_CLASS, 2, false},
                      ClassCase{"int32", cxINT32_CLASS, 4, false},
                      ClassCase{"uint32", cxUINT32_CLASS, 4, false},
                      ClassCase{"int64", cxINT64_CLASS, 8, false},
                      ClassCase{"uint64", cxUINT64_CLASS, 8, false}),
    [](const ::testing::TestParamInfo<ClassCase>& info) {
        // Test names must be unique within a suite, and double occurs twice, so the complex cases
        // take a suffix: "double" and "doubleComplex".
        return std::string(info.param.name) + (info.param.complex ? "Complex" : "");
    });

TEST_F(CxTest, DimensionsAreKeptExactly) {
    // The trailing extent of 1 must survive: a 2x3x1 array keeps three dimensions here instead of
    // being folded to 2x3.
    const size_t dims[3] = {2, 3, 1};
    cxArray* a = cxCreateNumericArray(3, dims, cxSINGLE_CLASS, cxREAL);
    ASSERT_EQ(cxGetNumberOfDimensions(a), 3u);
    EXPECT_EQ(cxGetDimensions(a)[2], 1u);
    EXPECT_EQ(cxGetM(a), 2u);
    EXPECT_EQ(cxGetN(a), 3u);
    EXPECT_TRUE(cxIsSingle(a));
    const size_t subs[3] = {1, 2, 0};
    // Subscripts count from zero and the first varies fastest: 1 + 2 * 2 + 0 * 6 = 5.
    EXPECT_EQ(cxCalcSingleSubscript(a, 3, subs), 5u);
    // Only as many subscripts as the count says are used, so just the leading 1 matters.
    EXPECT_EQ(cxCalcSingleSubscript(a, 1, subs), 1u);
    // Column 3 is one past the last of three columns; its linear index, 0 + 3 * 2 = 6, is past the
    // six elements as well.
    const size_t bad[2] = {0, 3};
    EXPECT_EQ(hostErrorId([&] { cxCalcSingleSubscript(a, 2, bad); }), "Corvex:cx:InvalidIndex");
    cxDestroyArray(a);

    const size_t four[4] = {2, 2, 3, 4};
    cxArray* c = cxCreateCellArray(4, four);
    EXPECT_EQ(cxGetN(c), 24u);  // product of the dimensions after the first
    EXPECT_EQ(cxGetNumberOfElements(c), 48u);
    cxDestroyArray(c);

    // A single extent is padded to two dimensions, giving 5x1.
    const size_t one[1] = {5};
    cxArray* v = cxCreateNumericArray(1, one, cxDOUBLE_CLASS, cxREAL);
    EXPECT_EQ(cxGetNumberOfDimensions(v), 2u);
    EXPECT_EQ(cxGetN(v), 1u);
    cxDestroyArray(v);
}

TEST_F(CxTest, EmptyArraysHaveNoData) {
    cxArray* e = cxCreateDoubleMatrix(0, 4, cxREAL);
    EXPECT_TRUE(cxIsEmpty(e));
    // The data pointer is null, yet the extents stay 0x4, so callers must test for emptiness by
    // the element count and not expect a block.
    EXPECT_EQ(cxGetPr(e), nullptr);
    EXPECT_EQ(cxGetN(e), 4u);
    EXPECT_EQ(cxGetScalar(e), 0.0);
    cxArray* i = cxCreateNumericMatrix(2, 2, cxINT32_CLASS, cxREAL);
    EXPECT_NE(cxGetData(i), nullptr);
    // The real data of any numeric class, as callers read single data through it as float.
    EXPECT_EQ(static_cast<void*>(cxGetPr(i)), cxGetData(i));
    cxArray* c = cxCreateString("ab");
    EXPECT_EQ(cxGetPr(c), nullptr);  // not numeric
    cxDestroyArray(c);
    EXPECT_TRUE(cxIsInt32(i));
    cxDestroyArray(i);
    cxDestroyArray(e);
}

TEST_F(CxTest, ScalarsOfEveryKind) {
    cxArray* d = cxCreateDoubleScalar(-2.5);
    cxArray* t = cxCreateLogicalScalar(true);
    cxArray* f = cxCreateLogicalScalar(false);
    cxArray* s = cxCreateString("A");
    cxArray* u = cxCreateNumericMatrix(1, 1, cxUINT64_CLASS, cxREAL);
    *static_cast<uint64_t*>(cxGetData(u)) = 1ull << 40;
    EXPECT_EQ(cxGetScalar(d), -2.5);
    EXPECT_TRUE(cxIsScalar(d));
    EXPECT_EQ(cxGetScalar(t), 1.0);
    EXPECT_TRUE(cxIsLogicalScalarTrue(t));
    EXPECT_FALSE(cxIsLogicalScalarTrue(f));
    // The value -2.5 is non-zero, but the predicate also demands the logical class.
    EXPECT_FALSE(cxIsLogicalScalarTrue(d));
    EXPECT_EQ(cxGetScalar(s), 65.0);
    // 2^40 is exact as a double, while a read through 32 bits would give 0.
    EXPECT_EQ(cxGetScalar(u), 1099511627776.0);
    EXPECT_TRUE(cxIsInf(1.0 / 0.0));
    EXPECT_TRUE(cxIsNaN(cxGetScalar(d) * 0.0 / 0.0));
    for (cxArray* a : {d, t, f, s, u}) cxDestroyArray(a);
}

TEST_F(CxTest, ReshapeKeepsTheData) {
    cxArray* a = cxCreateDoubleMatrix(2, 3, cxREAL);
    double* pr = cxGetPr(a);
    // Only the extents change, not the block. Between the two calls the array claims 3x3 = 9
    // elements over a block of 6, so its data must not be read until cxSetN has run.
    cxSetM(a, 3);
    cxSetN(a, 2);
    EXPECT_EQ(cxGetM(a), 3u);
    EXPECT_EQ(cxGetN(a), 2u);
    EXPECT_EQ(cxGetPr(a), pr);
    const size_t dims[3] = {1, 2, 3};
    cxArray* b = cxCreateNumericArray(3, dims, cxDOUBLE_CLASS, cxREAL);
    // The later dimensions fold into the column count first, 1x2x3 to 1x6, and then the row count
    // is replaced. The result describes 12 elements over a block made for 6, so this test looks at
    // the extents alone.
    cxSetM(b, 2);
    EXPECT_EQ(cxGetNumberOfDimensions(b), 2u);  // only the 2-D form is kept
    EXPECT_EQ(cxGetN(b), 6u);
    cxDestroyArray(b);
    cxDestroyArray(a);
}

TEST_F(CxTest, StringsWidenAndNarrowAsLatin1) {
    cxArray* s = cxCreateString("caf\xE9");
    ASSERT_TRUE(cxIsChar(s));
    EXPECT_EQ(cxGetM(s), 1u);
    ASSERT_EQ(cxGetN(s), 4u);
    // The byte has to widen as unsigned; where plain char is signed, sign extension would give
    // 0xFFE9.
    EXPECT_EQ(cxGetChars(s)[3], 0xE9);
    char buffer[8];
    EXPECT_EQ(cxGetString(s, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "caf\xE9");
    cxGetChars(s)[0] = 0x263A;  // no Latin-1 byte for this code unit
    char* text = cxArrayToString(s);
    // The replacement is a question mark, not the low byte of 0x263A, which would read as ':'.
    EXPECT_STREQ(text, "?af\xE9");
    cxFree(text);
    char* same = cxArray2String(s);
    EXPECT_STREQ(same, "?af\xE9");
    cxFree(same);

    // Empty text is 1x0, not 0x0, and reading it still succeeds and writes the terminator.
    cxArray* empty = cxCreateString("");
    EXPECT_EQ(cxGetM(empty), 1u);
    EXPECT_EQ(cxGetN(empty), 0u);
    EXPECT_EQ(cxGetString(empty, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    cxDestroyArray(empty);
    cxDestroyArray(s);
}

// len is the buffer size handed to cxGetString, terminator included. The result is 0 when the
// whole text fitted and 1 when it was cut.
struct GetStringCase {
    const char* text;
    size_t len;
    int result;
    const char* expected;
};
void PrintTo(const GetStringCase& c, std::ostream* os) { *os << c.text; }

class GetString : public CxTest, public ::testing::WithParamInterface<GetStringCase> {};

TEST_P(GetString, CutsAtTheBufferLength) {
    const GetStringCase& c = GetParam();
    cxArray* s = cxCreateString(c.text);
    // The spare characters past len keep buffer[c.len] a valid element even for a length of 0, and
    // show whether the call wrote too far.
    std::vector<char> buffer(c.len + 4, '#');
    EXPECT_EQ(cxGetString(s, buffer.data(), c.len), c.result);
    // With length 0 there is no room even for the terminator, so the buffer holds no string to
    // compare.
    if (c.len > 0) {
        EXPECT_STREQ(buffer.data(), c.expected);
    }
    EXPECT_EQ(buffer[c.len], '#') << "wrote past the buffer";
    cxDestroyArray(s);
}

// "abc" needs 4 bytes with its terminator: 3 leave "ab", 1 leaves just the terminator, and 0
// leaves the buffer alone.
INSTANTIATE_TEST_SUITE_P(Cases, GetString,
                         ::testing::Values(GetStringCase{"abc", 4, 0, "abc"},
                                           GetStringCase{"abc", 3, 1, "ab"},
                                           GetStringCase{"abc", 1, 1, ""},
                                           GetStringCase{"abc", 0, 1, ""},
                                           GetStringCase{"", 1, 0, ""}));

TEST_F(CxTest, GetStringOfANonCharArrayFails) {
    cxArray* d = cxCreateDoubleScalar(1);
    char buffer[4] = "xyz";
    EXPECT_EQ(cxGetString(d, buffer, sizeof buffer), 1);
    // Failure still terminates the buffer, so a caller that ignores the result reads "" and not
    // the old "xyz".
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(cxArrayToString(d), nullptr);
    cxDestroyArray(d);
}

// Text is never read past the data block, however short a block cxSetData attached.
TEST_F(CxTest, TextStopsAtTheDataBlock) {
    cxArray* s = cxCreateString("abc");
    // Kept because cxSetData does not free the block it replaces; the test has to do that once the
    // new one is attached.
    cxChar* full = cxGetChars(s);
    cxChar* one = static_cast<cxChar*>(cxCalloc(1, sizeof(cxChar)));
    one[0] = 'x';
    // The extents stay 1x3 although the new block holds one character. Reading by extents alone
    // would run two characters past it.
    cxSetData(s, one);
    cxFree(full);
    char buffer[8];
    EXPECT_EQ(cxGetString(s, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "x");
    char* text = cxArrayToString(s);
    EXPECT_STREQ(text, "x");
    cxFree(text);

    // Detaching comes before the free, so the array never points at a released block. With no
    // block, its text reads as "".
    cxSetData(s, nullptr);
    cxFree(one);
    // Wipes the "x" of the previous read, so that the empty string can only come from this call.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(cxGetString(s, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    cxDestroyArray(s);
}

TEST_F(CxTest, CharNumericMatrixIsDiagnosedButWorks) {
    cxArray* c = cxCreateNumericMatrix(1, 2, cxCHAR_CLASS, cxREAL);
    // The diagnostic only records the call; the array is a usable char array all the same.
    EXPECT_EQ(cxs::countDiagnostics(cxs::Diagnostic::CharClassNumericMatrix), 1);
    cxGetChars(c)[0] = 'h';
    cxGetChars(c)[1] = 'i';
    char* text = cxArrayToString(c);
    EXPECT_STREQ(text, "hi");
    cxFree(text);
    cxDestroyArray(c);
}

TEST_F(CxTest, SparseArrays) {
    // [0 5; 7 0] with room for 3 entries.
    cxArray* s = cxCreateSparse(2, 2, 3, cxREAL);
    EXPECT_TRUE(cxIsSparse(s));
    EXPECT_EQ(cxGetNzmax(s), 3u);
    size_t* jc = cxGetJc(s);
    size_t* ir = cxGetIr(s);
    double* pr = cxGetPr(s);
    // jc[k] is the index of column k's first entry and the last jc the number of entries: column 0
    // holds entry 0 (row 1, value 7), column 1 holds entry 1 (row 0, value 5).
    jc[0] = 0, jc[1] = 1, jc[2] = 2;
    ir[0] = 1, pr[0] = 7;
    ir[1] = 0, pr[1] = 5;
    EXPECT_EQ(cxGetScalar(s), 0.0);  // element (0, 0) is not stored
    cxArray* copy = cxDuplicateArray(s);
    EXPECT_NE(cxGetJc(copy), jc);
    EXPECT_TRUE(cxAreMatricesEqual(s, copy));
    // The same content with an explicit zero entry is still equal.
    cxArray* other = cxCreateSparse(2, 2, 3, cxREAL);
    size_t* ojc = cxGetJc(other);
    // Column 0 now has two entries, the stored zero in row 0 and the 7 in row 1, and column 1 has
    // the 5. Equality must therefore compare elements, not the raw index arrays.
    ojc[0] = 0, ojc[1] = 2, ojc[2] = 3;
    cxGetIr(other)[0] = 0, cxGetPr(other)[0] = 0;
    cxGetIr(other)[1] = 1, cxGetPr(other)[1] = 7;
    cxGetIr(other)[2] = 0, cxGetPr(other)[2] = 5;
    EXPECT_TRUE(cxAreMatricesEqual(s, other));
    cxGetPr(other)[2] = 6;
    EXPECT_FALSE(cxAreMatricesEqual(s, other));

    cxArray* l = cxCreateSparseLogical(3, 1, 0);
    EXPECT_TRUE(cxIsLogical(l));
    // Asking for room for 0 entries still gives room for one.
    EXPECT_EQ(cxGetNzmax(l), 1u);
    EXPECT_EQ(hostErrorId([&] { cxSetM(l, 1); }), "Corvex:cx:Sparse");
    for (cxArray* a : {s, copy, other, l}) cxDestroyArray(a);
}

TEST_F(CxTest, ClassPredicates) {
    cxArray* o = cxCreateObjectMatrix(1, 2, "App.Class");
    EXPECT_STREQ(cxGetClassName(o), "App.Class");
    EXPECT_TRUE(cxIsA(o, "handle"));
    EXPECT_TRUE(cxIsClass(o, "App.Class"));
    EXPECT_FALSE(cxIsClass(o, nullptr));
    cxArray* i = cxCreateNumericMatrix(1, 1, cxUINT32_CLASS, cxREAL);
    EXPECT_TRUE(cxIsUint32(i));
    EXPECT_TRUE(cxIsA(i, "integer"));
    EXPECT_TRUE(cxIsA(i, "numeric"));
    EXPECT_FALSE(cxIsA(i, "float"));
    EXPECT_FALSE(cxIsA(i, "handle"));
    cxDestroyArray(i);
    cxDestroyArray(o);
}

TEST_F(CxTest, ObjectArraysShareTheirInterfaces) {
    // Their addresses serve as mere pointer values. Nobody marked the array with
    // countObjectElements, so its elements count as no holders and destroying it leaves them
    // alone.
    int first = 0, second = 0;
    cxArray* o = cxCreateObjectMatrix(2, 1, "App.Class");
    void** objects = cxGetObjects(o);
    EXPECT_EQ(cxGetData(o), static_cast<void*>(objects));
    EXPECT_EQ(objects[0], nullptr);
    objects[0] = &first;
    objects[1] = &second;
    cxArray* copy = cxDuplicateArray(o);
    // The copy has a pointer table of its own, but the entries are the same pointers.
    EXPECT_NE(cxGetObjects(copy), objects);
    EXPECT_EQ(cxGetObjects(copy)[0], &first);
    EXPECT_EQ(cxGetObjects(copy)[1], &second);
    EXPECT_TRUE(cxAreMatricesEqual(o, copy));
    cxDestroyArray(copy);
    cxDestroyArray(o);
}

}  // namespace
