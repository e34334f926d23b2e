// Generated code of compiled equation libraries: the method IR set-ups on an equation group of
// four rows, the division rewrite on lowered IR (compiled by gcc and run), and the argument call
// records of generated method functions (emitted, compiled and called on a real method input).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corvex_standin/ut.hpp"
#include "eqlang/Concatenation.hpp"
#include "eqlang/tests/EqlangTestSupport.hpp"
#include "ircodegen/testsupport/IrHarness.hpp"
#include "ircodegen/tests/IrCgTestSupport.hpp"
#include "netkernel/foundation/NeEquationMethods.h"
#include "nethost/ArgumentCallRec.hpp"
#include "nethost/MethodIrSetup.hpp"

namespace {

namespace el = equation_language;
namespace ne = network_engine;
namespace cg = corvex_standin::cg;

// ---- the set-ups

// Inputs x and y; the rows 3 x (linear), x y, 2 der(x) and abs(x) (two paths).
class MethodSetups : public eqlang_test::EqlangTest {
protected:
    // Evaluates the group once for the whole fixture. The two inputs are added first because the
    // lambda indexes them as in[0] and in[1]. The order of push_back fixes the row numbers the
    // tests use: 0 is 3 x, 1 is x y, 2 is 2 der(x), 3 is abs(x). The lambda also keeps copies of
    // the two input scalars, so that symbolic results can later be compared with them.
    MethodSetups() {
        addInput("x");
        addInput("y");
        eqlang_test::LambdaFunction f([this](pmu::vector<el::Matrix> const& in) {
            x.reset(new el::ScalarValue(in[0](0)));
            y.reset(new el::ScalarValue(in[1](0)));
            pmu::vector<el::Matrix> rows;
            rows.push_back(in[0].mtimes(3.0));
            rows.push_back(in[0] * in[1]);
            rows.push_back(in[0].der().mtimes(2.0));
            rows.push_back(in[0].abs());
            return el::vertcat(rows);
        });
        group->evaluate(f);
    }
    // This body runs before the members are destroyed, so x and then y are released while store
    // and the base fixture's group still exist.
    ~MethodSetups() override {
        x.reset();
        y.reset();
    }

    // The queries of the set-up for rows first to end - 1, on their first path.
    std::vector<el::ScalarValue> values(ne::SetupMethodIr const& setup, uint64_t first,
                                        uint64_t end, bool linear = false) {
        // Rows form a half-open range: first 1 and end 3 select rows 1 and 2. The linear flag
        // states which kind of rows the range is asked for as. It is passed on to the set-up,
        // which may answer with no queries at all.
        ne::SetupContext const context{*group, first, end, linear, -1};
        // The list holds plain pointers, while store is a fixture member and so outlives both the
        // list and this call. The values are collected in the order in which the set-up added its
        // queries, and the tests rely on that order.
        ne::SetupQueryList queries;
        setup.addQueries(queries, context, store);
        std::vector<el::ScalarValue> out;
        for (el::ValueQuery const* q : queries) out.push_back(group->getFirstPathValue(*q));
        return out;
    }
    // Turns the same values into doubles, for set-ups whose results are plain numbers. Results
    // that still depend on x or y, such as the derivatives of x y, go through values() and
    // isEquivalent instead.
    std::vector<double> constants(ne::SetupMethodIr const& setup, uint64_t first, uint64_t end,
                                  bool linear = false) {
        std::vector<double> out;
        for (el::ScalarValue const& v : values(setup, first, end, linear)) out.push_back(real(v));
        return out;
    }

