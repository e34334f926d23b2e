// The methods setup_class gives a matrix class, called as the host calls them, and the
// extraction's conversion of host arrays into matrices.
#include "EqLangHostTestSupport.hpp"

using namespace eqlanghost_test;

namespace {

using Dimension = pmu::Dimension;

// The method names in the order the class must have them: the unary operators by id, the
// binary operators by id, then the others.
std::vector<std::string> const kMethodOrder = {
    "uplus", "uminus", "sqrt", "exp", "log", "log10", "sin", "cos", "tan", "asin", "acos", "atan",
    "sinh", "cosh", "tanh", "abs", "sign", "neabs", "nesign", "transpose", "ctranspose", "not",
    "any", "all", "der", "affine", "linear",
    "plus", "minus", "times", "mtimes", "mldivide", "mrdivide", "power", "mpower", "atan2",
    "rdivide", "eq", "ne", "lt", "gt", "le", "ge", "and", "or", "eqn", "cunit",
    "logical", "unit", "subsasgn", "subsref", "end", "vertcat", "horzcat", "size"};

// Both fixtures add nothing to the base; they only split the tests into two suites, one for the
// methods and one for the array conversion.
class Methods : public EqLangHostTest {};
class Conversion : public EqLangHostTest {};

}  // namespace

// The test reads the method list from the class itself, then looks at a few signatures to see
// which operand combinations the methods are registered for.
TEST_F(Methods, TheClassHasItsFiftyFiveMethodsUnaryFirst) {
    std::vector<std::string> names;
    for (OBMethodInfo* m : w.cls.getMethods()) names.push_back(m->getName());
    // Comparing the whole vectors checks names, order and count together, so a new method must be
    // entered in kMethodOrder at the position the class gives it.
    EXPECT_EQ(names, kMethodOrder);
    ASSERT_EQ(names.size(), 55u);
    // Binary operators take two objects, an object and an array, or an array and an object.
    OBDataType* cls = OBInterfaceType::getType(&w.cls);
    OBDataType* array = OBTypeRepository::getType("Corvex array", true);
    auto const& plus = w.cls.getMethod("plus")->getMethodSignatures();
    // The ASSERT stops the test here, because the lines below index signatures 1 and 2 and would
    // read past the end of a shorter list.
    ASSERT_EQ(plus.size(), 3u);
    EXPECT_EQ(plus[1]->getArgumentType(1), array);
    EXPECT_EQ(plus[2]->getArgumentType(0), array);
    EXPECT_EQ(plus[2]->getArgumentType(1), cls);
    auto const& cat = w.cls.getMethod("vertcat")->getMethodSignatures();
    ASSERT_EQ(cat.size(), 1u);
    // One repeating signature stands for a call with any number of objects, so vertcat needs no
    // signature per operand count.
    EXPECT_TRUE(cat[0]->isRepeat());
    // The three arguments are the object, the subscript and the value assigned.
    EXPECT_EQ(w.cls.getMethod("subsasgn")->getMethodSignatures()[0]->getNumberOfArguments(), 3);
}

TEST_F(Methods, UnaryOperatorsMakeNewObjects) {
    OBInterface* o = object({4, -9}, 1, 2, "m");
    Owned r = call(o, "uminus");
    OBInterface* negated = objectOf(r.get());
    // The result must be a different object and the operand must keep its 4 and -9, so a method
    // that negated in place would fail here.
    EXPECT_NE(negated, o);
    EXPECT_EQ(valuesOf(negated), (std::vector<double>{-4, 9}));
    EXPECT_EQ(valuesOf(o), (std::vector<double>{4, -9}));
    // abs is symbolic (its branch depends on the path), but a new object all the same.
    Owned a = call(o, "abs");
    // Only the dimension is compared, since a symbolic result has no plain numbers to hold against
    // an expected list.
    EXPECT_EQ(matrixOf(objectOf(a.get())).getDimension(), Dimension(1, 2));
    Owned t = call(o, "transpose");
    EXPECT_EQ(matrixOf(objectOf(t.get())).getDimension(), Dimension(2, 1));
    // An object without a matrix gives no result object.
    OBInterface* none = x.make(nullptr);
    void* in[] = {none};
    // The slot starts with a non-null pointer and nlhs with 0, so finding null and 1 afterwards
    // proves that the method wrote both.
    void* out[] = {reinterpret_cast<void*>(1)};
    int nlhs = 0;
    OBMethodInfo* uminus = w.cls.getMethod("uminus");
    // The signature is invoked directly, without the call helper, so that the raw output slot and
    // the count stay visible to the test.
    uminus->invokeMethod(uminus->getMethodSignatures()[0], &nlhs, out, 1, in);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(nlhs, 1);
}

