// Scalar operators: constant folding, equivalence, linearity and variability, and symbolic
// derivatives checked against finite differences of the evaluated IR.
#include <cmath>

#include "EqlangTestSupport.hpp"
#include "eqlang/ScalarOperator.hpp"

using namespace eqlang_test;
using el::ScalarOpId;
using el::ScalarValue;
using el::Variability;

namespace {

// Builds scalar expressions with the two op overloads and checks what the operators make of them:
// folded constants, reused nodes, equivalence, linearity, variability, data types and derivatives.
// ScalarTest supplies two inputs and two parameters and inspects the symbolic results directly.
// DerivativeTest goes on to numbers: an entry of kDerivativeCases builds f, derivative and
// timeDerivative give new expressions from it, and at() turns any of these into IR and evaluates
// it for given input values. Both fixtures add x before y and then call trace(), and the tests
// address the inputs by that position.
ScalarValue op(ScalarValue const& a, ScalarOpId::Type id, ScalarValue const& b) {
    return a.applyOperator(id, b);
}
ScalarValue op(ScalarOpId::Type id, ScalarValue const& a) { return a.applyOperator(id); }

class ScalarTest : public EqlangTest {
protected:
    void SetUp() override {
        addInput("x");
        addInput("y");
        p = std::make_unique<el::Matrix>(addParameter("p"));
        q = std::make_unique<el::Matrix>(addParameter("q"));
        trace();
    }
    // Runs before the fixture is destroyed, so both matrices go while the base class members still
    // exist.
    void TearDown() override {
        p.reset();
        q.reset();
    }
    ScalarValue x() const { return in(0); }
    ScalarValue y() const { return in(1); }
    ScalarValue pv() const { return (*p)(0); }
    ScalarValue qv() const { return (*q)(0); }

    // Filled in SetUp and emptied in TearDown; pv() and qv() dereference them unchecked, so they
    // may be called only between the two.
    std::unique_ptr<el::Matrix> p, q;
};

}  // namespace