    // The input scalars as the lambda saw them, symbolic rather than numeric. They are the
    // expected results for the derivatives of row 1.
    std::unique_ptr<el::ScalarValue> x, y;
    ne::SetupQueryStore store;
    // The innermost set-ups, which the tests wrap in derivative, pattern, linear and modal ones.
    // For this class the second argument is what isModesSupplied() reports: true here, false for
    // the MODE set-up.
    ne::SetupFunctionMethodIr const function{el::PathValueId::EQUATIONS, true};
    ne::SetupMassMatrixMethodIr const mass;
};

// Checks the properties a set-up reports without asking it for queries. The count is in rows, not
// in values: DF reports 4 although it gives two values a row. Wrapping changes the rest: the
// derivative keeps the type and both flags of function, while the pattern and modal wrappers turn
// to LOGICAL and, like the linear one, clear both flags.
TEST_F(MethodSetups, CountsTypesAndPathFlagsOfEveryKind) {
    // The one case counted in modes instead of rows, so its expected count is asked of the group,
    // and the one whose element type is INTEGER.
    ne::SetupFunctionMethodIr const modes(el::PathValueId::MODES, false);
    ne::SetupDerivativeMethodIr const derivative(function);
    ne::SetupDerivativePatternMethodIr const pattern(function);
    ne::SetupLinearMethodIr const linear(function);
    ne::SetupModalVariabilityMethodIr const modal(mass);
    struct Case {
        char const* name;
        ne::SetupMethodIr const& setup;
        std::size_t count;
        pmu::DataTypeId::Type type;
        bool allPaths;
        bool modesSupplied;
    } const cases[] = {
        {"F", function, 4, pmu::DataTypeId::REAL, true, true},
        {"MODE", modes, group->getMaxNumPathValues(el::PathValueId::MODES),
         pmu::DataTypeId::INTEGER, true, false},
        {"M2", mass, 4, pmu::DataTypeId::REAL, true, true},
        {"DF", derivative, 4, pmu::DataTypeId::REAL, true, true},
        {"DF_P", pattern, 4, pmu::DataTypeId::LOGICAL, false, false},
        {"C1", linear, 4, pmu::DataTypeId::REAL, false, false},
        {"VMM2", modal, 4, pmu::DataTypeId::LOGICAL, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.setup.getCount(*group), c.count);
        EXPECT_EQ(c.setup.getElementType(*group), c.type);
        EXPECT_EQ(c.setup.isAllPaths(), c.allPaths);
        EXPECT_EQ(c.setup.isModesSupplied(), c.modesSupplied);
    }
}

// With the linear flag off, rows 1 and 2 give one value each, equal to a direct query of the same
// equation. With the flag on, the same set-up adds nothing, because linear rows are left to the
// linear set-up.
TEST_F(MethodSetups, FunctionGivesTheResidualsOfNonlinearRowsOnly) {
    std::vector<el::ScalarValue> const rows = values(function, 1, 3);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].isEquivalent(
        group->getFirstPathValue(el::FunctionQuery(el::PathValueId::EQUATIONS, 1))));
    EXPECT_TRUE(rows[1].isEquivalent(
        group->getFirstPathValue(el::FunctionQuery(el::PathValueId::EQUATIONS, 2))));
    EXPECT_TRUE(values(function, 0, 1, true).empty());
}

// The values run through the inputs x, y of one row before the next row starts. Rows 0 and 1
// therefore give d(3x)/dx = 3, d(3x)/dy = 0, d(xy)/dx = y, d(xy)/dy = x. The zero keeps its place,
// so a value's position alone tells its row and input.
TEST_F(MethodSetups, DerivativesAreRowMajorOverTheInputElements) {
    ne::SetupDerivativeMethodIr const derivative(function);
    std::vector<el::ScalarValue> const d = values(derivative, 0, 2);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(real(d[0]), 3.0);
    EXPECT_EQ(real(d[1]), 0.0);
    EXPECT_TRUE(d[2].isEquivalent(*y));
    EXPECT_TRUE(d[3].isEquivalent(*x));
    // An inner set-up without queries gives none.
    EXPECT_TRUE(values(derivative, 0, 1, true).empty());
    // The pattern has the same layout as the derivatives, with 1 where the derivative can be
    // nonzero: 3, 0, y, x becomes 1, 0, 1, 1.
    ne::SetupDerivativePatternMethodIr const pattern(function);
    EXPECT_EQ(constants(pattern, 0, 2), (std::vector<double>{1, 0, 1, 1}));
}

