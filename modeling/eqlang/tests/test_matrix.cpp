// Symbolic matrices: construction, element access, units, host indexing, the operators by id
// with their unit rules, concatenation and index ranges.
#include <cmath>

#include "EqlangTestSupport.hpp"
#include "eqlang/Concatenation.hpp"
#include "eqlang/MatrixOperator.hpp"
#include "eqlang/MatrixSubIndex.hpp"
#include "eqlang/ScalarOperator.hpp"

using namespace eqlang_test;
using el::BinaryMatrixOpId;
using el::Matrix;
using el::ScalarValue;
using el::UnaryMatrixOpId;
using pmu::Dimension;

namespace {

// Expected from element access and from host indexing alike, so both groups of tests compare with
// this one text.
char const* const kIndexError = "equation_language:matrix:IndexOutOfRange";

class MatrixTest : public EqlangTest {
protected:
    // Only the pointer of v goes to the constructor, so v must hold m * n values in column-major
    // order; a shorter list would be read past its end.
    Matrix ints(std::vector<int> const& v, unsigned long m, unsigned long n) {
        return Matrix(*group, pmu::DataTypeId::INTEGER, one(), Dimension(m, n), v.data());
    }
    // No data is passed, so a nonzero shape comes out filled with zeros. empty(1, 1) therefore
    // serves as a placeholder that a test assigns later.
    Matrix empty(unsigned long m, unsigned long n) {
        return Matrix(*group, pmu::DataTypeId::REAL, one(), Dimension(m, n));
    }
    bool sameUnit(Matrix const& m, char const* text) const { return m.getUnit() == unit(text); }
};

}  // namespace

// ---- The matrix itself

TEST_F(MatrixTest, ElementAccessIsColumnMajorAndChecked) {
    // Column-major storage puts (row, column) at row + column * 2 here, so (1, 2) is position 1 +
    // 2 * 2 = 5 and holds the value 5.
    Matrix m = reals({0, 1, 2, 3, 4, 5}, 2, 3);
    EXPECT_EQ(5.0, real(m(1, 2)));
    EXPECT_EQ(m(5).getNode(), m(1, 2).getNode());
    // (2, 0) would map to position 2, which exists, so the row has to be checked on its own and
    // not only the flat position.
    EXPECT_EQ(kIndexError, errorOf([&] { m(2, 0); }));
    EXPECT_EQ(kIndexError, errorOf([&] { m(0, 3); }));
    EXPECT_EQ(kIndexError, errorOf([&] { m(6); }));
    // The const overload is separate code and needs its own range check.
    Matrix const& cm = m;
    EXPECT_EQ(kIndexError, errorOf([&] { cm(6); }));
}

TEST_F(MatrixTest, ConstructionForms) {
    Matrix const d(*group, 3.0);
    EXPECT_EQ(Dimension(1, 1), d.getDimension());
    EXPECT_EQ(pmu::DataTypeId::REAL, d.getDataType());
    EXPECT_TRUE(d.getUnit().isOne());
    EXPECT_EQ(3.0, real(d(0)));
    // Without data the elements are zeros that take the matrix's own type, here INTEGER.
    Matrix const z(*group, pmu::DataTypeId::INTEGER, unit("m"), Dimension(2, 2));
    EXPECT_EQ(4u, z.getNumElements());
    EXPECT_EQ(pmu::DataTypeId::INTEGER, z(3).getDataType());
    EXPECT_TRUE(z(3).isZero());
    // This form takes only the shape from z; type and unit come from the arguments.
    Matrix const shaped(z, pmu::DataTypeId::LOGICAL, one());
    EXPECT_EQ(Dimension(2, 2), shaped.getDimension());
    EXPECT_EQ(pmu::DataTypeId::LOGICAL, shaped(0).getDataType());
    unsigned char const flags[] = {1, 0, 1};
    Matrix const logical(*group, pmu::DataTypeId::LOGICAL, one(), Dimension(1, 3), flags);
    EXPECT_EQ((std::vector<double>{1, 0, 1}), values(logical));
}