TEST_F(ScalarTest, ConstantFolding) {
    struct Case {
        char const* name;
        std::function<ScalarValue()> build;
        // Exactly one of: a constant value, the node it must be, or an equivalent expression.
        double constant;
        std::function<ScalarValue()> same;
        std::function<ScalarValue()> equivalent;
    };
    // NaN marks a case that has no expected constant. It compares unequal to everything, so such
    // an entry fails if it ends up in the constant branch with neither function set.
    double const none = std::nan("");
    Case const cases[] = {
        {"2.0 Plus INTEGER 3", [&] { return op(c(2.0), ScalarOpId::PLUS, ci(3)); }, 5.0, {}, {}},
        {"x Times 0.0", [&] { return op(x(), ScalarOpId::TIMES, c(0.0)); }, 0.0, {}, {}},
        {"0.0 Times x", [&] { return op(c(0.0), ScalarOpId::TIMES, x()); }, 0.0, {}, {}},
        {"x Times 1.0", [&] { return op(x(), ScalarOpId::TIMES, c(1.0)); }, none, [&] { return x(); }, {}},
        {"1.0 Times x", [&] { return op(c(1.0), ScalarOpId::TIMES, x()); }, none, [&] { return x(); }, {}},
        {"-1.0 Times x", [&] { return op(c(-1.0), ScalarOpId::TIMES, x()); }, none, {},
         [&] { return op(ScalarOpId::UMINUS, x()); }},
        {"x Times -1.0", [&] { return op(x(), ScalarOpId::TIMES, c(-1.0)); }, none, {},
         [&] { return op(ScalarOpId::UMINUS, x()); }},
        {"0.0 Minus x", [&] { return op(c(0.0), ScalarOpId::MINUS, x()); }, none, {},
         [&] { return op(ScalarOpId::UMINUS, x()); }},
        {"x Minus 0.0", [&] { return op(x(), ScalarOpId::MINUS, c(0.0)); }, none, [&] { return x(); }, {}},
        {"0.0 Plus x", [&] { return op(c(0.0), ScalarOpId::PLUS, x()); }, none, [&] { return x(); }, {}},
        {"x Plus INTEGER 0", [&] { return op(x(), ScalarOpId::PLUS, ci(0)); }, none, [&] { return x(); }, {}},
        {"UMinus 2.0", [&] { return op(ScalarOpId::UMINUS, c(2.0)); }, -2.0, {}, {}},
        {"7.0 Minus 2.5", [&] { return op(c(7.0), ScalarOpId::MINUS, c(2.5)); }, 4.5, {}, {}},
        {"6.0 Divide 4.0", [&] { return op(c(6.0), ScalarOpId::DIVIDE, c(4.0)); }, 1.5, {}, {}},
        {"0.0 Divide x", [&] { return op(c(0.0), ScalarOpId::DIVIDE, x()); }, 0.0, {}, {}},
        {"1.0 Divide 0.0", [&] { return op(c(1.0), ScalarOpId::DIVIDE, c(0.0)); }, HUGE_VAL, {}, {}},
        {"p Times 1.0", [&] { return op(pv(), ScalarOpId::TIMES, c(1.0)); }, none, [&] { return pv(); }, {}},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        ScalarValue const v = k.build();
        if (k.same) {
            // Node identity is stricter than equivalence: x Times 1.0 must hand back x's own node,
            // not a new node that looks like it. An empty std::function tests false, which is how
            // the branch is chosen.
            EXPECT_EQ(k.same().getNode(), v.getNode());
        } else if (k.equivalent) {
            // The expected tree is built separately, so structure is compared and not node
            // identity. -1.0 Times x must have become UMinus x, with no constant factor left.
            EXPECT_FALSE(v.isConstant());
            EXPECT_TRUE(v.isEquivalent(k.equivalent()));
        } else {
            // The ASSERT leaves the whole test at the first case that did not fold, before real()
            // reads the value. The comparison below is exact, which works because results such as
            // 4.5 and 1.5 have exact binary forms and infinity equals itself.
            ASSERT_TRUE(v.isConstant());
            EXPECT_EQ(pmu::DataTypeId::REAL, v.getDataType());
            EXPECT_EQ(k.constant, real(v));
        }
    }
    // UMinus of 0.0 is the plain zero, not -0.0.
    EXPECT_FALSE(std::signbit(real(op(ScalarOpId::UMINUS, c(0.0)))));
    // Functions never fold, even on constants.
    EXPECT_FALSE(op(ScalarOpId::SQRT, c(4.0)).isConstant());
    EXPECT_FALSE(op(c(2.0), ScalarOpId::POW, c(3.0)).isConstant());
}

// Equivalence compares operators and operands in their written order and applies no algebra, so x
// + y matches a second x + y but not y + x.
TEST_F(ScalarTest, StructuralEquivalence) {
    EXPECT_FALSE(c(0.0).isEquivalent(ci(0)));  // different classes
    EXPECT_TRUE(c(2.5).isEquivalent(c(2.5)));
    EXPECT_FALSE(c(2.5).isEquivalent(c(2.4)));
    ScalarValue const xy = op(x(), ScalarOpId::PLUS, y());
    EXPECT_TRUE(xy.isEquivalent(op(x(), ScalarOpId::PLUS, y())));
    EXPECT_FALSE(xy.isEquivalent(op(y(), ScalarOpId::PLUS, x())));
    EXPECT_FALSE(xy.isEquivalent(op(x(), ScalarOpId::MINUS, y())));
    EXPECT_TRUE(x().isEquivalent(in(0)));
    EXPECT_FALSE(x().isEquivalent(x().timeDerivative()));
    EXPECT_FALSE(op(ScalarOpId::SIN, x()).isEquivalent(op(ScalarOpId::COS, x())));
}

TEST_F(ScalarTest, ZeroTests) {
    unsigned char const f = 0;
    EXPECT_TRUE(group->makeConstant(pmu::DataTypeId::LOGICAL, &f).isZero());
    EXPECT_FALSE(group->makeConstant(true).isZero());
    EXPECT_TRUE(ci(0).isZero());
    // The zero test is exact, without a tolerance: 1e-300 is tiny but still a representable
    // nonzero double.
    EXPECT_FALSE(c(1e-300).isZero());
    EXPECT_FALSE(x().isZero());
    TestInputInfo logicalInfo("b", one(), pmu::Dimension(1, 1), false, pmu::DataTypeId::LOGICAL);
    group->addInput(logicalInfo);
    // SetUp has already traced x and y. The trace is repeated after the logical input is added,
    // and that input is then read at position 2, behind the other two.
    trace();
    EXPECT_EQ(pmu::DataTypeId::LOGICAL, in(2).getDataType());
    EXPECT_FALSE(in(2).isZero());
}

