// The context, the group's inputs, parameters and constants, the leaf references, and the
// evaluation loop with its modes.
#include <algorithm>

#include "../impl/EquationGroupImpl.hpp"
#include "EqlangTestSupport.hpp"
#include "corvex_standin/ut.hpp"
#include "eqlang/EquationNode.hpp"
#include "eqlang/EquationPath.hpp"
#include "eqlang/TypeConversion.hpp"

using namespace eqlang_test;
using el::Matrix;
using el::PathValueId;
using el::ScalarValue;

namespace {

bool gForeignFactoryCalled = false;
// Returning null makes a wrongly used factory show up twice: in the flag and in the null context.
el::Context* foreignFactory(el::RuntimeEnvironment const&) {
    gForeignFactoryCalled = true;
    return nullptr;
}

// Adds one to a counter of the test on destruction. The counter is held by reference and must
// outlive the data.
class CountingData : public el::GenericAuxiliaryData {
public:
    explicit CountingData(int& deleted) : fDeleted(deleted) {}
    ~CountingData() override { ++fDeleted; }

private:
    int& fDeleted;
};

// Gives the tests access to paths, modes and zero crossings. The cast to a reference throws
// std::bad_cast if the group has another implementation.
el::EquationGroupImpl& impl(el::EquationGroup& group) {
    return dynamic_cast<el::EquationGroupImpl&>(group);
}

}  // namespace

TEST_F(EqlangTest, LaterFactoryRegistrationsAreIgnored) {
    // The call reports true even though the factory is not used afterwards, so the return value
    // says nothing about which factory is active.
    EXPECT_TRUE(el::Context::attachContextFactory(&foreignFactory));
    std::unique_ptr<el::Context> other(el::Context::create(env));
    ASSERT_NE(nullptr, other);
    EXPECT_FALSE(gForeignFactoryCalled);
    EXPECT_NE(nullptr, el::Context::getEquationGroupFactory());
    std::unique_ptr<el::EquationGroup> g(other->createEquation());
    EXPECT_EQ(0u, g->getNumInputs());
    EXPECT_EQ(0u, g->getNumInputElements());
}

TEST_F(EqlangTest, ParseExpressionUsesTheUnitContext) {
    // One millimetre is 0.001 metre, so the factor converts from the parsed unit to the argument.
    EXPECT_DOUBLE_EQ(0.001, context->parseExpression("mm").getConversion(unit("m")).factor);
    EXPECT_EQ("unit_manager:parse:UnrecognizedUnitName",
              errorOf([&] { context->parseExpression("furlong"); }));
}

TEST_F(EqlangTest, BaseOwnsItsAuxiliaryAndClientData) {
    int deleted = 0;
    {
        Matrix m(*group, 1.0);
        m.attachGenericAuxiliaryData(new CountingData(deleted));
        // Null is accepted and adds nothing to the count.
        m.attachGenericAuxiliaryData(nullptr);
        m.attachGenericAuxiliaryData(new CountingData(deleted));
        m.attachGenericClientData(new CountingData(deleted));
        m.attachGenericClientData(new CountingData(deleted));  // replaces and deletes the first
        EXPECT_EQ(1, deleted);
    }
    // One client object was deleted on replacement; the end of the scope deletes the two auxiliary
    // objects and the remaining client object, 1 + 2 + 1 = 4. Auxiliary data thus accumulates,
    // while client data has a single slot.
    EXPECT_EQ(4, deleted);
}

TEST_F(EqlangTest, InputsAreNumberedElementWiseInOrder) {
    addInput("a", "1", pmu::Dimension(2, 3));
    addInput("b");
    EXPECT_EQ(2u, group->getNumInputs());
    // The 2 by 3 input takes elements 0 to 5 and the scalar takes 6, which makes seven.
    EXPECT_EQ(7u, group->getNumInputElements());
    EXPECT_EQ(inputs[1].get(), &group->getInputInfo(1));
    trace();
    ASSERT_EQ(2u, captured.size());
    EXPECT_EQ(pmu::Dimension(2, 3), captured[0].getDimension());
    // Element (1, 2) of a is linear element 5; b's only element is number 6 overall.
    EXPECT_EQ(1.0, real(in(0, 5).derivative(5, 0)));
    EXPECT_EQ(1.0, real(in(1).derivative(6, 0)));
    // Element 0 belongs to a, so b does not depend on it.
    EXPECT_EQ(0.0, real(in(1).derivative(0, 0)));
    // With two inputs, 2 is the first index out of range.
    EXPECT_EQ("equation_language:equation:InvalidInputIndex", errorOf([&] { group->getInputInfo(2); }));
}

