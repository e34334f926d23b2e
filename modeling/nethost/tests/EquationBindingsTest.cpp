// The host class "Matrix" and its extraction, and the equation-language bindings of
// host-language equations: the runtime environment, the equation function called through
// "feval", the parameter, time and variable descriptions and the emitter.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvex_standin/cx.hpp"
#include "corvex_standin/ut.hpp"
#include "eqlang/Context.hpp"
#include "eqlang/EquationGroup.hpp"
#include "eqlang/tests/EqlangTestSupport.hpp"
#include "hostctx/datahost/ValueClass.hpp"
#include "netkernel/system/Scope.hpp"
#include "nethost/Application.hpp"
#include "nethost/EquationBindings.hpp"
#include "nethost/MatrixObc.hpp"
#include "nethost/tests/NetworkItemsTest.hpp"

using namespace nethost_test;

namespace {

namespace el = equation_language;

// A handle of a new "DataManager.Value" object of the elements (column-major) in the unit.
Owned valueHandle(std::vector<double> const& x, pmu::Dimension const& d, std::string const& unit) {
    // Just the pointer to the elements goes in, not their number, so x must hold as many elements
    // as d calls for: {1.5, -2} for a 2 by 1 dimension.
    data_manager::Value const v(*data_manager::get_kq_context(),
                                data_manager::ValueTraitId::RESOLVED, pmu::DataTypeId::REAL, d,
                                unitOf(unit), x.data());
    // This reference and the handle's overlap: the handle is taken while the reference still keeps
    // the object alive, and the reference is given up afterwards. Disposing first would hand
    // handleOf an object that may already be gone.
    OBInterface* object = data_manager::value_to_obinterface(v);
    Owned handle = own(obd::handleOf(object));
    OBInterface::dispose(object);  // the handle holds it
    return handle;
}

// An equation-language context over the kernel context's environment and one group of it.
class MatrixClass : public NetHostTest {
protected:
    MatrixClass()
        : environment(*ne::get_kq_context()), context(el::Context::create(environment)),
          group(context->createEquation()) {}
    ~MatrixClass() override {
        // The group goes before the context that created it. Spelling this out keeps the teardown
        // order even if the fields below are rearranged.
        group.reset();
        context.reset();
    }

    // The elements are taken column by column, m rows by n columns, and v must hold m * n of them.
    // The matrix is made in the fixture's group, so it must not outlive the test.
    el::Matrix reals(std::vector<double> const& v, unsigned long m, unsigned long n,
                     std::string const& unit = "1") {
        return el::Matrix(*group, pmu::DataTypeId::REAL, unitOf(unit), pmu::Dimension(m, n),
                          v.data());
    }
    static std::vector<double> values(el::Matrix const& m) { return eqlang_test::values(m); }

    // The order of these fields matters, since members are built in declaration order: the context
    // is created from the environment and the group from the context. Moving one above what it
    // depends on would make the constructor use an object that does not exist yet.
    StandardUnitRegistry units;
    ne::EqlRuntimeEnvironment environment;
    std::unique_ptr<el::Context> context;
    std::unique_ptr<el::EquationGroup> group;
};

}  // namespace

TEST_F(MatrixClass, TheClassIsMadeOnceInTheApplicationWithValuesInferiorToIt) {
    ne::MatrixObc* cls = ne::MatrixObc::get();
    EXPECT_EQ(ne::MatrixObc::get(), cls);
    EXPECT_STREQ(cls->getName(), "Matrix");
    EXPECT_EQ(cls->getApplication(), ne::get_network_engine_application());
    // The whole list is compared, so a further inferior class fails here too, not just a missing
    // one.
    EXPECT_EQ(std::vector<std::string>(cls->getInferiorClasses().begin(),
                                       cls->getInferiorClasses().end()),
              std::vector<std::string>{"DataManager.Value"});
    // The same relation seen from the other side: the value class itself must answer that it ranks
    // below this one, which is what operator dispatch on mixed arguments rests on.
    EXPECT_TRUE(data_manager::get_value_class()->isInferiorTo(cls));
    // The equation language's operators, indexing and size methods.
    EXPECT_EQ(cls->getMethods().size(), 55u);
    EXPECT_NE(cls->getMethod("mtimes"), nullptr);
    EXPECT_NE(cls->getMethod("subsref"), nullptr);
}

