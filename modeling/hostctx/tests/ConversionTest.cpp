// Argument checks, the class maps, conversions between family values and host arrays, and the
// temporary-array owner.
#include <cmath>
#include <cstring>

#include "HostCtxTestSupport.hpp"
#include "corvex_standin/obd.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/CxConversions.hpp"

using namespace hostctx_test;

namespace {

// Runs the helpers that check argument counts and convert between family values and host arrays,
// then the struct and object accessors, the profiler call and CxCleaner. Refusals are compared by
// identifier, through errorOf for family exceptions and hostErrorId for errors of the host; an
// empty identifier means that the call returned. Arrays handed to the test are wrapped in Owned,
// while those put into a cell or struct belong to that container. The leak checks compare the
// process-wide number of live arrays before and after.
TEST(CheckNumInputs, RefusesTooFewThenTooMany) {
    EXPECT_EQ(errorOf([] { pmc::check_num_inputs(1, 3, 0); }), "pmc:cx:InsufficientInputs");
    EXPECT_EQ(errorOf([] { pmc::check_num_inputs(1, 3, 4); }), "pmc:cx:ExcessiveInputs");
    EXPECT_EQ(errorOf([] { pmc::check_num_inputs(1, 3, 1); }), "");
    EXPECT_EQ(errorOf([] { pmc::check_num_inputs(1, 3, 3); }), "");
    // The limits need not be in order: 3 inputs are within the maximum of 3 but below the minimum
    // of 4, so too few is reported.
    EXPECT_EQ(errorOf([] { pmc::check_num_inputs(4, 3, 3); }), "pmc:cx:InsufficientInputs");
}

// One layout request and its expected result: n elements and a column request k give m rows and
// cols columns. With k = 0 they form a single row, so 5 gives 1 x 5. A positive k rounds the rows
// up: 5 in 2 columns gives 3 x 2. A negative k uses its absolute value and rounds down, so 7 with
// -3 gives 2 x 3, and 2 with -3 gives 0 x 3.
struct DimensionCase {
    unsigned long n;
    int k;
    unsigned long m, cols;
};

// Adds nothing of its own; it only ties the suite to its parameter type.
class ComputeMatrixDimension : public ::testing::TestWithParam<DimensionCase> {};

TEST_P(ComputeMatrixDimension, LaysElementsOutInColumns) {
    DimensionCase const& c = GetParam();
    pmu::Dimension const d = pmc::compute_matrix_dimension(c.n, c.k);
    EXPECT_EQ(d.m(), c.m) << c.n << ", " << c.k;
    EXPECT_EQ(d.n(), c.cols) << c.n << ", " << c.k;
    // The overload for unsigned column counts must agree with the signed one. Negative requests
    // are left out, since the cast would turn -3 into a huge count.
    if (c.k >= 0) {
        pmu::Dimension const u = pmc::compute_matrix_dimension(c.n, static_cast<unsigned long>(c.k));
        EXPECT_EQ(u, d);
    }
}

// (7, 3) and (8, 3): rounded up, so that no element loses its cell.
INSTANTIATE_TEST_SUITE_P(Cases, ComputeMatrixDimension,
                         ::testing::Values(DimensionCase{5, 0, 1, 5}, DimensionCase{6, 3, 2, 3},
                                           DimensionCase{6, -3, 2, 3}, DimensionCase{7, -3, 2, 3},
                                           DimensionCase{5, 2, 3, 2}, DimensionCase{5, 1, 5, 1},
                                           DimensionCase{0, 4, 0, 4}, DimensionCase{7, 3, 3, 3},
                                           DimensionCase{8, 3, 3, 3}, DimensionCase{2, -3, 0, 3}));

// 2147483648 is one more than a signed 32-bit integer can hold. As one column it is refused, while
// 2147483647 passes. With k = 0 the same large count becomes a single row and is accepted. The
// plain suite may share its name with the parameterized one, whose cases run under the prefix
// "Cases/".
TEST(ComputeMatrixDimension, CountsBeyond32BitsAreHostError73) {
    EXPECT_EQ(hostErrorId([] { pmc::compute_matrix_dimension(2147483648UL, 1); }),
              "Corvex:cx:Error73");
    EXPECT_EQ(hostErrorId([] { pmc::compute_matrix_dimension(2147483647UL, 1); }), "");
    EXPECT_EQ(hostErrorId([] { pmc::compute_matrix_dimension(2147483648UL, 0); }), "");
    // From here on the host's error call returns instead of raising, so the code behind it runs
    // and has to throw the family's own exception.
    corvex_standin::cx::setErrMsgReturns(true);
    EXPECT_EQ(errorOf([] { pmc::compute_matrix_dimension(2147483648UL, 1); }),
              "pmc:cx:CountTooLarge");
    // The host error is still raised first, with the same number 73.
    EXPECT_EQ(corvex_standin::cx::errMsgNumbers().back(), 73);
}

TEST(Conversions, DoubleVectorsFillCellsColumnMajor) {
    pmu::vector<double> const v{1, 2, 3, 4, 5};
    Owned a = own(pmc::double_vector_to_cxarray(v, 2));
    EXPECT_EQ(cxGetM(a.get()), 3u);
    EXPECT_EQ(cxGetN(a.get()), 2u);
    // Five values in two columns need three rows, so the sixth cell has no value and stays 0.
    EXPECT_EQ(valuesOf(a.get()), (std::vector<double>{1, 2, 3, 4, 5, 0}));
    // The negative request rounds down to two rows: four cells, and the fifth value is dropped.
    Owned b = own(pmc::double_vector_to_cxarray(v, -2));
    EXPECT_EQ(cxGetM(b.get()), 2u);
    EXPECT_EQ(valuesOf(b.get()), (std::vector<double>{1, 2, 3, 4}));
    // Three columns need two rows, which again makes six cells with a 0 at the end.
    Owned c = own(pmc::double_vector_to_cxarray(v, 3UL));
    EXPECT_EQ(valuesOf(c.get()), (std::vector<double>{1, 2, 3, 4, 5, 0}));

    // The vector is not empty beforehand, to show that the conversion appends. The int32 source
    // shows that numeric classes other than double are converted.
    pmu::vector<double> out{9, 8};
    Owned i = own(numeric(2, 1, {4, -5}, cxINT32_CLASS));
    pmc::cxarray_to_double_vector(out, i.get());
    EXPECT_EQ(std::vector<double>(out.begin(), out.end()), (std::vector<double>{9, 8, 4, -5}));
    Owned t = own(text("x"));
    EXPECT_EQ(errorOf([&] { pmc::cxarray_to_double_vector(out, t.get()); }),
              "pmc:cx:NumericValueExpected");
}

TEST(Conversions, SparseArraysReadAsFullOnes) {
    // 3 x 2 with a(2,1) = 5 and a(1,2) = 7 (one-based).
    Owned s = own(sparse(3, 2, 4, {0, 1, 2}, {1, 0}, {5, 7}));
    pmu::vector<double> out;
    pmc::cxarray_to_double_vector(out, s.get());
    // Column by column with three rows each, a(2,1) lands at index 1 and a(1,2) at index 3; the
    // other cells are filled in as zeros.
    EXPECT_EQ(std::vector<double>(out.begin(), out.end()), (std::vector<double>{0, 5, 0, 7, 0, 0}));
}

TEST(Conversions, Scalars) {
    Owned nan = own(cxCreateDoubleScalar(std::nan("")));
    Owned zero = own(numeric(1, 1, {0}, cxINT32_CLASS));
    Owned yes = own(cxCreateLogicalScalar(true));
    Owned letter = own(text("a"));
    Owned pair = own(numeric(1, 2, {1, 0}, cxLOGICAL_CLASS));
    // NaN counts as true because it is not equal to zero.
    EXPECT_TRUE(pmc::cxarray_to_scalar_logical(nan.get()));
    EXPECT_FALSE(pmc::cxarray_to_scalar_logical(zero.get()));
    EXPECT_TRUE(pmc::cxarray_to_scalar_logical(yes.get()));
    // The class decides here, not the size: a single letter has a numeric code but is refused as a
    // logical and, further down, as a double.
    EXPECT_EQ(errorOf([&] { pmc::cxarray_to_scalar_logical(letter.get()); }),
              "pmc:cx:LogicalValueExpected");
    // Here the class is right and the size is wrong, which gives a different identifier.
    EXPECT_EQ(errorOf([&] { pmc::cxarray_to_scalar_logical(pair.get()); }),
              "pmc:cx:ScalarValueExpected");
    EXPECT_EQ(errorOf([&] { pmc::cxarray_to_scalar_double(letter.get()); }),
              "pmc:cx:NumericValueExpected");
    Owned row2 = own(row({1, 2}));
    EXPECT_EQ(errorOf([&] { pmc::cxarray_to_scalar_double(row2.get()); }),
              "pmc:cx:ScalarValueExpected");
    EXPECT_EQ(pmc::cxarray_to_scalar_double(zero.get()), 0.0);
    // A null array is refused with the same error as a wrong class instead of being read.
    EXPECT_EQ(errorOf([] { pmc::check_cxarray_is_double(nullptr); }), "pmc:cx:DoubleValueExpected");
}

TEST(Conversions, LogicalVectors) {
    pmu::vector<bool> const v{true, false, true};
    Owned a = own(pmc::logical_vector_to_cxarray(v, 2));
    EXPECT_EQ(cxGetM(a.get()), 2u);
    // Three values in two columns make a 2 x 2 matrix whose spare cell is false.
    EXPECT_EQ(valuesOf(a.get()), (std::vector<double>{1, 0, 1, 0}));
    // Unlike the double version, this one does not take a negative count as a request to round
    // down.
    EXPECT_EQ(errorOf([&] { pmc::logical_vector_to_cxarray(v, -1); }), "pmc:cx:NegativeCount");
}

TEST(Conversions, TextsAndTextLists) {
    pmu::vector<pmu::string> const v{"a", "b", "c"};
    Owned cell = own(pmc::string_vector_to_cxarray(v, 2));
    EXPECT_EQ(cxGetM(cell.get()), 2u);
    EXPECT_EQ(cxGetN(cell.get()), 2u);
    // Cell 2, counted from zero, is the top of the second column.
    EXPECT_EQ(textOf(cxGetCell(cell.get(), 2)), "c");
    // The spare cell holds an empty text and not a null pointer, so code that reads the list as
    // texts can read it too.
    EXPECT_TRUE(cxIsChar(cxGetCell(cell.get(), 3)));
    EXPECT_EQ(cxGetNumberOfElements(cxGetCell(cell.get(), 3)), 0u);

    // One vector serves several calls: a plain text adds one entry, a cell adds one for each of
    // its texts, and earlier entries stay.
    pmu::vector<pmu::string> out;
    Owned abc = own(text("abc"));
    pmc::cxarray_to_string_vector(abc.get(), out);
    Owned xy = own(cxCreateCellMatrix(1, 2));
    cxSetCell(xy.get(), 0, text("x"));
    cxSetCell(xy.get(), 1, text("yz"));
    pmc::cxarray_to_string_vector(xy.get(), out);
    EXPECT_EQ(std::vector<pmu::string>(out.begin(), out.end()),
              (std::vector<pmu::string>{"abc", "x", "yz"}));
    Owned d = own(row({1}));
    EXPECT_EQ(errorOf([&] { pmc::cxarray_to_string_vector(d.get(), out); }),
              "pmc:cx:InvalidStringArray");
    cxSetCell(xy.get(), 1, row({2}));
    // The first cell still holds a valid text. It must not reach out when the second one fails, so
    // the call has to finish converting before it appends.
    EXPECT_EQ(errorOf([&] { pmc::cxarray_to_string_vector(xy.get(), out); }),
              "pmc:cx:StringValueExpected");
    EXPECT_EQ(out.size(), 3u);  // nothing appended by a failing call

    // Every byte is one character, column by column for a matrix.
    pmu::string const bytes("a\0\xe9", 3);
    Owned t = own(pmc::string_to_cxarray(bytes));
    // The zero byte in the middle counts as a character; a length taken from a C string would stop
    // at 1.
    EXPECT_EQ(cxGetNumberOfElements(t.get()), 3u);
    // Where char is signed, 0xe9 is negative and would widen to another value unless it first goes
    // through an unsigned type.
    EXPECT_EQ(cxGetChars(t.get())[2], 0xe9);
    EXPECT_EQ(pmc::cxarray_to_string(t.get()), bytes);
    size_t const dims[2] = {2, 2};
    Owned m = own(cxCreateCharArray(2, dims));
    cxChar* c = cxGetChars(m.get());
    // Read by rows, this matrix is "ac" over "bd"; the conversion gives the storage order instead.
    c[0] = 'a', c[1] = 'b', c[2] = 'c', c[3] = 'd';
    EXPECT_EQ(pmc::cxarray_to_string(m.get()), "abcd");
}

TEST(Conversions, ClassMapsAndDimensions) {
    EXPECT_EQ(pmc::type_id_to_cxclassid(pmu::DataTypeId::LOGICAL), cxLOGICAL_CLASS);
    EXPECT_EQ(pmc::type_id_to_cxclassid(pmu::DataTypeId::UINTEGER), cxUINT32_CLASS);
    EXPECT_EQ(pmc::type_id_to_cxclassid(pmu::DataTypeId::STRING), cxCHAR_CLASS);
    // Each type id from 0 to 4 must survive the trip to a host class and back, so no two of them
    // may share a class.
    for (int t = 0; t <= 4; ++t)
        EXPECT_EQ(pmc::cxclassid_to_type_id(pmc::type_id_to_cxclassid(static_cast<pmu::DataTypeId::Type>(t))), t);
    // Single precision has no family type and gives -1; it is not quietly treated as double.
    EXPECT_EQ(pmc::cxclassid_to_type_id(cxSINGLE_CLASS), -1);
    EXPECT_EQ(pmc::cxclassid_to_type_id(cxOBJECT_CLASS), -1);
    // A value outside the known classes must also give -1, so it cannot be used as an unchecked
    // index.
    EXPECT_EQ(pmc::cxclassid_to_type_id(static_cast<cxClassID>(200)), -1);
    EXPECT_EQ(pmc::get_cxarray_type_id(nullptr), -1);
    Owned single = own(numeric(1, 1, {1}, cxSINGLE_CLASS));
    Owned u = own(numeric(1, 1, {1}, cxUINT32_CLASS));
    EXPECT_EQ(pmc::get_cxarray_type_id(single.get()), -1);
    EXPECT_EQ(pmc::get_cxarray_type_id(u.get()), pmu::DataTypeId::UINTEGER);
    EXPECT_EQ(pmc::get_cxarray_dimension(nullptr), pmu::Dimension(0, 0));
    size_t const dims[3] = {2, 3, 4};
    Owned three = own(cxCreateNumericArray(3, dims, cxDOUBLE_CLASS, cxREAL));
    // Only the first two sizes are kept; the third is not folded into the columns, which would
    // give 3 * 4 = 12.
    EXPECT_EQ(pmc::get_cxarray_dimension(three.get()), pmu::Dimension(2, 3));
}

TEST(Conversions, StructFields) {
    char const* names[] = {"a", "b"};
    Owned s = own(pmc::create_cxarray_struct(2, 1, 2, names));
    // Element 1 and field 1 both count from zero, so this sets "b" of the second element. The
    // struct takes over the array, which is why it has no Owned.
    pmc::cxarray_set_field_by_number(s.get(), 1, 1, row({4}));
    EXPECT_EQ(pmc::cxarray_get_num_fields(s.get()), 2u);
    EXPECT_EQ(pmc::cxarray_get_field_number(s.get(), "b"), 1u);
    // A missing name gives the largest unsigned long, since 0 is a valid field number.
    EXPECT_EQ(pmc::cxarray_get_field_number(s.get(), "c"), ~0UL);
    EXPECT_EQ(pmc::cxarray_get_field(s.get(), 0, "c"), nullptr);
    // The struct has elements 0 and 1; an index past the end gives null like an unknown name does,
    // not an error.
    EXPECT_EQ(pmc::cxarray_get_field(s.get(), 2, "a"), nullptr);
    EXPECT_EQ(cxGetScalar(pmc::cxarray_get_field(s.get(), 1, "b")), 4.0);
    EXPECT_EQ(pmc::cxarray_get_field_by_number(s.get(), 1, 2), nullptr);
    EXPECT_EQ(pmc::cxarray_get_field_by_number(s.get(), 1, 1), pmc::cxarray_get_field(s.get(), 1, "b"));
    // 1UL << 31 is 2147483648, too large for a signed 32-bit field number, so this is a host error
    // where the merely absent field 2 gave null.
    EXPECT_EQ(hostErrorId([&] { pmc::cxarray_get_field_by_number(s.get(), 0, 1UL << 31); }),
              "Corvex:cx:Error73");
    Owned d = own(row({1}));
    // An array that is no struct reports zero fields instead of failing.
    EXPECT_EQ(pmc::cxarray_get_num_fields(d.get()), 0u);
}

// ---- object handles

class Thing : public OBClass {
public:
    // The host shows this name behind that of the application, as in "HostCtxConv.A".
    Thing(char const* name) { setName(name, true); }
};

TEST(Conversions, ObjectHandlesOfTheObjectLibrary) {
    // The application and both classes are static, so they are registered once even when the test
    // is repeated in the same process.
    static OBApplication app("HostCtxConv", true);
    static Thing* a = [] {
        auto* t = new Thing("A");
        app.addClass(t);
        return t;
    }();
    static Thing* b = [] {
        auto* t = new Thing("B");
        app.addClass(t);
        return t;
    }();
    (void)b;
    int payload = 0;
    OBInterface object(&payload, a, OBDatabaseClient::getExternalClient());
    Owned h = own(pmc::obinterface_to_cxarray(object));
    EXPECT_STREQ(cxGetClassName(h.get()), "HostCtxConv.A");
    // The handle leads back to the very same object, not to a copy.
    EXPECT_EQ(pmc::cxarray_to_obinterface(h.get(), "HostCtxConv.A"), &object);
    try {
        pmc::cxarray_to_obinterface(h.get(), "HostCtxConv.B");
        // Reached only if the wrong class was accepted.
        ADD_FAILURE();
    } catch (pmu::MessageException const& e) {
        EXPECT_STREQ(e.id(), "pmc:cx:UnexpectedClass");
        EXPECT_STREQ(e.message(),
                     "An object of class 'HostCtxConv.B' was expected, not a value of class "
                     "'HostCtxConv.A'.");
    }
    // The same object appears twice: the list becomes a column with one cell per entry, and
    // repeats are not merged.
    pmu::vector<OBInterface*> const objects{&object, &object};
    Owned cell = own(pmc::obinterface_vector_to_cxarray(objects));
    EXPECT_EQ(cxGetM(cell.get()), 2u);
    EXPECT_EQ(cxGetN(cell.get()), 1u);
    EXPECT_EQ(pmc::cxarray_to_obinterface(cxGetCell(cell.get(), 1), "HostCtxConv.A"), &object);
}

TEST(ProfilerSupport, PassesThePointerBitsAndTheName) {
    std::vector<std::string> names;
    std::vector<void const*> pointers;
    corvex_standin::interp::definePrivate(
        "pm_private", "pm_profilersupport", [&](int, cxArray**, int nrhs, cxArray** prhs) {
            ASSERT_EQ(nrhs, 2);
            void const* p = nullptr;
            // The pointer travels as raw bytes in the array's data. Copying sizeof p bytes
            // restores it without a numeric conversion that could change it.
            std::memcpy(&p, cxGetData(prhs[0]), sizeof p);
            pointers.push_back(p);
            names.push_back(textOf(prhs[1]));
        });
    // Taken before the call, so the handle it may create and keep counts as the one extra array
    // allowed below.
    long const live = corvex_standin::cx::liveArrays();
    int x = 0;
    pmc::profiler_support(&x, "block");
    EXPECT_EQ(names, std::vector<std::string>{"block"});
    EXPECT_EQ(pointers, std::vector<void const*>{&x});
    // The kept handle is the only array left (made on the first call of the process).
    EXPECT_LE(corvex_standin::cx::liveArrays(), live + 1);
}

// ---- the cleaner

TEST(CxCleaner, OwnsWhatItMakesAndFreesItOnEveryPath) {
    // The baseline includes arrays that earlier tests left on purpose, such as kept function
    // handles; only the difference matters.
    long const live = corvex_standin::cx::liveArrays();
    {
        // A cleaner that never received an array must also be destroyed without trouble.
        pmc::CxCleaner empty;
    }
    {
        pmc::CxCleaner c;
        cxArray* d = c.createScalarDouble(2.5);
        EXPECT_TRUE(cxIsDouble(d));
        EXPECT_EQ(cxGetScalar(d), 2.5);
        cxArray* u = c.createNumericMatrix(pmu::DataTypeId::UINTEGER, pmu::Dimension(2, 3));
        EXPECT_EQ(cxGetClassID(u), cxUINT32_CLASS);
        EXPECT_EQ(cxGetM(u), 2u);
        EXPECT_EQ(cxGetN(u), 3u);
        cxArray* e = c.createNumericMatrix(pmu::DataTypeId::REAL, pmu::Dimension(0, 0));
        EXPECT_TRUE(cxIsDouble(e));
        EXPECT_TRUE(cxIsEmpty(e));
        // A character matrix has to be made by a call of its own. The diagnostic count after this
        // block confirms that the numeric creator was not asked for the character class.
        EXPECT_EQ(cxGetClassID(c.createNumericMatrix(pmu::DataTypeId::STRING, pmu::Dimension(1, 2))),
                  cxCHAR_CLASS);
        EXPECT_TRUE(cxIsLogical(c.createScalarLogical(true)));
        EXPECT_TRUE(cxIsSparse(c.createSparseMatrix(pmu::Dimension(3, 3), 2)));
        EXPECT_EQ(textOf(c.createString("s")), "s");
        c.addCxArray(nullptr);
        // Seven arrays were created and one null was added: the null is kept as an entry, and the
        // destructor has to cope with it.
        EXPECT_EQ(c.getArrayVector().size(), 8u);
    }
    EXPECT_EQ(corvex_standin::cx::liveArrays(), live);
    EXPECT_EQ(corvex_standin::cx::countDiagnostics(corvex_standin::cx::Diagnostic::CharClassNumericMatrix), 0);
    try {
        pmc::CxCleaner c;
        c.createScalarDouble(1);
        c.createString("x");
        // Leaves the block by an exception, so the two arrays can only be freed by the cleaner's
        // destructor during unwinding.
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(corvex_standin::cx::liveArrays(), live);
}

}  // namespace