// The mirror image of the function set-up: it answers when the linear flag is set and gives
// nothing for the same row when it is clear. So the flag decides, not the row's own form. For 3 x
// the coefficients are 3 for x and 0 for y, and the 0 is emitted too.
TEST_F(MethodSetups, LinearGivesTheWholeRowOfALinearRowZerosIncluded) {
    ne::SetupLinearMethodIr const linear(function);
    EXPECT_EQ(constants(linear, 0, 1, true), (std::vector<double>{3, 0}));
    EXPECT_TRUE(values(linear, 0, 1, false).empty());
}

// Although four rows are asked for, only row 2 contains der(x), so a single entry is left, and the
// 2 of 2 der(x) appears as -2. The wrappers work from that one entry: its derivatives over x and y
// give two zeros, the pattern two zeros, and the modal flag one zero, since -2 is the same on
// every path.
TEST_F(MethodSetups, MassMatrixEntriesZeroOnEveryPathAreLeftOutOfEveryMethodOverThem) {
    EXPECT_EQ(constants(mass, 0, 4), (std::vector<double>{-2}));
    ne::SetupDerivativeMethodIr const derivative(mass);
    EXPECT_EQ(constants(derivative, 0, 4), (std::vector<double>{0, 0}));
    ne::SetupDerivativePatternMethodIr const pattern(mass);
    EXPECT_EQ(constants(pattern, 0, 4), (std::vector<double>{0, 0}));
    ne::SetupModalVariabilityMethodIr const modal(mass);
    EXPECT_EQ(constants(modal, 0, 4), (std::vector<double>{0}));
}

// Three set-ups are nested here: modal over derivative over function, hence 4 rows times 2 inputs,
// or 8 flags. A flag is 1 for a value that depends on the inputs, or that is constant on each path
// but differs between them. So the constant 3 gives 0, while 1 and -1 for abs(x) give 1.
TEST_F(MethodSetups, ModalVariabilityIsInputLevelOrADifferenceBetweenPaths) {
    ne::SetupDerivativeMethodIr const derivative(function);
    ne::SetupModalVariabilityMethodIr const modal(derivative);
    // d(3x): constants; d(xy): inputs; d(2 der(x)): zeros; d|x|: sign(x), 1 or -1 by path, and 0.
    EXPECT_EQ(constants(modal, 0, 4), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 0}));
}

// ---- the division rewrite

using ircgtest::IrCgTest;
using ircgtest::Num;
using ircgtest::Val;
using pmir::Expression;
using pmir::OpId;

// Makes the lowered module include ne_kqi_pub.h, which defines el_div.
void importRuntimeHeader(CG_Ctx&, CG::Scope& scope) {
    // The header is modelled as a child scope of the module. The inner quotes belong to the usage
    // text, and without the import the emitted C would call el_div with no definition of it.
    CG_Scope* header = cg_scope_create(scope.handle(), "ne_kqi_pub", nullptr);
    cg_scope_set_usage(header, "\"ne_kqi_pub.h\"");
    cg_scope_import_scope(scope.handle(), header);
}

std::size_t countNodes(CG::Fcn& f, bool (*is)(CG::Node const*)) {
    std::size_t n = 0;
    for (CG::Node* node : ircgtest::nodesOf(f)) n += is(node);
    return n;
}

// Whether the expression reads the variable.
bool reads(CG::Node const* node, CG::Var const* var) {
    if (!node) return false;
    if (CG::VarExpr::isa(node) && static_cast<CG::VarExpr const*>(node)->var() == var) return true;
    for (std::size_t k = 0; k < node->numInData(); ++k)
        if (reads(node->inData(k), var)) return true;
    return false;
}

bool isDivision(CG::Node const* n) { return CG::DivideExpr::isa(n); }
bool isCall(CG::Node const* n) { return CG::CallExpr::isa(n); }