TEST_F(EqlangTest, InputReferenceDerivativesMatchOffsetElementAndOrder) {
    addInput("a", "1", pmu::Dimension(4, 1));
    addInput("b", "1", pmu::Dimension(3, 1));
    trace();
    ScalarValue const x = in(1, 2);  // offset 4, element 2
    EXPECT_EQ(1.0, real(x.derivative(6, 0)));
    EXPECT_EQ(0.0, real(x.derivative(6, 1)));
    // Element 2 counted within b is element 2 of a in the overall numbering. A lookup that forgot
    // the offset of 4 would give 1 here.
    EXPECT_EQ(0.0, real(x.derivative(2, 0)));
    ScalarValue const xdot = x.timeDerivative();
    EXPECT_FALSE(xdot.isConstant());
    EXPECT_FALSE(xdot.isEquivalent(x));
    // The order has to match as well as the element: the first derivative of element 6 responds to
    // order 1 and not to order 0.
    EXPECT_EQ(1.0, real(xdot.derivative(6, 1)));
    EXPECT_EQ(0.0, real(xdot.derivative(6, 0)));
    EXPECT_EQ(el::Variability::CONTINUOUS, xdot.getVariability());
}

struct TimeCase {
    char const* inputUnit;
    // Change of the input for one second of the environment's time, the fixture's default unit.
    double expected;
};

// Combines the fixture with a parameter, so each unit runs against a fresh context and group.
class TimeInputTest : public EqlangTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(TimeInputTest, TimeDerivativeIsTheConversionOfTheTimeUnit) {
    addInput("t", GetParam().inputUnit, pmu::Dimension(1, 1), true);
    trace();
    EXPECT_DOUBLE_EQ(GetParam().expected, real(in(0).timeDerivative()));
}

// In one second a clock in milliseconds advances by 1000 and a clock in minutes by 1/60.
INSTANTIATE_TEST_SUITE_P(Units, TimeInputTest,
                         ::testing::Values(TimeCase{"s", 1.0}, TimeCase{"ms", 1000.0},
                                           TimeCase{"min", 1.0 / 60.0}));

TEST_F(EqlangTest, TimeInputMustBeMeasuredInTime) {
    EXPECT_EQ("equation_language:input:InvalidTimeUnit", errorOf([&] { addInput("t", "m", {1, 1}, true); }));
    // The arguments are the offending unit followed by the time unit of the environment; the two
    // unused ones stay empty.
    EXPECT_EQ((std::vector<std::string>{"m", "s", "", ""}), env.lastArgs);
    // The refused input must not be left in the group, although the fixture still keeps its info
    // object.
    EXPECT_EQ(0u, group->getNumInputs());
}

TEST_F(EqlangTest, ConstantsAndZerosOfEveryType) {
    unsigned char const b = 1;
    double const d = 2.5;
    int const i = -3;
    unsigned const u = 4;
    char const s = 'a';
    struct Case {
        pmu::DataTypeId::Type type;
        void const* data;
        double value;
    } const cases[] = {{pmu::DataTypeId::LOGICAL, &b, 1.0},
                       {pmu::DataTypeId::REAL, &d, 2.5},
                       {pmu::DataTypeId::INTEGER, &i, -3.0},
                       {pmu::DataTypeId::UINTEGER, &u, 4.0},
                       {pmu::DataTypeId::STRING, &s, 'a'}};
    for (Case const& c : cases) {
        ScalarValue const v = group->makeConstant(c.type, c.data);
        EXPECT_EQ(c.type, v.getDataType());
        // A character constant reads back as its character code.
        EXPECT_EQ(c.value, real(v));
        EXPECT_EQ(el::Variability::CONSTANT, v.getVariability());
        // Constants do not count as linear in the continuous inputs, so callers have to ask for
        // constancy separately.
        EXPECT_FALSE(v.isLinear(el::Variability::CONTINUOUS));
        // A zero of type STRING raises an assertion, which would disturb this loop; it is checked
        // on its own below.
        if (c.type == pmu::DataTypeId::STRING) continue;
        ScalarValue const z = group->makeZero(c.type);
        EXPECT_EQ(c.type, z.getDataType());
        EXPECT_TRUE(z.isZero());
    }
    EXPECT_EQ(pmu::DataTypeId::LOGICAL, group->makeConstant(true).getDataType());
    EXPECT_TRUE(group->makeConstant(false).isZero());

    // Assertions are recorded and execution goes on, so the list is emptied first to make the
    // counts below exact.
    corvex_standin::ut::clearAssertions();
    ScalarValue const sz = group->makeZero(pmu::DataTypeId::STRING);
    ASSERT_EQ(1u, corvex_standin::ut::assertions().size());
    EXPECT_EQ("invalid type to create constant", corvex_standin::ut::assertions()[0].text);
    // The reported line number is part of what is pinned here, so moving or renumbering the
    // assertion makes this fail.
    EXPECT_EQ(192, corvex_standin::ut::assertions()[0].line);
    // Despite the assertion the result keeps the requested type.
    EXPECT_EQ(pmu::DataTypeId::STRING, sz.getDataType());
    // 9 lies outside the enumeration. The group then falls back to REAL and records one more
    // assertion, two in total.
    ScalarValue const bad = group->makeZero(static_cast<pmu::DataTypeId::Type>(9));
    EXPECT_EQ(pmu::DataTypeId::REAL, bad.getDataType());
    EXPECT_EQ(2u, corvex_standin::ut::assertions().size());
}