TEST_F(MatrixTest, CopiesShareNodesButNotElements) {
    Matrix a = reals({1, 2}, 1, 2, "m");
    std::unique_ptr<el::EquationGroup> other(context->createEquation());
    // b starts with another group, type, unit and shape, so the assignment has to replace
    // everything except the group.
    Matrix b(*other, pmu::DataTypeId::INTEGER, one(), Dimension(3, 3));
    b = a;
    // Assignment leaves a matrix in its own equation group, even when the elements come from
    // another one.
    EXPECT_EQ(&*other, &b.getEquationGroup());
    EXPECT_EQ(Dimension(1, 2), b.getDimension());
    EXPECT_TRUE(sameUnit(b, "m"));
    // The node is shared, not cloned: the assignment copies element handles.
    EXPECT_EQ(a(1).getNode(), b(1).getNode());
    // Writing an element swaps the handle in b only. The shared node is not changed, so a(1) keeps
    // its 2.
    b(1) = group->makeConstant(9.0);
    EXPECT_EQ(2.0, real(a(1)));
    EXPECT_EQ(9.0, real(b(1)));
    b.setUnit(unit("s"));
    EXPECT_TRUE(sameUnit(a, "m"));
    // Elements carry their matrix's listener; copies taken out of it do not.
    EXPECT_NE(nullptr, b(0).getAssignmentListener());
    // The listener belongs to the matrix, so an element assigned from a must get b's listener and
    // not bring a's along.
    EXPECT_NE(a(0).getAssignmentListener(), b(0).getAssignmentListener());
    ScalarValue const taken = b(0);
    EXPECT_EQ(nullptr, taken.getAssignmentListener());
    // Self-assignment must not clear the elements before they are read.
    a = a;
    EXPECT_EQ((std::vector<double>{1, 2}), values(a));
}

TEST_F(MatrixTest, TruthNeedsAScalar) {
    char const* const id = "equation_language:matrix:ScalarArrayRequiredForBoolCast";
    // A 0x0 matrix is refused like a 1x2 one, so neither is silently taken as false.
    EXPECT_EQ(id, errorOf([&] { static_cast<void>(static_cast<bool>(empty(0, 0))); }));
    EXPECT_EQ(id, errorOf([&] { static_cast<void>(static_cast<bool>(reals({1, 2}, 1, 2))); }));
    addInput("x");
    std::vector<bool> answers;
    LambdaFunction f([&](pmu::vector<Matrix> const& in) {
        // The cast to bool inside evaluate is what splits the evaluation: the function runs once
        // with the answer true and again with false, hence two entries in that order.
        answers.push_back(static_cast<bool>(in[0] > 0.0));
        return in[0];
    });
    group->evaluate(f);
    EXPECT_EQ((std::vector<bool>{true, false}), answers);
}

TEST_F(MatrixTest, PropagateInfoDescribesConstants) {
    addInput("x");
    trace();
    Matrix withInput = reals({0, 0}, 2, 1);
    // One element becomes an input while the other stays 0, so the result shows that a single
    // non-constant element is enough to lose the zero property.
    withInput(1) = in(0);
    // This marker means that there is no single constant. It is compared with EXPECT_EQ below,
    // which a NaN would fail even against itself.
    double const inf = unit_manager::PropagateOperandInfo::INVALID_SCALAR_CONSTANT;
    struct Case {
        char const* name;
        Matrix m;
        bool isZero;
        double constant;
    } const cases[] = {
        {"1x1 INTEGER 0", ints({0}, 1, 1), true, 0.0},
        {"1x1 2.5", reals({2.5}, 1, 1), false, 2.5},
        {"3x1 zeros", reals({0, 0, 0}, 3, 1), true, 0.0},
        {"0x0", empty(0, 0), true, 0.0},
        {"3x1 not all zero", reals({0, 1, 0}, 3, 1), false, inf},
        {"with an input", withInput, false, inf},
        {"1x1 input", captured[0], false, inf},
    };
    // The zero property holds for any shape, 0x0 included, and then reports the constant 0. A
    // nonzero constant is reported for the 1x1 case, 2.5, while the 3x1 matrix holding a 1 gives
    // the marker.
    for (auto const& k : cases) {
        unit_manager::PropagateOperandInfo const info = k.m.propagateInfo();
        EXPECT_EQ(k.isZero, info.isZero()) << k.name;
        EXPECT_EQ(k.constant, info.getScalarConstant()) << k.name;
    }
}