TEST_F(ScalarTest, LinearityPerLevel) {
    struct Case {
        char const* name;
        std::function<ScalarValue()> build;
        // Indexed by the level passed to isLinear. For x Times p the row is false, then true three
        // times: the factor p is accepted as a coefficient from level 1 on, while the constant in
        // x Times 2.0 is accepted at level 0 already. An added p makes the sum non-linear at every
        // level, and so does having no input at all, as in p Times q.
        bool linear[4];
        Variability::Type variability;
    } const cases[] = {
        {"x", [&] { return x(); }, {true, true, true, true}, Variability::CONTINUOUS},
        {"2.0", [&] { return c(2.0); }, {false, false, false, false}, Variability::CONSTANT},
        {"x Times x", [&] { return op(x(), ScalarOpId::TIMES, x()); }, {false, false, false, false},
         Variability::CONTINUOUS},
        {"x Times p", [&] { return op(x(), ScalarOpId::TIMES, pv()); }, {false, true, true, true},
         Variability::CONTINUOUS},
        {"p Times x", [&] { return op(pv(), ScalarOpId::TIMES, x()); }, {false, true, true, true},
         Variability::CONTINUOUS},
        {"p Times q", [&] { return op(pv(), ScalarOpId::TIMES, qv()); }, {false, false, false, false},
         Variability::PARAMETER},
        {"x Times 2.0", [&] { return op(x(), ScalarOpId::TIMES, c(2.0)); }, {true, true, true, true},
         Variability::CONTINUOUS},
        {"x Plus y", [&] { return op(x(), ScalarOpId::PLUS, y()); }, {true, true, true, true},
         Variability::CONTINUOUS},
        {"x Plus p", [&] { return op(x(), ScalarOpId::PLUS, pv()); }, {false, false, false, false},
         Variability::CONTINUOUS},
        {"x Divide p", [&] { return op(x(), ScalarOpId::DIVIDE, pv()); }, {false, true, true, true},
         Variability::CONTINUOUS},
        {"UMinus x", [&] { return op(ScalarOpId::UMINUS, x()); }, {true, true, true, true},
         Variability::CONTINUOUS},
        {"Sin x", [&] { return op(ScalarOpId::SIN, x()); }, {false, false, false, false},
         Variability::CONTINUOUS},
        {"Exp p", [&] { return op(ScalarOpId::EXP, pv()); }, {false, false, false, false},
         Variability::PARAMETER},
    };
    for (auto const& k : cases) {
        ScalarValue const v = k.build();
        for (int level = 0; level < 4; ++level) {
            EXPECT_EQ(k.linear[level], v.isLinear(static_cast<Variability::Type>(level)))
                << k.name << " at level " << level;
        }
        // The expected variability is that of the most variable operand: x Times p is CONTINUOUS
        // although p is a PARAMETER, and Exp p stays a PARAMETER.
        EXPECT_EQ(k.variability, v.getVariability()) << k.name;
    }
}

TEST_F(ScalarTest, SymbolicDerivativesFold) {
    // d(x x)/dx = (1.0 x) + (x 1.0), which folds to x + x.
    ScalarValue const d = op(x(), ScalarOpId::TIMES, x()).derivative(0, 0);
    // Had the 1.0 factors survived, the tree would hold Times nodes and this structural comparison
    // would fail, even though the value is the same.
    EXPECT_TRUE(d.isEquivalent(op(x(), ScalarOpId::PLUS, x())));
    // The derivative of a function of a parameter folds to 0.0.
    ScalarValue const dp = op(ScalarOpId::SIN, pv()).derivative(0, 0);
    // The derivative has to be a folded constant; an expression that merely evaluates to 0 is not
    // enough.
    ASSERT_TRUE(dp.isConstant());
    EXPECT_EQ(0.0, real(dp));
    // A quotient by the constant zero has the derivative 0.0.
    EXPECT_EQ(0.0, real(op(x(), ScalarOpId::DIVIDE, c(0.0)).derivative(0, 0)));
    // Relations, logic and NeSign have no derivative.
    EXPECT_EQ(0.0, real(op(ScalarOpId::NESIGN, x()).derivative(0, 0)));
    EXPECT_EQ(0.0, real(op(ScalarOpId::NOT, pv()).derivative(0, 0)));
    // With respect to another element.
    EXPECT_EQ(0.0, real(op(ScalarOpId::EXP, x()).derivative(1, 0)));
}

