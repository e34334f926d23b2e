// Host-language equations compiled into equation libraries: an element's equation function (a
// host function computing only through the methods of "Matrix") evaluated symbolically, its IR
// module generated as C, built by gcc and loaded, the library's methods run on seeded random
// inputs against the closed form and against the IR functions run by the IR evaluator; the
// generated text; the four structure errors; and when the library is built, loaded or refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ircodegen/testsupport/IrEvaluator.hpp"
#include "netkernel/network/Network.hpp"
#include "netkernel/system/Equation.hpp"
#include "netkernel/system/EquationSystem.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netkernel/system/VariableElement.hpp"
#include "nethost/EquationModule.hpp"
#include "nethost/KqEquationManager.hpp"
#include "nethost/testsupport/OscillatorRoad.hpp"
#include "nethost/tests/NetworkItemsTest.hpp"
// After the kernel's headers: their method ids stand.
#include "ne_kqi_pub.h"

using namespace nethost_test;
namespace road = nethost_road;
namespace fs = std::filesystem;

namespace {

using Equations = std::function<Owned(cxArray const* inputs, cxArray const* parameters)>;

// The cast is to a reference, so a kind that does not produce a T throws std::bad_cast here
// instead of handing back an item of the wrong type.
template <class T>
T& createItem(ne::SchemaManager& schema, ne::SchemaItemTypeId::Type kind, char const* name) {
    return dynamic_cast<T&>(*schema.createItem(kind, name));
}

// The domain "box" (across b, through g, both 2 x 2 and dimensionless) and the element schema
// "Probe": terminal a of the domain, parameters k = 2.5 1/s and c = -0.75, and the
// dimensionless component variables x (from 1), y and z.
struct ProbeLibrary {
    // The domain is filled before the probe's terminal is given it. Both pointers come from make()
    // and are held as references this object must release, which the destructor does.
    ProbeLibrary()
        : domain(SpringLibrary::make<ne::DomainSchema>(ne::LibraryItemTypeId::DOMAIN_SCHEMA, "box")),
          probe(SpringLibrary::make<ne::ElementSchema>(ne::LibraryItemTypeId::ELEMENT_SCHEMA, "Probe")) {
        ne::SchemaManager& d = domain->getSchemaManager();
        auto& b = createItem<ne::AcrossVariable>(d, ne::SchemaItemTypeId::ACROSS_VARIABLE, "b");
        auto& g = createItem<ne::ThroughVariable>(d, ne::SchemaItemTypeId::THROUGH_VARIABLE, "g");
        b.setDimension(pmu::Dimension(2, 2));
        g.setDimension(pmu::Dimension(2, 2));
        b.setUnit(unitOf("1"));
        g.setUnit(unitOf("1"));
        ne::SchemaManager& s = probe->getSchemaManager();
        createItem<ne::Terminal>(s, ne::SchemaItemTypeId::TERMINAL, "a").setDomain(*domain);
        // The unit is picked by the name's first letter: k is a rate in 1/s, so k*x can be added
        // to der(x), while c is a plain number.
        for (auto const& p : {std::make_pair("k", 2.5), std::make_pair("c", -0.75)}) {
            char const* unit = p.first[0] == 'k' ? "1/s" : "1";
            auto& parameter = createItem<ne::Parameter>(s, ne::SchemaItemTypeId::PARAMETER, p.first);
            parameter.setDataTypeRec(realType(unit));
            parameter.setDefaultValue(realValue(p.second, unit));
        }
        for (char const* name : {"x", "y", "z"}) {
            auto& v = createItem<ne::ComponentVariable>(s, ne::SchemaItemTypeId::COMPONENT_VARIABLE, name);
            v.setUnit(unitOf("1"));
            // x starts at 1, above the threshold 0.5 that the mode of probeEquations compares it
            // with; y and z start at 0.
            v.setInitialValue(realValue(name[0] == 'x' ? 1 : 0, "1"));
        }
    }
    // The element schema goes first because its terminal refers to the domain.
    ~ProbeLibrary() {
        probe->releaseReference();
        domain->releaseReference();
    }
    // A copy would hold the same two pointers and its destructor would release them a second time.
    ProbeLibrary(ProbeLibrary const&) = delete;
    ProbeLibrary& operator=(ProbeLibrary const&) = delete;

    ne::DomainSchema* domain;
    ne::ElementSchema* probe;
};

// The network "probing" of one element "p" of the schema, its terminal at the reference node;
// its equations are those of the host function "probe_equations", which runs the test's body.
class KqEquations : public NetHostTest {
protected:
    // Sets up one element and the paths of its module, but builds nothing: a test first assigns
    // equations and then calls build(). The schema keeps the address of setupCode, whose callback
    // build() fills in.
    KqEquations() : network(ne::get_kq_context()->createNetwork("probing")) {
        library.probe->setSetupInfo(&setupCode);
        element = &dynamic_cast<ne::LibraryElement&>(
            *network->getAssembly().addItem(ne::AssemblyItemTypeId::LIBRARY_ELEMENT, "p", library.probe));
        network->getAssembly().connect(SpringNetwork::datum<ne::TerminalData>(*element, "a"));
        modules = folder.str() + "/modules/";
        interp::setModuleFolder(modules);
        std::string const source = folder.str() + "/Probe.ssc";
        // The generated source and the library share one stem inside the module folder and differ
        // in the extension alone. The library tests later redirect the library path and leave the
        // source path as it is.
        std::string const module = modules + interp::moduleName(source);
        info.setSourceFile(source);
        info.setGeneratedEqnSource(module + ".c");
        info.setGeneratedEqnLib(module + ".so");
        // The function captures this and reads equations when it is called, so a test may assign
        // other equations between two builds. The counter shows how many times a symbolic
        // evaluation ran the body.
        road::defineEquationFunction("probe_equations", [this](cxArray const* in, cxArray const* p) {
            ++evaluations;
            return equations(in, p);
        });
        function = road::functionHandle("probe_equations");
    }
    // The order matters: the system's groups run methods of the library the manager holds, and the
    // network holds the element both were made for. The host function is undefined last, since its
    // body refers to this fixture and must not outlive it.
    ~KqEquations() override {
        system.reset();
        manager.reset();
        network.reset();
        interp::undefine("probe_equations");
    }