TEST_F(EqlangTest, ParameterReferencesFollowTheInfo) {
    Matrix p = addParameter("p", "m", pmu::Dimension(2, 1));
    // The last argument clears isParameter, which is what turns the variability from PARAMETER
    // into DISCRETE below.
    Matrix q = addParameter("q", "1", pmu::Dimension(1, 1), false);
    EXPECT_EQ(pmu::Dimension(2, 1), p.getDimension());
    EXPECT_EQ(unit("m"), p.getUnit());
    EXPECT_EQ(el::Variability::PARAMETER, p(1).getVariability());
    EXPECT_EQ(el::Variability::DISCRETE, q(0).getVariability());
    // A parameter has no value yet while the equations are traced, even though it does not change
    // with time.
    EXPECT_FALSE(p(0).isConstant());
    EXPECT_FALSE(p(0).isEquivalent(p(1)));
    // Equivalence goes by parameter and element, so the same element reached through a copied
    // matrix matches, while its neighbour above does not.
    EXPECT_TRUE(p(1).isEquivalent(Matrix(p)(1)));
    EXPECT_EQ(0.0, real(p(0).timeDerivative()));
    // No input exists in this group, yet asking for a derivative by element 0 gives zero and no
    // error.
    EXPECT_EQ(0.0, real(p(0).derivative(0, 0)));
}

// ---- Evaluation

TEST_F(EqlangTest, FunctionWithoutBranchesGivesOnePath) {
    addInput("x", "1", pmu::Dimension(2, 1));
    LambdaFunction f([](pmu::vector<Matrix> const& in) { return in[0] * 2.0; });
    group->evaluate(f);
    EXPECT_EQ(1, f.calls);
    EXPECT_EQ(pmu::Dimension(2, 1), group->getOutputDimension());
    // One equation for each element of the 2 by 1 output.
    EXPECT_EQ(2u, group->getMaxNumPathValues(PathValueId::EQUATIONS));
    EXPECT_EQ(0u, group->getMaxNumPathValues(PathValueId::MODES));
    auto& g = impl(*group);
    ASSERT_EQ(1u, g.getNumPaths());
    ASSERT_NE(nullptr, g.getRoot());
    ASSERT_NE(nullptr, g.getRoot()->getChild());
    // Without a comparison the root leads straight to a terminal node.
    EXPECT_EQ(el::EquationNode::TERMINAL, g.getRoot()->getChild()->getType());
}

TEST_F(EqlangTest, OutputDimensionsMustAgreeAcrossPaths) {
    addInput("x");
    // Turning the comparison into a bool makes the group run the function once for each outcome.
    // The outputs then have two and three rows, so the mismatch can only be noticed after the
    // second call.
    LambdaFunction f([this](pmu::vector<Matrix> const& in) {
        if (in[0] > 0.0) return reals({1, 2}, 2, 1) * in[0];
        return reals({1, 2, 3}, 3, 1) * in[0];
    });
    EXPECT_EQ("equation_language:equation:InconsistentOutputDimensions", errorOf([&] { group->evaluate(f); }));
    EXPECT_EQ(2, f.calls);
    // A failed evaluation leaves no partial results behind.
    EXPECT_EQ(0u, impl(*group).getNumPaths());
    EXPECT_EQ(0u, impl(*group).getNumModes());
}

