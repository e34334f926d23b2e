// The dynamic-system methods on equation systems filled by hand: the rows and scales of F, M1
// and M2, the flags of VMF and VMM2, the index methods, MODE and ZC, Y, and what they share:
// the equation data manager's modes and row scales, equation method vectors and the size
// checks of the output records.
#include "EvalTest.hpp"
#include "netkernel/eval/EquationMethodVector.hpp"
#include "netkernel/eval/impl/EquationMethods.hpp"

namespace netkernel_test {
namespace {

using Doubles = std::vector<double>;
using Ints = std::vector<int32_t>;

TEST_F(EvalTest, FunctionRowsOfEquationsWithoutFAreZero) {
    VariableElement& a = state("a");
    VariableElement& b = state("b");
    VariableElement& c = state("c");
    equation({&a}, row({2.0}), "none");
    equation({&b}, row({4.0}, 1.0, 0.0, 1));  // F = 1 + 4 b, row scale 1/4
    equation({&c}, row({8.0}), "none");
    dynamicSystem();
    ASSERT_EQ(3u, record->mNumEquations);
    for (double x : {0.0, 2.0, -3.0}) {
        SystemInputData in = input();
        set(in, a, 7.0);
        set(in, b, x);
        set(in, c, 5.0);
        EXPECT_EQ((Doubles{0.0, (1.0 + 4.0 * x) * 0.25, 0.0}), reals(NE_DS_METHOD_F, in)) << x;
        // The rows of VMF are those of F: only the second has a flag to give.
        EXPECT_EQ((std::vector<int>{0, 1, 0}), bools(NE_DS_METHOD_VMF, in));
    }
    // Two evaluations agree, whatever the record held before.
    MethodOutput out(record.get(), NE_DS_METHOD_F);
    SystemInputData in = input();
    set(in, b, 2.0);
    for (int i = 0; i < 3; ++i) out.get()->mReal.mX[i] = 99.0;
    ASSERT_EQ(0, call(NE_DS_METHOD_F, in, out.get()));
    Doubles first = out.reals();
    ASSERT_EQ(0, call(NE_DS_METHOD_F, in, out.get()));
    EXPECT_EQ(first, out.reals());
}

// F plus K: a function of its own for every K.
template <int K>
void fPlus(NeEqMethodInput const* in, void* out) {
    rows::f(in, out);
    *static_cast<double*>(out) += K;
}

template <int... Ks>
std::vector<NeEqMethod> fPlusFunctions(std::integer_sequence<int, Ks...>) {
    return {&fPlus<Ks>...};
}

TEST_F(EvalTest, EveryEquationRunsItsOwnMethodsAmongManyDistinctSets) {
    // 40 equations F = x(i) (+ K): the even ones each with an F of their own, 20 distinct sets of
    // methods, the odd ones sharing the plain F, so that a row run with another equation's
    // methods shows.
    std::vector<NeEqMethod> const own = fPlusFunctions(std::make_integer_sequence<int, 20>());
    std::vector<VariableElement*> states;
    std::vector<Equation*> equations;
    for (int i = 0; i < 40; ++i) {
        states.push_back(&state("x" + std::to_string(i)));
        equations.push_back(&equation({states.back()}, row({1.0})));
        if (i % 2 == 0) equations.back()->setMethod(NE_EQ_F, own[i / 2]);
    }
    dynamicSystem();
    ASSERT_EQ(40u, record->mNumEquations);
    SystemInputData in = input();
    Doubles expected(40);
    for (int i = 0; i < 40; ++i) {
        set(in, *states[i], 1000.0 * i);
        expected.at(equations[i]->getIndex()) = 1000.0 * i + (i % 2 == 0 ? i / 2 : 0);
    }
    EXPECT_EQ(expected, reals(NE_DS_METHOD_F, in));
}

TEST_F(EvalTest, MassRowsAreScaledByTheRowAndTheStateScale) {
    // Five states of different solver units, each with the equation that defines its
    // derivative, and one algebraic equation. After the build, the rows 1 and 4 keep M1 and the
    // others get the M2 family instead.
    std::vector<VariableElement*> states = {&state("d0", "m", "km"), &state("d1", "m", "cm"),
                                            &state("d2", "m", "mm"), &state("d3"),
                                            &state("d4", "cm", "m")};
    for (VariableElement* s : states) equation({s}, row({1.0}), "M1");
    equation({states[0]}, row({1.0}));
    EquationSystemInternal& s = build();
    ASSERT_EQ(6u, s.getNumEquations());
    ASSERT_EQ(5u, s.getNumDifferentialStates());
    for (std::size_t i : {0u, 2u, 3u}) {
        Equation& e = *s.getEquation(i);
        e.setMethod(NE_EQ_M1, nullptr);
        setM2(e);
    }
    // Row r: F coefficient c = 4 / scale, so that the row scale is 1 / |scale c| = 0.25; mass
    // m = r + 1. The M1 row is m * 0.25 * scale.
    Doubles expected, scales;
    for (std::size_t r : {1u, 4u}) {
        Equation const& e = *s.getEquation(r);
        double scale = e.getEquationGroup().getInput(e.getDifferentialInput())->getScale();
        scales.push_back(scale);
        rowOf(e).c = {4.0 / scale};
        rowOf(e).mass = r + 1.0;
        expected.push_back((r + 1.0) * 0.25 * scale);
    }
    ASSERT_NE(scales[0], scales[1]);
    dynamicSystem();
    SystemInputData in = input();
    EXPECT_EQ((Ints{0, 1, 0, 0, 1, 0}), ints(NE_DS_METHOD_M1_I, in));
    EXPECT_EQ((Ints{1, 0, 1, 1, 0, 0}), ints(NE_DS_METHOD_M2_I, in));
    Doubles m1 = reals(NE_DS_METHOD_M1, in);
    ASSERT_EQ(2u, m1.size());
    EXPECT_DOUBLE_EQ(expected[0], m1[0]);
    EXPECT_DOUBLE_EQ(expected[1], m1[1]);
    EXPECT_DOUBLE_EQ(0.25, record->mEquationData[1].mScale);
    EXPECT_DOUBLE_EQ(0.25, record->mEquationData[4].mScale);
    // M2 and VMM2 share their three rows.
    EXPECT_EQ(3u, reals(NE_DS_METHOD_M2, in).size());
    EXPECT_EQ(3u, bools(NE_DS_METHOD_VMM2, in).size());
}

}  // namespace
}  // namespace netkernel_test