TEST_F(MatrixTest, UnitsRelabelOrConvert) {
    Matrix const mm = ints({1, 2}, 1, 2);
    // setUnit only relabels, so the numbers stay 1 and 2. It is callable on a const matrix, so
    // const does not protect the unit.
    mm.setUnit(unit("mm"));
    Matrix const plain = mm.removeUnit();
    EXPECT_TRUE(plain.getUnit().isOne());
    EXPECT_EQ((std::vector<double>{1, 2}), values(plain));
    // Conversion scales the numbers: 1 mm becomes 0.001 m. The INTEGER type is kept although the
    // values are now fractions.
    Matrix const m = mm.convertUnit(unit("m"));
    EXPECT_TRUE(sameUnit(m, "m"));
    EXPECT_EQ(pmu::DataTypeId::INTEGER, m.getDataType());
    EXPECT_EQ((std::vector<double>{0.001, 0.002}), values(m));
    // The factor leads from the argument's unit to the receiver's, here cm to m. Swapping the two
    // would give 100.
    EXPECT_DOUBLE_EQ(0.01, reals({1}, 1, 1, "m").computeConversion(reals({1}, 1, 1, "cm")));
    // The offset of an affine unit is not applied: temperatures convert as differences.
    EXPECT_EQ((std::vector<double>{10.0}), values(reals({10}, 1, 1, "degC").convertUnit(unit("K"))));
    EXPECT_EQ("unit_manager:expression:InvalidUnitConversion",
              errorOf([&] { m.convertUnit(unit("s")); }));
}

TEST_F(MatrixTest, HostIndexing) {
    Matrix const m = reals({10, 11, 12, 13, 14}, 1, 5);
    // Positions are zero-based and the result takes the shape of the reference, not of m: a row
    // indexed with a 2x1 reference gives a column of m(4) = 14 and m(0) = 10.
    Matrix const picked = m.subsReference(pmu::SubsRef(Dimension(2, 1), {4, 0}));
    EXPECT_EQ(Dimension(2, 1), picked.getDimension());
    EXPECT_EQ((std::vector<double>{14, 10}), values(picked));
    // With fewer positions than the shape has elements, the rest are filled with zeros.
    Matrix const partial = m.subsReference(pmu::SubsRef(Dimension(1, 3), {2}));
    EXPECT_EQ((std::vector<double>{12, 0, 0}), values(partial));
    EXPECT_EQ(kIndexError, errorOf([&] { m.subsReference(pmu::SubsRef(Dimension(1, 1), {5})); }));
    // More positions than the shape can hold is an error, even though 0 and 1 are both valid in m.
    EXPECT_EQ(kIndexError, errorOf([&] { m.subsReference(pmu::SubsRef(Dimension(1, 1), {0, 1})); }));

    Matrix target = reals({0, 0, 0}, 3, 1, "m");
    Matrix const source = reals({50, 20}, 2, 1, "cm");
    // subsAsgn does not look up units itself; the caller computes the factor once and passes it
    // for each element. With 0.01, 50 cm is stored as 0.5 at position 2 and 20 cm as 0.2 at
    // position 0, while position 1 keeps its 0.
    double const factor = target.computeConversion(source);
    target.subsAsgn(2, factor, source(0));
    target.subsAsgn(0, factor, source(1));
    EXPECT_EQ((std::vector<double>{0.2, 0, 0.5}), values(target));
    EXPECT_EQ(kIndexError, errorOf([&] { target.subsAsgn(3, 1.0, source(0)); }));
}

// ---- Operators