TEST_F(EqlangTest, EquivalentComparisonsShareOneModeAndZeroCrossing) {
    addInput("x");
    Matrix p = addParameter("p");
    LambdaFunction f([&](pmu::vector<Matrix> const& in) {
        Matrix const a = in[0] > 0.0;
        Matrix const b = in[0] > 0.0;
        Matrix const c = p > 0.0;  // a parameter: a plain relation, no mode
        return a + b + c;
    });
    group->evaluate(f);
    auto& g = impl(*group);
    // The relations are used as numbers and not converted to bool, so nothing branches and one
    // path remains.
    EXPECT_EQ(1u, g.getNumPaths());
    // The two comparisons of x collapse into one mode, and the one on the parameter adds none.
    ASSERT_EQ(1u, g.getNumModes());
    ASSERT_EQ(1u, g.getZeroCrossings().size());
    EXPECT_EQ(1u, group->getMaxNumPathValues(PathValueId::MODES));
    EXPECT_EQ(1u, group->getMaxNumPathValues(PathValueId::ZERO_CROSSINGS));
}

TEST_F(EqlangTest, ModeOfAnInputComparisonRecordsTheFoldedZeroCrossing) {
    addInput("x");
    ScalarValue* mode = nullptr;
    ScalarValue* x = nullptr;
    LambdaFunction f([&](pmu::vector<Matrix> const& in) {
        // The body runs once, since nothing branches, so each of the two allocations happens once.
        // The unique pointers after the evaluation take ownership.
        x = new ScalarValue(in[0](0));
        mode = new ScalarValue(in[0](0).applyOperator(el::ScalarOpId::GREATER, c(0.0)));
        return in[0];
    });
    group->evaluate(f);
    std::unique_ptr<ScalarValue> modeOwner(mode), xOwner(x);
    auto& g = impl(*group);
    ASSERT_EQ(1u, g.getNumModes());
    EXPECT_EQ(pmu::DataTypeId::LOGICAL, mode->getDataType());
    EXPECT_EQ(el::Variability::DISCRETE, mode->getVariability());
    ASSERT_EQ(1u, g.getZeroCrossings().size());
    // The zero crossing is the difference of both sides. Subtracting the constant 0 folds away,
    // which leaves the very node of x and not just an equivalent one.
    EXPECT_EQ(x->getNode(), g.getZeroCrossings()[0].getNode());
    // The path's mode value is the relation itself.
    EXPECT_TRUE(g.getPath(0).getValues()[PathValueId::MODES][0].isEquivalent(g.getModeCondition(0)));
}

TEST_F(EqlangTest, AlignmentPadsPathsThatMissAMode) {
    addInput("x");
    LambdaFunction f([](pmu::vector<Matrix> const& in) {
        Matrix const& x = in[0];
        if (x > 1.0) {
            if (x > 2.0) return x * 2.0;
            return x * 3.0;
        }
        return x * 4.0;
    });
    group->evaluate(f);
    auto& g = impl(*group);
    // The outcomes are true-true, true-false and false. The true side is explored first, so the
    // path that returns x * 4.0 has index 2.
    ASSERT_EQ(3u, g.getNumPaths());
    EXPECT_EQ(2u, g.getNumModes());
    EXPECT_TRUE(group->hasSameNumPathValues(PathValueId::MODES));
    EXPECT_TRUE(group->hasSameNumPathValues(PathValueId::ZERO_CROSSINGS));
    // The third path (false) met only the first comparison: the second entries are zeros.
    pmu::vector<ScalarValue> const* values = g.getPath(2).getValues();
    ASSERT_EQ(2u, values[PathValueId::MODES].size());
    EXPECT_TRUE(values[PathValueId::MODES][0].isEquivalent(g.getModeCondition(0)));
    // Padding takes the type of the path value kind and not that of the comparison: modes are
    // padded with INTEGER zeros, although the relation itself is LOGICAL.
    EXPECT_EQ(pmu::DataTypeId::INTEGER, values[PathValueId::MODES][1].getDataType());
    EXPECT_TRUE(values[PathValueId::MODES][1].isZero());
    ASSERT_EQ(2u, values[PathValueId::ZERO_CROSSINGS].size());
    EXPECT_EQ(pmu::DataTypeId::REAL, values[PathValueId::ZERO_CROSSINGS][1].getDataType());
    EXPECT_TRUE(values[PathValueId::ZERO_CROSSINGS][1].isZero());
    // The first entry is x - 1, which depends on the input and therefore does not count as zero.
    EXPECT_FALSE(values[PathValueId::ZERO_CROSSINGS][0].isZero());
}