namespace netkernel_test {
namespace {

TEST_F(EvalTest, IndexMethodsMarkEquationsNotRows) {
    // Four equations in group order; the second and fourth define the derivative of an input,
    // which is no state, so every equation keeps its row. Only the fourth has M1.
    VariableElement& a = state("a");
    VariableElement& b = state("b");
    VariableElement& u1 = element(SolverVariableId::U, "u1");
    VariableElement& u2 = element(SolverVariableId::U, "u2");
    equation({&a}, row({1.0}));
    equation({&u1}, row({1.0}, 0.0, 5.0), "M2");
    equation({&b}, row({1.0}));
    equation({&u2}, row({1.0}, 0.0, 3.0), "M1");
    EquationSystemInternal& s = build();
    ASSERT_EQ(0u, s.getNumDifferentialStates());
    corvex_standin::ut::clearAssertions();
    dynamicSystem();
    SystemInputData in = input();
    EXPECT_EQ((Ints{0, 1, 0, 1}), ints(NE_DS_METHOD_S, in));
    EXPECT_EQ((Ints{0, 0, 0, 1}), ints(NE_DS_METHOD_M1_I, in));
    EXPECT_EQ((Ints{0, 1, 0, 0}), ints(NE_DS_METHOD_M2_I, in));
    // Their mass rows have no state scale to read: each equation is named in an assertion and
    // its state factor is 1 (no state in the group: row scale 1).
    EXPECT_EQ((Doubles{3.0}), reals(NE_DS_METHOD_M1, in));
    EXPECT_EQ((Doubles{5.0}), reals(NE_DS_METHOD_M2, in));
    std::vector<std::string> texts = assertionTexts();
    for (char const* text : {"the differential input of equation 3 is a state",
                             "the differential input of equation 1 is a state"})
        EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), text)) << text;
    // The index methods are constants: any input gives the same.
    in.u = {4.0, -4.0};
    EXPECT_EQ((Ints{0, 1, 0, 1}), ints(NE_DS_METHOD_S, in));
}

