// The interpreter's further built-in functions: indexing, builtin, saveobj, the host root, the
// variable-name conversions, the private groups, mat2str and evalc.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InterpTestSupport.hpp"
#include "corvex/interp.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/ut.hpp"

namespace interp = corvex_standin::interp;
using Vantrell::KqException::KqExceptionEnvelope;
using namespace interp_test;

namespace {

using Owned = corvex_standin::cx::OwnedArray;
using corvex_standin::cx::own;

// An m x n array of class c holding values column-major.
cxArray* mat(std::size_t m, std::size_t n, std::vector<double> values, cxClassID c = cxDOUBLE_CLASS) {
    cxArray* a = cxCreateNumericMatrix(m, n, c, cxREAL);
    if (!values.empty())
        cxConvertBufferToType(cxGetData(a), c, values.data(), cxDOUBLE_CLASS, values.size());
    return a;
}
cxArray* row(std::vector<double> v) { return mat(1, v.size(), v); }
cxArray* mask(std::size_t m, std::size_t n, std::vector<double> v) {
    return mat(m, n, v, cxLOGICAL_CLASS);
}
cxArray* colon() { return cxCreateString(":"); }

cxArray* paren(std::vector<cxArray*> subs) { return interp::makeParenSubscript(subs); }

struct Shape {
    std::size_t m, n;
    std::vector<double> values;
    bool operator==(const Shape& o) const { return m == o.m && n == o.n && values == o.values; }
};
std::ostream& operator<<(std::ostream& os, const Shape& s) {
    os << s.m << "x" << s.n << " [";
    for (double v : s.values) os << " " << v;
    return os << " ]";
}
Shape shapeOf(const cxArray* a) {
    Shape s{cxGetM(a), cxGetN(a), std::vector<double>(cxGetNumberOfElements(a))};
    if (!s.values.empty())
        cxConvertBufferToType(s.values.data(), cxDOUBLE_CLASS, cxGetData(a), cxGetClassID(a),
                              s.values.size());
    return s;
}

// Calls a host function with one output; the inputs stay the caller's.
Owned call(const char* name, std::vector<cxArray*> inputs) {
    cxArray* out = nullptr;
    inCallFcn(1, &out, static_cast<int>(inputs.size()), inputs.data(), name);
    return own(out);
}

using corvex_standin::hostErrorId;

// ---- subsref

struct RefCase {
    const char* what;
    std::function<cxArray*()> a;
    std::function<std::vector<cxArray*>()> subs;
    Shape expected;
};

class SubsrefTable : public ::testing::TestWithParam<RefCase> {};

TEST_P(SubsrefTable, SelectsLikeTheHost) {
    const RefCase& c = GetParam();
    Owned a = own(c.a());
    Owned s = own(paren(c.subs()));
    const Shape before = shapeOf(a.get());
    Owned r = call("subsref", {a.get(), s.get()});
    EXPECT_EQ(shapeOf(r.get()), c.expected) << c.what;
    EXPECT_EQ(shapeOf(a.get()), before) << "the input changed";
}

// A 2 x 3 matrix [1 3 5; 2 4 6] and a row [10 20 30 40 50].
cxArray* m23() { return mat(2, 3, {1, 2, 3, 4, 5, 6}); }
cxArray* r5() { return row({10, 20, 30, 40, 50}); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SubsrefTable,
    ::testing::Values(
        RefCase{"linear scalar", m23, [] { return std::vector<cxArray*>{row({4})}; }, {1, 1, {4}}},
        RefCase{"colon gives a column", m23, [] { return std::vector<cxArray*>{colon()}; },
                {6, 1, {1, 2, 3, 4, 5, 6}}},
        RefCase{"matrix by a row index", m23, [] { return std::vector<cxArray*>{row({6, 1})}; },
                {1, 2, {6, 1}}},
        RefCase{"matrix by a 2 x 1 index", m23,
                [] { return std::vector<cxArray*>{mat(2, 1, {2, 3})}; }, {2, 1, {2, 3}}},
        RefCase{"row keeps its orientation", r5,
                [] { return std::vector<cxArray*>{mat(2, 1, {1, 3})}; }, {1, 2, {10, 30}}},
        RefCase{"row by a matrix index", r5,
                [] { return std::vector<cxArray*>{mat(2, 2, {1, 2, 3, 4})}; },
                {2, 2, {10, 20, 30, 40}}},
        RefCase{"mask over a matrix", m23,
                [] { return std::vector<cxArray*>{mask(2, 3, {0, 1, 1, 0, 0, 1})}; },
                {3, 1, {2, 3, 6}}},
        RefCase{"row mask over a row", r5,
                [] { return std::vector<cxArray*>{mask(1, 5, {1, 0, 0, 0, 1})}; },
                {1, 2, {10, 50}}},
        RefCase{"two subscripts", m23,
                [] { return std::vector<cxArray*>{row({2}), row({3, 1})}; }, {1, 2, {6, 2}}},
        RefCase{"a row by colon", m23, [] { return std::vector<cxArray*>{row({1}), colon()}; },
                {1, 3, {1, 3, 5}}},
        RefCase{"empty index", m23,
                [] { return std::vector<cxArray*>{cxCreateDoubleMatrix(0, 0, cxREAL)}; },
                {0, 0, {}}},
        RefCase{"int32 subscripts", m23,
                [] { return std::vector<cxArray*>{mat(1, 1, {5}, cxINT32_CLASS)}; },
                {1, 1, {5}}}));

TEST(Subsref, KeepsClassAndComplexParts) {
    Owned a = own(cxCreateNumericMatrix(1, 3, cxDOUBLE_CLASS, cxCOMPLEX));
    double* re = cxGetPr(a.get());
    double* im = cxGetPi(a.get());
    for (int k = 0; k < 3; ++k) re[k] = k + 1, im[k] = -(k + 1);
    Owned s = own(paren({row({3})}));
    Owned r = call("subsref", {a.get(), s.get()});
    ASSERT_TRUE(cxIsComplex(r.get()));
    EXPECT_EQ(cxGetPr(r.get())[0], 3.0);
    EXPECT_EQ(cxGetPi(r.get())[0], -3.0);

    Owned t = own(cxCreateString("hello"));
    Owned u = own(paren({row({2, 3})}));
    Owned part = call("subsref", {t.get(), u.get()});
    EXPECT_EQ(textOf(part.get()), "el");
}

TEST(Subsref, ChainedLevels) {
    cxArray* first = cxCreateCellMatrix(1, 1);
    cxSetCell(first, 0, row({2, 3, 4}));
    cxArray* second = cxCreateCellMatrix(1, 1);
    cxSetCell(second, 0, row({3}));
    Owned S = own(interp::makeSubscript({{"()", first}, {"()", second}}));
    Owned a = own(r5());
    Owned r = call("subsref", {a.get(), S.get()});
    EXPECT_EQ(shapeOf(r.get()), (Shape{1, 1, {40}}));
}

TEST(Subsref, RefusesBadSubscripts) {
    struct Case {
        const char* what;
        std::function<cxArray*()> subs;
        const char* id;
    } const cases[] = {
        {"zero", [] { return paren({row({0})}); }, "Corvex:interp:BadSubscript"},
        {"negative", [] { return paren({row({-1})}); }, "Corvex:interp:BadSubscript"},
        {"fraction", [] { return paren({row({1.5})}); }, "Corvex:interp:BadSubscript"},
        {"NaN", [] { return paren({row({std::nan("")})}); }, "Corvex:interp:BadSubscript"},
        {"past the end", [] { return paren({row({7})}); }, "Corvex:interp:IndexOutOfRange"},
        {"row past the end", [] { return paren({row({3}), row({1})}); },
         "Corvex:interp:IndexOutOfRange"},
        {"mask too long", [] { return paren({mask(1, 7, {0, 0, 0, 0, 0, 0, 1})}); },
         "Corvex:interp:IndexOutOfRange"},
        {"text other than ':'", [] { return paren({cxCreateString("a")}); },
         "Corvex:interp:BadSubscript"},
        {"three subscripts", [] { return paren({row({1}), row({1}), row({1})}); },
         "Corvex:interp:BadSubscript"},
        {"braces",
         [] {
             cxArray* s = paren({row({1})});
             cxSetFieldByNumber(s, 0, 0, cxCreateString("{}"));
             return s;
         },
         "Corvex:interp:UnsupportedSubscript"},
    };
    Owned a = own(m23());
    for (const Case& c : cases) {
        Owned s = own(c.subs());
        EXPECT_EQ(hostErrorId([&] { call("subsref", {a.get(), s.get()}); }), c.id) << c.what;
    }
    Owned cell = own(cxCreateCellMatrix(1, 1));
    Owned s = own(paren({row({1})}));
    EXPECT_EQ(hostErrorId([&] { call("subsref", {cell.get(), s.get()}); }),
              "Corvex:interp:UnsupportedArray");
}

// ---- subsasgn

struct AsgnCase {
    const char* what;
    std::function<cxArray*()> a;
    std::function<std::vector<cxArray*>()> subs;
    std::function<cxArray*()> b;
    Shape expected;
};

class SubsasgnTable : public ::testing::TestWithParam<AsgnCase> {};

TEST_P(SubsasgnTable, AssignsLikeTheHostWithoutTouchingInputs) {
    const AsgnCase& c = GetParam();
    Owned a = own(c.a());
    Owned s = own(paren(c.subs()));
    Owned b = own(c.b());
    const Shape before = shapeOf(a.get());
    Owned r = call("subsasgn", {a.get(), s.get(), b.get()});
    EXPECT_EQ(shapeOf(r.get()), c.expected) << c.what;
    EXPECT_EQ(shapeOf(a.get()), before) << "the input changed";
}

cxArray* empty() { return cxCreateDoubleMatrix(0, 0, cxREAL); }
cxArray* scalar(double v) { return cxCreateDoubleScalar(v); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SubsasgnTable,
    ::testing::Values(
        AsgnCase{"one element", m23, [] { return std::vector<cxArray*>{row({4})}; },
                 [] { return scalar(9); }, {2, 3, {1, 2, 3, 9, 5, 6}}},
        AsgnCase{"scalar broadcast by mask", m23,
                 [] { return std::vector<cxArray*>{mask(2, 3, {1, 0, 0, 0, 0, 1})}; },
                 [] { return scalar(0); }, {2, 3, {0, 2, 3, 4, 5, 0}}},
        AsgnCase{"a row grows with zeros", r5, [] { return std::vector<cxArray*>{row({7})}; },
                 [] { return scalar(1); }, {1, 7, {10, 20, 30, 40, 50, 0, 1}}},
        AsgnCase{"a column grows downwards", [] { return mat(2, 1, {1, 2}); },
                 [] { return std::vector<cxArray*>{row({3})}; }, [] { return scalar(3); },
                 {3, 1, {1, 2, 3}}},
        AsgnCase{"an empty grows as a row", empty,
                 [] { return std::vector<cxArray*>{row({3})}; }, [] { return scalar(5); },
                 {1, 3, {0, 0, 5}}},
        AsgnCase{"two subscripts grow both ways", m23,
                 [] { return std::vector<cxArray*>{row({3}), row({4})}; },
                 [] { return scalar(7); }, {3, 4, {1, 2, 0, 3, 4, 0, 5, 6, 0, 0, 0, 7}}},
        AsgnCase{"a block from a matrix", m23,
                 [] { return std::vector<cxArray*>{colon(), row({1, 3})}; },
                 [] { return mat(2, 2, {-1, -2, -5, -6}); }, {2, 3, {-1, -2, 3, 4, -5, -6}}},
        AsgnCase{"delete linear from a row", r5, [] { return std::vector<cxArray*>{row({2, 4})}; },
                 empty, {1, 3, {10, 30, 50}}},
        AsgnCase{"delete linear from a matrix gives a row", m23,
                 [] { return std::vector<cxArray*>{row({1})}; }, empty, {1, 5, {2, 3, 4, 5, 6}}},
        AsgnCase{"delete from a column keeps a column", [] { return mat(3, 1, {1, 2, 3}); },
                 [] { return std::vector<cxArray*>{row({2})}; }, empty, {2, 1, {1, 3}}},
        AsgnCase{"delete a column", m23, [] { return std::vector<cxArray*>{colon(), row({2})}; },
                 empty, {2, 2, {1, 2, 5, 6}}},
        AsgnCase{"delete a row", m23, [] { return std::vector<cxArray*>{row({1}), colon()}; },
                 empty, {1, 3, {2, 4, 6}}},
        AsgnCase{"delete nothing", m23,
                 [] { return std::vector<cxArray*>{cxCreateDoubleMatrix(0, 0, cxREAL)}; }, empty,
                 {2, 3, {1, 2, 3, 4, 5, 6}}}));

TEST(Subsasgn, KeepsTheTargetClassAndRefusesWhatCannotBeDone) {
    Owned a = own(mat(1, 2, {1, 2}, cxINT32_CLASS));
    Owned s = own(paren({row({2})}));
    Owned b = own(scalar(2.6));
    Owned r = call("subsasgn", {a.get(), s.get(), b.get()});
    EXPECT_EQ(cxGetClassID(r.get()), cxINT32_CLASS);
    EXPECT_EQ(shapeOf(r.get()), (Shape{1, 2, {1, 3}}));

    Owned m = own(m23());
    Owned grow = own(paren({row({9})}));
    Owned two = own(row({1, 2}));
    Owned pair = own(paren({row({1, 2, 3})}));
    Owned mixed = own(paren({row({1}), row({1})}));
    EXPECT_EQ(hostErrorId([&] { call("subsasgn", {m.get(), grow.get(), b.get()}); }),
              "Corvex:interp:subsasgn:AmbiguousGrowth");
    EXPECT_EQ(hostErrorId([&] { call("subsasgn", {m.get(), pair.get(), two.get()}); }),
              "Corvex:interp:subsasgn:SizeMismatch");
    Owned nothing = own(empty());
    EXPECT_EQ(hostErrorId([&] { call("subsasgn", {m.get(), mixed.get(), nothing.get()}); }),
              "Corvex:interp:subsasgn:InvalidDeletion");
    Owned huge = own(paren({row({3e9})}));
    Owned r0 = own(row({0}));
    EXPECT_EQ(hostErrorId([&] { call("subsasgn", {r0.get(), huge.get(), b.get()}); }),
              "Corvex:interp:subsasgn:TooLarge");
}

// ---- builtin, saveobj, root

TEST(Builtin, CallsTheBuiltInFunctionOverADefinition) {
    interp::define("subsref", [](int, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateString("overloaded");
    });
    Owned a = own(r5());
    Owned s = own(paren({row({2})}));
    Owned name = own(cxCreateString("subsref"));
    EXPECT_EQ(textOf(call("subsref", {a.get(), s.get()}).get()), "overloaded");
    Owned r = call("builtin", {name.get(), a.get(), s.get()});
    EXPECT_EQ(shapeOf(r.get()), (Shape{1, 1, {20}}));
    Owned unknown = own(cxCreateString("no_such_builtin"));
    EXPECT_EQ(hostErrorId([&] { call("builtin", {unknown.get()}); }),
              "Corvex:interp:builtin:UndefinedBuiltin");
}

TEST(Saveobj, PlainValuesAreTheirOwnSavedForm) {
    Owned a = own(r5());
    Owned saved = call("saveobj", {a.get()});
    EXPECT_NE(saved.get(), a.get());
    EXPECT_EQ(shapeOf(saved.get()), shapeOf(a.get()));
    Owned obj = own(cxCreateObjectMatrix(1, 1, "App.Thing"));
    Owned s = call("saveobj", {obj.get()});
    ASSERT_TRUE(cxIsStruct(s.get()));
    EXPECT_EQ(textOf(cxGetField(s.get(), 0, "class")), "App.Thing");
}

TEST(CorvexRoot, IsTheEnvironmentsRootOrTheStandinFolder) {
    ::unsetenv("CORVEX_ROOT");
    EXPECT_EQ(textOf(call("ne_corvexroot", {}).get()), CORVEX_STANDIN_ROOT_FOR_TESTS);
    ::setenv("CORVEX_ROOT", "/opt/corvex", 1);
    EXPECT_EQ(textOf(call("ne_corvexroot", {}).get()), "/opt/corvex");
    ::unsetenv("CORVEX_ROOT");
}

// ---- variable names

std::vector<std::string> texts(const cxArray* a) {
    std::vector<std::string> out;
    if (cxIsChar(a)) return {textOf(a)};
    for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k) out.push_back(textOf(cxGetCell(a, k)));
    return out;
}