TEST_F(MatrixTest, ElementWiseShapesAndTypes) {
    Matrix const m = ints({1, 3, 2, 4}, 2, 2);  // [1 2; 3 4]
    Matrix const sum = m + 1.0;
    EXPECT_EQ(Dimension(2, 2), sum.getDimension());
    EXPECT_EQ(pmu::DataTypeId::INTEGER, sum.getDataType());
    EXPECT_EQ((std::vector<double>{2, 4, 3, 5}), values(sum));
    // The sums in this block fit one rule: a scalar left operand gives way to the right one's
    // type, otherwise the left one's type is kept. So REAL 1.0 plus an INTEGER row is INTEGER.
    Matrix const left = Matrix(*group, 1.0) + ints({1, 2}, 1, 2);
    EXPECT_EQ(Dimension(1, 2), left.getDimension());
    EXPECT_EQ(pmu::DataTypeId::INTEGER, left.getDataType());
    // With two scalars the order of the operands decides: the right one is INTEGER here and REAL
    // in the next line.
    EXPECT_EQ(pmu::DataTypeId::INTEGER, (Matrix(*group, 1.0) + ints({2}, 1, 1)).getDataType());
    EXPECT_EQ(pmu::DataTypeId::REAL, (ints({2}, 1, 1) + Matrix(*group, 1.0)).getDataType());

    char const* const dims = "equation_language:matrix:InconsistentDimensions";
    // Only a 1x1 operand is expanded; 1x2 and 1x3 do not match.
    EXPECT_EQ(dims, errorOf([&] { reals({1, 2}, 1, 2) + reals({1, 2, 3}, 1, 3); }));
    EXPECT_EQ((std::vector<double>{2, 2}), values(reals({4, 6}, 1, 2) / reals({2, 3}, 1, 2)));
    EXPECT_EQ((std::vector<double>{3, 6}), values(reals({1, 2}, 1, 2) * 3.0));
    EXPECT_EQ((std::vector<double>{-1, 2}), values(-reals({1, -2}, 1, 2)));
    Matrix const logical = reals({1, 5}, 1, 2) < 2.0;
    // Comparisons set the type on the matrix and on its elements, and the two have to agree.
    EXPECT_EQ(pmu::DataTypeId::LOGICAL, logical.getDataType());
    EXPECT_EQ(pmu::DataTypeId::LOGICAL, logical(0).getDataType());
    // Unlike the comparisons, ~ keeps the type of its operand.
    EXPECT_EQ(pmu::DataTypeId::REAL, (~reals({1, 0}, 1, 2)).getDataType());
}

TEST_F(MatrixTest, MatrixProductAndDivisions) {
    Matrix const a = reals({1, 4, 2, 5, 3, 6}, 2, 3);  // [1 2 3; 4 5 6]
    Matrix const b = reals({1, 0, 2, 0, 1, 1, 1, 1, 1, 2, 0, 0}, 3, 4);
    // The first column of b is [1 0 2], so the first column of the product is 1 * 1 + 2 * 0 + 3 *
    // 2 = 7 and 4 * 1 + 5 * 0 + 6 * 2 = 16.
    Matrix const ab = a.mtimes(b);
    EXPECT_EQ(Dimension(2, 4), ab.getDimension());
    EXPECT_EQ((std::vector<double>{7, 16, 5, 11, 6, 15, 2, 8}), values(ab));
    // The inner dimensions are 3 and 2, so a cannot be multiplied by itself.
    EXPECT_EQ("equation_language:matrix:InconsistentDimensions", errorOf([&] { a.mtimes(a); }));
    EXPECT_EQ((std::vector<double>{2, 8, 4, 10, 6, 12}), values(a.mtimes(2.0)));
    // Calling by id has to reach the same operator as the named method.
    EXPECT_EQ(values(a.mtimes(b)), values(a.invoke(BinaryMatrixOpId::MTIMES, b)));

    char const* const divide = "equation_language:matrix:NonscalarMatrixDivide";
    // The divisor must be 1x1, even where both shapes are equal and an element-wise quotient would
    // exist.
    EXPECT_EQ(divide, errorOf([&] { reals({4, 6}, 1, 2).mrdivide(reals({2, 3}, 1, 2)); }));
    EXPECT_EQ((std::vector<double>{2, 3}), values(reals({4, 6}, 1, 2).mrdivide(2.0)));
    // In mldivide the receiver is the divisor: 2 divides [4 6], and shape and type come from the
    // argument.
    Matrix const ml = Matrix(*group, 2.0).mldivide(ints({4, 6}, 1, 2));
    EXPECT_EQ(Dimension(1, 2), ml.getDimension());
    EXPECT_EQ(pmu::DataTypeId::INTEGER, ml.getDataType());
    EXPECT_EQ((std::vector<double>{2, 3}), values(ml));
    // The scalar is on the wrong side here: the divisor is the 1x2 receiver.
    EXPECT_EQ(divide, errorOf([&] { reals({1, 2}, 1, 2).mldivide(3.0); }));
    // The receiver's unit goes into the denominator, so s under m gives m/s.
    EXPECT_TRUE(sameUnit(reals({2}, 1, 1, "s").mldivide(reals({4}, 1, 1, "m")), "m/s"));

    Matrix const square = reals({1, 2, 3, 4}, 2, 2);
    // mpower refuses even a square matrix with exponent 2, whereas pow works element by element
    // and returns 4 elements.
    EXPECT_EQ("equation_language:matrix:NonScalarMpower", errorOf([&] { square.mpower(2.0); }));
    EXPECT_EQ(4u, square.pow(2.0).getNumElements());
}