    // Builds the network with a new manager for the element; the build's first error id, or ""
    // when it succeeds. The group inputs are recorded by name ("t", "b(0)" ... "b(3)", "x", ...).
    std::string build() { return build(*network); }
    std::string build(ne::Network& net) {
        system.reset();  // its groups run the old library's methods
        manager.reset();
        // Cleared so that a failed build leaves no pointer to a group of the system just
        // destroyed.
        group = nullptr;
        // The callback runs during buildInto, when the kernel asks the element for its equations.
        // If the manager's constructor throws, reset() is not reached and manager stays null,
        // which the structure error tests rely on.
        setupCode.equations = [this](ne::LibraryElementBuilder& builder) {
            manager.reset(new ne::KqEquationManager(info, builder, function.get()));
            group = manager->setupEquations(builder);
            // The names are taken while the builder is at hand, because nameOf identifies an input
            // by comparing element pointers obtained from it.
            inputNames.clear();
            for (std::size_t k = 0; k < group->getNumInputs(); ++k) inputNames.push_back(nameOf(builder, group->getInput(k)));
        };
        return buildInto(net, system);
    }
    // Time and x are compared before y and z are looked up, so an input that is one of these two
    // is named without touching variables that a smaller schema lacks. The elements of b are
    // numbered from 0 in column order: b(1) is row 2, column 1. An unmatched element gives "?",
    // which no expected list contains.
    static std::string nameOf(ne::LibraryElementBuilder& builder, ne::VariableElement const* element) {
        if (element == builder.getTime()->getElement(0)) return "t";
        for (char const* name : {"x", "y", "z"})
            if (element == builder.getVariable(name)->getElement(0)) return name;
        ne::SolverVariable const* b = builder.getVariable("a.b");
        for (unsigned long k = 0; b && k < 4; ++k)
            if (element == b->getElement(k)) return "b(" + std::to_string(k) + ")";
        return "?";
    }
    // A file that cannot be opened yields an empty string, so a caller has to check for that
    // before searching the text.
    std::string generatedText() const {
        std::ifstream in(info.getGeneratedEqnSource().c_str());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Declared before folder, which is a reference into it.
    StandardUnitRegistry units;
    TempFolder const& folder = units.temp;  // one folder per test: a second would empty the first
    // Declared before network, so the schemas are still there when the network and its element are
    // destroyed.
    ProbeLibrary library;
    std::unique_ptr<ne::Network, NetworkDeleter> network;
    ne::LibraryElement* element = nullptr;
    FunctionSetup setupCode;
    ne::LibraryItemInfo info;
    // Ends with a slash, as file names are appended to it directly.
    std::string modules;
    Owned function = own(nullptr);
    // What the host function runs; it must be set before build().
    Equations equations;
    // Counts over all builds of the fixture; build() does not reset it.
    int evaluations = 0;
    std::unique_ptr<ne::KqEquationManager> manager;
    // Not owned. It is set by a build whose setupEquations returned, and is valid until the next
    // build() or until system is reset.
    ne::EquationGroup* group = nullptr;
    std::vector<std::string> inputNames;
    std::unique_ptr<ne::EquationSystem, SystemDeleter> system;
};

// ---- the equations compared

using road::equation;
using road::field;
using road::op;
using road::valueWithUnit;

Owned number(double v) { return own(cxCreateDoubleScalar(v)); }
// The values are in column order and there must be no more than m * n of them.
Owned numbers(std::size_t m, std::size_t n, std::vector<double> const& v) {
    cxArray* a = cxCreateDoubleMatrix(m, n, cxREAL);
    for (std::size_t k = 0; k < v.size(); ++k) cxGetPr(a)[k] = v[k];
    return own(a);
}

// Four rows over the inputs t, b (2 x 2), x, y and z, the parameters k and c and the mode
// x > 0.5:
//   linear:    der(x) + k*x + k*c*y == 0                 (in 1/s, made a number)
//              y - [1 2]*b*[3; 4] - c*z == 0
//   nonlinear: der(y) == k*(y*z - sinh(x) + atan(c*z)) + k*x/(2 + y*y) - k*k*t
//   modal:     z == (x > 0.5 ? c*x : x*y)
Owned probeEquations(cxArray const* in, cxArray const* p) {
    // The fields are plain pointers that are not released here, whereas results of op are held in
    // Owned. A nested op(...).get() is valid because the temporary lives to the end of the full
    // expression.
    cxArray const *k = field(p, "k"), *c = field(p, "c");
    cxArray const *x = field(in, "x"), *y = field(in, "y"), *z = field(in, "z"), *t = field(in, "t");
    cxArray const* b = field(field(in, "a"), "b");
    Owned zero = number(0);

    Owned dx = op("der", {x});
    Owned kx = op("times", {k, x});
    Owned kc = op("times", {k, c});
    Owned kcy = op("times", {kc.get(), y});
    Owned r1left = op("plus", {op("plus", {dx.get(), kx.get()}).get(), kcy.get()});
    // The right side is 0*k and not a bare 0, which gives it the unit 1/s of the left side.
    Owned r1 = equation(r1left.get(), op("times", {zero.get(), k}).get(), "1/s");

    Owned u = numbers(1, 2, {1, 2}), w = numbers(2, 1, {3, 4});
    // With u = [1 2] and w = [3; 4] the product is 3*b(0) + 6*b(1) + 4*b(2) + 8*b(3) in column
    // order. ClosedForm::c1 expects these numbers negated, since the term is subtracted from y.
    Owned ubw = op("mtimes", {op("mtimes", {u.get(), b}).get(), w.get()});
    Owned r2left = op("minus", {op("minus", {y, ubw.get()}).get(), op("times", {c, z}).get()});
    Owned r2 = equation(r2left.get(), zero.get(), "1");

    Owned yz = op("times", {y, z});
    Owned inner = op("plus", {op("minus", {yz.get(), op("sinh", {x}).get()}).get(),
                              op("atan", {op("times", {c, z}).get()}).get()});
    Owned two = number(2);
    Owned quotient = op("mrdivide", {x, op("plus", {two.get(), op("times", {y, y}).get()}).get()});
    // k*k is in 1/s^2, so multiplying by time brings the term to 1/s like the rest of the row.
    Owned kkt = op("times", {op("times", {k, k}).get(), t});
    Owned rhs = op("minus", {op("plus", {op("times", {k, inner.get()}).get(), op("times", {k, quotient.get()}).get()}).get(),
                             kkt.get()});
    Owned r3 = equation(op("der", {y}).get(), rhs.get(), "1/s");

    Owned half = number(0.5);
    Owned high = op("logical", {op("gt", {x, half.get()}).get()});
    // An ordinary host branch on a symbolic comparison: the body has to run once for each answer,
    // with c*x where it is true and x*y where it is false. That is why one build counts two
    // evaluations.
    Owned chosen = cxIsLogicalScalarTrue(high.get()) ? op("times", {c, x}) : op("times", {x, y});
    Owned r4 = equation(z, chosen.get(), "1");
    // The order of stacking fixes the equation indices 0 to 3 that the tests and ClosedForm use as
    // row numbers.
    return op("vertcat", {r1.get(), r2.get(), r3.get(), r4.get()});
}

// These must equal the parameter defaults in ProbeLibrary: the compiled methods get their values
// from the element, the closed forms and the IR evaluation from here.
constexpr double kK = 2.5, kC = -0.75;

// One point of the inputs, by name.
struct Point {
    double t, b[4], x, y, z;
    // The comparison is strict, as in probeEquations: x = 0.5 gives mode 0.
    int32_t mode() const { return x > 0.5 ? 1 : 0; }
    // A name other than t, x, y and z must have the form "b(k)": its third character is the digit,
    // so "b(3)" reads b[3].
    double value(std::string const& name) const {
        if (name == "t") return t;
        if (name == "x") return x;
        if (name == "y") return y;
        if (name == "z") return z;
        return b[name[2] - '0'];
    }
};

// The closed forms of each method, in the method's output order (inputs in the group's order).
struct ClosedForm {
    std::vector<std::string> inputs;
    std::vector<double> zeros() const { return std::vector<double>(inputs.size(), 0.0); }
    // An unknown name records a failure and returns 0, so the test goes on and reports its other
    // mismatches too.
    std::size_t at(char const* name) const {
        for (std::size_t k = 0; k < inputs.size(); ++k)
            if (inputs[k] == name) return k;
        ADD_FAILURE() << "no input " << name;
        return 0;
    }
    // Row 0 and row 1 are linear: their coefficients over the inputs.
    std::vector<double> c1(std::size_t row) const {
        // The derivative is left out of the coefficients. Row 0 gives 2.5 for x and 2.5 * -0.75 =
        // -1.875 for y; its der(x) is covered by the mass method M2.
        std::vector<double> c = zeros();
        if (row == 0) {
            c[at("x")] = kK;
            c[at("y")] = kK * kC;
        } else {
            // Element (i, j) of b is input i + 2j and has the coefficient -u[i]*w[j]. For i = 0
            // and j = 1 that is b(2) with -1*4 = -4.
            double const u[2] = {1, 2}, w[2] = {3, 4};
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j) c[at(("b(" + std::to_string(i + 2 * j) + ")").c_str())] = -u[i] * w[j];
            c[at("y")] = 1;
            c[at("z")] = -kC;
        }
        return c;
    }
    // Rows 2 and 3 at the point: their values with every derivative 0, and their gradients.
    double f(std::size_t row, Point const& p) const {
        // A row's value is its left side minus its right side. With der(y) taken as 0, row 2 is
        // the negated right side. The operations are in the same order as in probeEquations, which
        // keeps rounding differences within the few ulps expectClose allows.
        if (row == 2)
            return -(kK * (p.y * p.z - std::sinh(p.x) + std::atan(kC * p.z)) + kK * (p.x / (2 + p.y * p.y)) - kK * kK * p.t);
        return p.z - (p.mode() ? kC * p.x : p.x * p.y);
    }
    // Inputs a row does not depend on keep the 0 they start with; for both rows that includes the
    // four elements of b.
    std::vector<double> df(std::size_t row, Point const& p) const {
        std::vector<double> d = zeros();
        if (row == 2) {
            double const s = 2 + p.y * p.y;
            // The time term enters as -k*k*t on the right side, so its derivative in the row is
            // +k*k = 6.25.
            d[at("t")] = kK * kK;
            d[at("x")] = -(kK * -std::cosh(p.x) + kK / s);
            // The quotient k*x/s with s = 2 + y*y has the y derivative -k*x*2y/s^2; the outer
            // minus then covers it together with k*z.
            d[at("y")] = -(kK * p.z - kK * p.x * 2 * p.y / (s * s));
            // The derivative of atan(c*z) in z is c / (1 + (c*z)^2).
            d[at("z")] = -(kK * (p.y + kC / (1 + kC * p.z * kC * p.z)));
        } else {
            d[at("z")] = 1;
            // The mode is held fixed while differentiating. On the high path z - c*x gives -c =
            // 0.75 for x and nothing for y; on the low path z - x*y gives -y for x and -x for y.
            d[at("x")] = p.mode() ? -kC : -p.y;
            if (!p.mode()) d[at("y")] = -p.x;
        }
        return d;
    }
};

// The values the compiled method writes (one element per output, of type T).
template <class T>
std::vector<double> run(NeEqMethod method, Point const& p, std::vector<std::string> const& inputs, void* data,
                        std::size_t count) {
    // The inputs are laid out in the order of the names given, which must be the group's own order
    // because the method reads them by position.
    std::vector<double> values;
    for (std::string const& name : inputs) values.push_back(p.value(name));
    int32_t mode = p.mode();
    // The struct points at local storage, which is enough as the method is called right below. T
    // has to be the type the method writes: double for values, unsigned char for patterns and
    // flags, int32_t for modes.
    NeEqMethodInput input{values.data(), &mode, data};
    // Prefilled with 7, so an element the method fails to write shows up as a wrong value and does
    // not pass as a 0.
    std::vector<T> out(count, T(7));
    method(&input, out.data());
    return std::vector<double>(out.begin(), out.end());
}

// The IR function's outputs at the point: its inputs by name (the parameters, time, the
// variables, the mode vector).
std::vector<double> evaluate(pmir::Function const& function, Point const& p) {
    // The arguments follow the function's declared inputs and are matched by name, so this works
    // for functions that take different subsets of the inputs.
    std::vector<ircgtest::Val> args;
    for (pmir::Variable const* v : ircgtest::variablesOf(function.getConstFunctionScope(pmir::FunctionScopeType::INPUTS))) {
        std::string const name = v->getName().str();
        ircgtest::Val value;
        if (name == "k" || name == "c") {
            value = ircgtest::Val::scalar(ircgtest::Num::real(name == "k" ? kK : kC));
        } else if (name == "mode") {
            value = ircgtest::Val::scalar(ircgtest::Num::integer(p.mode()));
        } else if (name == "b") {
            // The IR function takes b as one value of four elements, whereas the compiled method
            // sees four separate inputs.
            value = ircgtest::Val::zeros(pmu::DataTypeId::REAL, 4);
            for (int k = 0; k < 4; ++k) value.elements[k] = ircgtest::Num::real(p.b[k]);
        } else {
            value = ircgtest::Val::scalar(ircgtest::Num::real(p.value(name)));
        }
        args.push_back(value);
    }
    std::vector<ircgtest::Val> const outs = ircgtest::Evaluator().call(function, args);
    std::vector<double> values;
    // With any other number of outputs the result stays empty, and the size check in expectClose
    // reports it.
    if (outs.size() == 1)
        for (ircgtest::Num const& n : outs[0].elements) values.push_back(n.asReal());
    return values;
}

std::vector<Point> randomPoints(std::size_t n) {
    // The seed is fixed and the generator is made anew on each call, so the sequence repeats:
    // randomPoints(1)[0] is also the first point of randomPoints(25).
    std::mt19937 generator(31);
    // x is drawn from -1 to 2, which puts the threshold 0.5 in the middle and makes both modes
    // equally likely.
    std::uniform_real_distribution<double> unit(-1, 1), position(-1, 2), time(0, 10);
    std::vector<Point> points;
    for (std::size_t i = 0; i < n; ++i) {
        // Braced initialisers are evaluated from left to right, so the draws go to t, b, x, y and
        // z in a defined order.
        Point p{time(generator), {unit(generator), unit(generator), unit(generator), unit(generator)},
                position(generator), unit(generator), unit(generator)};
        points.push_back(p);
    }
    return points;
}

// The sizes are checked first because the loop indexes both vectors. That ASSERT leaves this
// function alone; the calling test continues.
void expectClose(std::vector<double> const& actual, std::vector<double> const& expected, char const* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t k = 0; k < actual.size(); ++k)
        EXPECT_LE(ircgtest::ulps(actual[k], expected[k]), 4u)
            << what << " element " << k << ": " << actual[k] << " vs " << expected[k];
}