cxArray* column(std::vector<std::string> names) {
    cxArray* c = cxCreateCellMatrix(names.size(), 1);
    for (std::size_t k = 0; k < names.size(); ++k) cxSetCell(c, k, cxCreateString(names[k].c_str()));
    return c;
}

TEST(VariableNames, BlockNamesBecomeIdentifiersInTheSameShape) {
    Owned names = own(column({"sub/Mass 1", "2nd", "ok_name", ""}));
    Owned others = own(column({}));
    Owned r = call("pmzf_blocknametovarname", {names.get(), others.get()});
    EXPECT_EQ(cxGetM(r.get()), 4u);
    EXPECT_EQ(cxGetN(r.get()), 1u);
    EXPECT_EQ(texts(r.get()),
              (std::vector<std::string>{"sub_Mass_1", "x2nd", "ok_name", "x"}));
    Owned one = own(cxCreateString("a-b"));
    EXPECT_EQ(texts(call("pmzf_blocknametovarname", {one.get(), others.get()}).get()),
              (std::vector<std::string>{"a_b"}));
}

TEST(VariableNames, GenvarnameAvoidsTheOthersAndRepeats) {
    Owned names = own(column({"x", "x", "a b"}));
    Owned others = own(column({"x", "a_b"}));
    Owned r = call("pm_genvarname", {names.get(), others.get()});
    EXPECT_EQ(texts(r.get()), (std::vector<std::string>{"x1", "x2", "a_b1"}));
}