TEST_F(MatrixTest, UnitRulesScaleOperands) {
    addInput("x", "m");
    addInput("y", "cm");
    trace();
    Matrix const sum = captured[0] + captured[1];
    EXPECT_TRUE(sameUnit(sum, "m"));
    // The sum takes the left operand's unit, and the conversion is built into the expression as a
    // product: x + y * 0.01, with y in cm and the result in m.
    ScalarValue const expected =
        in(0).applyOperator(el::ScalarOpId::PLUS, in(1).applyOperator(el::ScalarOpId::TIMES, c(0.01)));
    EXPECT_TRUE(sum(0).isEquivalent(expected));
    EXPECT_EQ((std::vector<double>{1.5}), values(reals({1}, 1, 1, "m") + reals({50}, 1, 1, "cm")));
    EXPECT_EQ("unit_manager:expression:InvalidUnitConversion",
              errorOf([&] { captured[0] + reals({1}, 1, 1, "s"); }));

    // Multiplication combines the units without converting, so no factor for m and cm appears.
    EXPECT_TRUE(sameUnit(captured[0] * captured[1], "m*cm"));
    EXPECT_TRUE(sameUnit(captured[0].der(), "m/s"));
    EXPECT_TRUE(sameUnit(reals({4}, 1, 1, "m^2").sqrt(), "m"));
    EXPECT_TRUE(sameUnit(captured[0].pow(2.0), "m^2"));
    // The exponent decides the unit of the result. With a base in m and an input as exponent that
    // unit is unknown when the expression is built, so it is refused.
    EXPECT_EQ("unit_manager:propagation:InvalidExponent",
              errorOf([&] { captured[0].pow(captured[0].removeUnit()); }));
    // A base without a unit has a result without one for any exponent, so an input is accepted
    // here.
    EXPECT_NO_THROW(reals({2}, 1, 1).pow(captured[0].removeUnit()));
    EXPECT_TRUE((captured[0] > 0.5).getUnit().isOne());

    // Elementary functions take their argument in fundamental units: degrees become radians.
    Matrix const s = reals({90}, 1, 1, "deg").sin();
    // The test looks at the operand and not at the value, since the conversion is applied before
    // sin. The reference cast throws if the element is not an operator node.
    auto const& node = dynamic_cast<el::OperatorRValue const&>(*s(0).getNode());
    EXPECT_DOUBLE_EQ(M_PI / 2, real(node.getOperands()[0]));

    Matrix const temperature = reals({10}, 1, 1, "degC");
    EXPECT_TRUE(sameUnit(temperature.affine(), "K"));
    // affine applies the offset of the unit, 10 + 273.15 = 283.15, while linear applies only the
    // scale and leaves 10.
    EXPECT_DOUBLE_EQ(283.15, values(temperature.affine())[0]);
    EXPECT_DOUBLE_EQ(10.0, values(temperature.linear())[0]);
    EXPECT_DOUBLE_EQ(0.5, values(reals({50}, 1, 1, "cm").linear())[0]);
    // A matrix argument supplies only its unit; its value 1 plays no part in the result.
    EXPECT_EQ((std::vector<double>{0.2}), values(reals({20}, 1, 1, "cm").convertUnit(reals({1}, 1, 1, "m"))));
}