class KqEquationsCompared : public KqEquations {
protected:
    // When an ASSERT fails here the test body is skipped but TearDown still runs, which is why
    // TearDown checks group.
    void SetUp() override {
        equations = probeEquations;
        ASSERT_EQ(build(), "");
        ASSERT_NE(group, nullptr);
        form.inputs = inputNames;
        data = group->createSetupData();
    }
    void TearDown() override {
        // The data are released while the group and the loaded library still exist; the fixture's
        // destructor drops those afterwards.
        if (group) group->releaseSetupData(data);
    }
    // Throws for a method that has no IR function, so callers can use the reference without a
    // check.
    pmir::Function const& irMethod(NeEqMethodIdTag id, std::size_t row) const {
        pmir::Function const* f = manager->getSource().getMethod(id, row);
        if (!f) throw std::logic_error("no method " + std::to_string(id) + " of row " + std::to_string(row));
        return *f;
    }

    // Its inputs are the names recorded by the build, so expected vectors have the same order as
    // the method outputs.
    ClosedForm form;
    void* data = nullptr;
};

TEST_F(KqEquationsCompared, TheGroupDeclaresTimeThenTheListedVariablesAndEachDifferentialInput) {
    EXPECT_EQ(inputNames, (std::vector<std::string>{"t", "b(0)", "b(1)", "b(2)", "b(3)", "x", "y", "z"}));
    ASSERT_EQ(group->getNumEquations(), 4u);
    std::vector<std::size_t> differential;
    for (std::size_t i = 0; i < 4; ++i) differential.push_back(group->getEquation(i).getDifferentialInput());
    // The inputs count from 0 as t, four elements of b, x, y, z. Hence der(x) in row 0 gives 5 and
    // der(y) in row 2 gives 6; ~0 marks the two rows without a derivative.
    EXPECT_EQ(differential, (std::vector<std::size_t>{5, ~std::size_t(0), 6, ~std::size_t(0)}));
    EXPECT_EQ(evaluations, 2) << "one evaluation per path of the mode";
    EXPECT_EQ(group->getNumZcs(), 1u);
    EXPECT_EQ(group->getNumModes(), 1u);
}