// A method's row scales read the data manager's while they equal them row by row, and are its
// own otherwise: with the rows before the first that differs, and whatever it has fewer or more.
TEST(RowScalesTest, AreTheManagersOnlyWhenEveryRowEqualsThem) {
    double const nan = std::nan("");
    struct Case {
        char const* what;
        Doubles managers, rows;
        bool shared;
    };
    Case const cases[] = {
        {"all equal", {0.5, 0.25, 1.0}, {0.5, 0.25, 1.0}, true},
        {"none of none", {}, {}, true},
        {"an equal prefix", {0.5, 0.25, 1.0}, {0.5, 0.25}, false},
        {"one more", {0.5, 0.25}, {0.5, 0.25, 1.0}, false},
        {"the second differs", {0.5, 0.25, 1.0}, {0.5, 2.0, 1.0}, false},
        {"the first differs", {0.5, 0.25}, {4.0, 0.25}, false},
        {"NaN equals nothing", {0.5, nan}, {0.5, nan}, false},
    };
    for (Case const& c : cases) {
        pmu::vector<double> managers(c.managers.begin(), c.managers.end());
        RowScales scales(managers);
        for (double r : c.rows) scales.push_back(r);
        EXPECT_EQ(c.rows.size(), scales.size()) << c.what;
        scales.finish();
        EXPECT_EQ(c.shared, &scales.get() == &managers) << c.what;
        ASSERT_EQ(c.rows.size(), scales.get().size()) << c.what;
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_TRUE(scales.get()[i] == c.rows[i] ||
                        (std::isnan(c.rows[i]) && std::isnan(scales.get()[i])))
                << c.what << " row " << i;
    }
}

TEST_F(EvalTest, RowScalesTakeTheLargestStateCoefficientInSolverUnits) {
    VariableElement& x = state("x");
    VariableElement& y = state("y");
    VariableElement& z = state("z");
    VariableElement& u = element(SolverVariableId::U, "u");
    builder->getSystem()->addEquality(y, x, nullptr, 0, 0.5);  // y = 0.5 x: scale 0.5
    equation({&x, &y, &z}, row({2.0, -8.0, std::nan("")}));   // max(2, 4), NaN skipped
    equation({&u, &x}, row({100.0, 0.0}));                    // no state coefficient: 1
    equation({&u}, row({100.0}));                             // no state: 1
    dynamicSystem();
    ASSERT_EQ(0.5, y.getScale());
    ASSERT_EQ(SolverVariableId::X, y.getSolverVariableId());
    pmu::vector<double> const& scales = evaluator().getEquationDataManager().getRowScales();
    EXPECT_EQ((Doubles{0.25, 1.0, 1.0}), Doubles(scales.begin(), scales.end()));
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(scales[i], record->mEquationData[i].mScale);
}

// Constant coefficients of a hand-made equation: every one its row's offset.
void offsetCoefficients(void* setup, double* c) {
    Row const& row = *static_cast<Row const*>(setup);
    std::fill(c, c + row.c.size(), row.offset);
}

TEST_F(EvalTest, RowScalesAddTheConstantAndTheDerivativeCoefficients) {
    // x in m with solver unit km (scale 1000). Row 0: constants 1 (the offset) plus
    // derivatives (2, 9): 3 km for x, u no state, so 1 / 3000. Row 1: constants only, -0.004
    // for x: 1 / 4. Row 2: neither: 1.
    VariableElement& x = state("x", "m", "km");
    VariableElement& u = element(SolverVariableId::U, "u");
    Equation& both = equation({&x, &u}, row({2.0, 9.0}, 1.0));
    both.setParameterMethod(NE_EQ_PARAM_C1, &offsetCoefficients);
    Equation& constants = equation({&u, &x}, row({0.0, 0.0}, -0.004), "none");
    constants.setParameterMethod(NE_EQ_PARAM_C1, &offsetCoefficients);
    equation({&x}, row({5.0}), "none");
    dynamicSystem();
    // Made once per group, for the methods: the coefficients and the row scales read the same.
    ASSERT_EQ(3u, setups.size());
    for (RowSetup const& setup : setups) EXPECT_EQ(1, setup.created);
    ASSERT_EQ(1000.0, x.getScale());
    pmu::vector<double> const& scales = evaluator().getEquationDataManager().getRowScales();
    ASSERT_EQ(3u, scales.size());
    EXPECT_DOUBLE_EQ(1.0 / 3000.0, scales[0]);
    EXPECT_DOUBLE_EQ(0.25, scales[1]);
    EXPECT_EQ(1.0, scales[2]);
    // The constant coefficients stay the parameter method's, the linearized ones add the
    // derivatives.
    double c[2] = {7.0, 7.0};
    both.getInputCoefficients(c);
    EXPECT_EQ((Doubles{1.0, 1.0}), Doubles(c, c + 2));
    pmu::vector<double> linearized = both.getLinearizedCoefficients();
    EXPECT_EQ((Doubles{3.0, 10.0}), Doubles(linearized.begin(), linearized.end()));
    record.reset();
    for (RowSetup const& setup : setups) EXPECT_EQ(setup.created, setup.released);
}

