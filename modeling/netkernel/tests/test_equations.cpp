// Equation groups and equations: method availability, sizes, set-ups, coefficients and the
// linearised rows, origins and the IR hooks.
#include <cmath>

#include "KernelTest.hpp"
#include "netkernel/system/VariableElement.hpp"

namespace netkernel_test {
namespace {

using namespace network_engine;

// Compiled methods of a test equation f = 3 x0 + sin(x1) + mode x1^2 - 2 x2 over a group with
// one mode; MODE sets the mode to 5.
void modeMethod(NeEqMethodInput const*, void* out) { static_cast<int32_t*>(out)[0] = 5; }
// The pattern is one byte per input, nonzero where the derivative may be nonzero; here all three
// inputs count.
void patternMethod(NeEqMethodInput const*, void* out) {
    unsigned char* p = static_cast<unsigned char*>(out);
    p[0] = 1;
    p[1] = 1;
    p[2] = 1;
}
void derivativeMethod(NeEqMethodInput const* in, void* out) {
    double* d = static_cast<double*>(out);
    double x1 = in->values[1];
    d[0] = 3.0;
    // At x1 = 0 the cosine is 1 and the mode term vanishes whatever the mode is, so this
    // derivative cannot show which modes it was given.
    d[1] = std::cos(x1) + 2.0 * in->modes[0] * x1;
    d[2] = -2.0;
}
void derivativeWithModeMethod(NeEqMethodInput const* in, void* out) {
    // Fills the outer two entries as usual; only the middle one is then replaced by the mode.
    derivativeMethod(in, out);
    static_cast<double*>(out)[1] = in->modes[0];  // shows which modes the derivative saw
}
// Mostly just an address to compare. Where it is installed as F and VMF to complete a family, it
// writes nothing.
void anyMethod(NeEqMethodInput const*, void*) {}

// Constant coefficients from the set-up data: {1, 0, 0.5}.
void parameterMethod(void* data, double* out) {
    // The data is whatever the set-up function returned, here gCoefficients.
    double const* c = static_cast<double const*>(data);
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
}
// Compiled methods are plain function pointers and can capture nothing, so the set-up functions
// report through globals.
double gCoefficients[3] = {1.0, 0.0, 0.5};
int gSetups = 0, gCleanups = 0;
EquationGroupInfo const* gSetupInfo = nullptr;
void* setupFunction(EquationGroupInfo const* info) {
    ++gSetups;
    gSetupInfo = info;
    // Static storage, so the clean-up has nothing to free and only counts.
    return gCoefficients;
}
void cleanupFunction(void* data) {
    // Counts only when it receives the very pointer the set-up returned, so a wrong pointer shows
    // as a missing clean-up.
    if (data == gCoefficients) ++gCleanups;
}

class EquationTest : public KernelTest {
protected:
    EquationTest() : builder(newBuilder(context(), "sys")) {
        x = addVariable(*builder, SolverVariableId::X, "x", t.unit("1"), pmu::Dimension(3, 1));
        // The globals outlive a test, so each fixture resets them before its own counts begin.
        gSetups = gCleanups = 0;
        gSetupInfo = nullptr;
    }
    // Input i of the group is element i of x. Equations are left to the test, and the three
    // coefficients of each method above rely on this order and number.
    EquationGroup& group(EquationGroupInfo const& info) {
        EquationGroup& g = *builder->addEquationGroup(info);
        for (int i = 0; i < 3; ++i) g.addInput(x->getElement(i));
        return g;
    }