TEST_F(Methods, BinaryOperatorsKeepTheOperandOrderOfTheCall) {
    OBInterface* three = object({3}, 1, 1);
    // Ten is a plain host array and h the handle of an object holding 3, so the minus calls must
    // give 10 - 3 = 7 and 3 - 10 = -7. Swapped operands would flip both signs.
    Owned ten = own(cxCreateDoubleScalar(10));
    Owned h = handle(three);
    // number - object is the number minus the matrix; object - number the other way round.
    EXPECT_EQ(valuesOf(objectOf(single(obd::callMethod("minus", {ten.get(), h.get()})).get())),
              (std::vector<double>{7}));
    EXPECT_EQ(valuesOf(objectOf(single(obd::callMethod("minus", {h.get(), ten.get()})).get())),
              (std::vector<double>{-7}));
    // With exchanged operands this would be 3 / 10 = 0.3 instead of 10 / 3.
    EXPECT_EQ(valuesOf(objectOf(single(obd::callMethod("mrdivide", {ten.get(), h.get()})).get())),
              (std::vector<double>{10.0 / 3.0}));
    OBInterface* two = object({2}, 1, 1);
    Owned h2 = handle(two);
    EXPECT_EQ(valuesOf(objectOf(call(three, "times", {h2.get()}).get())), (std::vector<double>{6}));
    // The array operand may carry a unit: 1 m + 50 cm.
    OBInterface* metre = object({1}, 1, 1, "m");
    // 50 cm is 0.5 m, so the sum is 1 + 0.5 = 1.5, and it is expressed in the unit of the first
    // operand.
    Owned half = own(withUnit(cxCreateDoubleScalar(50), "cm"));
    OBInterface* sum = objectOf(call(metre, "plus", {half.get()}).get());
    ASSERT_EQ(valuesOf(sum).size(), 1u);
    EXPECT_DOUBLE_EQ(valuesOf(sum)[0], 1.5);
    EXPECT_TRUE(matrixOf(sum).getUnit() == unit("m"));
    // A second object without a matrix gives no result; a first one is an error.
    OBInterface* none = x.make(nullptr);
    OBMethodInfo* plus = w.cls.getMethod("plus");
    void* in[] = {three, none};
    void* out[] = {nullptr};
    int nlhs = 0;
    plus->invokeMethod(plus->getMethodSignatures()[0], &nlhs, out, 2, in);
    EXPECT_EQ(out[0], nullptr);
    // Here the object without a matrix is the one the method is called on, and this raises
    // NullMatrix instead of leaving the output empty.
    EXPECT_EQ(hostErrorId([&] { call(none, "plus", {h.get()}); }), "equation_language:host:NullMatrix");
}

TEST_F(Methods, LogicalUnitSizeEndAndSubsref) {
    OBInterface* speed = object({5}, 1, 1, "m/s");
    EXPECT_EQ(textOf(call(speed, "unit").get()), "m/s");
    // The truth of a scalar is the traced branch's: a logical scalar.
    Owned truth = call(speed, "logical");
    EXPECT_TRUE(cxIsLogical(truth.get()) && cxGetNumberOfElements(truth.get()) == 1);
    OBInterface* wide = object({1, 2, 3, 4, 5, 6}, 2, 3);
    // A 2 x 3 matrix has no single truth value, so the cast is refused and not reduced over the
    // elements.
    EXPECT_EQ(hostErrorId([&] { call(wide, "logical"); }),
              "equation_language:matrix:ScalarArrayRequiredForBoolCast");
    EXPECT_EQ(valuesOf(call(wide, "size").get()), (std::vector<double>{2, 3}));
    Owned one = own(cxCreateDoubleScalar(1)), two = own(cxCreateDoubleScalar(2));
    // The arguments of end are the subscript's position and the number of subscripts: position 1
    // of 2 gives the 2 rows, position 2 of 2 the 3 columns.
    EXPECT_EQ(cxGetScalar(call(wide, "end", {one.get(), two.get()}).get()), 2.0);
    EXPECT_EQ(cxGetScalar(call(wide, "end", {two.get(), two.get()}).get()), 3.0);
    // Each element of wide equals its own linear index, so [6 1] must give 6 and then 1. That
    // shows both the linear indexing and that the order of the subscripts is kept.
    Owned S = own(corvex_standin::interp::makeParenSubscript({row({6, 1})}));
    OBInterface* picked = objectOf(call(wide, "subsref", {S.get()}).get());
    EXPECT_EQ(valuesOf(picked), (std::vector<double>{6, 1}));
}

