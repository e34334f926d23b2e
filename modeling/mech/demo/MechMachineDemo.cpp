// pm_mech_machine_demo: the machine kernel of a double pendulum drawn as a test diagram of the
// block-diagram stand-in: its blocks with their class names, the topology digest, the
// parameter checksum and the netlist of the machine built over it.
#include <cstdio>
#include <string>
#include <vector>

#include "coreutil/DemoCommandLine.hpp"
#include "corvex/cx.h"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/blocks/Body.hpp"
#include "mech/blocks/PlainMechObj.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/machine/ClassRegistry.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/topology/Netlist.hpp"
#include "mech/topology/TopologyRecord.hpp"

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

// The library has no joint class yet: the demo's joints are blocks of a class that parses
// nothing but the class name.
class DemoJoint : public PlainMechObj {
public:
    using PlainMechObj::PlainMechObj;
    MechClass getMechClass() const override { return JOINT; }
    void compile(RuntimeDataManipulator*) override {}
    void postCompile(RuntimeDataManipulator*, Tree*, MechObj**) override { refusePostCompile(); }
};

class DemoJointFactory : public MechObjFactory {
public:
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index, const pmu::vector<double>&) override {
        return new DemoJoint(kernel, index);
    }
};

std::string frameRecord(const std::string& name, const std::string& position) {
    return "Left$" + name + "$" + position + "$WORLD$WORLD$m$[0 0 0]$Euler X-Y-Z$deg$WORLD$false$none";
}

// A body 1 m long, hanging from frame CS1 at its top: CG half-way down, CS2 at its foot.
double addBody(const std::string& path, double mass, double top) {
    const double b = fm::addMechBlock(path, "Body");
    fm::setDialogText(b, "MassUnits", "kg");
    fm::setDialogText(b, "InertiaUnits", "kg*m^2");
    fm::setDialogText(b, "WorkingFrames", frameRecord("CS1", "[0 " + std::to_string(top) + " 0]") + "#" +
                                              frameRecord("CS2", "[0 " + std::to_string(top - 1) + " 0]"));
    fm::setDialogText(b, "CG", frameRecord("CG", "[0 " + std::to_string(top - 0.5) + " 0]"));
    // The values the diagram evaluates the frames' position and orientation texts to.
    const std::pair<const char*, double> frames[] = {{"CS1", top}, {"CS2", top - 1}, {"CG", top - 0.5}};
    for (const auto& frame : frames) {
        fm::setDialogNumbers(b, std::string(frame.first) + "Pos", {0, frame.second, 0});
        fm::setDialogNumbers(b, std::string(frame.first) + "Rot", {0, 0, 0});
    }
    fm::setDialogText(b, "GraphicsMode", "Equivalent ellipsoid");
    fm::setDialogText(b, "BodyColorSelMode", "MACHINE_DEFAULT");
    fm::setDialogNumbers(b, "BodyColor", {0.8, 0.2, 0.2});
    fm::setDialogText(b, "AttachedToCS", "CG");
    fm::setDialogText(b, "GraphicsFileName", "");
    fm::setDialogNumbers(b, "Mass", {mass});
    const double i = mass / 12.0;
    cxArray* inertia = cxCreateDoubleMatrix(3, 3, cxREAL);
    const double values[9] = {i, 0, 0, 0, 0.001, 0, 0, 0, i};
    for (int k = 0; k < 9; ++k) cxGetPr(inertia)[k] = values[k];
    fm::setDialogValue(b, "Inertia", inertia);
    cxDestroyArray(inertia);
    return b;
}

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

struct Pendulum {
    double ground, joint1, body1, joint2, body2;
};

Pendulum drawPendulum() {
    fm::addModel("pendulum");
    Pendulum p;
    p.ground = fm::addMechBlock("pendulum/Ground", "Ground");
    fm::setDialogText(p.ground, "CoordPositionUnits", "m");
    fm::setDialogNumbers(p.ground, "CoordPosition", {0, 0, 0});
    p.joint1 = fm::addMechBlock("pendulum/Joint1", "Joint");
    p.body1 = addBody("pendulum/Upper arm", 2.0, 0.0);
    p.joint2 = fm::addMechBlock("pendulum/Joint2", "Joint");
    p.body2 = addBody("pendulum/Lower arm", 1.0, -1.0);
    const double g = fm::addPort(p.ground, "RConn", "GND");
    const double j1b = fm::addPort(p.joint1, "LConn", "B");
    const double j1f = fm::addPort(p.joint1, "RConn", "F");
    const double b1top = fm::addPort(p.body1, "LConn", "CS1");
    const double b1foot = fm::addPort(p.body1, "RConn", "CS2");
    const double j2b = fm::addPort(p.joint2, "LConn", "B");
    const double j2f = fm::addPort(p.joint2, "RConn", "F");
    const double b2top = fm::addPort(p.body2, "LConn", "CS1");
    fm::connectPorts(g, j1b);
    fm::connectPorts(j1f, b1top);
    fm::connectPorts(b1foot, j2b);
    fm::connectPorts(j2f, b2top);
    return p;
}

MachineKernel* readKernel(const Pendulum& p) {
    PMMachineData_tag* md =
        fm::machineData("pendulum", {p.ground, p.joint1, p.body1, p.joint2, p.body2});
    auto* k = new MachineKernel(md, pmGetMachineRootBDName(md), ModelEnvironment(), pmGetMachineRootBDHandle(md));
    try {
        k->buildKernels();
    } catch (...) {
        delete k;
        throw;
    }
    return k;
}

void printWords(const char* label, const unsigned* w) {
    std::printf("%s (%u, %u, %u, %u)\n", label, w[0], w[1], w[2], w[3]);
}

// Reads the diagram again and compares the kernel with the first one.
void compareWith(const MachineKernel& first, const Pendulum& p, const char* what) {
    MachineKernel* again = readKernel(p);
    std::printf("%s:\n", what);
    printWords("topology digest  ", again->getTopologyDigest());
    printWords("parameter checksum", again->getChecksumDigest());
    std::printf("same machine: %s\n", !(first < *again) && !(*again < first) ? "yes" : "no");
    delete again;
}

int run() {
    corvex_standin::ut::captureOutput(false);
    if (!ClassRegistry::instance().findFactory("Joint")) registerClassAtLoad("Joint", CC_JointName, new DemoJointFactory());
    const Pendulum p = drawPendulum();
    MachineKernel* k = readKernel(p);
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

int main(int argc, char** argv) {
    int status = pmu::demoCommandLine(argc, argv, "pm_mech_machine_demo", kUsage);
    if (status >= 0) return status;
    try {
        return run();
    } catch (ErrExcept* e) {
        std::fprintf(stderr, "pm_mech_machine_demo: %s\n", e->getMessage());
        delete e;
    } catch (PMAssertion* a) {
        delete a;
    }
    return 1;
}
