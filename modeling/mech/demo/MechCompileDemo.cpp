// pm_mech_compile_demo: the machine compile of two mechanisms drawn as test diagrams, a double
// pendulum and a parallelogram four-bar: the tree of branches, the cut joint, the engine's
// mechanism record in summary, and the bodies posed from that record at a few joint angles
// beside the closed form.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/blocks/Edge.hpp"
#include "mech/blocks/Ground.hpp"
#include "mech/data/EngineRecords.h"
#include "mech/kernel/MechObj.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/testsupport/EngineStandIn.hpp"
#include "mech/testsupport/MechanismDiagrams.hpp"
#include "mech/topology/Branch.hpp"
#include "mech/topology/Tree.hpp"
#include "MechDemoMain.hpp"

namespace {

const char kUsage[] =
    "usage: pm_mech_compile_demo\n"
    "Draws a double pendulum and a parallelogram four-bar as test diagrams and compiles each as a\n"
    "machine: prints its tree of branches, the joints cut to open its loops, a summary of the\n"
    "engine's mechanism record, and the bodies' positions posed from that record by a small engine\n"
    "stand-in at a few joint angles beside the closed form (for the four-bar also the distance\n"
    "between the cut joint's two frames, zero only when the angles keep the parallelogram).\n"
    "Exit status: 0 on success; 1 when a machine does not compile; 2 for a command line it cannot\n"
    "use (it takes no arguments but --help).\n";

using Coordinates = std::map<std::string, std::vector<double>>;

// An index past the end or an empty slot gives "?", so the printout can go on.
std::string nameOf(Machine& machine, uint64_t index) {
    MechObj* o = index < machine.getObjects().size() ? machine.getObjects()[index] : nullptr;
    return o ? std::string(o->getFullName().c_str()) : "?";
}

// Call only after compile and postCompile: the tree and the mechanism record are dereferenced
// without a check.
void printMachine(Machine& machine) {
    const CTree& tree = *machine.getTree();
    std::printf("tree of branches (each from its outermost object inwards):\n");
    std::size_t k = 0;
    std::map<const CBranch*, std::size_t> number;
    // Numbering takes a pass of its own, so that a branch can name its parent's number wherever
    // the parent stands in the list.
    for (const CBranch* b : tree.getBranches()) number[b] = k++;
    for (const CBranch* b : tree.getBranches()) {
        std::string chain;
        // The separator is added only once the chain has text, giving "A <- B <- C".
        for (uint64_t node : b->getNodes()) chain += (chain.empty() ? "" : " <- ") + nameOf(machine, node);
        if (b->getParent())
            std::printf("  branch %zu: %s  (hangs from branch %zu)\n", number[b], chain.c_str(), number[b->getParent()]);
        else
            std::printf("  branch %zu: %s  (the root, at %s)\n", number[b], chain.c_str(),
                        machine.getRootGround()->getFullName().c_str());
    }
    if (machine.getCutList().empty()) std::printf("cut joints: none\n");
    for (const CutRecord& cut : machine.getCutList())
        std::printf("cut joint: %s, between %s and %s\n", cut.edge->getFullName().c_str(),
                    cut.first->getFullName().c_str(), cut.second->getFullName().c_str());
    const Mechanism* m = machine.getMechanism();
    const Recursion* r = m->data->recurse;
    static const char* const modes[] = {"?", "trimming", "forward dynamics", "kinematics", "inverse dynamics"};
    // Modes 1 to 4 index the table directly; other values print as "?".
    std::printf("mechanism: %d branches (leaf %d, trunk %d), %d constraints, %d states, %s, identifier %s\n",
                m->nbranches, r->nLeafBranches, r->nTrunkBranches, m->nconstraints, m->data->numBlock1States,
                m->data->mode >= 1 && m->data->mode <= 4 ? modes[m->data->mode] : modes[0], m->identifier);
    // A joint without a block name is shown as the machine's weld, which also keeps a null pointer
    // out of printf.
    for (int32_t c = 0; c < m->nconstraints; ++c)
        std::printf("  constraint %d: %s (record type %d) between the bodies of %s and %s\n", c,
                    m->constraint[c]->blockName, m->constraint[c]->type,
                    m->constraint[c]->joint1->blockName ? m->constraint[c]->joint1->blockName : "the machine's weld",
                    m->constraint[c]->joint2->blockName ? m->constraint[c]->joint2->blockName : "the machine's weld");
}

// The CG of each body of the branches, by block path.
std::map<std::string, std::vector<double>> centres(const Mechanism* m, const Coordinates& q) {
    // Poses the mechanism at the joint coordinates q, keyed by joint path; each call builds a new
    // engine, so no pose carries over to the next.
    const mechtest::EngineStandIn engine(m, q);
    std::map<std::string, std::vector<double>> out;
    for (int32_t b = 0; b < m->nbranches; ++b)
        for (int32_t k = 0; k < m->branch[b]->njoints; ++k) {
            // Body k and joint k of a branch belong together, so njoints bounds both arrays.
            const Body* body = m->branch[b]->body[k];
            // A body without a block path has no key to be stored under.
            if (!body->blockName) continue;
            std::vector<double> x(3);
            engine.cg(body, m->branch[b]->joint[k], x.data());
            out[body->blockName] = x;
        }
    return out;
}

// The difference is the distance in the x-y plane only; got must hold at least two coordinates,
// and a third is not compared.
void printRow(const char* label, const std::string& body, const std::vector<double>& got, double wx, double wy) {
    std::printf("  %-12s %-22s %9.5f %9.5f   %9.5f %9.5f   %8.1e\n", label, body.c_str(), got[0], got[1], wx, wy,
                std::hypot(got[0] - wx, got[1] - wy));
}

void printHeader(const char* angles) {
    std::printf("  %-12s %-22s %9s %9s   %9s %9s   %8s\n", angles, "body CG [m]", "x", "y", "closed x", "closed y",
                "diff");
}

// Each table row is a pair of joint angles in degrees; the record is compiled once and only posed
// again for each row.
int pendulum() {
    std::printf("== double pendulum\n");
    const mechdiagram::Diagram p = mechdiagram::drawPendulum();
    Machine machine(mechdiagram::readKernel(p));
    // Both steps come before the mechanism is read, here and in fourBar.
    machine.compile();
    machine.postCompile();
    printMachine(machine);
    printHeader("q1, q2 [deg]");
    const double table[][2] = {{0, 0}, {90, 0}, {30, -60}, {180, 90}, {-45, 120}};
    for (const auto& deg : table) {
        const double q1 = deg[0] * M_PI / 180, q2 = deg[1] * M_PI / 180;
        // The coordinates are keyed by full joint path and the results by full body path, so these
        // strings must match the names in the diagram.
        auto cg = centres(machine.getMechanism(), {{"pendulum/Joint1", {q1}}, {"pendulum/Joint2", {q2}}});
        char label[32];
        std::snprintf(label, sizeof label, "%.0f, %.0f", deg[0], deg[1]);
        // The closed form takes arms 1 m long with the CG at mid-length, hanging along -y at zero
        // angle.
        printRow(label, "pendulum/Upper arm", cg["pendulum/Upper arm"], 0.5 * std::sin(q1), -0.5 * std::cos(q1));
        // q2 is measured from the upper arm, so the lower arm's direction is q1 + q2. For 30, -60
        // this gives x = 0.5 - 0.25 = 0.25 and y = -0.86603 - 0.43301 = -1.29904.
        printRow("", "pendulum/Lower arm", cg["pendulum/Lower arm"], std::sin(q1) + 0.5 * std::sin(q1 + q2),
                 -std::cos(q1) - 0.5 * std::cos(q1 + q2));
    }
    return 0;
}

using mechdiagram::parallelogram;

// Reads constraint 0 unconditionally, so the mechanism must have at least one; the four-bar's cut
// joint supplies it.
double cutGap(const Mechanism* m, const Coordinates& q) { return mechtest::EngineStandIn(m, q).gap(m->constraint[0]); }

// Checks the compiled four-bar twice: body positions against the closed form, then how well the
// cut joint's frames meet.
int fourBar() {
    std::printf("\n== parallelogram four-bar\n");
    const mechdiagram::FourBar f = mechdiagram::drawFourBar();
    Machine machine(mechdiagram::readKernel(f.model, f.blocks));
    machine.compile();
    machine.postCompile();
    printMachine(machine);
    const Mechanism* m = machine.getMechanism();
    printHeader("phi [deg]");
    for (double deg : {0.0, 30.0, 90.0, -60.0, 150.0}) {
        const double phi = deg * M_PI / 180;
        // parallelogram(phi) gives joint angles that keep the loop closed; the closed form below
        // holds only for such angles.
        auto cg = centres(m, parallelogram(phi));
        char label[32];
        std::snprintf(label, sizeof label, "%.0f", deg);
        const double s = std::sin(phi), c = std::cos(phi);
        printRow(label, "fourbar/Left crank", cg["fourbar/Left crank"], 0.5 * s, -0.5 * c);
        // The right crank turns like the left one but hangs 1 m further along x, hence the same
        // formula plus 1.
        printRow("", "fourbar/Right crank", cg["fourbar/Right crank"], 1 + 0.5 * s, -0.5 * c);
        // The coupler moves without turning, so its CG follows a circle of radius 1: at 90 degrees
        // it lies at (1.5, 0).
        printRow("", "fourbar/Coupler", cg["fourbar/Coupler"], 0.5 + s, -c);
    }
    std::printf("distance between the cut joint's two frames [m]:\n");
    // The same angles as above, now with a second pose for contrast: one knee is turned 5 degrees
    // away, which breaks the parallelogram and should show a clear gap.
    for (double deg : {0.0, 30.0, 90.0, -60.0, 150.0}) {
        const double phi = deg * M_PI / 180;
        // The offset is passed in radians like phi, while the label keeps degrees.
        std::printf("  phi %5.0f deg: parallelogram %8.1e, left knee 5 deg off %8.5f\n", deg,
                    cutGap(m, parallelogram(phi)), cutGap(m, parallelogram(phi, 5 * M_PI / 180)));
    }
    return 0;
}

// The two results are not looked at, since both functions return 0; a failure arrives as an
// exception that runDemo turns into status 1. If the pendulum throws, the four-bar does not run.
int run() {
    corvex_standin::ut::captureOutput(false);
    corvex_standin::flowmara::reset();
    pendulum();
    fourBar();
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return mechdemo::runDemo(argc, argv, "pm_mech_compile_demo", kUsage, run); }