TEST_F(Methods, FamilyErrorsOfSizeAndConcatenationArriveAsHostErrors) {
    OBInterface* none = x.make(nullptr);
    // The exception is caught by its envelope type here, to show which type crosses the host
    // boundary; ADD_FAILURE covers the case where nothing is thrown.
    try {
        call(none, "size");
        ADD_FAILURE() << "size of an object without a matrix returned";
    } catch (Vantrell::KqException::KqExceptionEnvelope const& e) {
        EXPECT_EQ(e.GetIdentifier(), "equation_language:host:NullMatrix");
    }
    OBInterface* a = object({1, 2}, 1, 2);
    OBInterface* b = object({1, 2, 3}, 1, 3);
    Owned hb = handle(b);
    // Rows of 2 and 3 columns cannot be stacked.
    EXPECT_EQ(hostErrorId([&] { call(a, "vertcat", {hb.get()}); }),
              "equation_language:matrix:InconsistentCatDimensions");
    Owned hn = handle(none);
    // A later operand without a matrix is an error in a concatenation, while for the binary
    // operator plus it only gives an empty result.
    EXPECT_EQ(hostErrorId([&] { call(a, "horzcat", {hn.get()}); }),
              "equation_language:host:NullMatrix");
}

TEST_F(Methods, ConcatenationTakesAnyNumberOfObjects) {
    OBInterface* a = object({1, 2}, 1, 2);
    OBInterface* b = object({3, 4}, 1, 2);
    Owned hb = handle(b);
    OBInterface* stacked = objectOf(call(a, "vertcat", {hb.get()}).get());
    EXPECT_EQ(matrixOf(stacked).getDimension(), Dimension(2, 2));
    // Values are listed column by column, so the rows [1 2] and [3 4] read back as 1, 3, 2, 4.
    EXPECT_EQ(valuesOf(stacked), (std::vector<double>{1, 3, 2, 4}));
    // The same handle is passed twice: an object may occur more than once in a list, and its
    // elements are then repeated.
    OBInterface* side = objectOf(call(a, "horzcat", {hb.get(), hb.get()}).get());
    EXPECT_EQ(valuesOf(side), (std::vector<double>{1, 2, 3, 4, 3, 4}));
    // No objects at all: the concatenation itself refuses the empty list.
    OBMethodInfo* vertcat = w.cls.getMethod("vertcat");
    int nlhs = 1;
    void* out[] = {nullptr};
    // The method is invoked directly because the call helper always supplies an object of its own,
    // which would leave the list with one entry.
    EXPECT_EQ(hostErrorId([&] {
                  vertcat->invokeMethod(vertcat->getMethodSignatures()[0], &nlhs, out, 0, nullptr);
              }),
              "equation_language:matrix:EmptyConcatenation");
}