TEST_F(KqEquationsCompared, LinearRowsGiveTheirCoefficientsAndNoValueMethods) {
    for (std::size_t row : {0u, 1u}) {
        ne::Equation const& e = group->getEquation(row);
        NeEqParamMethod c1 = e.getParameterMethod(NE_EQ_PARAM_C1);
        ASSERT_NE(c1, nullptr) << row;
        // As in run(), the 7 exposes a coefficient that is not written.
        std::vector<double> coefficients(inputNames.size(), 7);
        c1(data, coefficients.data());
        expectClose(coefficients, form.c1(row), "C1");
        pmir::Function const* ir = manager->getSource().getParamMethod(0, row);
        ASSERT_NE(ir, nullptr);
        // The coefficients depend on k and c alone, so a single point is enough for the IR side.
        expectClose(coefficients, evaluate(*ir, randomPoints(1)[0]), "C1 against its IR");
        // A linear row is described by its coefficients, so neither a value nor a gradient method
        // is set.
        EXPECT_EQ(e.getMethod(NE_EQ_F), nullptr) << row;
        EXPECT_EQ(e.getMethod(NE_EQ_DF), nullptr) << row;
    }
    // The mass of der(x): M der(x) = F.
    NeEqMethod m2 = group->getEquation(0).getMethod(NE_EQ_M2);
    ASSERT_NE(m2, nullptr);
    // Row 0 is der(x) + k*x + k*c*y == 0. With F = k*x + k*c*y, matching the positive C1
    // coefficients, M*der(x) = F needs M = -1 at every point.
    for (Point const& p : randomPoints(3)) expectClose(run<double>(m2, p, inputNames, data, 1), {-1.0}, "M2");
    EXPECT_EQ(group->getEquation(1).getMethod(NE_EQ_M2), nullptr) << "no derivative in row 1";
}

