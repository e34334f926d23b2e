// The value operators: names, operand counts, arithmetic per element type and unit rules.
#include <cmath>
#include <limits>

#include "DataManagerTestSupport.hpp"
#include "datamgr/ValueOperator.hpp"

namespace datamgr_test {
namespace {

using data_manager::Value;
using data_manager::ValueOperator;
using data_manager::ValueOpId;
using data_manager::ValueTraitId;
using T = pmu::DataTypeId;

// Pins the numbering of the operators. The row index is the operator id, so a new operator needs
// its row at the position of its enumerator.
TEST(ValueOperatorTable, NamesAndOperandCounts) {
    struct Row {
        char const* name;
        unsigned operands;
    } const rows[ValueOpId::NUM_OPERATORS] = {
        {"plus", 2},   {"uplus", 1},  {"minus", 2},    {"uminus", 1},   {"mtimes", 2},
        {"times", 2},  {"mpower", 2}, {"power", 2},    {"mldivide", 2}, {"mrdivide", 2},
        {"ldivide", 2}, {"rdivide", 2}, {"eq", 2},     {"ne", 2},       {"lt", 2},
        {"gt", 2},     {"le", 2},     {"ge", 2},       {"and", 2},      {"or", 2},
        {"sin", 1},    {"cos", 1},    {"tan", 1},      {"asin", 1},     {"acos", 1},
        {"atan", 1},   {"atan2", 2},  {"log", 1},      {"log10", 1},    {"sinh", 1},
        {"cosh", 1},   {"tanh", 1},   {"exp", 1},      {"sqrt", 1},     {"abs", 1},
        {"floor", 1},  {"ceil", 1},   {"isinf", 1},    {"isnan", 1},    {"not", 1}};
    for (int id = 0; id < ValueOpId::NUM_OPERATORS; ++id) {
        auto op = static_cast<ValueOpId::Type>(id);
        EXPECT_EQ(rows[id].name, ValueOperator::getName(op)) << id;
        EXPECT_EQ(rows[id].operands, ValueOperator::getNumOperands(op)) << id;
    }
    // Ids outside the table, just past the end or negative, give an empty name and zero operands
    // and raise no error.
    EXPECT_EQ("", ValueOperator::getName(static_cast<ValueOpId::Type>(40)));
    EXPECT_EQ(0u, ValueOperator::getNumOperands(static_cast<ValueOpId::Type>(-1)));
}

class ValueOperatorTest : public DataManagerTest {
protected:
    // Builds a 1 x n value of the given element type from doubles. The numbers are converted to
    // that type but taken as already being in unitText. The spare byte keeps the buffer non-empty
    // when x has no elements.
    Value typed(pmu::DataTypeId::Type type, std::vector<double> const& x,
                std::string const& unitText = "1") const {
        std::vector<unsigned char> bytes(x.size() * pmu::get_type_size(type) + 1);
        if (!x.empty()) pmu::convert_data(x.size(), T::REAL, x.data(), type, bytes.data());
        return Value(*ctx, ValueTraitId::RESOLVED, type, pmu::Dimension(1, x.size()), unit(unitText),
                     bytes.data());
    }
};

// One operator call with its expected result. For unary operators b stays empty, and typeB and
// unitB are fillers that go unused.
struct CallCase {
    ValueOpId::Type op;
    pmu::DataTypeId::Type typeA;
    std::vector<double> a;
    char const* unitA;
    pmu::DataTypeId::Type typeB;
    std::vector<double> b;  // empty: unary call
    char const* unitB;
    pmu::DataTypeId::Type resultType;
    std::vector<double> expected;
    char const* resultUnit;
};

// Checks type, unit and numbers of each result. The second operand is first brought to the unit
// and element type of the first, so the order of operands shows: 2 percent + 3 is 5 percent,
// whereas 3 + 50 percent is 3.5. For INTEGER 2 + REAL 2.7, the 2.7 is rounded to 3 and the sum is
// 5; for INTEGER 5 m + 30 cm, the 0.3 m is rounded to 0 and the sum stays 5.
TEST_F(ValueOperatorTest, CallTable) {
    double const inf = std::numeric_limits<double>::infinity();
    double const pi = std::acos(-1.0);
    // Sums treat the second temperature as a difference (20 degC + 5 K is 25 degC), while
    // comparisons use the offset: 20 degC is 293.15 K and so greater than 280 K. Integer results
    // round and saturate: 7 / 2 gives 4, 1 / 0 gives 2147483647, 0 / 0 gives 0 and UINTEGER 3 - 5
    // gives 0. Arithmetic on LOGICAL and STRING gives REAL, yet the second operand still takes the
    // first's type beforehand, so true + 2.5 is 1 + 1 = 2 and 'a' + 1 is 97 + 1 = 98.
    CallCase const cases[] = {
        // Units through the rules.
        {ValueOpId::PLUS, T::REAL, {1}, "m", T::REAL, {50}, "cm", T::REAL, {1.5}, "m"},
        {ValueOpId::PLUS, T::REAL, {2}, "m", T::REAL, {3}, "1", T::REAL, {5}, "m"},
        // A plain number takes the unit it meets, a scale of its own or not; the second operand
        // is expressed in the first's unit.
        {ValueOpId::PLUS, T::REAL, {2}, "arcdeg", T::REAL, {3}, "1", T::REAL, {5}, "arcdeg"},
        {ValueOpId::PLUS, T::REAL, {2}, "percent", T::REAL, {3, 4}, "1", T::REAL, {5, 6}, "percent"},
        {ValueOpId::MINUS, T::REAL, {2}, "percent", T::REAL, {3}, "1", T::REAL, {-1}, "percent"},
        {ValueOpId::PLUS, T::INTEGER, {2}, "percent", T::INTEGER, {3}, "1", T::INTEGER, {5}, "percent"},
        {ValueOpId::PLUS, T::REAL, {3}, "1", T::REAL, {50}, "percent", T::REAL, {3.5}, "1"},
        {ValueOpId::PLUS, T::REAL, {1}, "1", T::REAL, {90}, "arcdeg", T::REAL, {1 + pi / 2}, "1"},
        {ValueOpId::PLUS, T::REAL, {1}, "percent", T::REAL, {1}, "arcdeg", T::REAL, {1 + 100 * pi / 180}, "percent"},
        {ValueOpId::LT, T::REAL, {2}, "percent", T::REAL, {3}, "1", T::LOGICAL, {1}, "1"},
        {ValueOpId::EQ, T::REAL, {50}, "percent", T::REAL, {50, 0.5}, "1", T::LOGICAL, {1, 0}, "1"},
        {ValueOpId::GE, T::REAL, {180}, "arcdeg", T::REAL, {180}, "1", T::LOGICAL, {1}, "1"},
        {ValueOpId::TIMES, T::REAL, {2}, "percent", T::REAL, {3}, "1", T::REAL, {6}, "percent"},
        {ValueOpId::SIN, T::REAL, {90}, "arcdeg", T::REAL, {}, "", T::REAL, {1}, "1"},
        {ValueOpId::EXP, T::REAL, {100}, "percent", T::REAL, {}, "", T::REAL, {std::exp(1.0)}, "1"},
        {ValueOpId::MINUS, T::REAL, {1}, "km", T::REAL, {200}, "m", T::REAL, {0.8}, "km"},
        {ValueOpId::PLUS, T::REAL, {20}, "degC", T::REAL, {5}, "K", T::REAL, {25}, "degC"},
        {ValueOpId::TIMES, T::REAL, {2, 3}, "m", T::REAL, {4}, "s", T::REAL, {8, 12}, "m*s"},
        {ValueOpId::RDIVIDE, T::REAL, {6}, "m", T::REAL, {2, 3}, "s", T::REAL, {3, 2}, "m/s"},
        {ValueOpId::LDIVIDE, T::REAL, {2}, "s", T::REAL, {6}, "m", T::REAL, {3}, "m/s"},
        {ValueOpId::POWER, T::REAL, {3}, "m", T::REAL, {2}, "1", T::REAL, {9}, "m^2"},
        {ValueOpId::POWER, T::REAL, {2, 3}, "1", T::REAL, {3, 2}, "1", T::REAL, {8, 9}, "1"},
        {ValueOpId::SQRT, T::REAL, {16}, "m^2", T::REAL, {}, "", T::REAL, {4}, "m"},
        {ValueOpId::UMINUS, T::REAL, {2, -3}, "N", T::REAL, {}, "", T::REAL, {-2, 3}, "N"},
        {ValueOpId::UPLUS, T::REAL, {2}, "N", T::REAL, {}, "", T::REAL, {2}, "N"},
        {ValueOpId::ABS, T::REAL, {-2.5}, "m", T::REAL, {}, "", T::REAL, {2.5}, "m"},
        {ValueOpId::FLOOR, T::REAL, {2.5, -2.5}, "m", T::REAL, {}, "", T::REAL, {2, -3}, "m"},
        {ValueOpId::CEIL, T::REAL, {2.5, -2.5}, "m", T::REAL, {}, "", T::REAL, {3, -2}, "m"},
        {ValueOpId::SIN, T::REAL, {90}, "deg", T::REAL, {}, "", T::REAL, {1}, "1"},
        {ValueOpId::COS, T::REAL, {0}, "1", T::REAL, {}, "", T::REAL, {1}, "1"},
        {ValueOpId::TAN, T::REAL, {0.25 * pi}, "rad", T::REAL, {}, "", T::REAL, {1}, "1"},
        {ValueOpId::ASIN, T::REAL, {1}, "1", T::REAL, {}, "", T::REAL, {pi / 2}, "1"},
        {ValueOpId::ACOS, T::REAL, {1}, "1", T::REAL, {}, "", T::REAL, {0}, "1"},
        {ValueOpId::ATAN, T::REAL, {1}, "1", T::REAL, {}, "", T::REAL, {pi / 4}, "1"},
        {ValueOpId::ATAN2, T::REAL, {1}, "m", T::REAL, {100}, "cm", T::REAL, {pi / 4}, "1"},
        {ValueOpId::LOG, T::REAL, {1}, "1", T::REAL, {}, "", T::REAL, {0}, "1"},
        {ValueOpId::LOG10, T::REAL, {1000}, "1", T::REAL, {}, "", T::REAL, {3}, "1"},
        {ValueOpId::SINH, T::REAL, {0}, "1", T::REAL, {}, "", T::REAL, {0}, "1"},
        {ValueOpId::COSH, T::REAL, {0}, "1", T::REAL, {}, "", T::REAL, {1}, "1"},
        {ValueOpId::TANH, T::REAL, {0}, "1", T::REAL, {}, "", T::REAL, {0}, "1"},
        {ValueOpId::EXP, T::REAL, {0}, "1", T::REAL, {}, "", T::REAL, {1}, "1"},
        // Comparisons and logic give LOGICAL "1".
        {ValueOpId::GT, T::REAL, {1}, "m", T::REAL, {50}, "cm", T::LOGICAL, {1}, "1"},
        {ValueOpId::EQ, T::REAL, {1, 2}, "m", T::REAL, {100}, "cm", T::LOGICAL, {1, 0}, "1"},
        {ValueOpId::NE, T::REAL, {1, 2}, "1", T::REAL, {1, 3}, "1", T::LOGICAL, {0, 1}, "1"},
        {ValueOpId::LT, T::REAL, {1, 2}, "1", T::REAL, {2}, "1", T::LOGICAL, {1, 0}, "1"},
        {ValueOpId::LE, T::REAL, {1, 2}, "1", T::REAL, {2}, "1", T::LOGICAL, {1, 1}, "1"},
        {ValueOpId::GE, T::REAL, {1, 2}, "1", T::REAL, {2}, "1", T::LOGICAL, {0, 1}, "1"},
        {ValueOpId::GT, T::REAL, {20}, "degC", T::REAL, {280}, "K", T::LOGICAL, {1}, "1"},
        {ValueOpId::LT, T::REAL, {300}, "K", T::REAL, {27}, "degC", T::LOGICAL, {1}, "1"},
        {ValueOpId::AND, T::REAL, {0, 2, 3}, "m", T::REAL, {1, 0, -1}, "s", T::LOGICAL, {0, 0, 1},
         "1"},
        {ValueOpId::OR, T::REAL, {0, 0, 3}, "1", T::REAL, {0, 1, 0}, "1", T::LOGICAL, {0, 1, 1},
         "1"},
        {ValueOpId::NOT, T::REAL, {0, 2}, "m", T::REAL, {}, "", T::LOGICAL, {1, 0}, "1"},
        {ValueOpId::ISINF, T::REAL, {inf, 1, -inf}, "m", T::REAL, {}, "", T::LOGICAL, {1, 0, 1},
         "1"},
        {ValueOpId::ISNAN, T::REAL, {std::nan(""), 1}, "m", T::REAL, {}, "", T::LOGICAL, {1, 0},
         "1"},
        // Element types: b takes a's type; results keep a's numeric type.
        {ValueOpId::PLUS, T::INTEGER, {2}, "1", T::REAL, {2.7}, "1", T::INTEGER, {5}, "1"},
        {ValueOpId::PLUS, T::UINTEGER, {2}, "1", T::INTEGER, {-1}, "1", T::UINTEGER, {2}, "1"},
        {ValueOpId::PLUS, T::INTEGER, {5}, "m", T::INTEGER, {30}, "cm", T::INTEGER, {5}, "m"},
        {ValueOpId::RDIVIDE, T::INTEGER, {7, -7}, "1", T::INTEGER, {2}, "1", T::INTEGER, {4, -4},
         "1"},
        {ValueOpId::RDIVIDE, T::INTEGER, {1, -1, 0}, "1", T::INTEGER, {0}, "1", T::INTEGER,
         {2147483647, -2147483648.0, 0}, "1"},
        {ValueOpId::TIMES, T::INTEGER, {65536}, "1", T::INTEGER, {65536}, "1", T::INTEGER,
         {2147483647}, "1"},
        {ValueOpId::ABS, T::INTEGER, {-2147483648.0}, "1", T::REAL, {}, "", T::INTEGER,
         {2147483647}, "1"},
        {ValueOpId::UMINUS, T::UINTEGER, {5}, "1", T::REAL, {}, "", T::UINTEGER, {0}, "1"},
        {ValueOpId::MINUS, T::UINTEGER, {3}, "1", T::UINTEGER, {5}, "1", T::UINTEGER, {0}, "1"},
        {ValueOpId::PLUS, T::UINTEGER, {4000000000.0}, "1", T::UINTEGER, {1000000000}, "1",
         T::UINTEGER, {4294967295.0}, "1"},
        {ValueOpId::SQRT, T::INTEGER, {2}, "1", T::REAL, {}, "", T::REAL, {std::sqrt(2.0)}, "1"},
        {ValueOpId::PLUS, T::LOGICAL, {1}, "1", T::LOGICAL, {1}, "1", T::REAL, {2}, "1"},
        {ValueOpId::PLUS, T::LOGICAL, {1}, "1", T::REAL, {2.5}, "1", T::REAL, {2}, "1"},
        {ValueOpId::PLUS, T::STRING, {'a'}, "1", T::REAL, {1}, "1", T::REAL, {98}, "1"},
        {ValueOpId::EQ, T::STRING, {'a', 'b'}, "1", T::STRING, {'a', 'c'}, "1", T::LOGICAL, {1, 0},
         "1"},
        {ValueOpId::ISNAN, T::INTEGER, {1}, "1", T::REAL, {}, "", T::LOGICAL, {0}, "1"},
        {ValueOpId::NOT, T::LOGICAL, {1, 0}, "1", T::REAL, {}, "", T::LOGICAL, {0, 1}, "1"},
        {ValueOpId::FLOOR, T::UINTEGER, {7}, "s", T::REAL, {}, "", T::UINTEGER, {7}, "s"},
        // Scalar expansion on either side, and empty operands.
        {ValueOpId::MINUS, T::REAL, {10}, "1", T::REAL, {1, 2, 3}, "1", T::REAL, {9, 8, 7}, "1"},
        {ValueOpId::PLUS, T::REAL, {}, "1", T::REAL, {1}, "1", T::REAL, {}, "1"},
        // The matrix operators act element-wise with a scalar.
        {ValueOpId::MTIMES, T::REAL, {2}, "m", T::REAL, {1, 2}, "m", T::REAL, {2, 4}, "m^2"},
        {ValueOpId::MRDIVIDE, T::REAL, {2, 4}, "m", T::REAL, {2}, "s", T::REAL, {1, 2}, "m/s"},
        {ValueOpId::MLDIVIDE, T::REAL, {2}, "s", T::REAL, {2, 4}, "m", T::REAL, {1, 2}, "m/s"},
        {ValueOpId::MPOWER, T::REAL, {2}, "m", T::REAL, {3}, "1", T::REAL, {8}, "m^3"},
    };
    for (CallCase const& c : cases) {
        // Operator, type and unit of the first operand together point to the failing row, as many
        // operators have several rows.
        std::string name = ValueOperator::getName(c.op).str() + " " +
                           pmu::get_type_name(c.typeA) + " " + c.unitA;
        Value a = typed(c.typeA, c.a, c.unitA);
        // An empty b alone does not mean a unary call, since an empty operand is also valid input
        // for a binary operator. The operand count of the operator decides along with it.
        Value r = c.b.empty() && ValueOperator::getNumOperands(c.op) == 1
                      ? ValueOperator::call(c.op, a)
                      : ValueOperator::call(c.op, a, typed(c.typeB, c.b, c.unitB));
        EXPECT_TRUE(r.isResolved()) << name;
        EXPECT_EQ(c.resultType, r.getDataType()) << name;
        // Units are compared as units, not as text, so the spelling in the table need not match
        // the printed form.
        EXPECT_EQ(unit(c.resultUnit), r.getUnit()) << name << ": " << unitText(r);
        std::vector<double> got = numbers(r);
        // Fatal, because the loop below indexes expected by the size of got.
        ASSERT_EQ(c.expected.size(), got.size()) << name;
        // Even for the largest integer in the table, 4294967295, the tolerance is only about
        // 0.004, so integer results are in effect checked exactly.
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR(c.expected[k], got[k], 1e-12 * (1 + std::fabs(c.expected[k])))
                << name << " element " << k;
    }
}

// The sum needs b in metres, 0.5 m, but that conversion must happen on a copy: b still reads 50 cm
// afterwards.
TEST_F(ValueOperatorTest, OperandsAreLeftUnchanged) {
    Value a = real({1}, "m");
    Value b = real({50}, "cm");
    Value r = ValueOperator::call(ValueOpId::PLUS, a, b);
    EXPECT_EQ((std::vector<double>{1}), numbers(a));
    EXPECT_EQ((std::vector<double>{50}), numbers(b));
    EXPECT_EQ("cm", unitText(b));
    EXPECT_EQ("", r.getAttributes().getName());
}

// An unresolved operand makes a binary operator fail, so success here shows that a unary operator
// does not look at the second operand at all, neither its data nor its unit.
TEST_F(ValueOperatorTest, UnaryOperatorIgnoresTheSecondOperand) {
    Value r = ValueOperator::call(ValueOpId::UMINUS, real({2}, "m"), unresolved("s"));
    EXPECT_EQ((std::vector<double>{-2}), numbers(r));
    EXPECT_EQ("m", unitText(r));
}

// With one scalar operand the result takes the shape of the other, even when the scalar comes
// first. Unary functions keep the shape of their operand.
TEST_F(ValueOperatorTest, ResultShapes) {
    Value m = real({1, 2, 3, 4, 5, 6}, "m", pmu::Dimension(2, 3));
    Value r = ValueOperator::call(ValueOpId::TIMES, real({2}), m);
    EXPECT_EQ(pmu::Dimension(2, 3), r.getDimension());
    EXPECT_EQ((std::vector<double>{2, 4, 6, 8, 10, 12}), numbers(r));
    Value s = ValueOperator::call(ValueOpId::SIN, real({0, 0, 0, 0}, "1", pmu::Dimension(2, 2)));
    EXPECT_EQ(pmu::Dimension(2, 2), s.getDimension());
}

// Covers true matrix algebra, as opposed to the element-wise use with a scalar in CallTable.
// Matrices are written column by column, so {1, 3, 2, 4} is the matrix with rows 1 2 and 3 4.
TEST_F(ValueOperatorTest, MatrixOperators) {
    // [1 2; 3 4], column-major.
    Value a = real({1, 3, 2, 4}, "m", pmu::Dimension(2, 2));
    // Rows 5 6 and 7 8.
    Value b = real({5, 7, 6, 8}, "s", pmu::Dimension(2, 2));
    Value p = ValueOperator::call(ValueOpId::MTIMES, a, b);
    // The first column is 1*5 + 2*7 = 19 and 3*5 + 4*7 = 43, the second 1*6 + 2*8 = 22 and 3*6 +
    // 4*8 = 50. An element-wise product would give 5, 21, 12, 32 instead.
    EXPECT_EQ((std::vector<double>{19, 43, 22, 50}), numbers(p));
    EXPECT_EQ(unit("m*s"), p.getUnit());

    Value row = real({1, 2, 3});  // 1 x 3 times 3 x 1 is 1 x 1
    Value column = real({4, 5, 6}, "1", pmu::Dimension(3, 1));
    // The inner dimensions 3 and 3 agree, and the single element is 1*4 + 2*5 + 3*6 = 32.
    Value dot = ValueOperator::call(ValueOpId::MTIMES, row, column);
    EXPECT_EQ(pmu::Dimension(1, 1), dot.getDimension());
    EXPECT_EQ((std::vector<double>{32}), numbers(dot));

    // a \ [5; 11] = [1; 2]; [5 11] / a' ... x * a = [7 10] gives x = [1 2].
    Value rhs = real({5, 11}, "m", pmu::Dimension(2, 1));
    // Solves a * x = rhs. With x = [1; 2] the rows give 1 + 4 = 5 and 3 + 8 = 11. The units divide
    // as well, m by m, which leaves one.
    Value x = ValueOperator::call(ValueOpId::MLDIVIDE, a, rhs);
    EXPECT_EQ(pmu::Dimension(2, 1), x.getDimension());
    std::vector<double> xs = numbers(x);
    EXPECT_NEAR(1, xs[0], 1e-12);
    EXPECT_NEAR(2, xs[1], 1e-12);
    EXPECT_TRUE(x.getUnit().isOne());
    // Solves y * a = [7 10] from the other side: 1*1 + 2*3 = 7 and 1*2 + 2*4 = 10. The unit is
    // that of the left operand over that of a.
    Value y = ValueOperator::call(ValueOpId::MRDIVIDE, real({7, 10}, "s"), a);
    std::vector<double> ys = numbers(y);
    EXPECT_NEAR(1, ys[0], 1e-12);
    EXPECT_NEAR(2, ys[1], 1e-12);
    EXPECT_EQ(unit("s/m"), y.getUnit());

    // Pivoting: a zero on the diagonal still solves.
    Value swap = real({0, 1, 1, 0}, "1", pmu::Dimension(2, 2));
    std::vector<double> z = numbers(ValueOperator::call(ValueOpId::MLDIVIDE, swap,
                                                        real({3, 4}, "1", pmu::Dimension(2, 1))));
    // The matrix only swaps the two unknowns, so the solution is exact and needs no tolerance.
    EXPECT_EQ((std::vector<double>{4, 3}), z);

    Value n = real({1, 3, 2, 4}, "1", pmu::Dimension(2, 2));
    // The third power by repeated matrix multiplication. The square has rows 7 10 and 15 22, and
    // multiplying by n once more gives rows 37 54 and 81 118, listed here by column.
    EXPECT_EQ((std::vector<double>{37, 81, 54, 118}),
              numbers(ValueOperator::call(ValueOpId::MPOWER, n, real({3}))));
    // Exponent zero gives the identity matrix.
    EXPECT_EQ((std::vector<double>{1, 0, 0, 1}),
              numbers(ValueOperator::call(ValueOpId::MPOWER, n, real({0}))));
    // A negative exponent goes through the inverse. The determinant is 1*4 - 2*3 = -2, so the
    // inverse has rows -2 1 and 1.5 -0.5. The division involved is why this is compared with a
    // tolerance.
    std::vector<double> inverse = numbers(ValueOperator::call(ValueOpId::MPOWER, n, real({-1})));
    std::vector<double> expected = {-2, 1.5, 1, -0.5};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(expected[k], inverse[k], 1e-12);
    Value squared = ValueOperator::call(ValueOpId::MPOWER, a, real({2}));
    EXPECT_EQ(unit("m^2"), squared.getUnit());

    // A singular system gives non-finite elements, not a crash.
    Value singular = real({1, 2, 2, 4}, "1", pmu::Dimension(2, 2));
    // The second column is twice the first, so the determinant is 0 and no solution exists. Both
    // elements must come out as infinity or NaN, and no error is raised.
    for (double v : numbers(ValueOperator::call(ValueOpId::MLDIVIDE, singular,
                                                real({1, 1}, "1", pmu::Dimension(2, 1)))))
        EXPECT_FALSE(std::isfinite(v));
}

// Each row holds a call that must fail and the id it must raise. Unit errors come from the unit
// manager under its own ids, shape and operand errors from the value code.
TEST_F(ValueOperatorTest, Errors) {
    struct Case {
        char const* name;
        // The lambdas capture the operands below by reference, so they must run inside this test.
        std::function<void()> call;
        char const* id;
    };
    Value m23 = real({1, 2, 3, 4, 5, 6}, "1", pmu::Dimension(2, 3));
    Value m22 = real({1, 2, 3, 4}, "1", pmu::Dimension(2, 2));
    Value row3 = real({1, 2, 3});
    Value nan = real({std::nan("")});
    Case const cases[] = {
        {"plus m s", [&] { ValueOperator::call(ValueOpId::PLUS, real({1}, "m"), real({1}, "s")); },
         "unit_manager:expression:InvalidUnitConversion"},
        {"lt m s", [&] { ValueOperator::call(ValueOpId::LT, real({1}, "m"), real({1}, "s")); },
         "unit_manager:expression:InvalidUnitConversion"},
        {"power m^m",
         [&] { ValueOperator::call(ValueOpId::POWER, real({1}, "m"), real({2}, "m")); },
         "unit_manager:propagation:InvalidExponent"},
        {"power m^[1 2]",
         [&] { ValueOperator::call(ValueOpId::POWER, real({1}, "m"), real({1, 2})); },
         "unit_manager:propagation:InvalidExponent"},
        {"sqrt degC", [&] { ValueOperator::call(ValueOpId::SQRT, real({1}, "degC")); },
         "unit_manager:expression:AffineUnitInCompoundExpression"},
        {"plus 1x3 2x3", [&] { ValueOperator::call(ValueOpId::PLUS, row3, m23); },
         "data_manager:value:InconsistentDimensions"},
        {"mtimes 2x3 2x3", [&] { ValueOperator::call(ValueOpId::MTIMES, m23, m23); },
         "data_manager:value:InconsistentDimensions"},
        {"mldivide 2x3", [&] { ValueOperator::call(ValueOpId::MLDIVIDE, m23, m23); },
         "data_manager:value:SquareMatrixRequired"},
        {"mldivide rows", [&] { ValueOperator::call(ValueOpId::MLDIVIDE, m22, row3); },
         "data_manager:value:InconsistentDimensions"},
        {"mrdivide 2x3", [&] { ValueOperator::call(ValueOpId::MRDIVIDE, m22, m23); },
         "data_manager:value:SquareMatrixRequired"},
        {"mpower non-integer", [&] { ValueOperator::call(ValueOpId::MPOWER, m22, real({0.5})); },
         "data_manager:value:UnsupportedMatrixPower"},
        {"mpower matrix exponent", [&] { ValueOperator::call(ValueOpId::MPOWER, real({2}), m22); },
         "data_manager:value:UnsupportedMatrixPower"},
        {"mpower non-square", [&] { ValueOperator::call(ValueOpId::MPOWER, m23, real({2})); },
         "data_manager:value:UnsupportedMatrixPower"},
        {"and NaN", [&] { ValueOperator::call(ValueOpId::AND, real({1}), nan); },
         "data_manager:value:CanNotConvertNanToLogical"},
        {"not NaN", [&] { ValueOperator::call(ValueOpId::NOT, nan); },
         "data_manager:value:CanNotConvertNanToLogical"},
        {"unresolved", [&] { ValueOperator::call(ValueOpId::PLUS, real({1}), unresolved()); },
         "data_manager:value:QueryUnresolvedValue"},
        {"missing operand", [&] { ValueOperator::call(ValueOpId::PLUS, real({1})); },
         "data_manager:value:MissingOperand"},
        {"invalid id",
         [&] { ValueOperator::call(static_cast<ValueOpId::Type>(40), real({1}), real({1})); },
         "data_manager:value:InvalidOperator"},
    };
    for (Case const& c : cases) EXPECT_EQ(c.id, errorOf(c.call)) << c.name;
    // Run once more because env->last keeps only the latest error, which after the loop belongs to
    // the last row. The arguments are the operator name and the two shapes.
    errorOf([&] { ValueOperator::call(ValueOpId::PLUS, row3, m23); });
    EXPECT_EQ((std::vector<std::string>{"plus", "1x3", "2x3", ""}), env->last.args);
}

// REAL arithmetic follows the floating-point rules at the edges: 1 / 0 is infinity, 0 / 0 is NaN,
// and the root or logarithm of a negative number is NaN, all without an error. INTEGER division by
// zero saturates instead, as CallTable shows.
TEST_F(ValueOperatorTest, RealDomainEdgesGiveIeeeResults) {
    std::vector<double> d = numbers(ValueOperator::call(ValueOpId::RDIVIDE, real({1, -1, 0}),
                                                        real({0})));
    EXPECT_EQ(std::numeric_limits<double>::infinity(), d[0]);
    EXPECT_EQ(-std::numeric_limits<double>::infinity(), d[1]);
    EXPECT_TRUE(std::isnan(d[2]));
    EXPECT_TRUE(std::isnan(numbers(ValueOperator::call(ValueOpId::SQRT, real({-1})))[0]));
    EXPECT_TRUE(std::isnan(numbers(ValueOperator::call(ValueOpId::LOG, real({-1})))[0]));
}

}  // namespace
}  // namespace datamgr_test