// ---- private groups

TEST(PrivateGroups, HandOutHandlesThatCallTheGroupsFunctions) {
    Owned name = own(cxCreateString("dm_checkwitherror"));
    Owned handle = call("dm_private", {name.get()});
    ASSERT_TRUE(cxIsFunctionHandle(handle.get()));
    EXPECT_STREQ(cxFunctionHandleToString(handle.get()), "dm_checkwitherror");
    Owned value = own(scalar(42));
    Owned text = own(cxCreateString("t"));
    Owned r = call("feval", {handle.get(), text.get(), value.get(), text.get()});
    EXPECT_EQ(cxGetScalar(r.get()), 42.0);
    // Not a public function: only the group reaches it.
    EXPECT_EQ(hostErrorId([&] { call("dm_checkwitherror", {}); }), "Corvex:interp:UndefinedFunction");
    bool found = false;
    for (const interp::CallRecord& rec : interp::callLog())
        found = found || rec.name == "dm_private/dm_checkwitherror";
    EXPECT_TRUE(found);
}

TEST(PrivateGroups, CanBeScriptedAndReset) {
    std::vector<double> seen;
    interp::definePrivate("pm_private", "pm_profilersupport",
                          [&](int, cxArray**, int nrhs, cxArray** prhs) {
                              for (int i = 0; i < nrhs; ++i)
                                  if (cxIsDouble(prhs[i])) seen.push_back(cxGetScalar(prhs[i]));
                          });
    Owned name = own(cxCreateString("pm_profilersupport"));
    Owned handle = call("pm_private", {name.get()});
    Owned v = own(scalar(3));
    cxArray* in[] = {handle.get(), v.get()};
    inCallFcn(0, nullptr, 2, in, "feval");
    EXPECT_EQ(seen, std::vector<double>{3});

    interp::definePrivate("ne_private", "ne_runstartup", [](int, cxArray**, int, cxArray**) {});
    Owned startup = own(cxCreateString("ne_runstartup"));
    EXPECT_TRUE(cxIsFunctionHandle(call("ne_private", {startup.get()}).get()));

    Owned missing = own(cxCreateString("no_such_private"));
    EXPECT_EQ(hostErrorId([&] { call("nezf_private", {missing.get()}); }),
              "Corvex:interp:UndefinedFunction");
    interp::reset();
    seen.clear();
    inCallFcn(0, nullptr, 2, in, "feval");  // the default again: it only records
    EXPECT_TRUE(seen.empty());
}