TEST_F(EqlangTest, ReevaluationReplacesPathsAndRestartsModeIndices) {
    addInput("x");
    addInput("y");
    int run = 0;
    LambdaFunction f([&](pmu::vector<Matrix> const& in) {
        // The first evaluation calls the body twice, once for each branch, with run at 0 and
        // compares x. Setting run to 2 makes the second evaluation compare y.
        Matrix const& v = in[run < 2 ? 0 : 1];
        if (v > 0.0) return v;
        return -v;
    });
    group->evaluate(f);
    run = 2;
    group->evaluate(f);
    auto& g = impl(*group);
    EXPECT_EQ(2u, g.getNumPaths());
    // A leftover from the first evaluation would bring this to two.
    ASSERT_EQ(1u, g.getNumModes());
    el::FunctionQuery const zc(PathValueId::ZERO_CROSSINGS, 0);
    // The only zero-crossing now is y.
    EXPECT_EQ(1.0, real(group->getFirstPathValue(zc).derivative(1, 0)));
}

TEST_F(EqlangTest, ComparisonsOutsideAnEvaluationAreRefused) {
    addInput("x");
    // The evaluation is over by now, but the captured inputs remain usable as symbols.
    trace();
    corvex_standin::ut::clearAssertions();
    ScalarValue const r = in(0).applyOperator(el::ScalarOpId::LESS, c(1.0));
    EXPECT_EQ(pmu::DataTypeId::LOGICAL, r.getDataType());
    EXPECT_FALSE(static_cast<bool>(r));
    // Comparing and then converting to bool leave two assertions; the comparison still yields a
    // LOGICAL value, the branch is taken as false and no mode is registered.
    EXPECT_EQ(2u, corvex_standin::ut::assertions().size());
    EXPECT_EQ(0u, impl(*group).getNumModes());
}

TEST(ElementTypes, SizesNamesAndConversions) {
    EXPECT_EQ(1u, el::type_id_to_type_size(pmu::DataTypeId::LOGICAL));
    EXPECT_EQ(8u, el::type_id_to_type_size(pmu::DataTypeId::REAL));
    EXPECT_EQ(4u, el::type_id_to_type_size(pmu::DataTypeId::UINTEGER));
    EXPECT_EQ("uinteger", el::type_id_to_string(pmu::DataTypeId::UINTEGER).str());
    EXPECT_EQ("logical", el::type_id_to_string(pmu::DataTypeId::LOGICAL).str());
    EXPECT_EQ(pmu::DataTypeId::INTEGER, el::path_value_id_to_type_id(PathValueId::MODES));
    EXPECT_EQ(pmu::DataTypeId::REAL, el::path_value_id_to_type_id(PathValueId::EQUATIONS));

    struct Case {
        double in;
        unsigned char logical;
        int integer;
        unsigned uinteger;
    } const cases[] = {{2.0, 2, 2, 2u}, {0.5, 0, 0, 0u}, {-1.7, 255, -1, 0xFFFFFFFFu},
                       {3e12, 0, 2147483647, static_cast<unsigned>(3000000000000LL)}};
    el::TypeConversion const& real = el::get_type_conversion(pmu::DataTypeId::REAL);
    for (Case const& c : cases) {
        // Starting at 9, a value no case expects, exposes a conversion that writes nothing.
        unsigned char b = 9;
        int i = 9;
        unsigned u = 9;
        real.toLogical(&c.in, &b);
        real.toInteger(&c.in, &i);
        real.toUInteger(&c.in, &u);
        EXPECT_EQ(c.logical, b) << c.in;
        EXPECT_EQ(c.integer, i) << c.in;
        EXPECT_EQ(c.uinteger, u) << c.in;
    }
    char const s = -5;
    double d = 0;
    el::get_type_conversion(pmu::DataTypeId::STRING).toReal(&s, &d);
    EXPECT_EQ(-5.0, d);
    int const fromInt = 7;
    double back = 0;
    // The destination is the first argument: 7 is read from fromInt and stored in back as a
    // double.
    real.fromInteger(&back, &fromInt);
    EXPECT_EQ(7.0, back);
}