TEST_F(KqEquationsCompared, NonlinearAndModalRowsMatchTheClosedFormAndTheirIrOnRandomInputs) {
    std::size_t const n = inputNames.size();
    for (std::size_t row : {2u, 3u}) {
        ne::Equation const& e = group->getEquation(row);
        ASSERT_NE(e.getMethod(NE_EQ_F), nullptr);
        ASSERT_NE(e.getMethod(NE_EQ_DF), nullptr);
        EXPECT_EQ(e.getParameterMethod(NE_EQ_PARAM_C1), nullptr) << row;
        for (Point const& p : randomPoints(25)) {
            // The compiled value is checked twice: against the closed form, which catches wrong
            // equations, and against the evaluated IR, which catches a difference between the IR
            // and the C made from it.
            std::vector<double> const f = run<double>(e.getMethod(NE_EQ_F), p, inputNames, data, 1);
            expectClose(f, {form.f(row, p)}, "F");
            expectClose(f, evaluate(irMethod(NE_EQ_F, row), p), "F against its IR");
            std::vector<double> const df = run<double>(e.getMethod(NE_EQ_DF), p, inputNames, data, n);
            expectClose(df, form.df(row, p), "DF");
            expectClose(df, evaluate(irMethod(NE_EQ_DF, row), p), "DF against its IR");
        }
        // The pattern holds every input either path depends on.
        std::vector<double> pattern = run<unsigned char>(e.getMethod(NE_EQ_DF_P), randomPoints(1)[0], inputNames, data, n);
        std::vector<double> expected(n, 0);
        // Row 3 reads x and z on the high path and x, y and z on the low one, so the union has y
        // even at a point where its derivative is 0. Row 2 reads the same three and time as well.
        for (char const* name : {"x", "y", "z"}) expected[form.at(name)] = 1;
        if (row == 2) expected[form.at("t")] = 1;
        EXPECT_EQ(pattern, expected) << row;
        // Both read continuous variables: their values vary between mode solves.
        EXPECT_EQ(run<unsigned char>(e.getMethod(NE_EQ_VMF), randomPoints(1)[0], inputNames, data, 1),
                  std::vector<double>{1.0});
    }
}

TEST_F(KqEquationsCompared, TheComparisonIsTheZeroCrossingAndTheMode) {
    NeEqMethod zc = group->getMethod(NE_EQ_GROUP_ZC), mode = group->getMethod(NE_EQ_GROUP_MODE);
    ASSERT_TRUE(zc && mode);
    for (Point const& p : randomPoints(10)) {
        // The crossing function is the left side of x > 0.5 minus its right side, so it is
        // positive exactly where the mode is 1.
        expectClose(run<double>(zc, p, inputNames, data, 1), {p.x - 0.5}, "ZC");
        EXPECT_EQ(run<int32_t>(mode, p, inputNames, data, 1), std::vector<double>{p.x > 0.5 ? 1.0 : 0.0});
        expectClose(run<double>(zc, p, inputNames, data, 1), evaluate(*manager->getSource().getGroupMethod(NE_EQ_GROUP_ZC), p),
                    "ZC against its IR");
    }
}