TEST_F(EvalTest, GroupsLayTheirModesSideBySide) {
    VariableElement& a = state("a");
    EquationGroup& two = modeGroup(a, 2, 0, 10);
    EquationGroup& none = modeGroup(a, 0, 0);
    EquationGroup& three = modeGroup(a, 3, 0, 20);
    dynamicSystem();
    EquationDataManager& data = evaluator().getEquationDataManager();
    EXPECT_EQ(5u, record->mNumModes);
    EXPECT_EQ(5u, data.getNumModes());
    EXPECT_EQ(0u, data.getModeOffset(two));
    EXPECT_EQ(EquationDataManager::NO_MODES, data.getModeOffset(none));
    EXPECT_EQ(2u, data.getModeOffset(three));
    EXPECT_EQ(nullptr, data.getGroupInput(none)->modes);
    EXPECT_EQ(data.getGroupInput(two)->modes + 2, data.getGroupInput(three)->modes);
    InputIrInfo target;
    EXPECT_EQ("M[0:2)", data.getModesIr(two, target).asString());
    EXPECT_EQ("M[0:0)", data.getModesIr(none, target).asString());
    EXPECT_EQ("M[2:5)", data.getModesIr(three, target).asString());

    // The modes of the input reach the groups; a short record leaves the rest 0, a long one
    // has its extra entries ignored, and an empty one sets every mode to 0.
    SystemInputData in = input();
    in.m = {1, 2, 3, 4, 5, 6};
    NeSystemInput longInput = in.record();
    data.update(&longInput);
    int32_t const* modes = data.getGroupInput(two)->modes;
    EXPECT_EQ((Ints{1, 2, 3, 4, 5}), Ints(modes, modes + 5));
    int32_t shortModes[] = {7, 8};
    data.setModes(NeIntVector{2, shortModes});
    EXPECT_EQ((Ints{7, 8, 0, 0, 0}), Ints(modes, modes + 5));
    int32_t out[7] = {-1, -1, -1, -1, -1, -1, -1};
    NeIntVector longer{7, out};
    data.getModes(longer);
    EXPECT_EQ((Ints{7, 8, 0, 0, 0, 0, 0}), Ints(out, out + 7));
    data.setModes(NeIntVector{0, nullptr});
    EXPECT_EQ((Ints{0, 0, 0, 0, 0}), Ints(modes, modes + 5));

    // MODE: the groups' own modes, group after group.
    in.m.assign(5, 0);
    EXPECT_EQ((Ints{10, 11, 20, 21, 22}), ints(NE_DS_METHOD_MODE, in));
    // Into a longer record only the first five are written, and mN stays.
    int32_t buffer[8] = {-7, -7, -7, -7, -7, -7, -7, -7};
    NeIntVector output{8, buffer};
    ASSERT_EQ(0, call(NE_DS_METHOD_MODE, in, &output));
    EXPECT_EQ((Ints{10, 11, 20, 21, 22, -7, -7, -7}), Ints(buffer, buffer + 8));
    EXPECT_EQ(8u, output.mN);
}

TEST_F(EvalTest, ZeroCrossingsOfGroupsWithoutThemTakeNoRoom) {
    VariableElement& a = state("a");
    VariableElement& b = state("b");
    modeGroup(a, 0, 1);
    modeGroup(a, 1, 0);  // modes, but no zero-crossing function
    modeGroup(b, 0, 2);
    dynamicSystem();
    EXPECT_EQ(3u, record->mNumZcs);
    SystemInputData in = input();
    set(in, a, 4.0);
    set(in, b, 9.0);
    EXPECT_EQ((Doubles{4.0, 9.0, 8.0}), reals(NE_DS_METHOD_ZC, in));
    // The IR assigns each group's slice, exactly as wide as its count.
    std::unique_ptr<DsIrBuilder> irBuilder = irBuilderOf(record.get());
    InputIrInfo target;
    OutputIrInfo out(target.getFunction());
    out.declare(*irBuilder, NE_DS_METHOD_ZC);
    irBuilder->emitIr(NE_DS_METHOD_ZC, target, out);
    std::string ir = target.getFunction().asString().str();
    std::string const a0 = "X(" + std::to_string(a.getSpaceIndex(SolverVariableId::X)) + ", 0)";
    std::string const b0 = "X(" + std::to_string(b.getSpaceIndex(SolverVariableId::X)) + ", 0)";
    EXPECT_EQ("function f(Q: REAL, M: REAL, T: REAL, U: REAL, V: REAL, X: REAL, D: REAL) -> "
              "(mX: REAL[3x1])\n"
              "  mX[0:1) = 1.0 * " + a0 + "\n"
              "  mX[1:3) = 1.0 * " + b0 + "\n"
              "end\n",
              ir);
}

}  // namespace
}  // namespace netkernel_test