// Three small functions for the rewrite: a real quotient, an integer quotient used inside a
// product, and a product without a division as the control case.
class DivisionRewrite : public IrCgTest {
protected:
    DivisionRewrite() : m(addModule("divisions")) {
        pmir::Function& r = addFunction(m, "real_quotient");
        input(r, "a", real());
        input(r, "b", real());
        output(r, "q", real());
        *Expression(r("q")) = Expression(OpId::DIVISION, Expression(r("a")), Expression(r("b")));
        pmir::Function& i = addFunction(m, "integer_quotient");
        input(i, "i", integer());
        input(i, "j", integer());
        output(i, "k", integer());
        // (i / j) * j: the quotient must be truncated before it is multiplied.
        *Expression(i("k")) = Expression(
            OpId::MULTIPLY, Expression(OpId::DIVISION, Expression(i("i")), Expression(i("j"))),
            Expression(i("j")));
        pmir::Function& p = addFunction(m, "product");
        input(p, "a", real());
        output(p, "y", real());
        *Expression(p("y")) = Expression(OpId::MULTIPLY, Expression(p("a")), Expression(2.0));
    }
    pmir::Module& m;
};

TEST_F(DivisionRewrite, EveryDivisionBecomesACallOfTheFunctionDividendFirst) {
    CG::Scope* scope = lower(m);
    ASSERT_NE(scope, nullptr);
    CG::Fcn* product = ircgtest::functionNamed(*scope, "product");
    ASSERT_NE(product, nullptr);
    // Node pointers, not just a count: the comparison after the rewrite shows that a function
    // without a division keeps the very same nodes in the same order.
    std::vector<CG::Node*> const before = ircgtest::nodesOf(*product);
    ne::rewrite_divisions(*scope, "el_div");
    EXPECT_EQ(ircgtest::nodesOf(*product), before);
    for (char const* name : {"real_quotient", "integer_quotient"}) {
        SCOPED_TRACE(name);
        CG::Fcn* f = ircgtest::functionNamed(*scope, name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(countNodes(*f, &isDivision), 0u);
        ASSERT_EQ(countNodes(*f, &isCall), 1u);
        for (CG::Node* node : ircgtest::nodesOf(*f)) {
            if (!CG::CallExpr::isa(node)) continue;
            auto* call = static_cast<CG::CallExpr*>(node);
            ASSERT_NE(call->function(), nullptr);
            EXPECT_STREQ(call->function()->name(), "el_div");
            ASSERT_EQ(call->numArgs(), 2u);
            // The call yields a double for integer_quotient as well, so its result has to be
            // brought back to an integer before the multiplication. The compiled test below checks
            // that arithmetic.
            EXPECT_EQ(call->type(), CG::TypeFactory(*cg).doubleType());
            // The dividend is the first input of the function, the divisor the second.
            for (std::size_t k = 0; k < 2; ++k) EXPECT_TRUE(reads(call->arg(k), f->input(k))) << k;
        }
    }
}

// Runs the rewritten code, since the node checks alone cannot show that integer division still
// truncates.
TEST_F(DivisionRewrite, CompiledQuotientsKeepTheirTypesArithmetic) {
    cg::ScratchDir dir("division_rewrite");
    ircgtest::CompiledModule compiled;
    // The callback gets the lowered scope before it is emitted, so both the header import and the
    // rewrite show up in the compiled source.
    ASSERT_TRUE(compiled.build(m, dir.path(), [](CG_Ctx& ctx, CG::Scope& scope) {
        importRuntimeHeader(ctx, scope);
        ne::rewrite_divisions(scope, "el_div");
    })) << compiled.error();
    EXPECT_NE(compiled.source().find("el_div("), std::string::npos);
    EXPECT_EQ(compiled.source().find(" / "), std::string::npos) << compiled.source();
    auto const& realQuotient =
        dynamic_cast<pmir::Function&>(*m.getModuleScope().lookupGenericScopeItem("real_quotient"));
    auto const& integerQuotient = dynamic_cast<pmir::Function&>(
        *m.getModuleScope().lookupGenericScopeItem("integer_quotient"));
    // Each function has one output holding one element, hence the two at(0) calls. The real result
    // is read from r, and the integer one below from i.
    auto quotient = [&](double a, double b) {
        return compiled.call(realQuotient, {Val::scalar(Num::real(a)), Val::scalar(Num::real(b))})
            .at(0)
            .elements.at(0)
            .r;
    };
    auto integer = [&](int a, int b) {
        return compiled
            .call(integerQuotient, {Val::scalar(Num::integer(a)), Val::scalar(Num::integer(b))})
            .at(0)
            .elements.at(0)
            .i;
    };
    // Both quotients are exact in binary floating point, so comparing for equality is sound. 3.5
    // also shows that real operands are not truncated.
    EXPECT_EQ(quotient(7, 2), 3.5);
    EXPECT_EQ(quotient(-1, 4), -0.25);
    // Truncation toward zero before the product, all in int32.
    EXPECT_EQ(integer(7, 2), 6);
    // -7 / 2 is -3.5, truncated to -3, and -3 * 2 is -6. Rounding down would give -4 and then -8.
    EXPECT_EQ(integer(-7, 2), -6);
    // 2147483647 / 3 truncates to 715827882, and times 3 that is 2147483646, which still fits
    // int32. An untruncated quotient would lead back to 2147483647.
    EXPECT_EQ(integer(2147483647, 3), 2147483646);
}

// ---- the argument call records

// A module "argrec" including ne_kqi_pub.h, with the record type EqData {double k;}.
class CallRecords : public ::testing::Test {
protected:
    CallRecords()
        : ctx(*CG::Ctx::fromHandle(recording.handle())),
          scope(*CG::Scope::fromHandle(
              cg_scope_create(cg_ctx_global_scope(recording.handle()), "argrec", nullptr))),
          types(*recording.handle()),
          header(cg_scope_create(scope.handle(), "ne_kqi_pub", nullptr)) {
        cg_scope_set_usage(header, "\"ne_kqi_pub.h\"");
        cg_scope_import_scope(scope.handle(), header);
        // The field name is what parameterValue("k") looks up. The record's layout has to agree
        // with the struct EqData below, whose address the tests pass to the compiled code.
        char const* const fields[] = {"k"};
        CG::Type* const fieldTypes[] = {types.doubleType()};
        dataType = types.pointerType(
            types.recordType("EqData", "EqDataTag", fields, fieldTypes, 1, &scope));
        // The input record is an opaque type of the header's scope, so generated code reaches its
        // contents through the header's accessor functions and not through fields.
        inputType = types.pointerType(
            types.readOnlyType(types.opaqueType("NeEqMethodInput", CG::Scope::fromHandle(header))));
    }

    // An exported function of one input returning a double.
    CG::Fcn* function(char const* name, CG::Type* inputType, CG::Var*& in, CG::Var*& result) {
        // The parameter inputType hides the member of that name, which lets the partial record's
        // test pass dataType instead. The input and output variables are handed back through the
        // two reference parameters.
        CG::FcnBuilder builder(scope, name, nullptr, false);
        in = builder.createInput(inputType, "in");
        result = builder.createOutput(types.doubleType(), "y");
        CG::Fcn* f = builder.create();
        // The tests look the function up by name in the built library, so it has to be exported.
        f->setFlags(CG_FLAG_EXPORT);
        return f;
    }
    // Appends "result = value" to the end of the function's body. The value must be built with
    // nodes of the same function's graph.
    void assign(CG::Fcn& f, CG::Var& result, CG::Expr* value) {
        CG::NodeFactory nodes(f.cfg());
        f.cfg().body().append(nodes.exprStmt(nodes.assignExpr(nodes.varExpr(&result), value)));
    }
    // Element k of a pointer to read-only double (or int32).
    CG::Expr* element(CG::NodeFactory& nodes, CG::Expr* pointer, int k, CG::Type* type) {
        // Builds the C form *(pointer + k). The offset counts elements, not bytes, and type
        // carries the read-only qualifier of the pointed-to element.
        CG::Expr* index = nodes.constExpr(CG::ConstFactory(*ctx.handle()).signedInt32Const(k));
        return nodes.derefExpr(
            nodes.binaryExpr(CG::BinaryOp::PointerOffset, pointer, index, types.pointerType(type)),
            type);
    }
    // Emits the module into dir and compiles it.
    std::unique_ptr<cg::SharedLibrary> compile(cg::ScratchDir const& dir) {
        // The scope is converted before it is emitted, and the emitter returns 0 on success. The
        // text is kept in source so that tests can search it and failures can print it.
        cg_scope_core2classic(scope.handle());
        EXPECT_EQ(cg_c_emit_module(scope.handle(), dir.path().c_str(), false), 0);
        source = ircgtest::readText(dir.path() + "argrec.c");
        cg::CompileResult r =
            cg::compileSharedLibrary({dir.path() + "argrec.c"}, dir.path() + "argrec.so");
        // A failed build is reported here but does not stop the function, which returns a library
        // object either way. Callers therefore assert isOpen() before they look up a symbol.
        EXPECT_TRUE(r.ok()) << r.output << source;
        return std::make_unique<cg::SharedLibrary>(dir.path() + "argrec.so");
    }

    // Declared first because ctx, scope, types and header are initialised from it, and members are
    // initialised in the order of their declaration.
    cg::RecordingContext recording;
    CG::Ctx& ctx;
    CG::Scope& scope;
    CG::TypeFactory types;
    CG_Scope* header;
    CG::Type* dataType = nullptr;
    CG::Type* inputType = nullptr;
    std::string source;
};

// The host-side twin of the generated EqData record: one double, passed by address to the compiled
// functions.
struct EqData {
    double k;
};

// Adds up one value from each source with its own weight, so that a wrong element or a swapped
// source changes the result. The first argument of inputValue is a position in the input vector. A
// 1 x 1 dimension gives the value itself, and a 3 x 1 one gives a pointer that still has to be
// indexed.
TEST_F(CallRecords, TheFullRecordReadsDataInputsAndModesOfTheMethodInput) {
    CG::Var *in = nullptr, *y = nullptr;
    CG::Fcn* full = function("full_probe", inputType, in, y);
    {
        ne::ArgumentCallRecFull record(*full, *in, dataType, types);
        EXPECT_EQ(record.getLevel(), 3);
        CG::NodeFactory nodes(full->cfg());
        CG::Expr* tenth = nodes.constExpr(CG::ConstFactory(*ctx.handle()).doubleConst(10.0));
        CG::Expr* hundredth = nodes.constExpr(CG::ConstFactory(*ctx.handle()).doubleConst(100.0));
        // k + 10 * (scalar input 2) + 100 * (element 1 of the 3 x 1 input at 0) + mode 1
        CG::Expr* sum =
            nodes.binaryExpr(CG::BinaryOp::Add, record.parameterValue("k"),
                             nodes.binaryExpr(CG::BinaryOp::Multiply, tenth,
                                              record.inputValue(2, pmu::Dimension(1, 1))));
        CG::Expr* matrix = record.inputValue(0, pmu::Dimension(3, 1));
        sum = nodes.binaryExpr(
            CG::BinaryOp::Add, sum,
            nodes.binaryExpr(CG::BinaryOp::Multiply, hundredth,
                             element(nodes, matrix, 1, types.readOnlyType(types.doubleType()))));
        // Mode values are int32, so the element is converted before it joins the sum of doubles.
        sum = nodes.binaryExpr(CG::BinaryOp::Add, sum,
                               nodes.castExpr(element(nodes, record.modeVector(), 1,
                                                      types.readOnlyType(types.signedInt32Type())),
                                              types.doubleType()));
        assign(*full, *y, sum);
    }
    CG::Var *in2 = nullptr, *y2 = nullptr;
    CG::Fcn* bare = function("bare_probe", inputType, in2, y2);
    {
        // With a null data type the record creates no _eqnData local, which the search from
        // bare_probe onwards confirms. Input values remain available.
        ne::ArgumentCallRecFull record(*bare, *in2, nullptr, types);
        assign(*bare, *y2, record.inputValue(1, pmu::Dimension(1, 1)));
    }
    cg::ScratchDir dir("call_records");
    std::unique_ptr<cg::SharedLibrary> library = compile(dir);
    ASSERT_TRUE(library->isOpen()) << library->error();

    // The locals come first, assigned in this order from the three accessors.
    std::size_t const data = source.find("_eqnData = ne_eq_input_get_data(in)");
    std::size_t const inputs = source.find("_in = ne_eq_input_get_input_vector(in)");
    std::size_t const modes = source.find("_mode = ne_eq_input_get_mode_vector(in)");
    std::size_t const bareStart = source.find("bare_probe(");
    ASSERT_NE(data, std::string::npos) << source;
    EXPECT_LT(data, inputs);
    EXPECT_LT(inputs, modes);
    EXPECT_EQ(source.find("_eqnData", bareStart), std::string::npos) << source;

    EqData eqn{0.5};
    double values[] = {7, 8, 9, 4};
    int32_t modeValues[] = {0, 3};
    // The members are the input values, the modes and the set-up data, in that order, matching the
    // three accessors the generated code calls.
    NeEqMethodInput input{values, modeValues, &eqn};
    using Probe = double (*)(NeEqMethodInput const*);
    auto probe = reinterpret_cast<Probe>(library->symbol("full_probe"));
    auto bareProbe = reinterpret_cast<Probe>(library->symbol("bare_probe"));
    ASSERT_TRUE(probe && bareProbe);
    // values[2] is 9, values[1] is 8 and modeValues[1] is 3, so the sum is 0.5 + 90 + 800 + 3 =
    // 893.5.
    EXPECT_EQ(probe(&input), 0.5 + 10 * 9 + 100 * 8 + 3);
    EXPECT_EQ(bareProbe(&input), 8);
}

// Here the function's input is the data record itself, not a method input, so parameters are
// within reach but input values and modes are not. Asking for those records an assertion and
// returns null instead of ending the program.
TEST_F(CallRecords, ThePartialRecordPassesParametersAloneFromTheDataRecord) {
    CG::Var *data = nullptr, *y = nullptr;
    CG::Fcn* f = function("parameter_probe", dataType, data, y);
    {
        ne::ArgumentCallRecPartial record(1, *f, *data, types);
        EXPECT_EQ(record.getLevel(), 1);
        corvex_standin::ut::clearAssertions();
        EXPECT_EQ(record.inputValue(0, pmu::Dimension(1, 1)), nullptr);
        EXPECT_EQ(record.modeVector(), nullptr);
        auto const& asserted = corvex_standin::ut::assertions();
        ASSERT_EQ(asserted.size(), 2u);
        EXPECT_EQ(asserted[0].text, "shouldn't get here");
        EXPECT_EQ(asserted[0].file, "nek_authoring/nek_argumentcallrecpartial");
        EXPECT_EQ(asserted[0].line, 85);
        EXPECT_EQ(asserted[1].line, 91);
        assign(*f, *y, record.parameterValue("k"));
    }
    cg::ScratchDir dir("call_records_partial");
    std::unique_ptr<cg::SharedLibrary> library = compile(dir);
    ASSERT_TRUE(library->isOpen()) << library->error();
    using Probe = double (*)(EqData const*);
    auto probe = reinterpret_cast<Probe>(library->symbol("parameter_probe"));
    ASSERT_NE(probe, nullptr);
    // The probe takes the record's address directly and returns its k, with no accessor call in
    // between.
    EqData eqn{2.25};
    EXPECT_EQ(probe(&eqn), 2.25);
}

}  // namespace