TEST_F(KqEquationsCompared, TheGeneratedTextDeclaresTheGroupAsTheBuilderInterfaceExpects) {
    std::string const c = generatedText();
    ASSERT_FALSE(c.empty());
    // The set-up data hold the parameters, copied only at the length known here.
    EXPECT_NE(c.find("EqData *data = 0;"), std::string::npos);
    // The header has the path of the source with the final "c" replaced by "h".
    std::string const header = [&] {
        std::string h = info.getGeneratedEqnSource().str();
        std::ifstream in(h.substr(0, h.size() - 1) + "h");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    EXPECT_NE(header.find("typedef struct EqDataTag {\n    double k;\n    double c;\n} EqData;"), std::string::npos) << header;
    EXPECT_NE(header.find("extern void ne_eqn_gateway(NeGatewayInfo *info);"), std::string::npos);
    // For both parameters the text must test the pointer and the length before copying, and must
    // free the data and warn in the other branch. The search is for the literal statements, so a
    // change of layout in the generator also fails here.
    for (char const* p : {"k", "c"}) {
        std::string const name(p);
        std::string const statements = "    " + name + " = ne_eqn_get_real_parameter(info, \"" + name + "\");\n" +
                                       "    if (((" + name + " != NULL) && (ne_eqn_get_parameter_length(info, \"" + name +
                                       "\") == 1U))) {\n        (data)->" + name + " = " + name + "[0];\n" +
                                       "    } else {\n        pmu_free(data);\n        ne_eqn_warn_unset_parameter(info, \"" + name +
                                       "\", 1U);\n    }\n";
        EXPECT_NE(c.find(statements), std::string::npos) << statements;
    }
    // The 2 x 2 across variable a.b: one input per element, in order.
    std::string inputs;
    std::regex const call("ne_builder_get_element_variable\\(builderPtr, \"([a-z.]+)\", ([0-9]+)\\)");
    // Each call adds the variable name and its element index, so a call for "a.b" and 2
    // contributes "a.b2 ". Time is absent from the expected list because it is not fetched by this
    // call.
    for (std::sregex_iterator it(c.begin(), c.end(), call), end; it != end; ++it) inputs += (*it)[1].str() + (*it)[2].str() + " ";
    EXPECT_EQ(inputs, "a.b0 a.b1 a.b2 a.b3 x0 y0 z0 ");
    // A group method's size comes right before the method.
    for (char const* method : {"NE_EQ_GROUP_ZC", "NE_EQ_GROUP_MODE"}) {
        std::string const m(method);
        EXPECT_NE(c.find("    ne_eqn_group_set_method_size(groupPtr, " + m + ", 1);\n"
                         "    ne_eqn_group_set_method(groupPtr, " + m + ", "),
                  std::string::npos)
            << m;
    }
    // The entry is exported, everything else module-local.
    EXPECT_NE(c.find("\nvoid ne_eqn_gateway(NeGatewayInfo *info)\n"), std::string::npos);
    // A definition starting a line with "void eqn_" would have external linkage; module-local ones
    // have a storage class in front.
    EXPECT_EQ(c.find("\nvoid eqn_"), std::string::npos);
    // Math goes through the run-time support where its names differ; sinh stays the C library's.
    EXPECT_NE(c.find("el_atan("), std::string::npos);
    EXPECT_NE(c.find("sinh("), std::string::npos);
    // Needed beside the check above, since "sinh(" is also found inside "el_sinh(".
    EXPECT_EQ(c.find("el_sinh("), std::string::npos);
    EXPECT_NE(c.find("el_div("), std::string::npos);
    // No division is left to C: every '/' is part of a comment.
    std::string const code = std::regex_replace(c, std::regex("/\\*[^*]*\\*/"), "");
    // Comments are removed first so that their own slashes do not count. The pattern matches
    // comments without an inner star, and a slash in a string literal would count as well.
    EXPECT_EQ(code.find('/'), std::string::npos);
}

// The kernel's side of a method's IR call, for a caller function added to the source's module:
// the group inputs are the caller's inputs x0 ... x7, the modes its input m; no parameter value.
class CallerIrInfo : public ne::EquationGroupIrInfo {
public:
    // The inputs are added as m and then x0 to x7. A call of the caller function must pass its
    // arguments in this order.
    explicit CallerIrInfo(pmir::Function& caller) : fCaller(caller) {
        pmir::Context const& ctx = caller.getContext();
        fModes = &input("m", pmir::MatrixType(ctx, ctx.getBuiltinType(pmu::DataTypeId::INTEGER), pmu::Dimension(1, 1)));
        for (int k = 0; k < 8; ++k) fInputs.push_back(&input("x" + std::to_string(k), ctx.getBuiltinType(pmu::DataTypeId::REAL)));
    }
    // The caller lives in the same module as the method functions, so the function can be returned
    // as it is, without a copy.
    pmir::Function* importFunction(pmir::Function const& f) override { return const_cast<pmir::Function*>(&f); }
    pmir::Function* getFunction() override { return &fCaller; }
    // at() throws for an index beyond the eight inputs.
    pmir::Expression getVariableIr(unsigned long i) override { return pmir::Expression(*fInputs.at(i)); }
    pmir::Expression getModesIr() override { return pmir::Expression(*fModes); }
    data_manager::DataIrInfo* getDataIrInfo() override { return nullptr; }
    // Null for every name means no parameter has a value, which leads the builder to warn and to
    // use 0.
    data_manager::Value const* getParameter(pmu::string const&) const override { return nullptr; }
    unsigned long getGroupIndex() const override { return 0; }

private:
    pmir::Variable& input(std::string const& name, pmir::Type const& type) {
        auto& v = dynamic_cast<pmir::Variable&>(
            fCaller.getFunctionScope(pmir::FunctionScopeType::INPUTS).addGenericScopeItem(pmir::ScopeItemType::VARIABLE, name));
        v.setType(type);
        return v;
    }
    pmir::Function& fCaller;
    pmir::Variable* fModes;
    std::vector<pmir::Variable*> fInputs;
};

TEST_F(KqEquationsCompared, TheIrBuilderCallsTheMethodFunctionWithTheGroupsInputsAndWarnsOfParametersWithoutValue) {
    // The source gives out its module as const; the caller is added to that very module so that it
    // can call the method functions there.
    auto& module = const_cast<pmir::Module&>(manager->getSource().getModule());
    auto& caller = dynamic_cast<pmir::Function&>(
        module.getModuleScope().addGenericScopeItem(pmir::ScopeItemType::FUNCTION, "caller"));
    // Adds the caller's inputs. This local hides the fixture's member of the same name for the
    // rest of the test.
    CallerIrInfo info(caller);
    auto& out = dynamic_cast<pmir::Variable&>(
        caller.getFunctionScope(pmir::FunctionScopeType::OUTPUTS).addGenericScopeItem(pmir::ScopeItemType::VARIABLE, "out"));
    pmir::Context const& ctx = caller.getContext();
    out.setType(pmir::MatrixType(ctx, ctx.getBuiltinType(pmu::DataTypeId::REAL), pmu::Dimension(1, 1)));

    ne::EquationGroupIrBuilder& builder = group->getIrBuilder();
    // The list of warnings keeps growing, so those from this index on are the ones raised by the
    // call below.
    std::size_t const before = corvex_standin::cx::warnings().size();
    // Row 3 uses c and not k, yet a warning for each of the two is expected, as the check below
    // shows.
    pmir::Expression const call = builder.getEquationMethodIr(3, NE_EQ_F, info);
    std::vector<std::string> warned;
    for (std::size_t w = before; w < corvex_standin::cx::warnings().size(); ++w)
        warned.push_back(corvex_standin::cx::warnings()[w].id + " " + corvex_standin::cx::warnings()[w].text);
    EXPECT_EQ(warned, (std::vector<std::string>{
                          "network_engine:code_generation:UnresolvedParameter The parameter 'k' has no resolved value; the generated code uses 0 for it.",
                          "network_engine:code_generation:UnresolvedParameter The parameter 'c' has no resolved value; the generated code uses 0 for it."}));
    *pmir::Expression(out)(pmir::Colon(0, 1)) = call;

    // The modal row with c = 0: z - 0 when x > 0.5, z - x y otherwise.
    for (Point const& p : randomPoints(6)) {
        // The mode comes first and the eight inputs follow in group order, matching the order in
        // which CallerIrInfo declared them.
        std::vector<ircgtest::Val> args{ircgtest::Val::scalar(ircgtest::Num::integer(p.mode()))};
        for (std::string const& name : inputNames) args.push_back(ircgtest::Val::scalar(ircgtest::Num::real(p.value(name))));
        std::vector<ircgtest::Val> const result = ircgtest::Evaluator().call(caller, args);
        ASSERT_EQ(result.size(), 1u);
        // Exact comparison works here: with c = 0 the high path is z minus a zero, and the low
        // path is the same product and difference as in the expectation.
        EXPECT_EQ(result[0].at(0).asReal(), p.mode() ? p.z - 0.0 : p.z - p.x * p.y);
    }
    // A method the row has no function for.
    EXPECT_EQ(messageIdOf([&] { builder.getEquationMethodIr(0, NE_EQ_F, info); }),
              "network_engine:kq_equation_manager:NoMethodFunction");
    // Nor does the group have a cache method, so asking for one gives the same error.
    EXPECT_EQ(messageIdOf([&] { builder.getGroupMethodIr(NE_EQ_GROUP_CACHE, info); }),
              "network_engine:kq_equation_manager:NoMethodFunction");
}

// ---- structure errors

struct StructureCase {
    // Becomes part of the test's name, so it may hold letters, digits and underscores but no
    // spaces.
    char const* name;
    char const* id;
    Equations equations;
};

// der(x) == y; der(y) == z, with the changes of each case.
Owned withHigh(cxArray const* in, std::function<Owned(bool high)> body) {
    // Runs the body with the answer to x > 0.5. As the comparison is symbolic, the body is
    // evaluated for both answers, and a case can return equations of a different structure on
    // each.
    Owned half = number(0.5);
    Owned high = op("logical", {op("gt", {field(in, "x"), half.get()}).get()});
    return body(cxIsLogicalScalarTrue(high.get()));
}

std::vector<StructureCase> structureCases() {
    // Both helpers keep the units right: rate states der(a) == b in 1/s, and scaled turns a
    // dimensionless variable into such a rate. What is left to refuse is the structure.
    auto rate = [](cxArray const* a, cxArray const* b) { return equation(op("der", {a}).get(), b, "1/s"); };
    auto scaled = [](cxArray const* v) { return op("times", {v, valueWithUnit(1, "1/s").get()}); };
    return {
        // Refused by the equation language, which compares the paths' results first.
        {"PathsOfDifferentLengths", "equation_language:equation:InconsistentOutputDimensions",
         [=](cxArray const* in, cxArray const*) {
             // Two rows on the high path and one on the low one. The inner lambda may capture by
             // reference because withHigh calls it before returning; the outer ones copy, as they
             // outlive structureCases.
             return withHigh(in, [&](bool high) {
                 Owned first = rate(field(in, "x"), scaled(field(in, "y")).get());
                 if (!high) return first;
                 Owned second = rate(field(in, "y"), scaled(field(in, "z")).get());
                 return op("vertcat", {first.get(), second.get()});
             });
         }},
        {"OneDerivativeInTwoRows", "network_engine:code_generation:MultipleDerivativeAppearances",
         [=](cxArray const* in, cxArray const*) {
             // der(x) stands in row 0 and again in row 1.
             Owned first = rate(field(in, "x"), scaled(field(in, "y")).get());
             Owned second = rate(field(in, "x"), scaled(field(in, "z")).get());
             return op("vertcat", {first.get(), second.get()});
         }},
        {"TwoDerivativesInOneRow", "network_engine:code_generation:MultipleDifferentialVariables",
         [=](cxArray const* in, cxArray const*) {
             Owned both = op("plus", {op("der", {field(in, "x")}).get(), op("der", {field(in, "y")}).get()});
             return equation(both.get(), scaled(field(in, "z")).get(), "1/s");
         }},
        {"ADerivativeOnOnePathOnly", "network_engine:code_generation:VariableDifferentialStructure",
         [=](cxArray const* in, cxArray const*) {
             // On the high path the row is der(x) == y, on the low path x == y, so whether the row
             // has a derivative would depend on the mode.
             return withHigh(in, [&](bool high) {
                 if (high) return rate(field(in, "x"), scaled(field(in, "y")).get());
                 return equation(field(in, "x"), field(in, "y"), "1");
             });
         }},
    };
}

class KqStructure : public KqEquations, public ::testing::WithParamInterface<StructureCase> {};

TEST_P(KqStructure, IsRefusedBeforeAnythingIsGenerated) {
    equations = GetParam().equations;
    EXPECT_EQ(build(), GetParam().id);
    // Null shows that the manager's constructor threw: had setupEquations been the one to fail,
    // the manager would already have been stored.
    EXPECT_EQ(manager, nullptr);
    struct stat s;
    EXPECT_NE(::stat(info.getGeneratedEqnSource().c_str(), &s), 0) << "no source written";
}

INSTANTIATE_TEST_SUITE_P(Errors, KqStructure, ::testing::ValuesIn(structureCases()),
                         [](auto const& info) { return std::string(info.param.name); });

// A parameter is a field of the set-up data: names C takes are given a prefix that keeps every
// field a free C name and no two parameters on one field.
TEST(SetupDataFields, AreFreeCNamesAndOnePerParameter) {
    // The list pairs reserved names with names that already look prefixed. If "int" became "p_int"
    // while "p_int" stayed as it is, two parameters would share one field.
    std::vector<pmu::string> const parameters = {"k", "int", "p_int", "p_p_int", "sin", "NULL", "main", "p_", "x1", "_Y"};
    std::set<pmu::string> fields;
    for (pmu::string const& p : parameters) {
        pmu::string const field = ne::setupDataField(p);
        EXPECT_EQ(cg_c_name_reserved(field.c_str()), 0) << p << " -> " << field;
        // insert() reports false for a field that an earlier parameter already took.
        EXPECT_TRUE(fields.insert(field).second) << p << " -> " << field << " twice";
    }
    EXPECT_EQ(ne::setupDataField("k"), "k") << "a free name stays";
}

// ---- when the library is built

// der(x) == -k*x, the k of the element.
Owned decay(cxArray const* in, cxArray const* p) {
    // Uses k and x alone, which leaves a small group with a single linear row.
    Owned kx = op("times", {field(p, "k"), field(in, "x")});
    return equation(op("der", {field(in, "x")}).get(), op("uminus", {kx.get()}).get(), "1/s");
}

TEST_F(KqEquations, AStaleModuleIsGeneratedAndBuiltOnceAndACurrentOneIsLoadedAsItStands) {
    equations = decay;
    // Nothing has been marked current yet, so this first build has to generate the source and
    // compile it.
    ASSERT_EQ(build(), "");
    EXPECT_TRUE(manager->wasBuilt());
    EXPECT_EQ(callsOf("ne_private/ne_buildmodule"), 1u);
    EXPECT_EQ(manager->getName().str(), info.getGeneratedEqnLib().str());
    struct stat before;
    ASSERT_EQ(::stat(info.getGeneratedEqnLib().c_str(), &before), 0);

    // From here on the host reports the module as up to date, so the second build must take the
    // existing file.
    interp::setModuleCurrent(true);
    ASSERT_EQ(build(), "");
    EXPECT_FALSE(manager->wasBuilt());
    EXPECT_EQ(callsOf("ne_private/ne_buildmodule"), 1u) << "not built again";
    struct stat after;
    ASSERT_EQ(::stat(info.getGeneratedEqnLib().c_str(), &after), 0);
    // An unchanged modification time, down to the nanosecond, shows that the library file was not
    // rewritten, beyond the build function not being called again.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // The library loaded is the one built: its method computes -k x.
    ASSERT_NE(group, nullptr);
    void* data = group->createSetupData();
    std::vector<double> const c1 = [&] {
        std::vector<double> c(group->getNumInputs(), 7);
        group->getEquation(0).getParameterMethod(NE_EQ_PARAM_C1)(data, c.data());
        return c;
    }();
    group->releaseSetupData(data);
    ClosedForm form{inputNames};
    std::vector<double> expected = form.zeros();
    // der(x) == -k*x is held as left side minus right side, so the coefficient of x is +k = 2.5
    // and the other inputs have 0. It is the parameter itself, so exact equality holds.
    expected[form.at("x")] = kK;
    EXPECT_EQ(c1, expected);
}

TEST_F(KqEquations, ACurrentModuleWithoutItsLibraryOrWithOneOutsideTheModuleFolderIsNotLoaded) {
    equations = decay;
    // The module is declared current although no library was ever built, so there is no file to
    // load; the count below shows that no build is tried as a substitute.
    interp::setModuleCurrent(true);
    EXPECT_EQ(build(), "network_engine:library_equation_manager:UnableToLoadLibrary");
    EXPECT_EQ(callsOf("ne_private/ne_buildmodule"), 0u);

    // A real library, named by a path outside the folder (the host's field, which it may write).
    interp::setModuleCurrent(false);
    ASSERT_EQ(build(), "");
    std::string const built = info.getGeneratedEqnLib().str();
    // The library is let go, system first, before its path is changed.
    system.reset();
    manager.reset();
    // One path is the parent of the module folder and the other a folder inside it: being
    // somewhere below the module folder is not enough. The file copied there is a valid library,
    // so the location is what gets refused.
    for (std::string const& elsewhere : {folder.str() + "/Probe.so", modules + "deeper/Probe.so"}) {
        fs::create_directories(fs::path(elsewhere).parent_path());
        fs::copy_file(built, elsewhere, fs::copy_options::overwrite_existing);
        info.setGeneratedEqnLib(elsewhere);
        interp::setModuleCurrent(true);
        EXPECT_EQ(build(), "network_engine:kq_equation_manager:LibraryOutsideModuleFolder") << elsewhere;
        interp::setModuleCurrent(false);
        EXPECT_EQ(build(), "network_engine:kq_equation_manager:LibraryOutsideModuleFolder")
            << "built into the folder, the library named elsewhere is still refused";
    }
}

// A library built for the element's k and c, loaded as current for an element of another
// schema: a k of another length, or none, fails the set-up with an error naming the parameter
// and the element, and no set-up data are made.
TEST_F(KqEquations, ALibraryLoadedForAnotherParameterLengthOrWithoutTheParameterFailsItsSetUp) {
    // This build leaves the library on disk, and info keeps naming it for the elements of the
    // other schemas below.
    equations = decay;
    ASSERT_EQ(build(), "");
    struct Case {
        char const* schema;
        unsigned long kLength;  // 0: no k
        char const* id;
        char const* text;
    };
    Case const cases[] = {
        {"Wider", 2, "network_engine:equation_library:ParameterLengthMismatch",
         "The parameter 'k' of 'other.o' has 2 elements, but the compiled equations were generated for 1."},
        {"Without", 0, "network_engine:equation_library:MissingParameter",
         "The component 'other.o' has no parameter 'k', which its compiled equations need."},
    };
    for (Case const& c : cases) {
        // A new schema per case, released at the end of the loop body after the network that uses
        // it is gone.
        auto* schema = SpringLibrary::make<ne::ElementSchema>(ne::LibraryItemTypeId::ELEMENT_SCHEMA, c.schema);
        ne::SchemaManager& items = schema->getSchemaManager();
        if (c.kLength) {
            std::vector<double> values(c.kLength, 4.0);
            auto& k = createItem<ne::Parameter>(items, ne::SchemaItemTypeId::PARAMETER, "k");
            pmu::Dimension const dimension(c.kLength, 1);
            k.setDataTypeRec(data_manager::DataTypeRec(*data_manager::get_kq_context(), pmu::DataTypeId::REAL, dimension,
                                                       unitOf("1/s")));
            k.setDefaultValue(data_manager::Value(*data_manager::get_kq_context(), data_manager::ValueTraitId::RESOLVED,
                                                  pmu::DataTypeId::REAL, dimension, unitOf("1/s"), values.data()));
        }
        // c is the same as in Probe, so k is the one parameter that can make the set-up fail.
        auto& cp = createItem<ne::Parameter>(items, ne::SchemaItemTypeId::PARAMETER, "c");
        cp.setDataTypeRec(realType("1"));
        cp.setDefaultValue(realValue(kC, "1"));
        createItem<ne::ComponentVariable>(items, ne::SchemaItemTypeId::COMPONENT_VARIABLE, "x").setUnit(unitOf("1"));
        // The schema shares the fixture's set-up code, so build(*other) installs the callback that
        // serves this element too.
        schema->setSetupInfo(&setupCode);
        std::unique_ptr<ne::Network, NetworkDeleter> other(ne::get_kq_context()->createNetwork("other"));
        other->getAssembly().addItem(ne::AssemblyItemTypeId::LIBRARY_ELEMENT, "o", schema);
        // Its own equations, read by nobody: the library loaded is the one built above.
        equations = [](cxArray const* in, cxArray const*) {
            // Reads x alone, because a schema without k could not supply it to the equations.
            return equation(op("der", {field(in, "x")}).get(), op("times", {field(in, "x"), valueWithUnit(1, "1/s").get()}).get(),
                            "1/s");
        };
        interp::setModuleCurrent(true);
        // Loading succeeds despite the mismatch: parameter lengths are looked at when set-up data
        // are created, not when the group is declared.
        ASSERT_EQ(build(*other), "") << c.schema;
        ASSERT_NE(group, nullptr);
        std::size_t const before = corvex_standin::cx::warnings().size();
        try {
            // If creation wrongly succeeded, the data would still be released before the failure
            // is recorded.
            group->releaseSetupData(group->createSetupData());
            ADD_FAILURE() << c.schema << ": the set-up did not fail";
        } catch (pmu::MessageException const& e) {
            EXPECT_STREQ(e.id(), c.id);
            EXPECT_STREQ(e.message(), c.text);
        }
        EXPECT_EQ(corvex_standin::cx::warnings().size(), before) << "no warning instead";
        // Same order as in the fixture's destructor, with the schema's reference released after
        // the network whose element was made from it.
        system.reset();
        manager.reset();
        other.reset();
        schema->releaseReference();
    }
}

}  // namespace