namespace netkernel_test {
namespace {

TEST_F(EvalTest, YCopiesTheOutputsOfTheLastInput) {
    builder->addUnit(t.unit("km"));
    SolverVariable& p = *addVariable(*builder, SolverVariableId::X, "p", t.unit("m"),
                                     pmu::Dimension(1, 1), true);
    SolverVariable& q = *addVariable(*builder, SolverVariableId::X, "q", t.unit("1"),
                                     pmu::Dimension(1, 1), true);
    VariableElement& u = element(SolverVariableId::U, "u");
    builder->getSystem()->addEquality(*q.getElement(0), u, nullptr, 0, 2.0);  // q = 2 u
    dynamicSystem();
    EXPECT_TRUE(record->mIsOutputLinear);
    SystemInputData in = input();
    in.x.at(p.getElement(0)->getSpaceIndex(SolverVariableId::X)) = 0.25;  // km
    in.u.at(u.getSpaceIndex(SolverVariableId::U)) = 3.0;
    EXPECT_EQ((Doubles{250.0, 6.0}), reals(NE_DS_METHOD_Y, in));
    // The outputs are those of the input the data manager was last given.
    EXPECT_EQ((Doubles{250.0, 6.0}),
              Doubles(evaluator().getEquationDataManager().getOutputValues().begin(),
                      evaluator().getEquationDataManager().getOutputValues().end()));
}

TEST_F(EvalTest, ElementMappersReadTheirMembersAndRefuseShortOnes) {
    VariableElement& x = state("x", "m", "km");
    VariableElement& other = state("other");
    VariableElement& u = element(SolverVariableId::U, "u");
    // In a scope of its own after x's, so that x comes first and keeps its value.
    VariableElement& alias = state("alias", "1", "1");
    builder->getSystem()->addEquality(alias, x, nullptr, 0, -3.0);  // alias = -3 x
    equation({&x, &other, &alias}, row({1.0, 1.0, 1.0}));
    EquationSystemInternal& s = build();
    ElementMapper mapper;
    for (VariableElement const* e : {&x, s.getTimeElement(), &u, s.getZeroElement(), &alias})
        mapper.addElement(e);
    mapper.build();
    EXPECT_TRUE(mapper.isAffine());
    ASSERT_EQ(5u, mapper.getNumElements());
    SystemInputData in;
    in.t = {7.5};
    in.u = {2.0};
    in.x.assign(s.getNumSolverElements(SolverVariableId::X), 0.0);
    in.x.at(x.getSpaceIndex(SolverVariableId::X)) = 0.5;
    NeSystemInput record_ = in.record();
    double out[5] = {};
    mapper.evaluate(out, &record_);
    EXPECT_EQ((Doubles{500.0, 7.5, 2.0, 0.0, -1500.0}), Doubles(out, out + 5));
    // A state member too short for the terms is reported; its terms count as 0.
    corvex_standin::ut::clearAssertions();
    in.x.assign(x.getSpaceIndex(SolverVariableId::X), 1.0);
    record_ = in.record();
    mapper.evaluate(out, &record_);
    EXPECT_EQ((Doubles{0.0, 7.5, 2.0, 0.0, 0.0}), Doubles(out, out + 5));
    EXPECT_EQ((std::vector<std::string>{"system input holds the element"}), assertionTexts());
    // The IR: one assignment per row, each element through its own IR.
    InputIrInfo target;
    pmir::Variable& y = dynamic_cast<pmir::Variable&>(
        target.getFunction()
            .getFunctionScope(pmir::FunctionScopeType::OUTPUTS)
            .addGenericScopeItem(pmir::ScopeItemType::VARIABLE, "y"));
    mapper.emitIr(pmir::Expression(y), target);
    std::string const xi = std::to_string(x.getSpaceIndex(SolverVariableId::X));
    EXPECT_EQ("function f(Q: REAL, M: REAL, T: REAL, U: REAL, V: REAL, X: REAL, D: REAL) -> "
              "(y: LOGICAL)\n"
              "  y(0, 0) = 1e+03 * X(" + xi + ", 0)\n"
              "  y(1, 0) = T(0, 0)\n"
              "  y(2, 0) = U(0, 0)\n"
              "  y(3, 0) = 0.0\n"
              "  y(4, 0) = -3.0 * (1e+03 * X(" + xi + ", 0))\n"
              "end\n",
              target.getFunction().asString().str());
}

// A method that records the output address it was given and writes 1, 2, 3 there.
double* gWrittenAt = nullptr;
void writeThree(NeEqMethodInput const*, void* out) {
    gWrittenAt = static_cast<double*>(out);
    for (int i = 0; i < 3; ++i) gWrittenAt[i] = i + 1.0;
}

TEST_F(EvalTest, EquationMethodVectorsWriteAndEmitTheirEntriesRows) {
    VariableElement& a = state("a");
    Equation& e = equation({&a}, row({1.0}));
    e.setMethod(NE_EQ_F, &writeThree);
    dynamicSystem();
    std::unique_ptr<EquationMethodVector> integers(
        EquationMethodVector::create(pmu::DataTypeId::INTEGER, evaluator()));
    EXPECT_EQ(pmu::DataTypeId::INTEGER, integers->getDataType());
    corvex_standin::ut::clearAssertions();
    EXPECT_EQ(nullptr, EquationMethodVector::create(static_cast<pmu::DataTypeId::Type>(5),
                                                    evaluator()));
    EXPECT_EQ(1u, corvex_standin::ut::assertions().size());

    std::unique_ptr<EquationMethodVector> reals(
        EquationMethodVector::create(pmu::DataTypeId::REAL, evaluator()));
    reals->addEquation(e, NE_EQ_F, 5, 3);
    double buffer[8] = {};
    reals->evaluate(buffer);
    EXPECT_EQ(reinterpret_cast<char*>(buffer) + 40, reinterpret_cast<char*>(gWrittenAt));
    EXPECT_EQ((Doubles{0, 0, 0, 0, 0, 1, 2, 3}), Doubles(buffer, buffer + 8));

    // A vector without entries still declares and zeroes its local; a second local "x" gets
    // a name of its own; the scales are literals.
    std::unique_ptr<EquationMethodVector> empty(
        EquationMethodVector::create(pmu::DataTypeId::REAL, evaluator()));
    InputIrInfo target;
    OutputIrInfo out(target.getFunction());
    empty->emitScaled(target, "mX", out, pmu::vector<double>{1.0, 0.25});
    pmir::Variable& local = reals->emitLocalVector(target, "x", 8);
    EXPECT_EQ("x1", local.getName().str());
    EXPECT_EQ((std::vector<std::string>{"mX"}), out.requested);
    std::string const a0 = std::to_string(a.getSpaceIndex(SolverVariableId::X));
    EXPECT_EQ("function f(Q: REAL, M: REAL, T: REAL, U: REAL, V: REAL, X: REAL, D: REAL) -> "
              "(mX: REAL)\n"
              "  var x: REAL[2x1]\n"
              "  var x1: REAL[8x1]\n"
              "  x(0, 0) = 0.0\n"
              "  x(1, 0) = 0.0\n"
              "  mX(0, 0) = 1.0 * x(0, 0)\n"
              "  mX(1, 0) = 0.25 * x(1, 0)\n"
              "  x1(0, 0) = 0.0\n"
              "  x1(1, 0) = 0.0\n"
              "  x1(2, 0) = 0.0\n"
              "  x1(3, 0) = 0.0\n"
              "  x1(4, 0) = 0.0\n"
              "  x1(5, 0) = 0.0\n"
              "  x1(6, 0) = 0.0\n"
              "  x1(7, 0) = 0.0\n"
              "  x1[5:8) = 0.0 + 1.0 * (1.0 * X(" + a0 + ", 0))\n"
              "end\n",
              target.getFunction().asString().str());
}

}  // namespace
}  // namespace netkernel_test