// ---- mat2str, evalc and the compact matrix printer behind the disp that evalc runs

std::string callText(const char* name, cxArray* input) {
    Owned in = own(input);
    cxArray* out = nullptr;
    cxArray* args[] = {in.get()};
    inCallFcn(1, &out, 1, args, name);
    return textOf(own(out).get());
}

TEST(Mat2str, WritesValuesAsTheHostReadsThem) {
    struct Case {
        cxArray* value;
        const char* text;
    } const cases[] = {
        {mat(1, 1, {5}), "5"},
        {mat(1, 1, {0.1}), "0.1"},
        {mat(1, 1, {-2.5}), "-2.5"},
        {mat(1, 1, {NAN}), "NaN"},
        {mat(1, 1, {-INFINITY}), "-Inf"},
        {mat(1, 1, {7}, cxINT32_CLASS), "7"},
        {cxCreateLogicalScalar(true), "true"},
        {cxCreateString("it's"), "'it''s'"},
        {mat(2, 2, {1, 3, 2, 4}), "[1 2;3 4]"},
        {mat(0, 3, {}), "zeros(0,3)"},
    };
    for (const Case& c : cases) EXPECT_EQ(callText("mat2str", c.value), c.text);
    EXPECT_EQ(hostErrorId([] { callText("mat2str", cxCreateCellMatrix(1, 1)); }),
              "Corvex:interp:mat2str:InvalidInput");
}

