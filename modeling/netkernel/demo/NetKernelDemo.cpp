// A mass on a spring, filled into an equation system by hand the way a network's compile data
// fill it, then built: the demo prints the variables with their paths, the elements the build
// merged and their ratios, the order of the solver's vectors, each equation's row and
// linearised coefficients, and the input and output records.
//
//   mass:    der(x) = v,  m der(v) = f                      x [m], v [m/s], f [N]
//   spring:  0 = fs + k s                                   fs [N], s [mm] (k = 8 N/m = 0.008 N/mm)
//   equality s = x (the spring's end moves with the mass), through the unit conversion m -> mm
//   sum      f - fs - F = 0 (the forces on the mass; F is the system's input force [N])
//   output   y = x in cm
#include <cstdio>
#include <string>

#include "DemoMain.hpp"
#include "netkernel/system/LinearCombination.hpp"
#include "netkernel/system/VariableElement.hpp"
#include "netkernel/testsupport/KernelTestSupport.hpp"

using namespace network_engine;
using namespace netkernel_testsupport;

namespace {

double const kMass = 2.0;       // kg
double const kStiffness = 8.0;  // N/m

// The mass group's inputs are (x, v, f); its set-up data is the mass.
void* massSetup(EquationGroupInfo const*) { return const_cast<double*>(&kMass); }
void unitMassMatrix(NeEqMethodInput const*, void* out) { *static_cast<double*>(out) = 1.0; }
void massMatrix(NeEqMethodInput const* in, void* out) {
    *static_cast<double*>(out) = *static_cast<double const*>(in->setupData);
}
void notModal(NeEqMethodInput const*, void* out) { *static_cast<unsigned char*>(out) = 0; }
// The right-hand side of the equation is input kInput of the mass group: der(x) = v (input 1)
// and m der(v) = f (input 2). Its derivatives are 1 at that input and 0 elsewhere.
template <int kInput>
void rightHandSide(NeEqMethodInput const* in, void* out) {
    *static_cast<double*>(out) = in->values[kInput];
}
template <int kInput>
void rightHandSidePattern(NeEqMethodInput const*, void* out) {
    for (int i = 0; i < 3; ++i) static_cast<unsigned char*>(out)[i] = i == kInput;
}
template <int kInput>
void rightHandSideDerivative(NeEqMethodInput const*, void* out) {
    for (int i = 0; i < 3; ++i) static_cast<double*>(out)[i] = i == kInput ? 1.0 : 0.0;
}
// The spring law is linear with constant coefficients over (fs, s): fs + 0.008 s = 0.
void springCoefficients(void*, double* c) {
    c[0] = 1.0;
    c[1] = kStiffness / 1000.0;
}

// mass * der(input state) = input kInput.
template <int kInput>
void differentialEquation(EquationGroup& group, std::size_t state, NeEqMethod mass) {
    Equation& e = group.addEquation();
    e.setMethod(NE_EQ_M1, mass);
    e.setDifferentialInput(state);
    e.setMethod(NE_EQ_F, &rightHandSide<kInput>);
    e.setMethod(NE_EQ_VMF, &notModal);
    e.setMethod(NE_EQ_DF_P, &rightHandSidePattern<kInput>);
    e.setMethod(NE_EQ_DF, &rightHandSideDerivative<kInput>);
}

// How the element's value is read from the system input: its linear map, with each entry
// named after the solver-vector element it reads.
std::string valueOf(EquationSystemInternal const& s, VariableElement const& e) {
    struct Member {
        int32_t field;
        SolverVariableId::Type kind;
        char const* vector;
    } const members[] = {{5, SolverVariableId::X, "x"},
                         {6, SolverVariableId::D, "d"},
                         {3, SolverVariableId::U, "u"},
                         {2, SolverVariableId::T, "t"}};
    pmu::vector<LinearMapEntry> map;
    e.appendLinearMap(map);
    std::string text;
    for (LinearMapEntry const& entry : map) {
        for (Member const& m : members) {
            if (m.field != entry.field) continue;
            char term[256];
            std::snprintf(term, sizeof term, "%s%g * %s[%lu] (%s)", text.empty() ? "" : " + ",
                          entry.coefficient, m.vector, entry.index,
                          elementName(*s.getSolverElement(m.kind, entry.index)).c_str());
            text += term;
        }
    }
    return text.empty() ? "0" : text;
}

class PrintVariables : public GeneralScopeTreeVisitor {
public:
    void visit(ScopeItem& item) override {
        auto* v = dynamic_cast<SolverVariable*>(&item);
        if (!v) return;
        std::string unit = v->getUnit().convertToString().str();
        std::string solver = v->getSolverUnit().convertToString().str();
        std::printf("  %-28s %-6s %-6s %-6s%s%s\n", pathOf(*v).c_str(), unit.c_str(),
                    solver.c_str(), kindName(v->getSolverVariableId()),
                    v->getObject() ? "  object " : "",
                    v->getObject() ? v->getObject()->getDescriptorText().c_str() : "");
    }
};

void printRecords(char const* title, pmu::vector<NeDsIoInfo> const& records) {
    for (NeDsIoInfo const& r : records) {
        std::printf("  %s %s [%s] %ux%u, element indices", title, r.mName, r.mUnit, r.mM, r.mN);
        for (uint32_t i = 0; r.mIndex && i < r.mM * r.mN; ++i) std::printf(" %d", r.mIndex[i]);
        std::printf("\n");
    }
}

void print(EquationSystemInternal const& s) {
    std::printf(
        "Equation system \"%s\"\n\nVariables (walk of the scope tree: path, unit, solver unit, "
        "kind)\n",
        s.getName().c_str());
    PrintVariables variables;
    s.getRootScope().visit(variables);

    std::printf("\nElements (id, element, what the build made of it)\n");
    for (unsigned long i = 0; i < s.getNumElements(); ++i) {
        VariableElement const& e = *s.getElement(i);
        std::printf("  %2lu %-28s ", i, elementName(e).c_str());
        if (&e == s.getZeroElement())
            std::printf("the constant zero\n");
        else if (!e.isIndependent())
            std::printf("merged, ratio %g: value %s\n", e.getRatio(), valueOf(s, e).c_str());
        else
            std::printf("%s%s, space index %lu, scale %g\n", kindName(e.getSolverVariableId()),
                        e.isDifferential() ? " (differential)" : "",
                        e.getSpaceIndex(e.getSolverVariableId()), e.getScale());
    }

    std::printf("\nSolver vectors\n");
    for (SolverVariableId::Type kind :
         {SolverVariableId::X, SolverVariableId::U, SolverVariableId::T}) {
        std::printf("  %s:", kind == SolverVariableId::X   ? "x"
                             : kind == SolverVariableId::U ? "u"
                                                           : "t");
        for (unsigned long i = 0; i < s.getNumSolverElements(kind); ++i)
            std::printf(" %s", elementName(*s.getSolverElement(kind, i)).c_str());
        std::printf("\n");
    }
    std::printf("  %lu of the %lu states are differential\n", s.getNumDifferentialStates(),
                s.getNumSolverElements(SolverVariableId::X));

    std::printf(
        "\nEquations (row, group, what it defines, linearised coefficients of its inputs)\n");
    for (unsigned long row = 0; row < s.getNumEquations(); ++row) {
        Equation const& e = *s.getEquation(row);
        EquationGroup const& g = e.getEquationGroup();
        std::string defines = definedBy(e);
        std::printf("  row %lu  group %zu %-20s %-26s", row, g.getIndex(),
                    ("\"" + g.getPath().str() + "\"").c_str(), defines.c_str());
        pmu::vector<double> c = e.getLinearizedCoefficients();
        for (std::size_t i = 0; i < g.getNumInputs(); ++i)
            std::printf(" %+g %s", c[i], elementName(*g.getInput(i)).c_str());
        std::printf("\n");
    }

    std::printf("\nSystem inputs and outputs\n");
    printRecords("input ", s.getIoRecords(NE_INPUT_IO_TYPE));
    printRecords("output", s.getIoRecords(NE_OUTPUT_IO_TYPE));
}

}  // namespace

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_netkernel_demo\n"
        "Builds a mass on a spring by hand as an equation system of the network-engine kernel and\n"
        "prints its variables, merged elements, state and input order and equation rows.\n"
        "Exit status: 0 after the build; 1 when it fails; 2 for a command line it cannot use\n"
        "(it takes no arguments but --help).\n";
    return netkernel_demo::runDemo(argc, argv, "pm_netkernel_demo", usage, [] {
        KernelTestContext t;
        Context const& context = *t.kernel;
        auto builder = newBuilder(context, "spring_mass");
        Origin massOrigin("spring_mass/mass"), springOrigin("spring_mass/spring"),
            nodeOrigin("spring_mass/node");

        SolverVariable* input = addVariable(*builder, SolverVariableId::U, "F", t.unit("N"));
        SolverVariable* output = addVariable(*builder, SolverVariableId::X, "y", t.unit("cm"),
                                             pmu::Dimension(1, 1), true);

        SolverVariable *x, *v, *f;
        NamedObject* massBlock = new NamedObject(context, "mass block");
        {
            CurrentObjectManager object = builder->pushObject(massBlock);
            CurrentScopeManager scope = builder->enterScope("mass");
            x = addVariable(*builder, SolverVariableId::X, "x", t.unit("m"));
            v = addVariable(*builder, SolverVariableId::X, "v", t.unit("m/s"));
            f = addVariable(*builder, SolverVariableId::X, "f", t.unit("N"));
            EquationGroup& mass = *builder->addEquationGroup(massOrigin);
            for (SolverVariable* variable : {x, v, f}) mass.addInput(variable->getElement(0));
            mass.setSetupCleanupFunctions(&massSetup, nullptr);
            differentialEquation<1>(mass, 0, &unitMassMatrix);
            differentialEquation<2>(mass, 1, &massMatrix);
        }
        massBlock->releaseReference();

        SolverVariable *fs, *s;
        NamedObject* springBlock = new NamedObject(context, "spring block");
        {
            CurrentObjectManager object = builder->pushObject(springBlock);
            CurrentScopeManager scope = builder->enterScope("spring");
            fs = addVariable(*builder, SolverVariableId::X, "fs", t.unit("N"));
            s = addVariable(*builder, SolverVariableId::X, "s", t.unit("mm"));
            EquationGroup& spring = *builder->addEquationGroup(springOrigin);
            spring.addInput(fs->getElement(0));
            spring.addInput(s->getElement(0));
            spring.addEquation().setParameterMethod(NE_EQ_PARAM_C1, &springCoefficients);
        }
        springBlock->releaseReference();

        builder->equate(*s, *x, &springOrigin, 0, 1.0);
        builder->equate(*output, *x, nullptr, 0, 1.0);
        LinearCombination& forces = *builder->createLinearCombination();
        forces.addTerm(*f, 1.0);
        forces.addTerm(*fs, -1.0);
        forces.addTerm(*input, -1.0);
        forces.setZero(&nodeOrigin, 0);

        SystemPtr system(builder->build());
        print(static_cast<EquationSystemInternal const&>(*system));
        return 0;
    });
}