TEST_F(MatrixClass, HostCodeCannotConstructAMatrix) {
    // The class is fetched before the assertions are cleared, so whatever its creation might
    // record is dropped and the count below covers createObject alone.
    ne::MatrixObc::get();
    corvex_standin::ut::clearAssertions();
    EXPECT_EQ(ne::MatrixObc::get()->createObject(nullptr), nullptr);
    auto const& asserted = corvex_standin::ut::assertions();
    // A fatal check, because the lines below index the first entry. Construction is refused with a
    // null result and one recorded assertion, not with an exception.
    ASSERT_EQ(asserted.size(), 1u);
    EXPECT_EQ(asserted[0].text, "shouldn't get here");
    EXPECT_EQ(asserted[0].file, "nek_authoring/nek_matrixobc");
}

TEST_F(MatrixClass, AMatrixGoesOutAsAnObjectAndComesBackAsASeparateCopy) {
    el::Matrix const m = reals({1, 2, 3, 4, 5, 6}, 2, 3, "m/s");
    Owned handle = own(ne::matrix_to_cxarray(m));
    ASSERT_TRUE(cxIsClass(handle.get(), "RozizarAdizir.Matrix"));
    el::Matrix back = ne::cxarray_to_matrix(handle.get());
    EXPECT_EQ(back.getDimension(), pmu::Dimension(2, 3));
    EXPECT_TRUE(back.getUnit() == unitOf("m/s"));
    EXPECT_EQ(values(back), values(m));
    // A copy: changing it changes neither the object's matrix nor the original.
    back(0) = group->makeConstant(42.0);
    // The object is read afresh through its handle. It still gives 1 for the first element
    // although the extracted matrix now holds 42 there.
    EXPECT_EQ(values(ne::cxarray_to_matrix(handle.get()))[0], 1.0);
    EXPECT_EQ(values(m)[0], 1.0);
    // Anything but a "Matrix" object is refused with both class names.
    Owned number = own(cxCreateDoubleScalar(1));
    std::pair<std::string, std::string> const refused =
        messageOf([&] { ne::cxarray_to_matrix(number.get()); });
    EXPECT_EQ(refused.first, "pmc:cx:UnexpectedClass");
    EXPECT_NE(refused.second.find("RozizarAdizir.Matrix"), std::string::npos) << refused.second;
}

TEST_F(MatrixClass, TheExtractionTakesDataManagerValuesAndRefusesOtherArraysByClass) {
    ne::NEExtraction const extraction(*context);
    EXPECT_EQ(extraction.getHostClass(), ne::MatrixObc::get());
    Owned value = valueHandle({1.5, -2}, pmu::Dimension(2, 1), "N");
    // The group is passed along because the conversion makes an equation-language matrix, which
    // has to belong to one. Dimension, unit and elements must all survive the change of type.
    el::Matrix const m = extraction.convertToMatrix(*group, value.get());
    EXPECT_EQ(m.getDimension(), pmu::Dimension(2, 1));
    EXPECT_TRUE(m.getUnit() == unitOf("N"));
    EXPECT_EQ(values(m), (std::vector<double>{1.5, -2}));
    // A "Matrix" object stays itself; a struct is no value.
    Owned object = own(ne::matrix_to_cxarray(reals({7}, 1, 1)));
    EXPECT_EQ(values(extraction.convertToMatrix(*group, object.get())), (std::vector<double>{7}));
    char const* field = "a";
    Owned structure = own(cxCreateStructMatrix(1, 1, 1, &field));
    std::pair<std::string, std::string> const refused =
        messageOf([&] { extraction.convertToMatrix(*group, structure.get()); });
    EXPECT_EQ(refused.first, "network_engine:matrix:InvalidConversionToMatrix");
    // The text names the class of the refused array in quotes, so the user learns what was passed.
    EXPECT_NE(refused.second.find("'struct'"), std::string::npos) << refused.second;
    // The objects it makes belong to their handles and hold a copy.
    el::Matrix const five = reals({5}, 1, 1);
    auto* made = static_cast<OBInterface*>(extraction.createHostObject(five));
    // The handle owns the object from here on, and "made" is a borrowed pointer that stays valid
    // while the handle lives.
    Owned madeHandle = own(obd::handleOf(made));
    EXPECT_EQ(made->getClass(), ne::MatrixObc::get());
    // The addresses are compared first, then the contents: a different address with equal elements
    // shows that the object stores its own matrix and does not point at the caller's.
    EXPECT_NE(extraction.getMatrix(made), &five);
    EXPECT_EQ(values(*extraction.getMatrix(made)), (std::vector<double>{5}));
}