TEST_F(MatrixTest, StructuralOperators) {
    Matrix const a = reals({1, 4, 2, 5, 3, 6}, 2, 3);
    // a is [1 2 3; 4 5 6], so its transpose read by columns is 1 to 6 in order. The elements are
    // real, so ctranspose gives the same.
    for (Matrix const& t : {a.transpose(), a.ctranspose()}) {
        EXPECT_EQ(Dimension(3, 2), t.getDimension());
        EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5, 6}), values(t));
    }
    EXPECT_EQ(Dimension(1, 3), a.any().getDimension());
    EXPECT_EQ(pmu::DataTypeId::LOGICAL, a.all().getDataType());
    // A vector is reduced along its length in either orientation, while the 2x3 matrix above is
    // reduced per column.
    EXPECT_EQ(Dimension(1, 1), reals({1, 2, 3}, 1, 3).any().getDimension());
    EXPECT_EQ(Dimension(1, 1), reals({1, 2, 3}, 3, 1).all().getDimension());
    // A 0x0 matrix still gives a 1x1 answer: any is false and all is true, as no element speaks
    // against it.
    Matrix const none = empty(0, 0).any();
    Matrix const every = empty(0, 0).all();
    EXPECT_EQ(Dimension(1, 1), none.getDimension());
    EXPECT_TRUE(none(0).isZero());
    EXPECT_EQ(pmu::DataTypeId::LOGICAL, every(0).getDataType());
    EXPECT_FALSE(every(0).isZero());
    EXPECT_EQ(values(a.transpose()), values(a.invoke(UnaryMatrixOpId::TRANSPOSE)));
}

TEST_F(MatrixTest, EquationsNeedInputs) {
    addInput("x", "1", Dimension(2, 2));
    Matrix const p = addParameter("p");
    trace();
    Matrix const e = captured[0].eqn(reals({1, 2, 3, 4}, 2, 2));
    // Equations are returned as one column in column-major order, whatever the shape of the
    // operands.
    EXPECT_EQ(Dimension(4, 1), e.getDimension());
    for (unsigned long k = 0; k < 4; ++k) {
        // An equation is stored as left side minus right side; element k of the right side is k +
        // 1.
        ScalarValue const expected = in(0, k).applyOperator(el::ScalarOpId::MINUS, c(k + 1.0));
        EXPECT_TRUE(e(k).isEquivalent(expected)) << k;
    }
    // p is only a parameter, so the equation contains no input that could satisfy it.
    EXPECT_EQ("equation_language:matrix:InvalidEquationVariability", errorOf([&] { p.eqn(1.0); }));
}

TEST_F(MatrixTest, SignRecordsModesAndNeSignNone) {
    addInput("x");
    // The lambda assigns these while evaluate runs; the zeros are only there to have something to
    // assign to.
    Matrix sgn = empty(1, 1), nesign = empty(1, 1);
    LambdaFunction f([&](pmu::vector<Matrix> const& in) {
        sgn = in[0].sign();
        nesign = in[0].nesign();
        return in[0].abs() + in[0].neabs();
    });
    group->evaluate(f);
    // sign records the modes x > 0 and x < 0; NeSign records none.
    EXPECT_EQ(2u, group->getMaxNumPathValues(el::PathValueId::MODES));
    EXPECT_TRUE(sgn.getUnit().isOne());
    EXPECT_FALSE(nesign(0).isConstant());
    // nesign depends on x, so it is not constant, yet its derivative is the constant 0.
    EXPECT_EQ(0.0, real(nesign(0).derivative(0, 0)));
}