TEST_F(ScalarTest, LogicalValues) {
    ScalarValue const n = op(ScalarOpId::NOT, pv());
    EXPECT_EQ(pmu::DataTypeId::LOGICAL, n.getDataType());
    // toLogical of a REAL parameter is the plain relation p != 0.0.
    ScalarValue const l = pv().toLogical();
    EXPECT_EQ(pmu::DataTypeId::LOGICAL, l.getDataType());
    // The match is structural, so it fixes the operand order and the REAL class of the zero; an
    // INTEGER 0 would not be equivalent.
    EXPECT_TRUE(l.isEquivalent(op(pv(), ScalarOpId::NOT_EQUAL, c(0.0))));
    ScalarValue const t = group->makeConstant(true);
    // A value that is LOGICAL already comes back as the same node, with no relation wrapped around
    // it.
    EXPECT_EQ(t.getNode(), t.toLogical().getNode());
    EXPECT_EQ(pmu::DataTypeId::LOGICAL, op(pv(), ScalarOpId::AND, qv()).getDataType());
}

// ---- Derivatives against finite differences

namespace {

struct DerivativeCase {
    char const* name;
    // The table is built outside any fixture, so the group is passed in at call time for lambdas
    // that need constants.
    std::function<ScalarValue(ScalarValue const&, ScalarValue const&, el::EquationGroup&)> f;
    // Serves twice in the test: as the element given to derivative() and to choose which
    // coordinate is shifted by h.
    unsigned long element;  // 0 x, 1 y
};

// GoogleTest finds this overload by argument-dependent lookup and prints the expression's name
// instead of the raw bytes of the struct.
void PrintTo(DerivativeCase const& c, std::ostream* os) { *os << c.name; }

ScalarValue k(el::EquationGroup& g, double v) { return g.makeConstant(v); }

DerivativeCase const kDerivativeCases[] = {
    {"sin(x) * x^2",
     [](ScalarValue const& x, ScalarValue const&, el::EquationGroup& g) {
         // Combines the product and power rules: cos(x) x^2 + 2 x sin(x), about 1.277 at x = 0.7.
         return op(op(ScalarOpId::SIN, x), ScalarOpId::TIMES, op(x, ScalarOpId::POW, k(g, 2.0)));
     },
     0},
    {"exp(x) / x",
     [](ScalarValue const& x, ScalarValue const&, el::EquationGroup&) {
         return op(op(ScalarOpId::EXP, x), ScalarOpId::DIVIDE, x);
     },
     0},
    {"sqrt(x*x + 1)",
     [](ScalarValue const& x, ScalarValue const&, el::EquationGroup& g) {
         return op(ScalarOpId::SQRT, op(op(x, ScalarOpId::TIMES, x), ScalarOpId::PLUS, k(g, 1.0)));
     },
     0},
    {"atan2(y, x) by x",
     [](ScalarValue const& x, ScalarValue const& y, el::EquationGroup&) {
         // The first operand is y, as in std::atan2. By x the derivative is -y / (x^2 + y^2),
         // which is -1.3 / 2.18 or about -0.596 at the test point.
         return op(y, ScalarOpId::ATAN2, x);
     },
     0},
    {"atan2(y, x) by y",
     [](ScalarValue const& x, ScalarValue const& y, el::EquationGroup&) {
         return op(y, ScalarOpId::ATAN2, x);
     },
     1},
    {"x^y by y",
     [](ScalarValue const& x, ScalarValue const& y, el::EquationGroup&) {
         return op(x, ScalarOpId::POW, y);
     },
     1},
    {"log10(x) * tan(x) - cos(y*x)",
     [](ScalarValue const& x, ScalarValue const& y, el::EquationGroup&) {
         return op(op(op(ScalarOpId::LOG10, x), ScalarOpId::TIMES, op(ScalarOpId::TAN, x)),
                   ScalarOpId::MINUS, op(ScalarOpId::COS, op(y, ScalarOpId::TIMES, x)));
     },
     0},
    {"asin(x/2) + acos(x/3) + atan(x) * log(x)",
     [](ScalarValue const& x, ScalarValue const&, el::EquationGroup& g) {
         // At x = 0.7 the arguments are 0.35 here and about 0.233 for ACOS, well inside [-1, 1],
         // where both functions and their slopes are finite.
         ScalarValue const a = op(ScalarOpId::ASIN, op(x, ScalarOpId::DIVIDE, k(g, 2.0)));
         ScalarValue const b = op(ScalarOpId::ACOS, op(x, ScalarOpId::DIVIDE, k(g, 3.0)));
         ScalarValue const d = op(op(ScalarOpId::ATAN, x), ScalarOpId::TIMES, op(ScalarOpId::LOG, x));
         return op(op(a, ScalarOpId::PLUS, b), ScalarOpId::PLUS, d);
     },
     0},
    {"sinh(x) / cosh(y) + tanh(x*y)",
     [](ScalarValue const& x, ScalarValue const& y, el::EquationGroup&) {
         return op(op(op(ScalarOpId::SINH, x), ScalarOpId::DIVIDE, op(ScalarOpId::COSH, y)),
                   ScalarOpId::PLUS, op(ScalarOpId::TANH, op(x, ScalarOpId::TIMES, y)));
     },
     1},
};

class DerivativeTest : public EqlangTest,
                       public IrFixture,
                       public ::testing::WithParamInterface<DerivativeCase> {
protected:
    // The names given to input() must cover those the IR refers to; x_d1 and y_d1 carry the first
    // time derivatives that timeDerivative() brings in.
    void SetUp() override {
        input("x");
        input("y");
        input("x_d1");
        input("y_d1");
        addInput("x");
        addInput("y");
        trace();
    }
    // Supplies all four names on every call, because the evaluator throws for a name it cannot
    // find. The rates default to 0 for expressions without time derivatives.
    double at(ScalarValue const& v, double x, double y, double xd = 0.0, double yd = 0.0) {
        TestIrInfo info(*function);
        return evaluateIr(v.getIr(info), {{"x", x}, {"y", y}, {"x_d1", xd}, {"y_d1", yd}});
    }
};

}  // namespace

