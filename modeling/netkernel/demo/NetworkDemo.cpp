// The spring-mass-damper network of the translational component library, compiled by the
// network build: the demo prints the network's items and structural digest, the variables of
// the equation system by path and kind, the equalities the build merged and the equations it
// kept, each with the item it comes from and its flags; then it builds the network again with
// the mass's terminal left unconnected and prints the ids of the collected build errors.
#include <cstdio>
#include <string>

#include "DemoMain.hpp"
#include "netkernel/system/impl/EquationSystemInternal.hpp"
#include "netkernel/testsupport/TranslationalLibrary.hpp"

using namespace network_engine;
using namespace netkernel_testsupport;

namespace {

// The three structural kinds are matched by name and whatever else comes in falls to the default,
// so a kind added later would print as "signal" until it gets a case here.
char const* itemKindName(int kind) {
    switch (kind) {
        case AssemblyItemTypeId::REFERENCE_NODE:
            return "reference node";
        case AssemblyItemTypeId::LIBRARY_ELEMENT:
            return "library element";
        case AssemblyItemTypeId::INTERIOR_NODE:
            return "interior node";
        default:
            return "signal";
    }
}

// What the flags of an equation say.
std::string flagsText(uint32_t flags) {
    // The number comes first, then the name of each bit that is set, in table order: 20 = 4 + 16
    // gives "20 (branch, across)", and 0 gives "0 ()". A bit outside the table shows only in the
    // number.
    std::string text = std::to_string(flags) + " (";
    struct Bit {
        uint32_t bit;
        char const* name;
    } const bits[] = {{1, "connection"}, {2, "signal"},  {4, "branch"},
                      {8, "element"},    {16, "across"}, {32, "through"}};
    bool first = true;
    for (Bit const& b : bits) {
        if (!(flags & b.bit)) continue;
        text += (first ? "" : ", ") + std::string(b.name);
        first = false;
    }
    return text + ")";
}

void printItems(Network const& network) {
    std::printf("Network \"%s\": items in name order (kind, library path, terminals)\n",
                network.getName().c_str());
    // The assembly calls visit once for an item, and the dynamic type of the item decides what the
    // detail column holds. An item that is neither a library element nor a node leaves it empty.
    struct Items : Assembly::GenericVisitor {
        void visit(AssemblyItem const& item) override {
            std::string detail;
            if (auto const* e = dynamic_cast<LibraryElement const*>(&item))
                detail = e->getSchema(0)->getPath().str();
            if (auto const* n = dynamic_cast<Node const*>(&item)) {
                if (auto const* interior = dynamic_cast<InteriorNode const*>(n))
                    detail = interior->getDomain().getPath().str();
                // An interior node has already put its domain path in detail, so the terminals
                // follow after a comma; another node starts directly with "at". Two terminals then
                // read like "at spring.R damper.R".
                detail += detail.empty() ? "at" : ", at";
                for (unsigned long i = 0; i < n->getNumTerminals(); ++i) {
                    TerminalData const& t = *n->getTerminal(i);
                    detail +=
                        " " + t.getElement()->getName().str() + "." + t.getItem().getName().str();
                }
            }
            std::printf("  %-8s %-16s %s\n", item.getName().c_str(),
                        itemKindName(item.getItemType()), detail.c_str());
        }
    } items;
    network.getAssembly().visit(items);
}

void printDigest(EquationSystemInternal const& s) {
    std::printf("\nStructural digest (MD5 of the network's hash): ");
    // The digest is 16 bytes. Two digits with a leading zero for each byte keep the text at 32
    // characters.
    for (int i = 0; i < 16; ++i) std::printf("%02x", s.getDigest()[i]);
    std::printf("\n");
}

void printVariables(EquationSystemInternal const& s) {
    std::printf("\nVariables (path, kind, unit; what the build made of them)\n");
    struct Variables : GeneralScopeTreeVisitor {
        void visit(ScopeItem& item) override {
            auto* v = dynamic_cast<SolverVariable*>(&item);
            // The walk also meets scope items that are not solver variables, which the null test
            // drops. The second test compares enum values, so which kinds are listed depends on
            // the order of SolverVariableId::Type.
            if (!v || v->getSolverVariableId() > SolverVariableId::U) return;
            // Element 0 stands for the whole variable in this table; further elements of a larger
            // variable are not listed.
            VariableElement const& e = *v->getElement(0);
            std::string made;
            if (!e.isIndependent()) {
                char ratio[32];
                std::snprintf(ratio, sizeof ratio, "%g", e.getRatio());
                // A merged element whose value is the constant zero is reported as "zero" alone,
                // since its ratio would say nothing about the value.
                made = e.getSolverVariableId() == SolverVariableId::ZERO
                           ? "zero"
                           : "merged, ratio " + std::string(ratio);
            } else {
                // The space index counts within the element's own kind, so an X and a U variable
                // can both show index 0.
                made = std::string(kindName(e.getSolverVariableId())) + " " +
                       std::to_string(e.getSpaceIndex(e.getSolverVariableId())) +
                       (e.isDifferential() ? ", differential" : "");
            }
            // The kind column gives the variable's own kind, while the last column gives the kind
            // of the element after the build.
            std::printf("  %-20s %-6s %-6s %s\n", pathOf(*v).c_str(),
                        kindName(v->getSolverVariableId()), v->getUnit().convertToString().c_str(),
                        made.c_str());
        }
    } variables;
    s.getRootScope().visit(variables);
}

// The path, flags and inputs belong to the equation's group, so rows from the same group repeat
// them; the row number and what the row defines belong to the single equation.
void printEquations(EquationSystemInternal const& s) {
    std::printf("\nEquations (row, origin, flags, what the row defines, group inputs)\n");
    for (unsigned long row = 0; row < s.getNumEquations(); ++row) {
        Equation const& e = *s.getEquation(row);
        EquationGroup const& g = e.getEquationGroup();
        std::string defines = definedBy(e);
        std::string inputs;
        for (std::size_t i = 0; i < g.getNumInputs(); ++i)
            inputs += (i ? ", " : "") + elementName(*g.getInput(i));
        std::printf("  row %lu  %-12s %-24s %-20s %s\n", row, g.getPath().c_str(),
                    flagsText(g.getFlags()).c_str(), defines.c_str(), inputs.c_str());
    }
    // The differential states are part of the state count, not an addition to it.
    std::printf("  %lu equations, %lu states, %lu of them differential\n", s.getNumEquations(),
                s.getNumSolverElements(SolverVariableId::X), s.getNumDifferentialStates());
}

}  // namespace

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_netkernel_network_demo\n"
        "Builds the spring-mass-damper network of the translational test library and prints its\n"
        "items, digest, variables and equations, then builds it again with the mass's terminal\n"
        "unconnected and prints the collected error ids.\n"
        "Exit status: 0 when both builds go as they should; 1 when one does not; 2 for a command\n"
        "line it cannot use (it takes no arguments but --help).\n";
    return netkernel_demo::runDemo(argc, argv, "pm_netkernel_network_demo", usage, [] {
        KernelTestContext t;
        TranslationalLibrary library(t);
        {
            // The inner block destroys the first network and its system before the second network
            // is made; the context and the library serve both.
            SpringMassDamper smd(*t.kernel, library);
            printItems(*smd.network);
            SystemPtr system(smd.network->build());
            // A static_cast makes no check at run time, so this relies on the built system being
            // an EquationSystemInternal.
            auto const& s = static_cast<EquationSystemInternal const&>(*system);
            printDigest(s);
            printVariables(s);
            printEquations(s);
        }

        std::printf("\nThe same network with the mass's terminal M left unconnected\n");
        NetworkPtr broken(t.kernel->createNetwork("smd"));
        Assembly& a = broken->getAssembly();
        // The cast to a reference throws std::bad_cast if the new item is not an Element, so
        // callers get a usable reference without a null test.
        auto add = [&](ElementSchema const& schema, char const* name) -> Element& {
            return dynamic_cast<Element&>(
                *a.addItem(AssemblyItemTypeId::LIBRARY_ELEMENT, name, &schema));
        };
        Element& spring = add(library.spring, "spring");
        Element& damper = add(library.damper, "damper");
        // The returned element is dropped because nothing is connected to the mass: this is the
        // omission the second build must report.
        add(library.mass, "mass");
        auto& n1 = dynamic_cast<Node&>(
            *a.addItem(AssemblyItemTypeId::INTERIOR_NODE, "n1", &library.domain));
        for (Element* e : {&spring, &damper}) {
            // R goes to the shared node n1, whereas C uses the overload that names no node. With
            // spring and damper connected at both ends, the error can be traced to the mass.
            a.connect(terminal(*e, "R"), n1);
            a.connect(terminal(*e, "C"));
        }
        // Here success is the wrong outcome: a null failure means the build went through, and the
        // demo returns 1. If the build does return a system, the temporary SystemPtr takes it and
        // releases it at once.
        BuildExceptionPtr failure = buildFailure([&] { SystemPtr(broken->build()); });
        if (!failure) {
            std::fprintf(stderr, "the build did not fail\n");
            return 1;
        }
        std::printf("  the build failed with %lu error(s):\n", failure->getNurAderuzides());
        for (std::string const& id : idsOf(*failure)) std::printf("  %s\n", id.c_str());
        // The failure supplies the ids, but the terminal's name is read from the errors held by
        // the test context's environment, where it is the first argument of a matching error.
        for (RaisedError const& e : t.env.errors)
            if (e.id == "network_engine:assembly:UnconnectedTerminal")
                std::printf("  (the terminal named in the error: %s)\n", e.args[0].c_str());
        return 0;
    });
}