// ---- Concatenation

TEST_F(MatrixTest, HorizontalAndVerticalConcatenation) {
    Matrix const a = reals({1, 2}, 2, 1);
    Matrix const b = reals({3, 4, 5, 6}, 2, 2);
    // With column-major storage this is plain appending of the two data lists.
    Matrix const h = el::horzcat(a, b);
    EXPECT_EQ(Dimension(2, 3), h.getDimension());
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5, 6}), values(h));
    char const* const cat = "equation_language:matrix:InconsistentCatDimensions";
    // The row counts match but the column counts, 1 and 2, do not, so only horzcat accepts this
    // pair.
    EXPECT_EQ(cat, errorOf([&] { el::vertcat(a, b); }));

    pmu::vector<Matrix> parts;
    // 0x0 parts are skipped wherever they stand, even in front, where they must not fix the row
    // count.
    for (Matrix const& m : {empty(0, 0), a, empty(0, 0), b}) parts.push_back(m);
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5, 6}), values(el::horzcat(parts)));
    // Only 0x0 is skipped. A 0x3 part counts as having 0 rows, which conflicts with the 2 rows of
    // b, but two 0-row parts add up their columns.
    EXPECT_EQ(cat, errorOf([&] { el::horzcat(empty(0, 3), b); }));
    EXPECT_EQ(Dimension(0, 5), el::horzcat(empty(0, 3), empty(0, 2)).getDimension());
    Matrix const nothing = el::horzcat(empty(0, 0), empty(0, 0));
    EXPECT_EQ(Dimension(0, 0), nothing.getDimension());
    EXPECT_TRUE(nothing.getUnit().isOne());

    Matrix const v = el::vertcat(reals({1, 2}, 1, 2), reals({3, 4, 5, 6, 7, 8}, 3, 2));
    EXPECT_EQ(Dimension(4, 2), v.getDimension());
    // Vertical concatenation interleaves by column: 1 is followed by 3, 4, 5, then 2 by 6, 7, 8.
    EXPECT_EQ((std::vector<double>{1, 3, 4, 5, 2, 6, 7, 8}), values(v));

    // The first part fixes unit and type: 2000 mm becomes 2 m and the REAL part ends up in an
    // INTEGER result. The temporary vector lives until the end of the declaration, long enough for
    // its data pointer.
    Matrix const metres = el::horzcat(Matrix(*group, pmu::DataTypeId::INTEGER, unit("m"), Dimension(1, 1),
                                             std::vector<int>{1}.data()),
                                      reals({2000}, 1, 1, "mm"));
    EXPECT_TRUE(sameUnit(metres, "m"));
    EXPECT_EQ(pmu::DataTypeId::INTEGER, metres.getDataType());
    EXPECT_EQ((std::vector<double>{1, 2}), values(metres));
    EXPECT_EQ("unit_manager:expression:InvalidUnitConversion",
              errorOf([&] { el::horzcat(reals({1}, 1, 1, "m"), reals({1}, 1, 1, "s")); }));
    // A list without any matrix is an error, unlike the list of 0x0 matrices above.
    EXPECT_EQ("equation_language:matrix:EmptyConcatenation",
              errorOf([] { el::horzcat(pmu::vector<Matrix>()); }));
}

// ---- Index ranges

