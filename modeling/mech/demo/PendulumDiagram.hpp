// The double pendulum the mechanics demos draw as a test diagram of the block-diagram
// stand-in: a ground, two revolute joints about World z and two arms 1 m long hanging from
// each other, optionally hung from a massless base welded to the ground. Header-only.
#ifndef MECH_DEMO_PENDULUMDIAGRAM_HPP
#define MECH_DEMO_PENDULUMDIAGRAM_HPP

#include <string>
#include <utility>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/flowmara.hpp"
#include "flowmara/flowmara.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/machine/ModelEnvironment.hpp"

namespace pendulum {

namespace fm = corvex_standin::flowmara;

inline std::string frameRecord(const std::string& name, const std::string& position) {
    return "Left$" + name + "$" + position + "$WORLD$WORLD$m$[0 0 0]$Euler X-Y-Z$deg$WORLD$false$none";
}

// A body of that length hanging from frame CS1 at its top: CG half-way down, CS2 at its foot.
inline double addBody(const std::string& path, double mass, double top, double length = 1.0) {
    const double b = fm::addMechBlock(path, "Body");
    fm::setDialogText(b, "MassUnits", "kg");
    fm::setDialogText(b, "InertiaUnits", "kg*m^2");
    fm::setDialogText(b, "WorkingFrames", frameRecord("CS1", "[0 " + std::to_string(top) + " 0]") + "#" +
                                              frameRecord("CS2", "[0 " + std::to_string(top - length) + " 0]"));
    fm::setDialogText(b, "CG", frameRecord("CG", "[0 " + std::to_string(top - length / 2) + " 0]"));
    // The values the diagram evaluates the frames' position and orientation texts to.
    const std::pair<const char*, double> frames[] = {{"CS1", top}, {"CS2", top - length}, {"CG", top - length / 2}};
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

struct PrimitiveSpec {
    const char* name;
    const char* type;
    std::vector<double> axis;  // World axes
};

// A joint of the primitives in order.
inline double addJoint(const std::string& path, const std::vector<PrimitiveSpec>& primitives) {
    const double j = fm::addMechBlock(path, "Joint");
    fm::setDialogText(j, "CutJoint", "off");
    std::string props;
    for (const PrimitiveSpec& p : primitives) {
        if (!props.empty()) props += "#";
        props += std::string(p.name) + "$WORLD$[" + std::to_string(p.axis[0]) + " " + std::to_string(p.axis[1]) + " " +
                 std::to_string(p.axis[2]) + "]$" + p.type;
        fm::setDialogNumbers(j, std::string(p.name) + "Axis", p.axis);
    }
    fm::setDialogText(j, "PrimitiveProps", props);
    return j;
}

const PrimitiveSpec kHinge = {"R1", "revolute", {0, 0, 1}};
const PrimitiveSpec kSlide = {"P1", "prismatic", {0, 1, 0}};
const PrimitiveSpec kWeld = {"W", "weld", {0, 0, 0}};

struct Options {
    bool withBase = false;       // the upper joint hangs from a massless body "Base" welded to
                                 // the ground by the joint "Mount"
    bool reverseJoint2 = false;  // the lower joint's follower port at the upper arm
    bool slidingJoint2 = false;  // the lower joint also slides along the arm (a prismatic "P1")
};

struct Diagram {
    double ground = -1, mount = -1, base = -1, joint1 = -1, body1 = -1, joint2 = -1, body2 = -1;
    std::vector<double> blocks;  // in the order the machine data lists them
};

// Ground, Joint1, Upper arm, Joint2, Lower arm, with the options' changes.
inline Diagram drawPendulum(const Options& options = Options()) {
    const bool withBase = options.withBase;
    const bool reverseJoint2 = options.reverseJoint2;
    fm::addModel("pendulum");
    Diagram p;
    p.ground = fm::addMechBlock("pendulum/Ground", "Ground");
    fm::setDialogText(p.ground, "CoordPositionUnits", "m");
    fm::setDialogNumbers(p.ground, "CoordPosition", {0, 0, 0});
    const double g = fm::addPort(p.ground, "RConn", "GND");
    double top = g;
    if (withBase) {
        p.mount = addJoint("pendulum/Mount", {kWeld});
        p.base = addBody("pendulum/Base", 0.0, 0.0, 0.0);
        const double mb = fm::addPort(p.mount, "LConn", "B");
        const double mf = fm::addPort(p.mount, "RConn", "F");
        const double btop = fm::addPort(p.base, "LConn", "CS1");
        top = fm::addPort(p.base, "RConn", "CS2");
        fm::connectPorts(g, mb);
        fm::connectPorts(mf, btop);
    }
    p.joint1 = addJoint("pendulum/Joint1", {kHinge});
    p.body1 = addBody("pendulum/Upper arm", 2.0, 0.0);
    p.joint2 = options.slidingJoint2 ? addJoint("pendulum/Joint2", {kHinge, kSlide})
                                     : addJoint("pendulum/Joint2", {kHinge});
    p.body2 = addBody("pendulum/Lower arm", 1.0, -1.0);
    const double j1b = fm::addPort(p.joint1, "LConn", "B");
    const double j1f = fm::addPort(p.joint1, "RConn", "F");
    const double b1top = fm::addPort(p.body1, "LConn", "CS1");
    const double b1foot = fm::addPort(p.body1, "RConn", "CS2");
    const double j2b = fm::addPort(p.joint2, "LConn", "B");
    const double j2f = fm::addPort(p.joint2, "RConn", "F");
    const double b2top = fm::addPort(p.body2, "LConn", "CS1");
    fm::connectPorts(top, j1b);
    fm::connectPorts(j1f, b1top);
    fm::connectPorts(b1foot, reverseJoint2 ? j2f : j2b);
    fm::connectPorts(reverseJoint2 ? j2b : j2f, b2top);
    p.blocks = {p.ground};
    if (withBase) p.blocks.insert(p.blocks.end(), {p.mount, p.base});
    p.blocks.insert(p.blocks.end(), {p.joint1, p.body1, p.joint2, p.body2});
    return p;
}

// The machine kernel of the diagram, its blocks' data read; the caller deletes it.
inline MachineKernel* readKernel(const Diagram& p) {
    PMMachineData_tag* md = fm::machineData("pendulum", p.blocks);
    auto* k = new MachineKernel(md, pmGetMachineRootBDName(md), ModelEnvironment(), pmGetMachineRootBDHandle(md));
    try {
        k->buildKernels();
    } catch (...) {
        delete k;
        throw;
    }
    return k;
}

}  // namespace pendulum

#endif
