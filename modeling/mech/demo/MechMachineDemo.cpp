// pm_mech_machine_demo: the machine kernel of a double pendulum drawn as a test diagram of the
// block-diagram stand-in: its blocks with their class names, the topology digest, the
// parameter checksum and the netlist of the machine built over it.
#include <cstdio>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/blocks/Body.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/kernel/TopologyRecord.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/testsupport/MechanismDiagrams.hpp"
#include "mech/topology/Netlist.hpp"
#include "MechDemoMain.hpp"

namespace {

namespace fm = corvex_standin::flowmara;

const char kUsage[] =
    "usage: pm_mech_machine_demo\n"
    "Draws a double pendulum (a ground, two joints and two bodies) as a test diagram, reads it as\n"
    "a machine kernel and prints its blocks with their class names, the topology digest and the\n"
    "parameter checksum (before and after a dialog change), each body's mass, inertia and working\n"
    "frames in SI as the body block compiles them, and the netlist of the machine.\n"
    "Exit status: 0 on success; 1 when the diagram cannot be read; 2 for a command line it cannot\n"
    "use (it takes no arguments but --help).\n";

using mechdiagram::Diagram;

void printMatrix(const char* label, const double* m) {
    for (int row = 0; row < 3; ++row)
        std::printf("    %-16s %9.5f %9.5f %9.5f\n", row == 0 ? label : "", m[row], m[row + 3], m[row + 6]);
}

// Each body of the kernel made by the Body class, compiled: mass and inertia in SI, and every
// working frame's World position and orientation.
void printBodies(MachineKernel* k, const std::vector<double>& bodies) {
    RuntimeDataContext& context = *k->getRuntimeDataContext();
    std::vector<CBody*> made;
    for (double body : bodies)
        made.push_back(static_cast<CBody*>(
            ClassRegistry::instance().findFactory("Body")->create(k->getKernel(body), made.size(), {})));
    RuntimeDataManipulator* manipulator = context.getManipulator();
    std::printf("bodies in SI:\n");
    for (CBody* b : made) {
        b->compile(manipulator);
        for (WFrame* f : b->getWorkingFrames()) {
            f->computeOrientation(*manipulator, nullptr);
            f->computePosition(*manipulator, nullptr, nullptr);
        }
        std::printf("  %s\n    %-16s %9.5f\n", b->getFullName().c_str(), "mass [kg]", b->getMassValues()[0]);
        printMatrix("inertia [kg m^2]", b->getInertiaValues());
        for (WFrame* f : b->getWorkingFrames()) {
            const double* p = f->getActPositionValues();
            std::printf("    frame %-10s position [m] %9.5f %9.5f %9.5f\n", f->getName().c_str(), p[0], p[1], p[2]);
            printMatrix("  orientation", f->getActOrientationValues());
        }
    }
    for (CBody* b : made) delete b;
}

void printWords(const char* label, const unsigned* w) {
    std::printf("%s (%u, %u, %u, %u)\n", label, w[0], w[1], w[2], w[3]);
}

// Reads the diagram again and compares the kernel with the first one.
void compareWith(const MachineKernel& first, const Diagram& p, const char* what) {
    MachineKernel* again = mechdiagram::readKernel(p);
    std::printf("%s:\n", what);
    printWords("topology digest  ", again->getTopologyDigest());
    printWords("parameter checksum", again->getChecksumDigest());
    std::printf("same machine: %s\n", !(first < *again) && !(*again < first) ? "yes" : "no");
    delete again;
}

int run() {
    corvex_standin::ut::captureOutput(false);
    const Diagram p = mechdiagram::drawPendulum();
    MachineKernel* k = mechdiagram::readKernel(p);
    std::printf("machine kernel of model \"%s\" (root handle %g): %zu blocks\n", k->getModelName().c_str(),
                k->getRootHandle(), k->getKernels().size());
    for (const auto& entry : k->getKernels()) {
        MechObjKernel* bk = entry.second;
        const pmu::string& className = static_cast<StringData*>(bk->getStaticData()->getValue(0))->getValue();
        std::printf("  handle %-5g %-20s class %-8s (%s)\n", entry.first, bk->getFullName().c_str(),
                    className.c_str(), ClassRegistry::instance().getDisplayName(className).c_str());
    }
    printWords("topology digest  ", k->getTopologyDigest());
    printWords("parameter checksum", k->getChecksumDigest());

    // A tunable value is a run-time parameter: the machine is reused and its parameters are
    // refreshed. A dialog value that is not tunable (a unit) makes another machine.
    fm::setDialogNumbers(p.body2, "Mass", {1.5});
    compareWith(*k, p, "after the lower arm's mass (a tunable value) changes from 1 to 1.5 kg");
    fm::setDialogText(p.body2, "MassUnits", "g");
    fm::setDialogNumbers(p.body2, "Mass", {1000});
    compareWith(*k, p, "after the lower arm's mass is entered as 1000 g instead of 1 kg");
    fm::setDialogText(p.body2, "MassUnits", "kg");
    fm::setDialogNumbers(p.body2, "Mass", {1});

    printBodies(k, {p.body1, p.body2});

    Machine* machine = new Machine(k);
    std::printf("netlist of the machine:");
    machine->getNetlist()->print();
    delete machine;
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return mechdemo::runDemo(argc, argv, "pm_mech_machine_demo", kUsage, run); }