TEST(MatrixSubIndex, ColonRanges) {
    unsigned long const absent = el::COLON_ABSENT;
    struct Case {
        // With third absent the range is first to second in steps of 1. Otherwise second is the
        // step and third the limit: 0, 2, 7 gives 0, 2, 4, 6, because 8 is past 7.
        unsigned long first, second, third;
        std::vector<unsigned long> positions;
    } const cases[] = {
        {2, 5, absent, {2, 3, 4, 5}},
        {0, 2, 7, {0, 2, 4, 6}},
        {5, 2, absent, {}},
        {3, 0, 9, {}},                       // a step of 0 gives nothing
        {absent - 2, 2, absent - 1, {absent - 2}},  // stops before passing the largest value
        {absent - 3, 1, absent - 1, {absent - 3, absent - 2, absent - 1}},
    };
    for (auto const& k : cases) {
        el::MatrixSubIndex const r = el::colon(k.first, k.second, k.third);
        // This must stop the test, because the dimension and positions are dereferenced next.
        ASSERT_FALSE(r.isFullRange());
        // An empty range is still a row, 1x0.
        EXPECT_EQ(pmu::Dimension(1, k.positions.size()), *r.getDimension());
        EXPECT_EQ(k.positions, std::vector<unsigned long>(r.getPositions()->begin(), r.getPositions()->end()));
    }
    EXPECT_TRUE(el::colon(absent, absent, absent).isFullRange());
    // Absent anywhere else, the marker would stand for the largest position.
    struct Absent {
        unsigned long first, second, third;
    } const refused[] = {{0, absent, absent}, {2, absent, absent}, {absent, 5, absent}, {absent, 1, 5}, {1, absent, 5}};
    for (auto const& k : refused)
        EXPECT_EQ("equation_language:indexing:InvalidRange", errorOf([&] { el::colon(k.first, k.second, k.third); }))
            << k.first << " " << k.second << " " << k.third;
}

TEST(MatrixSubIndex, ResolvingCopyingAndAssigning) {
    el::MatrixSubIndex const full;
    // A full range has no positions until it is resolved against an element count; with 3 it
    // becomes a 3x1 column, whereas colon gives rows.
    el::MatrixSubIndex const resolved(full, 3);
    EXPECT_EQ(pmu::Dimension(3, 1), *resolved.getDimension());
    EXPECT_EQ((pmu::vector<unsigned long>{0, 1, 2}), *resolved.getPositions());
    unsigned long const data[] = {4, 5, 6, 7};
    el::MatrixSubIndex const block(2, 2, data);
    // A range that already has positions ignores the count and keeps its 2x2 shape, but gets its
    // own copy of the positions.
    el::MatrixSubIndex const again(block, 10);
    EXPECT_EQ(pmu::Dimension(2, 2), *again.getDimension());
    EXPECT_EQ(*block.getPositions(), *again.getPositions());
    EXPECT_NE(block.getPositions(), again.getPositions());

    EXPECT_TRUE(el::MatrixSubIndex(full).isFullRange());
    el::MatrixSubIndex target(7);
    // The assignments go to a full range, a block and a vector, so old shape and positions must be
    // dropped or replaced at each step.
    target = full;
    EXPECT_TRUE(target.isFullRange());
    target = block;
    EXPECT_EQ(pmu::Dimension(2, 2), *target.getDimension());
    target = el::MatrixSubIndex(pmu::vector<unsigned long>{1, 2, 3});
    EXPECT_EQ(pmu::Dimension(1, 3), *target.getDimension());
    // Clearing returns to the full range, not to an empty one.
    target.clear();
    EXPECT_TRUE(target.isFullRange());
}

TEST_F(MatrixTest, OperatorTableKeepsTheFirstRegistration) {
    struct Identity : el::MatrixUnaryOperator {
        // Returning the operand unchanged makes a replacement visible: UMINUS of 1 would then be 1
        // and not -1.
        Matrix apply(Matrix const& a) const override { return a; }
    } identity;
    // There is one table, reached through a matrix or directly, so a changed entry would affect
    // other tests in the process too.
    el::MatrixOperatorManager& table = reals({1}, 1, 1).getMatrixOperatorManager();
    EXPECT_EQ(&el::MatrixOperatorManager::get(), &table);
    EXPECT_FALSE(table.registerUnaryOperator(UnaryMatrixOpId::UMINUS, &identity));
    // A null pointer must not remove an existing entry either.
    EXPECT_FALSE(table.registerUnaryOperator(UnaryMatrixOpId::UMINUS, nullptr));
    EXPECT_FALSE(table.registerBinaryOperator(BinaryMatrixOpId::PLUS, nullptr));
    EXPECT_EQ((std::vector<double>{-1}), values(reals({1}, 1, 1).invoke(UnaryMatrixOpId::UMINUS)));
}