TEST_F(Conversion, HostArraysBecomeMatrices) {
    // A numeric array: constants, dimensionless, its own element type.
    Owned ints = own(numeric(2, 1, {7, -8}, cxINT32_CLASS));
    el::Matrix const m = x.convertToMatrix(*group, ints.get());
    // An int32 array stays INTEGER; it is not widened to a floating type on the way in.
    EXPECT_EQ(m.getDataType(), pmu::DataTypeId::INTEGER);
    EXPECT_EQ(m.getDimension(), Dimension(2, 1));
    EXPECT_TRUE(m.getUnit().isOne());
    EXPECT_EQ(values(m), (std::vector<double>{7, -8}));
    // {5, 'm/s'} and {{[1 2], 'm'}, 's'}: the outer unit replaces the inner one.
    Owned speed = own(withUnit(cxCreateDoubleScalar(5), "m/s"));
    el::Matrix const v = x.convertToMatrix(*group, speed.get());
    EXPECT_TRUE(v.getUnit() == unit("m/s"));
    EXPECT_EQ(values(v), (std::vector<double>{5}));
    Owned nested = own(withUnit(withUnit(row({1, 2}), "m"), "s"));
    el::Matrix const n = x.convertToMatrix(*group, nested.get());
    EXPECT_TRUE(n.getUnit() == unit("s"));
    // The nested cells hold a 1 x 2 row, and unwrapping both levels leaves its shape as it was.
    EXPECT_EQ(n.getDimension(), Dimension(1, 2));
    // An object of the class gives a copy of its matrix.
    OBInterface* o = object({9}, 1, 1, "kg");
    Owned h = handle(o);
    el::Matrix const copy = x.convertToMatrix(*group, h.get());
    EXPECT_TRUE(copy.getUnit() == unit("kg"));
    EXPECT_NE(&copy, x.getMatrix(o));
    // otherClasses lists the arrays handed on to the other library, so an empty list shows that
    // every conversion above was done here.
    EXPECT_TRUE(x.otherClasses.empty());
}

// The support class answers such arrays with the value 42 and notes their class name. A cell
// counts as value and unit only in the right form, so cells of one and of three entries are handed
// on, as is a numeric array with three dimensions.
TEST_F(Conversion, EverythingElseGoesToTheOwningLibrary) {
    Owned logical = own(cxCreateLogicalScalar(true));
    Owned chars = own(text("abc"));
    Owned one = own(cxCreateCellMatrix(1, 1));
    Owned three = own(cxCreateCellMatrix(1, 3));
    size_t const dims[] = {1, 2, 2};
    Owned cube = own(cxCreateNumericArray(3, dims, cxDOUBLE_CLASS, cxREAL));
    for (cxArray const* a : {logical.get(), chars.get(), one.get(), three.get(), cube.get()})
        EXPECT_EQ(values(x.convertToMatrix(*group, a)), (std::vector<double>{42}));
    // The names appear in loop order, and "cell" twice because each array makes its own entry.
    EXPECT_EQ(x.otherClasses,
              (std::vector<std::string>{"logical", "char", "cell", "cell", "double"}));
}

// Two different refusals are told apart: single and int8 fail by their numeric class, while the
// sparse and the complex array are doubles and fail by how they store their elements.
TEST_F(Conversion, ArraysWithoutOneValuePerElementOfAFamilyTypeAreRefused) {
    Owned single = own(numeric(1, 1, {1}, cxSINGLE_CLASS));
    Owned int8 = own(numeric(1, 1, {1}, cxINT8_CLASS));
    Owned sparse = own(cxCreateSparse(3, 3, 1, cxREAL));
    Owned complex = own(cxCreateDoubleMatrix(1, 1, cxCOMPLEX));
    // convertToMatrix is called directly and not through a host method, so the error is read with
    // pmtest::errorOf and not with hostErrorId.
    EXPECT_EQ(pmtest::errorOf([&] { x.convertToMatrix(*group, single.get()); }),
              "equation_language:host:UnsupportedNumericClass");
    EXPECT_EQ(pmtest::errorOf([&] { x.convertToMatrix(*group, int8.get()); }),
              "equation_language:host:UnsupportedNumericClass");
    EXPECT_EQ(pmtest::errorOf([&] { x.convertToMatrix(*group, sparse.get()); }),
              "equation_language:host:UnsupportedNumericArray");
    EXPECT_EQ(pmtest::errorOf([&] { x.convertToMatrix(*group, complex.get()); }),
              "equation_language:host:UnsupportedNumericArray");
    // Unit texts are the unit parser's to refuse.
    Owned badUnit = own(withUnit(cxCreateDoubleScalar(1), "furlong"));
    EXPECT_EQ(pmtest::errorOf([&] { x.convertToMatrix(*group, badUnit.get()); }),
              "unit_manager:parse:UnrecognizedUnitName");
    // A handle to an object of the class is recognised, but there is no matrix behind it to copy.
    OBInterface* none = x.make(nullptr);
    Owned h = handle(none);
    EXPECT_EQ(pmtest::errorOf([&] { x.convertToMatrix(*group, h.get()); }),
              "equation_language:host:NullMatrix");
}