    std::unique_ptr<EquationSystemBuilderImpl> builder;
    SolverVariable* x;
    NoItem noItem;
};

TEST_F(EquationTest, MethodFamiliesAreOnlyAvailableComplete) {
    EquationGroup& g = group(noItem);
    Equation& m2 = g.addEquation();
    // One method of a family of four: it is stored, but getMethod hides it until the other three
    // are set as well.
    m2.setMethod(NE_EQ_M2, &anyMethod);
    m2.setDifferentialInput(0);
    for (NeEqMethodIdTag id : {NE_EQ_M2, NE_EQ_DM2_P, NE_EQ_DM2, NE_EQ_VMM2})
        EXPECT_EQ(nullptr, m2.getMethod(id)) << id;
    EXPECT_EQ(~std::size_t(0), m2.getDifferentialInput());  // stored, but no M1 or M2 available
    // Completes the family. The differential input stored earlier becomes visible with it, without
    // being set again.
    for (NeEqMethodIdTag id : {NE_EQ_DM2_P, NE_EQ_DM2, NE_EQ_VMM2}) m2.setMethod(id, &anyMethod);
    EXPECT_EQ(&anyMethod, m2.getMethod(NE_EQ_VMM2));
    EXPECT_EQ(0u, m2.getDifferentialInput());
    // Valid inputs are 0 to 2. Without a differential input M2 is hidden again, although all four
    // of its methods are still set.
    m2.setDifferentialInput(3);  // the input count: unsets it
    EXPECT_EQ(nullptr, m2.getMethod(NE_EQ_M2));
    EXPECT_EQ(~std::size_t(0), m2.getDifferentialInput());

    Equation& m1 = g.addEquation();
    // M1 has no companions to wait for; it needs only the differential input.
    m1.setMethod(NE_EQ_M1, &anyMethod);
    EXPECT_EQ(nullptr, m1.getMethod(NE_EQ_M1));
    m1.setDifferentialInput(2);
    EXPECT_EQ(&anyMethod, m1.getMethod(NE_EQ_M1));
    EXPECT_EQ(2u, m1.getDifferentialInput());

    Equation& f = g.addEquation();
    // Three of the four methods of the F family; F stays hidden until DF joins them.
    for (NeEqMethodIdTag id : {NE_EQ_F, NE_EQ_VMF, NE_EQ_DF_P}) f.setMethod(id, &anyMethod);
    EXPECT_EQ(nullptr, f.getMethod(NE_EQ_F));
    f.setMethod(NE_EQ_DF, &anyMethod);
    for (NeEqMethodIdTag id : {NE_EQ_F, NE_EQ_VMF, NE_EQ_DF_P, NE_EQ_DF})
        EXPECT_EQ(&anyMethod, f.getMethod(id)) << id;
    // Tags outside the known range give null instead of reading past the stored methods.
    EXPECT_EQ(nullptr, f.getMethod(static_cast<NeEqMethodIdTag>(9)));
    EXPECT_EQ(nullptr, f.getParameterMethod(static_cast<NeEqParamMethodIdTag>(1)));
    EXPECT_EQ(3u, g.getNumEquations());
    EXPECT_EQ(&f, &g.getEquation(2));
    EXPECT_EQ(&g, &f.getEquationGroup());
}

TEST_F(EquationTest, GroupMethodsOfSizeZeroAreAbsent) {
    EquationGroup& g = group(noItem);
    // A count needs both parts: a size without a method reads as 0 here, and the zero crossings
    // below have a method but no size.
    g.setMethodSize(NE_EQ_GROUP_MODE, 2);
    EXPECT_EQ(0u, g.getNumModes());  // no method yet
    g.setMethod(NE_EQ_GROUP_MODE, &modeMethod);
    g.setMethod(NE_EQ_GROUP_ZC, &modeMethod);
    EXPECT_EQ(2u, g.getNumModes());
    EXPECT_EQ(0u, g.getNumZcs());
    EXPECT_EQ(nullptr, g.getMethod(NE_EQ_GROUP_ZC));
    int32_t out[2] = {-1, -1};
    // A method that counts as absent must not run: modeMethod is installed here too and would have
    // written 5 over the -1. The null input is fine because modeMethod never reads it.
    g.callMethod(NE_EQ_GROUP_ZC, nullptr, out);
    EXPECT_EQ(-1, out[0]);
    g.callMethod(NE_EQ_GROUP_MODE, nullptr, out);
    EXPECT_EQ(5, out[0]);
    g.addFlags(0x4);
    // Flags accumulate: 0x4 and 0x1 together give 0x5.
    g.addFlags(0x1);
    EXPECT_EQ(0x5u, g.getFlags());
    EXPECT_EQ(~std::size_t(0), g.getIndex());
}

TEST_F(EquationTest, CoefficientsWithoutAParameterMethodAreZero) {
    EquationGroup& g = group(noItem);
    Equation& e = g.addEquation();
    // Prefilled with nonzero values, so that the zeros below are known to have been written.
    double c[3] = {9, 9, 9};
    bool pattern[3] = {true, true, true};
    e.getInputCoefficients(c);
    e.getInputPattern(pattern);
    EXPECT_EQ((std::vector<double>{0, 0, 0}), std::vector<double>(c, c + 3));
    EXPECT_EQ((std::vector<bool>{false, false, false}), std::vector<bool>(pattern, pattern + 3));
    // A null output is accepted and ignored by both queries.
    e.getInputCoefficients(nullptr);
    e.getInputPattern(nullptr);
}

TEST_F(EquationTest, CoefficientsComeFromTheSetupDataOnceAndNeverGrow) {
    EquationGroup& g = group(noItem);
    g.setSetupCleanupFunctions(&setupFunction, &cleanupFunction);
    Equation& e = g.addEquation();
    e.setParameterMethod(NE_EQ_PARAM_C1, &parameterMethod);
    double c[4] = {9, 9, 9, 9};
    e.getInputCoefficients(c);
    EXPECT_EQ((std::vector<double>{1, 0, 0.5}), std::vector<double>(c, c + 3));
    EXPECT_EQ(&noItem, gSetupInfo);
    // One query makes the set-up data, reads the coefficients and releases the data again; nothing
    // is held afterwards.
    EXPECT_EQ(1, gSetups);
    EXPECT_EQ(1, gCleanups);
    // A fourth input after the first query is not covered: it reads as 0 and never as past
    // the cache.
    g.addInput(builder->getTimeVariable());
    bool pattern[4];
    // An input belongs to the pattern when its coefficient is nonzero, so {1, 0, 0.5} gives true,
    // false, true. The array starts uninitialised, so all four entries have to be written, the
    // uncovered one as false.
    e.getInputPattern(pattern);
    e.getInputCoefficients(c);
    EXPECT_EQ((std::vector<bool>{true, false, true, false}),
              std::vector<bool>(pattern, pattern + 4));
    EXPECT_EQ(0.0, c[3]);
    // Still one set-up: the later queries were answered from the coefficients kept by the first.
    EXPECT_EQ(1, gSetups);
    // The row is as long as the group's present inputs, not as the three kept coefficients.
    EXPECT_EQ(4u, e.getLinearizedCoefficients().size());
}

// The linearised row is the Jacobian at all inputs zero plus the constant coefficients: with
// f = 3 x0 + x1 (derivative 1 at 0) - 2 x2 and coefficients {1, 0, 0.5}: {4, 1, -1.5}.
TEST_F(EquationTest, LinearizedCoefficientsAgainstHandComputedRows) {
    EquationGroup& g = group(noItem);
    g.setSetupCleanupFunctions(&setupFunction, &cleanupFunction);
    Equation& e = g.addEquation();
    e.setParameterMethod(NE_EQ_PARAM_C1, &parameterMethod);
    // No derivative is available yet, so the row is the constant coefficients alone.
    pmu::vector<double> constant = e.getLinearizedCoefficients();
    EXPECT_EQ((std::vector<double>{1, 0, 0.5}),
              std::vector<double>(constant.begin(), constant.end()));
    // Needed although neither is evaluated for its result: DF is only available once its whole
    // family is set.
    for (NeEqMethodIdTag id : {NE_EQ_F, NE_EQ_VMF}) e.setMethod(id, &anyMethod);
    e.setMethod(NE_EQ_DF_P, &patternMethod);
    e.setMethod(NE_EQ_DF, &derivativeMethod);
    g.setMethod(NE_EQ_GROUP_MODE, &modeMethod);
    // Without a size the MODE method would count as absent and the derivative would have no mode
    // to read.
    g.setMethodSize(NE_EQ_GROUP_MODE, 1);
    pmu::vector<double> row = e.getLinearizedCoefficients();
    EXPECT_EQ((std::vector<double>{4, 1, -1.5}), std::vector<double>(row.begin(), row.end()));
    // However many set-ups the queries made, each has been released.
    EXPECT_EQ(gSetups, gCleanups);

    // The derivative sees the modes the MODE method computed at zero inputs.
    Equation& withMode = g.addEquation();
    for (NeEqMethodIdTag id : {NE_EQ_F, NE_EQ_VMF}) withMode.setMethod(id, &anyMethod);
    withMode.setMethod(NE_EQ_DF_P, &patternMethod);
    withMode.setMethod(NE_EQ_DF, &derivativeWithModeMethod);
    // This equation has no parameter method, so the row is the derivative alone, and its middle
    // entry is the 5 written by modeMethod.
    row = withMode.getLinearizedCoefficients();
    EXPECT_EQ((std::vector<double>{3, 5, -2}), std::vector<double>(row.begin(), row.end()));
}

TEST_F(EquationTest, OriginsGivePathsObjectsAndParameters) {
    EquationGroup& none = group(noItem);
    EXPECT_EQ("", none.getPath());
    EXPECT_EQ(nullptr, none.getObject());
    EXPECT_EQ(nullptr, none.getParameterValue("k"));

    NamedObject* object = new NamedObject(context(), "spring block");
    Origin origin("model/spring", object);
    data_manager::Value k = t.real(8.0, "N/m");
    // The parameters hold addresses, and getParameterValue returns the same address, so k must
    // live as long as the lookups.
    origin.parameters["k"] = &k;
    EquationGroup& g = group(origin);
    EXPECT_EQ("model/spring", g.getPath());
    EXPECT_EQ(object, g.getObject());
    EXPECT_EQ(&k, g.getParameterValue("k"));
    EXPECT_EQ(nullptr, g.getParameterValue("m"));
    // Gives up the reference taken by new, after the last comparison with the pointer.
    object->releaseReference();

    // Appended after the three states, so the zero element becomes input 3; asking for an input
    // past the end gives null.
    g.addZeroInput();
    EXPECT_EQ(builder->getSystem()->getZeroElement(), g.getInput(3));
    EXPECT_EQ(nullptr, g.getInput(4));
    g.addReinitializableInput(1);
    EXPECT_EQ((pmu::vector<std::size_t>{1}), g.getReinitializableInputs());
    // Without a set-up function there is no data, and releasing null must be harmless.
    EXPECT_EQ(nullptr, g.createSetupData());
    g.releaseSetupData(nullptr);
}

// Notes each request and answers with a constant, 1.0 for equations and 2.0 for groups, so that a
// test can tell which hook was reached and with what arguments. It keeps a reference to the IR
// context, which must outlive it.
class RecordingIrBuilder : public EquationGroupIrBuilder {
public:
    explicit RecordingIrBuilder(pmir::Context const& ir) : fIr(ir) {}
    pmir::Expression getEquationMethodIr(std::size_t indexInGroup, NeEqMethodIdTag id,
                                         EquationGroupIrInfo&) override {
        calls.push_back("equation " + std::to_string(indexInGroup) + " method " +
                        std::to_string(id));
        return pmir::Expression(fIr, 1.0);
    }
    pmir::Expression getGroupMethodIr(NeEqGroupMethodIdTag id, EquationGroupIrInfo&) override {
        calls.push_back("group method " + std::to_string(id));
        return pmir::Expression(fIr, 2.0);
    }
    std::vector<std::string> calls;

private:
    pmir::Context const& fIr;
};

// What the kernel's group information would answer; only passed through here.
class NoIrInfo : public EquationGroupIrInfo {
public:
    pmir::Function* importFunction(pmir::Function const&) override { return nullptr; }
    pmir::Function* getFunction() override { return nullptr; }
    pmir::Expression getVariableIr(unsigned long) override { return pmir::Expression(nullptr); }
    pmir::Expression getModesIr() override { return pmir::Expression(nullptr); }
    data_manager::DataIrInfo* getDataIrInfo() override { return nullptr; }
    data_manager::Value const* getParameter(pmu::string const&) const override { return nullptr; }
    unsigned long getGroupIndex() const override { return 0; }
};

TEST_F(EquationTest, IrComesFromTheGroupsIrBuilder) {
    EquationGroup& g = group(noItem);
    // Comes first only so that the equation under test has index 1 in the group and not 0.
    g.addEquation();
    Equation& second = g.addEquation();
    NoIrInfo info;
    // Without an IR builder all three ways of asking raise the same error, whether for the
    // builder, a group method or an equation method.
    EXPECT_EQ("network_engine:equation:IrNotAvailable", errorOf([&] { g.getIrBuilder(); }));
    EXPECT_EQ("network_engine:equation:IrNotAvailable",
              errorOf([&] { g.getMethodIr(NE_EQ_GROUP_ZC, info); }));
    EXPECT_EQ("network_engine:equation:IrNotAvailable",
              errorOf([&] { second.getMethodIr(NE_EQ_F, info); }));
    InputIrInfo function;
    RecordingIrBuilder ir(function.ir());
    // The group is handed a pointer to a local object, so IR may be requested only while that
    // object lives.
    g.setIrBuilder(&ir);
    EXPECT_EQ("1.0", second.getMethodIr(NE_EQ_F, info).asString());
    EXPECT_EQ("2.0", g.getMethodIr(NE_EQ_GROUP_CACHE, info).asString());
    // The equation's index in its group and the method numbers arrive unchanged, with one call for
    // each request.
    EXPECT_EQ((std::vector<std::string>{"equation 1 method 4", "group method 2"}), ir.calls);
}

}  // namespace
}  // namespace netkernel_test