TEST(Evalc, GivesWhatDispOfALiteralPrints) {
    EXPECT_EQ(callText("evalc", cxCreateString("disp(5)")), "    5\n");
    EXPECT_EQ(callText("evalc", cxCreateString("disp(-2.5)")), "    -2.5000\n");
    EXPECT_EQ(callText("evalc", cxCreateString("disp(true)")), "    1\n");
    EXPECT_EQ(callText("evalc", cxCreateString("disp(NaN)")), "    NaN\n");
    EXPECT_EQ(callText("evalc", cxCreateString("disp('it''s')")), "it's\n");
    EXPECT_EQ(callText("evalc", cxCreateString("disp(0.10000000000000001)")), "    0.1000\n");
    for (const char* bad : {"disp(x)", "plot(1)", "disp(1", "disp('a'b')"})
        EXPECT_EQ(hostErrorId([&] { callText("evalc", cxCreateString(bad)); }),
                  "Corvex:interp:evalc:UnsupportedCommand")
            << bad;
    // evalc prints nothing itself.
    corvex_standin::ut::captureOutput(true);
    callText("evalc", cxCreateString("disp(1)"));
    EXPECT_EQ(corvex_standin::ut::capturedOutput(), "");
}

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
    corvex_standin::ut::captureOutput(true);
    for (const Case& c : cases) {
        Owned a = own(c.value);
        corvex_standin::ut::clearCapturedOutput();
        ioPrintMatrixCompact(a.get());
        EXPECT_EQ(corvex_standin::ut::capturedOutput(), c.text);
        EXPECT_EQ(corvex_standin::ut::compactMatrixText(a.get()), c.text);
    }
}

