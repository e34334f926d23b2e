// "mat2str" and "evalc" of the interpreter, the host's compact matrix printer behind the disp
// that evalc runs, and the null assignment of subsasgn with an empty array of any data class.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "InterpTestSupport.hpp"
#include "corvex/interp.h"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/ut.hpp"

using namespace interp_test;
using corvex_standin::hostErrorId;

namespace {

using Owned = std::unique_ptr<cxArray, void (*)(cxArray*)>;
// The deleter is a function pointer, so it has to be passed with each array. A unique_ptr holding
// null never calls it, which makes wrapping an output that stayed null harmless.
Owned own(cxArray* a) { return Owned(a, cxDestroyArray); }

// The values are given as doubles in column-major order and converted to class c, so one helper
// serves the int32, uint32 and logical cases too. An empty list skips the conversion, as for
// mat(0, 3, {}).
cxArray* mat(std::size_t m, std::size_t n, std::vector<double> values, cxClassID c = cxDOUBLE_CLASS) {
    cxArray* a = cxCreateNumericMatrix(m, n, c, cxREAL);
    if (!values.empty())
        cxConvertBufferToType(cxGetData(a), c, values.data(), cxDOUBLE_CLASS, values.size());
    return a;
}

// Takes ownership of input and frees it on return, so an array can be passed only once. The
// temporary owner of the output lives until the end of the return expression, long enough for
// textOf to read it.
std::string callText(const char* name, cxArray* input) {
    Owned in = own(input);
    cxArray* out = nullptr;
    cxArray* args[] = {in.get()};
    inCallFcn(1, &out, 1, args, name);
    return textOf(own(out).get());
}

// The text must read back as the same value: 0.1 needs 17 significant digits, and a quote inside a
// string is doubled. The list {1, 3, 2, 4} is column-major, hence the rows "1 2" and "3 4".
TEST(Mat2str, WritesValuesAsTheHostReadsThem) {
    struct Case {
        cxArray* value;
        const char* text;
    } const cases[] = {
        {mat(1, 1, {5}), "5"},
        {mat(1, 1, {0.1}), "0.10000000000000001"},
        {mat(1, 1, {-2.5}), "-2.5"},
        {mat(1, 1, {NAN}), "NaN"},
        {mat(1, 1, {-INFINITY}), "-Inf"},
        {mat(1, 1, {7}, cxINT32_CLASS), "7"},
        {cxCreateLogicalScalar(true), "true"},
        {cxCreateString("it's"), "'it''s'"},
        {mat(2, 2, {1, 3, 2, 4}), "[1 2;3 4]"},
        {mat(0, 3, {}), "zeros(0,3)"},
    };
    // callText frees each case's array, so the table can be walked only once.
    for (const Case& c : cases) EXPECT_EQ(callText("mat2str", c.value), c.text);
    EXPECT_EQ(hostErrorId([] { callText("mat2str", cxCreateCellMatrix(1, 1)); }),
              "Corvex:interp:mat2str:InvalidInput");
}

// Numbers come out after four spaces, fractions with four decimals, and a string is printed bare
// with its doubled quote made single.
TEST(Evalc, GivesWhatDispOfALiteralPrints) {
    EXPECT_EQ(callText("evalc", cxCreateString("disp(5)")), "    5\n");
    EXPECT_EQ(callText("evalc", cxCreateString("disp(-2.5)")), "    -2.5000\n");
    EXPECT_EQ(callText("evalc", cxCreateString("disp(true)")), "    1\n");
    EXPECT_EQ(callText("evalc", cxCreateString("disp(NaN)")), "    NaN\n");
    EXPECT_EQ(callText("evalc", cxCreateString("disp('it''s')")), "it's\n");
    EXPECT_EQ(callText("evalc", cxCreateString("disp(0.10000000000000001)")), "    0.1000\n");
    // A variable, another function, a missing parenthesis and a quote that is not doubled inside
    // the string are all refused with the same identifier.
    for (const char* bad : {"disp(x)", "plot(1)", "disp(1", "disp('a'b')"})
        EXPECT_EQ(hostErrorId([&] { callText("evalc", cxCreateString(bad)); }),
                  "Corvex:interp:evalc:UnsupportedCommand")
            << bad;
    // evalc prints nothing itself.
    corvex_standin::ut::captureOutput(true);
    // The returned text is dropped on purpose: with capture switched on, anything evalc printed
    // directly would show up in the next check.
    callText("evalc", cxCreateString("disp(1)"));
    EXPECT_EQ(corvex_standin::ut::capturedOutput(), "");
}

// Every column gets the same width, four more than the longest entry: with 100.0000 that is 4 + 8
// = 12, so 0.5000 is preceded by six spaces. One value too small for four decimals, such as 1e-5,
// puts the whole matrix in exponent form.
TEST(CompactPrinter, PrintsRowsInRightAlignedColumns) {
    struct Case {
        cxArray* value;
        const char* text;
    } const cases[] = {
        {mat(2, 2, {1, 3, 20, -4}), "     1    20\n     3    -4\n"},
        {mat(1, 3, {0.5, 1, 100}), "      0.5000      1.0000    100.0000\n"},
        {mat(1, 2, {1e-5, 2}), "    1.0000e-05    2.0000e+00\n"},
        {mat(1, 2, {INFINITY, 1}, cxDOUBLE_CLASS), "    Inf      1\n"},
        {mat(2, 1, {1, 0}, cxLOGICAL_CLASS), "    1\n    0\n"},
        {mat(1, 2, {4000000000.0, 1}, cxUINT32_CLASS), "    4000000000             1\n"},
        {cxCreateString("ab"), "ab\n"},
        {mat(0, 0, {}), ""},
        {cxCreateCellMatrix(1, 2), "    [1x2 cell]\n"},
    };
    // Capture has to be on before the first print, and the buffer is cleared for each case so that
    // texts do not pile up.
    corvex_standin::ut::captureOutput(true);
    for (const Case& c : cases) {
        Owned a = own(c.value);
        corvex_standin::ut::clearCapturedOutput();
        ioPrintMatrixCompact(a.get());
        EXPECT_EQ(corvex_standin::ut::capturedOutput(), c.text);
        // The text helper must agree with what the printer really writes.
        EXPECT_EQ(corvex_standin::ut::compactMatrixText(a.get()), c.text);
    }
}

// A 0 x 0 array of any data class deletes, as [] does: the index arithmetic of a value's
// assignment passes an empty int32 source.
TEST(Subsasgn, AnEmptyArrayOfAnyDataClassDeletes) {
    // The target stays int32 while the class of the empty source varies.
    for (cxClassID c : {cxDOUBLE_CLASS, cxINT32_CLASS, cxLOGICAL_CLASS}) {
        Owned a = own(mat(1, 3, {1, 2, 3}, cxINT32_CLASS));
        Owned s = own(corvex_standin::interp::makeParenSubscript({mat(1, 1, {2})}));
        Owned b = own(c == cxLOGICAL_CLASS ? cxCreateLogicalMatrix(0, 0) : mat(0, 0, {}, c));
        cxArray* out = nullptr;
        cxArray* args[] = {a.get(), s.get(), b.get()};
        inCallFcn(1, &out, 3, args, "subsasgn");
        Owned r = own(out);
        // Deleting element 2 of [1 2 3] leaves [1 3]: two columns, with 3 now in second place.
        EXPECT_EQ(cxGetN(r.get()), 2u) << c;
        EXPECT_EQ(static_cast<int*>(cxGetData(r.get()))[1], 3);
    }
}

}  // namespace