TEST_F(MatrixClass, AnOperatorMixingAValueAndAMatrixRunsTheMatrixMethod) {
    Owned value = valueHandle({1, 2}, pmu::Dimension(2, 1), "m");
    Owned matrix = own(ne::matrix_to_cxarray(reals({10, 20}, 2, 1, "m")));
    // Both argument orders are tried. If dispatch went by the first argument alone, the order with
    // the value in front would miss the matrix method; the class ranking makes both give 1 + 10 =
    // 11 and 2 + 20 = 22.
    for (auto const& args : {std::vector<cxArray const*>{value.get(), matrix.get()},
                             std::vector<cxArray const*>{matrix.get(), value.get()}}) {
        std::vector<cxArray*> results = obd::callMethod("plus", args);
        ASSERT_EQ(results.size(), 1u);
        // The result arrays belong to the caller, so the sum is wrapped at once and is released
        // even if a fatal check below leaves the test.
        Owned sum = own(results[0]);
        ASSERT_TRUE(cxIsClass(sum.get(), "RozizarAdizir.Matrix"));
        el::Matrix const m = ne::cxarray_to_matrix(sum.get());
        EXPECT_EQ(values(m), (std::vector<double>{11, 22}));
        EXPECT_TRUE(m.getUnit() == unitOf("m"));
    }
}

// ---- the equation function

namespace {

// The inputs structure {x: input 0} and the parameters structure {k: the parameter matrix}.
class DecayArguments : public ne::EvaluationArgumentBuilder {
public:
    explicit DecayArguments(el::Matrix const& k) : fK(k) {}
    // Both structures are new arrays handed over to the caller through the reference parameters,
    // and the caller has to destroy them. The field values become part of their structure and go
    // with it.
    void buildEvaluationArguments(pmu::vector<el::Matrix> const& inputs, cxArray*& inputStructure,
                                  cxArray*& parameterStructure) const override {
        char const* x = "x";
        char const* k = "k";
        inputStructure = cxCreateStructMatrix(1, 1, 1, &x);
        cxSetField(inputStructure, 0, "x", ne::matrix_to_cxarray(inputs.at(0)));
        parameterStructure = cxCreateStructMatrix(1, 1, 1, &k);
        cxSetField(parameterStructure, 0, "k", ne::matrix_to_cxarray(fK));
        ++builds;
    }
    // Mutable because the builder method is const. It counts the builds, one for each evaluation.
    mutable int builds = 0;

private:
    el::Matrix fK;
};

}  // namespace

TEST_F(MatrixClass, TheEquationFunctionCallsTheUsersFunctionThroughFevalWithThreeInputs) {
    int calls = 0;
    bool returnNumber = false;
    // The lambda captures by reference, so the test can count the calls and later switch the kind
    // of result without defining the function again.
    interp::define("decay_equations", [&](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
        ++calls;
        EXPECT_EQ(nlhs, 1);
        // Two inputs arrive here although "feval" gets three: the function's name is the first of
        // those and is used up by the call. A failed check leaves the lambda, not the test.
        ASSERT_EQ(nrhs, 2);
        if (returnNumber) {
            plhs[0] = cxCreateDoubleScalar(1);
            return;
        }
        // -k x, computed by the class's methods.
        std::vector<cxArray*> product =
            obd::callMethod("times", {cxGetField(prhs[1], 0, "k"), cxGetField(prhs[0], 0, "x")});
        // The product is an intermediate array and must be freed here. The negated result is not
        // wrapped, since it passes to the caller through plhs.
        Owned p = own(product.at(0));
        std::vector<cxArray*> negated = obd::callMethod("uminus", {p.get()});
        plhs[0] = negated.at(0);
    });
    // The function works on this very object, not on a copy, as the count read from it at the end
    // shows. It therefore has to outlive the function.
    DecayArguments arguments(reals({2.5}, 1, 1, "1/s"));
    std::unique_ptr<ne::NeEquationFunction> function;
    {
        // The name array is destroyed at the end of this block, before the first evaluation, so
        // the function has to keep what it needs of the name itself.
        Owned name = own(cxCreateString("decay_equations"));
        function = std::make_unique<ne::NeEquationFunction>(arguments, name.get());
    }
    pmu::vector<el::Matrix> inputs;
    inputs.push_back(reals({4}, 1, 1, "m"));
    // The baseline is taken once the function and the inputs exist, so arrays they hold for longer
    // do not count as leaks.
    long const live = corvex_standin::cx::liveArrays();
    interp::clearCallLog();
    el::Matrix const residual = function->evaluate(inputs);
    // With k = 2.5 1/s and x = 4 m the residual is -(2.5 * 4) = -10, in m/s.
    EXPECT_EQ(values(residual), (std::vector<double>{-10}));
    EXPECT_TRUE(residual.getUnit() == unitOf("m/s"));
    EXPECT_EQ(calls, 1);
    ASSERT_FALSE(interp::callLog().empty());
    // Just the first entry is examined, as the user's function may cause further calls of its own.
    EXPECT_EQ(interp::callLog()[0].name, "feval");
    EXPECT_EQ(interp::callLog()[0].nlhs, 1);
    EXPECT_EQ(interp::callLog()[0].nrhs, 3);
    // Every temporary host array is gone, also when the result is no "Matrix".
    EXPECT_EQ(corvex_standin::cx::liveArrays(), live);
    returnNumber = true;
    // Here the error leaves evaluate after the arguments were built and the call returned, so its
    // temporaries have to be released while the exception unwinds.
    EXPECT_EQ(messageOf([&] { function->evaluate(inputs); }).first, "pmc:cx:UnexpectedClass");
    EXPECT_EQ(corvex_standin::cx::liveArrays(), live);
    EXPECT_EQ(arguments.builds, 2);
}