// The integer conversions of integers never go by way of a double: 2^53 + 1 stays itself, and
// values beyond a class saturate to its bounds, whatever the classes.
TEST(IntegerConversions, AreExactBetweenIntegerClassesAndSaturate) {
    struct Case {
        cxClassID from;
        std::int64_t signedValue;
        std::uint64_t unsignedValue;  // for an unsigned source class
        const char* function;
        std::int64_t expectedSigned;
        std::uint64_t expectedUnsigned;  // for an unsigned result class
    } const cases[] = {
        {cxINT64_CLASS, 9007199254740993LL, 0, "uint64", 0, 9007199254740993ULL},
        {cxUINT64_CLASS, 0, 9007199254740993ULL, "int64", 9007199254740993LL, 0},
        {cxUINT64_CLASS, 0, 18446744073709551615ULL, "int64", 9223372036854775807LL, 0},
        {cxINT64_CLASS, -9223372036854775807LL - 1, 0, "uint64", 0, 0},
        {cxINT64_CLASS, -9223372036854775807LL - 1, 0, "int8", -128, 0},
        {cxUINT64_CLASS, 0, 18446744073709551615ULL, "uint16", 0, 65535},
        {cxINT32_CLASS, -70000, 0, "int16", -32768, 0},
    };
    for (const Case& c : cases) {
        Owned in = own(cxCreateNumericMatrix(1, 1, c.from, cxREAL));
        if (c.from == cxUINT64_CLASS)
            *static_cast<std::uint64_t*>(cxGetData(in.get())) = c.unsignedValue;
        else if (c.from == cxINT64_CLASS)
            *static_cast<std::int64_t*>(cxGetData(in.get())) = c.signedValue;
        else
            *static_cast<std::int32_t*>(cxGetData(in.get())) = static_cast<std::int32_t>(c.signedValue);
        Owned r = call(c.function, {in.get()});
        EXPECT_STREQ(cxGetClassName(r.get()), c.function);
        const void* data = cxGetData(r.get());
        switch (cxGetClassID(r.get())) {
        case cxINT64_CLASS: EXPECT_EQ(*static_cast<const std::int64_t*>(data), c.expectedSigned) << c.function; break;
        case cxUINT64_CLASS: EXPECT_EQ(*static_cast<const std::uint64_t*>(data), c.expectedUnsigned) << c.function; break;
        case cxINT8_CLASS: EXPECT_EQ(*static_cast<const std::int8_t*>(data), c.expectedSigned) << c.function; break;
        case cxINT16_CLASS: EXPECT_EQ(*static_cast<const std::int16_t*>(data), c.expectedSigned) << c.function; break;
        case cxUINT16_CLASS: EXPECT_EQ(*static_cast<const std::uint16_t*>(data), c.expectedUnsigned) << c.function; break;
        default: ADD_FAILURE() << c.function << " gave " << cxGetClassName(r.get());
        }
    }
}

// A 0 x 0 array of any data class deletes, as [] does: the index arithmetic of a value's
// assignment passes an empty int32 source.
TEST(Subsasgn, AnEmptyArrayOfAnyDataClassDeletes) {
    for (cxClassID c : {cxDOUBLE_CLASS, cxINT32_CLASS, cxLOGICAL_CLASS}) {
        Owned a = own(mat(1, 3, {1, 2, 3}, cxINT32_CLASS));
        Owned s = own(corvex_standin::interp::makeParenSubscript({mat(1, 1, {2})}));
        Owned b = own(c == cxLOGICAL_CLASS ? cxCreateLogicalMatrix(0, 0) : mat(0, 0, {}, c));
        cxArray* out = nullptr;
        cxArray* args[] = {a.get(), s.get(), b.get()};
        inCallFcn(1, &out, 3, args, "subsasgn");
        Owned r = own(out);
        EXPECT_EQ(cxGetN(r.get()), 2u) << c;
        EXPECT_EQ(static_cast<int*>(cxGetData(r.get()))[1], 3);
    }
}

}  // namespace