TEST_P(DerivativeTest, AgreesWithCentralDifferences) {
    DerivativeCase const& k = GetParam();
    ScalarValue const f = k.f(in(0), in(1), *group);
    ScalarValue const d = f.derivative(k.element, 0);
    // The point keeps every case in its domain, for example x > 0 for LOG and POW. With h = 1e-6
    // the truncation error is near h^2 = 1e-12 and the rounding error near 1e-16 / h = 1e-10, both
    // far below the tolerance.
    double const x0 = 0.7, y0 = 1.3, h = 1e-6;
    double const dx = k.element == 0 ? h : 0.0;
    double const dy = k.element == 1 ? h : 0.0;
    double const numeric = (at(f, x0 + dx, y0 + dy) - at(f, x0 - dx, y0 - dy)) / (2 * h);
    double const symbolic = at(d, x0, y0);
    // The tolerance is relative for slopes above 1 in size and an absolute 1e-6 below that, so a
    // slope near 0 does not demand an impossible match.
    EXPECT_NEAR(numeric, symbolic, 1e-6 * std::max(1.0, std::fabs(numeric)));
    // The time derivative is the chain rule over both inputs' first derivatives.
    double const xd = 0.4, yd = -0.9;
    double const dfdx = (at(f, x0 + h, y0) - at(f, x0 - h, y0)) / (2 * h);
    double const dfdy = (at(f, x0, y0 + h) - at(f, x0, y0 - h)) / (2 * h);
    // For atan2(y, x) this is about -0.596 * 0.4 + 0.321 * -0.9 = -0.528. Both rates are nonzero,
    // so a dropped term shows up in any case that depends on both inputs.
    EXPECT_NEAR(dfdx * xd + dfdy * yd, at(f.timeDerivative(), x0, y0, xd, yd), 1e-5);
}

// GoogleTest allows only letters, digits and underscores in these names, so the index is used
// (case0, case1, ...) and not the expression text.
INSTANTIATE_TEST_SUITE_P(Expressions, DerivativeTest, ::testing::ValuesIn(kDerivativeCases),
                         [](auto const& info) { return "case" + std::to_string(info.index); });