TEST_F(MatrixClass, TheRuntimeEnvironmentIsTheKernelContexts) {
    ne::Context const& kernel = *ne::get_kq_context();
    // Addresses are compared, not values: the environment must hand on the kernel's own objects,
    // and an equal copy would fail.
    EXPECT_EQ(&environment.getUnitContext(), &kernel.getUnitContext());
    EXPECT_EQ(&environment.getTimeUnit(), &kernel.getTimeUnit());
    EXPECT_EQ(messageOf([&] {
                  environment.error("network_engine:matrix:InvalidConversionToMatrix", "cell", "",
                                    "", "");
              }).first,
              "network_engine:matrix:InvalidConversionToMatrix");
}

// ---- the descriptions and the emitter

namespace {

// A kernel variable of a dimension and unit, outside any system.
class LooseVariable : public ne::Variable {
public:
    // The dimension and the unit are copied into the object, so temporaries may be passed, as the
    // tests below do.
    LooseVariable(pmu::Dimension const& d, unit_manager::UnitExpression const& u)
        : Variable(*ne::get_kq_context()), fDimension(d), fUnit(u) {}
    pmu::string const& getName() const override { return fName; }
    // There is no scope to return a reference to, so a description that asked for one would fail
    // its test with this exception.
    ne::Scope& getParent() const override {
        throw std::logic_error("a loose variable has no scope");
    }
    int getVariableId() const override { return 1; }
    pmu::Dimension const& getDimension() const override { return fDimension; }
    unit_manager::UnitExpression const& getUnit() const override { return fUnit; }
    void getValues(NeSystemInput const&, double*) const override {}

private:
    pmu::string fName = "v";
    pmu::Dimension fDimension;
    unit_manager::UnitExpression fUnit;
};

class Descriptions : public MatrixClass {
protected:
    // The inputs are added after info has been given the function, and the lookups in the tests
    // still find them. The fixture must be declared before info, which is built from it.
    Descriptions() : info(*ir.function) {
        ir.input("t");
        ir.input("p", pmu::Dimension(2, 1));
        ir.input("q");
        ir.input("v", pmu::Dimension(3, 1));
        ir.input("w");
    }
    static std::string text(pmir::Expression const& e) { return e.asString().str(); }

    eqlang_test::IrFixture ir;
    eqlang_test::TestIrInfo info;
};

}  // namespace

TEST_F(Descriptions, AParameterIsItsVariableOrItsElement) {
    data_manager::DataTypeRec const matrixType(
        *data_manager::get_kq_context(), pmu::DataTypeId::REAL, pmu::Dimension(2, 1), unitOf("N"));
    pmu::string irName = "p";
    ne::KqParameterInfo const p(matrixType, irName);
    EXPECT_EQ(p.getDataType(), pmu::DataTypeId::REAL);
    EXPECT_TRUE(p.getUnit() == unitOf("N"));
    EXPECT_EQ(p.getDimension(), pmu::Dimension(2, 1));
    EXPECT_TRUE(p.isParameter());
    EXPECT_EQ(text(p.getIr(info, 1)),
              text(ir.function->operator()("p")(pmir::Expression(*ir.ctx, 1u))));
    data_manager::DataTypeRec const scalarType = realType("N");
    // A named string and not a temporary: the description refers to it and reads it at each
    // request, so it must live as long as the description.
    pmu::string scalarName = "q";
    ne::KqParameterInfo const q(scalarType, scalarName);
    // A scalar is the bare variable whatever element is asked for: index 3 still gives "q" without
    // a subscript.
    EXPECT_EQ(text(q.getIr(info, 3)), "q");
    // The IR name is read when asked for: the argument's last declaration counts.
    scalarName.assign(1, 'w');
    EXPECT_EQ(text(q.getIr(info, 0)), "w");
}

TEST_F(Descriptions, TimeIsAScalarInTheKernelsTimeUnitAtAnyOrder) {
    pmu::string irName = "t";
    ne::KqTimeInputInfo const time(irName);
    ne::KqTimeInputInfo const other(irName);
    EXPECT_EQ(time.getDataType(), pmu::DataTypeId::REAL);
    EXPECT_TRUE(time.isTime());
    EXPECT_EQ(&time.getUnit(), &ne::get_kq_context()->getTimeUnit());
    EXPECT_EQ(time.getDimension(), pmu::Dimension(1, 1));
    // Separate descriptions return the very same dimension object, so it is shared and not held by
    // each one.
    EXPECT_EQ(&time.getDimension(), &other.getDimension());
    EXPECT_EQ(text(time.getIr(info, 0, 0)), "t");
    // Both the element index and the order are ignored, so element 4 at order 2 is still the plain
    // variable.
    EXPECT_EQ(text(time.getIr(info, 4, 2)), "t");
}

TEST_F(Descriptions, AVariableIsItsElementAndItsDerivativesZero) {
    LooseVariable const v(pmu::Dimension(3, 1), unitOf("m"));
    pmu::string irName = "v";
    ne::KqVariableInputInfo const input(v, irName);
    EXPECT_EQ(input.getDataType(), pmu::DataTypeId::REAL);
    EXPECT_FALSE(input.isTime());
    EXPECT_TRUE(input.getUnit() == unitOf("m"));
    EXPECT_EQ(input.getDimension(), pmu::Dimension(3, 1));
    EXPECT_EQ(text(input.getIr(info, 2, 0)),
              text(ir.function->operator()("v")(pmir::Expression(*ir.ctx, 2u))));
    // At order 1 the answer is the constant 0 and no longer refers to "v", although the same
    // element is asked for as above.
    EXPECT_EQ(text(input.getIr(info, 2, 1)), text(pmir::Expression(*ir.ctx, 0.0)));
    LooseVariable const scalar(pmu::Dimension(1, 1), unitOf("m"));
    pmu::string scalarName = "w";
    EXPECT_EQ(text(ne::KqVariableInputInfo(scalar, scalarName).getIr(info, 0, 0)), "w");
    // An IR name the function does not have is an IR error, not a crash.
    pmu::string missing = "nowhere";
    // The check is just that an error with an identifier is raised, not which one.
    EXPECT_FALSE(messageOf([&] {
                     ne::KqVariableInputInfo(scalar, missing).getIr(info, 0, 0);
                 }).first.empty());
}

TEST_F(Descriptions, TheEmitterAssignsTheValueToItsElementOfTheOutput) {
    pmir::Variable& out = ir.addVariable(pmir::FunctionScopeType::OUTPUTS, "r",
                                         pmu::DataTypeId::REAL, pmu::Dimension(5, 1));
    // The emitter is tied to one element when it is made. Index 4 lies within the five elements of
    // the output.
    ne::NeEmitterRec emitter(out, 4);
    emitter.emit(info, pmir::Expression(*ir.ctx, 2.5));
    std::string const printed = ir.function->asString().str();
    // The left side is built from the same function and index and then printed, so the test does
    // not depend on how a subscript is written.
    std::string const expected =
        text(ir.function->operator()("r")(pmir::Expression(*ir.ctx, 4u))) + " = 2.5";
    // A search and not a comparison, because the printed function also contains more than this
    // assignment.
    EXPECT_NE(printed.find(expected), std::string::npos) << printed;
}
