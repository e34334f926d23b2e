// Mechanisms drawn as test diagrams of the block-diagram stand-in, for the mechanics tests,
// demos and benchmark: bars between two points, joints of primitives, environment blocks, and
// machines made of them: the double pendulum (a ground, two revolute joints about World
// z and two arms 1 m long hanging from each other, optionally hung from a base of no length and
// negligible mass welded to the ground), the parallelogram four-bar (two grounds 1 m apart, two
// cranks 1 m long hanging from them and a coupler between their feet, all hinged about World z),
// a four-bar of any proportions drawn on either assembly, the slider-crank, the crank and
// slotted lever, arms hung from one ground, an arm locked by a cut joint and a chain of n arms.
// Header-only.
#ifndef MECH_TESTSUPPORT_MECHANISMDIAGRAMS_HPP
#define MECH_TESTSUPPORT_MECHANISMDIAGRAMS_HPP

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "corvex_standin/flowmara.hpp"
#include "flowmara/flowmara.hpp"
#include "mech/data/ModelEnvironment.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/testsupport/TestDiagram.hpp"

namespace mechdiagram {

namespace fm = corvex_standin::flowmara;

inline std::string frameRecord(const std::string& name, const std::string& position) {
    return "Left$" + name + "$" + position + "$WORLD$WORLD$m$[0 0 0]$Euler X-Y-Z$deg$WORLD$false$none";
}

// A bar of that mass from frame CS1 at (x1, y1) to CS2 at (x2, y2), World metres, with its CG
// half-way.
inline double drawBar(const std::string& path, double mass, double x1, double y1, double x2, double y2) {
    const double i = mass / 12.0;
    return mechtest::drawBody(path, {"CG", {(x1 + x2) / 2, (y1 + y2) / 2, 0}},
                              {{"CS1", {x1, y1, 0}}, {"CS2", {x2, y2, 0}}}, mass, {i, 0, 0, 0, 0.001, 0, 0, 0, i});
}

// A body of that length hanging from frame CS1 at height top: CG half-way down, CS2 at its foot.
inline double addBody(const std::string& path, double mass, double top, double length = 1.0) {
    return drawBar(path, mass, 0, top, 0, top - length);
}

struct PrimitiveSpec {
    const char* name;
    const char* type;
    std::vector<double> axis;  // World axes
};

// A joint of the class with the primitives in order, flagged "CutJoint" when cut.
inline double addJoint(const std::string& path, const std::vector<PrimitiveSpec>& primitives, bool cut = false,
                       const std::string& className = "Joint") {
    const double j = fm::addMechBlock(path, className);
    fm::setDialogText(j, "CutJoint", cut ? "on" : "off");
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
const PrimitiveSpec kBall = {"S1", "spherical", {0, 0, 0}};

// A joint's base port "B" wired to one port and its follower port "F" to another.
inline void wireJoint(double joint, double basePort, double followerPort) {
    fm::connectPorts(basePort, fm::addPort(joint, "LConn", "B"));
    fm::connectPorts(fm::addPort(joint, "RConn", "F"), followerPort);
}

// A block of the class with the dialog texts.
inline double drawBlock(const std::string& path, const std::string& className,
                        const std::vector<std::pair<std::string, std::string>>& texts) {
    const double b = fm::addMechBlock(path, className);
    for (const auto& t : texts) fm::setDialogText(b, t.first, t.second);
    return b;
}

// The check boxes of a joint sensor's dialog, "on" or "off".
const char* const kJointSensorBoxes[] = {"Angle",        "ArcVelocity", "ArcAcceleration", "CoordPosition",
                                         "Velocity",     "Acceleration", "Quaternion",     "QuaternionDT",
                                         "QuaternionDDT", "Force",       "Torque",         "ReactionForce",
                                         "ReactionMoment"};

// The dialog of a joint sensor of the angle (degrees) of the primitive, and of its rate
// (degrees per second) when withRate is set.
inline std::vector<std::pair<std::string, std::string>> angleSensorDialog(const std::string& primitive = "R1",
                                                                          bool withRate = false) {
    std::vector<std::pair<std::string, std::string>> texts = {{"Primitive", primitive}};
    for (const char* box : kJointSensorBoxes) {
        const std::string b(box);
        texts.emplace_back(box, b == "Angle" || (withRate && b == "ArcVelocity") ? "on" : "off");
    }
    texts.insert(texts.end(), {{"ReactionSensedSide", "Base"},
                               {"ReactionReferenceFrame", "Absolute"},
                               {"AngleUnits", "deg"},
                               {"ArcVelocityUnits", "deg/s"},
                               {"ArcAccelerationUnits", "deg/s^2"},
                               {"CoordPositionUnits", "m"},
                               {"VelocityUnits", "m/s"},
                               {"AccelerationUnits", "m/s^2"},
                               {"ForceUnits", "N"},
                               {"TorqueUnits", "N*m"},
                               {"ReactionForceUnits", "N"},
                               {"ReactionMomentUnits", "N*m"}});
    return texts;
}

// That sensor wired to a new port of the joint.
inline double drawAngleSensor(const std::string& path, double joint, const std::string& primitive = "R1",
                              bool withRate = false) {
    const double s = drawBlock(path, "JointSensor", angleSensorDialog(primitive, withRate));
    fm::connectPorts(fm::addPort(joint, "RConn", "S"), fm::addPort(s, "LConn", "Conn"));
    return s;
}

// An initial-condition block on a new port of the joint: the primitive starts at position
// (rad or m) with velocity (rad/s or m/s).
inline double drawInitialCondition(const std::string& path, double joint, const std::string& primitive,
                                   double position, double velocity = 0.0) {
    const double ic =
        drawBlock(path, "InitialCondition", {{"InitialConditions", primitive + "$true$0$m$rad$0$m/s$rad/s"}});
    fm::setDialogNumbers(ic, primitive + "PIC", {position});
    fm::setDialogNumbers(ic, primitive + "VIC", {velocity});
    fm::connectPorts(fm::addPort(joint, "RConn", "IC"), fm::addPort(ic, "LConn", "Conn"));
    return ic;
}

// A body sensor of the position (metres) of the frame on the port's body, wired to the port
// given, or to a new port of another kind of block.
inline double drawPositionSensor(const std::string& path, double port) {
    std::vector<std::pair<std::string, std::string>> texts = {{"ReferenceFrame", "Absolute"}};
    for (const char* box : {"CoordPosition", "Velocity", "Acceleration", "ArcVelocity", "ArcAcceleration", "Pose"})
        texts.emplace_back(box, std::string(box) == "CoordPosition" ? "on" : "off");
    texts.insert(texts.end(), {{"CoordPositionUnits", "m"},
                               {"VelocityUnits", "m/s"},
                               {"AccelerationUnits", "m/s^2"},
                               {"ArcVelocityUnits", "rad/s"},
                               {"ArcAccelerationUnits", "rad/s^2"}});
    const double s = drawBlock(path, "BodySensor", texts);
    fm::connectPorts(port, fm::addPort(s, "LConn", "Conn"));
    return s;
}

// A machine environment block wired to a new port of the ground: gravity 9.81 m/s^2 down World
// y, the analysis and dimensionality given, the other settings their defaults.
inline double drawEnvironment(const std::string& path, double ground,
                              const std::string& analysis = "Forward dynamics",
                              const std::string& dimensionality = "Auto-detect") {
    const double e = drawBlock(path, "Environment",
                               {{"GravityUnits", "m/s^2"},
                                {"GravityAsSignal", "off"},
                                {"Dimensionality", dimensionality},
                                {"AnalysisType", analysis},
                                {"LinearAssemblyToleranceUnits", "m"},
                                {"AngularAssemblyToleranceUnits", "rad"},
                                {"ConstraintSolverType", "Stabilizing"},
                                {"UseRobustSingularityHandling", "off"},
                                {"RedundancyAnalysisToleranceType", "Automatically select tolerance"},
                                {"StatePerturbationType", "Adaptive"},
                                {"VisualizeMachine", "off"},
                                {"BodyVisualizationType", "Use model default body geometries"},
                                {"BodyColorSelMode", "Use model default"}});
    const std::pair<const char*, std::vector<double>> numbers[] = {{"Gravity", {0, -9.81, 0}},
                                                                  {"LinearAssemblyTolerance", {1e-3}},
                                                                  {"AngularAssemblyTolerance", {1e-3}},
                                                                  {"ConstraintRelTolerance", {1e-4}},
                                                                  {"ConstraintAbsTolerance", {1e-4}},
                                                                  {"RedundancyAnalysisTolerance", {1e-4}},
                                                                  {"PerturbationSize", {1e-5}},
                                                                  {"DefaultBodyColor", {0.5, 0.5, 0.5}}};
    for (const auto& n : numbers) fm::setDialogNumbers(e, n.first, n.second);
    fm::connectPorts(fm::addPort(ground, "LConn", "Env"), fm::addPort(e, "RConn", "Env"));
    return e;
}

struct Options {
    bool withBase = false;       // the upper joint hangs from a body "Base" of no length and
                                 // 1e-15 kg welded to the ground by the joint "Mount"
    bool reverseJoint2 = false;  // the lower joint's follower port at the upper arm
    bool slidingJoint2 = false;  // the lower joint also slides along the arm (a prismatic "P1")
    std::string analysis;        // when set, the ground's environment block "Env" of that
    std::string dimensionality = "Auto-detect";  // analysis type and dimensionality
    std::string model = "pendulum";  // the model drawn into, opened unless openModel is false
    bool openModel = true;
};

struct Diagram {
    std::string model;
    double ground = -1, mount = -1, base = -1, joint1 = -1, body1 = -1, joint2 = -1, body2 = -1;
    double groundPort = -1, environment = -1;
    std::vector<double> blocks;  // in the order the machine data lists them
};

// Ground, Joint1, Upper arm, Joint2, Lower arm, with the options' changes.
inline Diagram drawPendulum(const Options& options = Options()) {
    const bool withBase = options.withBase;
    const bool reverseJoint2 = options.reverseJoint2;
    const std::string& m = options.model;
    if (options.openModel) fm::addModel(m);
    Diagram p;
    p.model = m;
    p.ground = mechtest::drawGround(m + "/Ground", "m", {0, 0, 0});
    const double g = fm::addPort(p.ground, "RConn", "GND");
    p.groundPort = g;
    if (!options.analysis.empty())
        p.environment = drawEnvironment(m + "/Env", p.ground, options.analysis, options.dimensionality);
    double top = g;
    if (withBase) {
        p.mount = addJoint(m + "/Mount", {kWeld});
        p.base = addBody(m + "/Base", 1e-15, 0.0, 0.0);
        const double btop = fm::addPort(p.base, "LConn", "CS1");
        top = fm::addPort(p.base, "RConn", "CS2");
        wireJoint(p.mount, g, btop);
    }
    p.joint1 = addJoint(m + "/Joint1", {kHinge});
    p.body1 = addBody(m + "/Upper arm", 2.0, 0.0);
    p.joint2 = options.slidingJoint2 ? addJoint(m + "/Joint2", {kHinge, kSlide})
                                     : addJoint(m + "/Joint2", {kHinge});
    p.body2 = addBody(m + "/Lower arm", 1.0, -1.0);
    const double b1top = fm::addPort(p.body1, "LConn", "CS1");
    const double b1foot = fm::addPort(p.body1, "RConn", "CS2");
    const double b2top = fm::addPort(p.body2, "LConn", "CS1");
    wireJoint(p.joint1, top, b1top);
    if (reverseJoint2) {
        const double j2b = fm::addPort(p.joint2, "LConn", "B");
        fm::connectPorts(b1foot, fm::addPort(p.joint2, "RConn", "F"));
        fm::connectPorts(j2b, b2top);
    } else {
        wireJoint(p.joint2, b1foot, b2top);
    }
    p.blocks = {p.ground};
    if (p.environment != -1) p.blocks.push_back(p.environment);
    if (withBase) p.blocks.insert(p.blocks.end(), {p.mount, p.base});
    p.blocks.insert(p.blocks.end(), {p.joint1, p.body1, p.joint2, p.body2});
    return p;
}

// The machine kernel of a machine-data record, its blocks' data read; the caller deletes it.
inline MachineKernel* readKernel(PMMachineData_tag* md) {
    auto* k = new MachineKernel(md, pmGetMachineRootBDName(md), ModelEnvironment(), pmGetMachineRootBDHandle(md));
    try {
        k->buildKernels();
    } catch (...) {
        delete k;
        throw;
    }
    return k;
}

// The same for the model's blocks.
inline MachineKernel* readKernel(const std::string& model, const std::vector<double>& blocks) {
    return readKernel(fm::machineData(model, blocks));
}

inline MachineKernel* readKernel(const Diagram& p) { return readKernel(p.model, p.blocks); }

// The parallelogram: grounds "Left ground" at (0, 0) and "Right ground" at (1, 0), "Left
// crank" and "Right crank" hanging 1 m from them, and "Coupler" from (0, -1) to (1, -1); the
// hinges "Left pivot" (left ground to left crank), "Right pivot" (right ground to right
// crank), "Left knee" (left crank to coupler) and "Right knee" (coupler to right crank), in
// this order. cutJoint: the position in that order of the joint flagged "CutJoint", ballJoint
// that of a joint made spherical instead, -1 for none. Drawn into the model given, opened
// unless openModel is false.
struct FourBar {
    std::string model = "fourbar";
    double grounds[2] = {-1, -1};
    double groundPorts[2] = {-1, -1};
    double leftCrank = -1, rightCrank = -1, coupler = -1;
    double joints[4] = {-1, -1, -1, -1};
    double environment = -1;  // on the left ground, with the analysis type given
    std::vector<double> blocks;
};

inline FourBar drawFourBar(int cutJoint = -1, int ballJoint = -1, const std::string& analysis = "",
                           const std::string& model = "fourbar", bool openModel = true) {
    FourBar f;
    f.model = model;
    if (openModel) fm::addModel(f.model);
    const char* jointNames[4] = {"Left pivot", "Right pivot", "Left knee", "Right knee"};
    for (int k = 0; k < 2; ++k) {
        f.grounds[k] = mechtest::drawGround(f.model + (k ? "/Right ground" : "/Left ground"), "m", {double(k), 0, 0});
        f.groundPorts[k] = fm::addPort(f.grounds[k], "RConn", "GND");
    }
    if (!analysis.empty()) f.environment = drawEnvironment(f.model + "/Env", f.grounds[0], analysis);
    f.leftCrank = drawBar(f.model + "/Left crank", 1.0, 0, 0, 0, -1);
    f.rightCrank = drawBar(f.model + "/Right crank", 1.0, 1, 0, 1, -1);
    f.coupler = drawBar(f.model + "/Coupler", 1.0, 0, -1, 1, -1);
    for (int k = 0; k < 4; ++k)
        f.joints[k] = addJoint(f.model + "/" + jointNames[k], {k == ballJoint ? kBall : kHinge}, k == cutJoint);
    auto port = [](double body, const char* side, const char* tag) { return fm::addPort(body, side, tag); };
    const double leftTop = port(f.leftCrank, "LConn", "CS1"), leftFoot = port(f.leftCrank, "RConn", "CS2");
    const double rightTop = port(f.rightCrank, "LConn", "CS1"), rightFoot = port(f.rightCrank, "RConn", "CS2");
    const double couplerLeft = port(f.coupler, "LConn", "CS1"), couplerRight = port(f.coupler, "RConn", "CS2");
    wireJoint(f.joints[0], f.groundPorts[0], leftTop);
    wireJoint(f.joints[1], f.groundPorts[1], rightTop);
    wireJoint(f.joints[2], leftFoot, couplerLeft);
    wireJoint(f.joints[3], couplerRight, rightFoot);
    f.blocks = {f.grounds[0], f.grounds[1], f.leftCrank, f.rightCrank, f.coupler,
                f.joints[0], f.joints[1], f.joints[2], f.joints[3]};
    if (f.environment != -1) f.blocks.push_back(f.environment);
    return f;
}

// The coordinate of each joint of the four-bar drawn into "fourbar" when both cranks are
// turned by phi and the coupler keeps its orientation (follower's turn less the base's): the
// knee on the left turns back. A knee off by kneeError breaks the parallelogram.
inline std::map<std::string, std::vector<double>> parallelogram(double phi, double kneeError = 0) {
    return {{"fourbar/Left pivot", {phi}},
            {"fourbar/Right pivot", {phi}},
            {"fourbar/Left knee", {-phi + kneeError}},
            {"fourbar/Right knee", {phi - kneeError}}};
}

// The slider-crank: a crank of length crank hinged about World z to the ground "Ground" at the
// origin, drawn at angle (rad from World x), a rod of length rod from its tip to the slider's
// pin on World x, and a slider of 0.5 kg that slides along World x on the ground "Rail"
// under the pin; the hinges "Crank pivot" and "Rod pin" are in the tree, "Slider pin" (rod to
// slider) is the cut joint, and "Slide" is the prismatic joint, or the cut joint when
// slideCut is set.
struct SliderCrank {
    std::string model = "slidercrank";
    double crank = 0.5, rod = 1.5, angle = 1.0;
    double ground = -1, rail = -1, crankBody = -1, rodBody = -1, slider = -1;
    double pivot = -1, rodPin = -1, sliderPin = -1, slide = -1;
    std::vector<double> blocks;
    double sliderX() const {
        return crank * std::cos(angle) + std::sqrt(rod * rod - crank * crank * std::sin(angle) * std::sin(angle));
    }
};

inline SliderCrank drawSliderCrank(double crank = 0.5, double rod = 1.5, double angle = 1.0, bool slideCut = false) {
    SliderCrank c;
    c.crank = crank;
    c.rod = rod;
    c.angle = angle;
    const std::string& m = c.model;
    fm::addModel(m);
    const double tipX = crank * std::cos(angle), tipY = crank * std::sin(angle), x = c.sliderX();
    c.ground = mechtest::drawGround(m + "/Ground", "m", {0, 0, 0});
    c.rail = mechtest::drawGround(m + "/Rail", "m", {x, 0, 0});
    c.crankBody = drawBar(m + "/Crank", 1.0, 0, 0, tipX, tipY);
    c.rodBody = drawBar(m + "/Rod", 1.0, tipX, tipY, x, 0);
    c.slider = drawBar(m + "/Slider", 0.5, x, 0, x, 0);
    c.pivot = addJoint(m + "/Crank pivot", {kHinge});
    c.rodPin = addJoint(m + "/Rod pin", {kHinge});
    c.sliderPin = addJoint(m + "/Slider pin", {kHinge}, !slideCut);
    c.slide = addJoint(m + "/Slide", {{"P1", "prismatic", {1, 0, 0}}}, slideCut);
    auto port = [](double body, const char* side, const char* tag) { return fm::addPort(body, side, tag); };
    wireJoint(c.pivot, fm::addPort(c.ground, "RConn", "GND"), port(c.crankBody, "LConn", "CS1"));
    wireJoint(c.rodPin, port(c.crankBody, "RConn", "CS2"), port(c.rodBody, "LConn", "CS1"));
    wireJoint(c.sliderPin, port(c.rodBody, "RConn", "CS2"), port(c.slider, "LConn", "CS1"));
    wireJoint(c.slide, fm::addPort(c.rail, "RConn", "GND"), port(c.slider, "RConn", "CS2"));
    c.blocks = {c.ground, c.rail, c.crankBody, c.rodBody, c.slider, c.pivot, c.rodPin, c.sliderPin, c.slide};
    return c;
}

// A four-bar of any proportions drawn closed with its crank at angle (rad from World x): the
// grounds "Crank ground" at the origin and "Rocker ground" at (ground, 0), the bars "Crank"
// from the origin to its pin, "Coupler" from the crank's pin to the rocker's and "Rocker" from
// its ground to its pin, hinged about World z by "Crank pivot", "Rocker pivot", "Crank pin"
// (crank to coupler) and "Rocker pin" (coupler to rocker, the cut joint), in this order. The
// rocker's pin lies left of the line from the crank's pin to the rocker's ground when elbow is
// 1, right of it when -1: the assembly drawn.
struct Linkage {
    std::string model = "linkage";
    double ground = 1.0, crank = 0.4, coupler = 1.2, rocker = 0.8, angle = M_PI / 3;
    int elbow = 1;
    double crankBody = -1, couplerBody = -1, rockerBody = -1;
    double joints[4] = {-1, -1, -1, -1};
    std::vector<double> blocks;
    // The pins' World x and y with the crank at phi, on the assembly drawn; false, the rocker's
    // pin not a number, where the bars cannot close.
    bool pins(double phi, double crankPin[2], double rockerPin[2]) const {
        rockerPin[0] = rockerPin[1] = NAN;
        crankPin[0] = crank * std::cos(phi);
        crankPin[1] = crank * std::sin(phi);
        const double dx = ground - crankPin[0], dy = -crankPin[1], f = std::hypot(dx, dy);
        const double along = (coupler * coupler - rocker * rocker + f * f) / (2 * f);
        const double off = coupler * coupler - along * along;
        if (!(f > 0) || off < 0) return false;
        const double h = elbow * std::sqrt(off);
        rockerPin[0] = crankPin[0] + (along * dx - h * dy) / f;
        rockerPin[1] = crankPin[1] + (along * dy + h * dx) / f;
        return true;
    }
    // The directions of the coupler and the rocker (from World x, towards the rocker's pin)
    // with the crank at phi, on the assembly drawn, and the knee between them: the rocker's
    // direction less the coupler's, what the cut joint "Rocker pin" measures from the drawn pose.
    double couplerDirection(double phi) const {
        double a[2], b[2];
        pins(phi, a, b);
        return std::atan2(b[1] - a[1], b[0] - a[0]);
    }
    double rockerDirection(double phi) const {
        double a[2], b[2];
        pins(phi, a, b);
        return std::atan2(b[1], b[0] - ground);
    }
    double knee(double phi) const { return std::remainder(rockerDirection(phi) - couplerDirection(phi), 2 * M_PI); }
    // The crank's angle, on the side of World x it was drawn on, at which the knee has turned by q
    // from the drawn pose: the diagonal from the crank's pin to the rocker's ground is, by the law
    // of cosines, f^2 = coupler^2 + rocker^2 - 2 coupler rocker cos(knee) in one triangle and
    // f^2 = crank^2 + ground^2 - 2 crank ground cos(phi) in the other; NaN where no crank closes.
    double crankAtKnee(double q) const {
        const double f2 = coupler * coupler + rocker * rocker - 2 * coupler * rocker * std::cos(knee(angle) + q);
        const double phi = std::acos((crank * crank + ground * ground - f2) / (2 * crank * ground));
        return angle < 0 ? -phi : phi;
    }
    // Both differentiated: coupler rocker sin(knee) knee' = crank ground sin(phi) phi'.
    double crankRate(double phi, double kneeRate) const {
        return coupler * rocker * std::sin(knee(phi)) * kneeRate / (crank * ground * std::sin(phi));
    }
};

inline Linkage drawLinkage(const Linkage& proportions = Linkage()) {
    Linkage l = proportions;
    fm::addModel(l.model);
    double a[2], b[2];
    l.pins(l.angle, a, b);
    const double grounds[2] = {mechtest::drawGround(l.model + "/Crank ground", "m", {0, 0, 0}),
                               mechtest::drawGround(l.model + "/Rocker ground", "m", {l.ground, 0, 0})};
    l.crankBody = drawBar(l.model + "/Crank", 1.0, 0, 0, a[0], a[1]);
    l.couplerBody = drawBar(l.model + "/Coupler", 1.0, a[0], a[1], b[0], b[1]);
    l.rockerBody = drawBar(l.model + "/Rocker", 1.0, l.ground, 0, b[0], b[1]);
    const char* names[4] = {"Crank pivot", "Rocker pivot", "Crank pin", "Rocker pin"};
    for (int k = 0; k < 4; ++k) l.joints[k] = addJoint(l.model + "/" + names[k], {kHinge}, k == 3);
    auto port = [](double body, const char* side, const char* tag) { return fm::addPort(body, side, tag); };
    wireJoint(l.joints[0], port(grounds[0], "RConn", "GND"), port(l.crankBody, "LConn", "CS1"));
    wireJoint(l.joints[1], port(grounds[1], "RConn", "GND"), port(l.rockerBody, "LConn", "CS1"));
    wireJoint(l.joints[2], port(l.crankBody, "RConn", "CS2"), port(l.couplerBody, "LConn", "CS1"));
    wireJoint(l.joints[3], port(l.couplerBody, "RConn", "CS2"), port(l.rockerBody, "RConn", "CS2"));
    l.blocks = {grounds[0], grounds[1], l.crankBody, l.couplerBody, l.rockerBody,
                l.joints[0], l.joints[1], l.joints[2], l.joints[3]};
    return l;
}

// The crank and slotted lever (a quick return of a lever that turns all the way round): a crank
// of length crank hinged about World z to the ground "Crank ground" at the origin, drawn
// upright, a block of 0.5 kg on its pin (the hinge "Block pin"), and a lever hinged about
// World z to the ground "Lever ground" at (-ground, 0) ("Lever pivot") and drawn up to the
// crank's pin, where the block slides along it: the prismatic cut joint "Slot", from the
// lever's tip to the block. The lever turns as the crank does; the block slides from the
// lever's tip as far as the crank takes it.
struct SlottedLever {
    std::string model = "slotted";
    double crank = 0.8, ground = 0.6;
    double crankBody = -1, block = -1, lever = -1;
    double crankPivot = -1, leverPivot = -1, pin = -1, slot = -1;
    std::vector<double> blocks;
    static constexpr double kDrawn = M_PI / 2;  // the crank's World angle as drawn
    // With the crank at phi: the distance from the lever's pivot to the crank's pin and the
    // lever's World angle, on the line between them.
    double reach(double phi) const {
        return std::sqrt(crank * crank + ground * ground + 2 * crank * ground * std::cos(phi));
    }
    double leverAngle(double phi) const { return std::atan2(crank * std::sin(phi), crank * std::cos(phi) + ground); }
};

inline SlottedLever drawSlottedLever() {
    SlottedLever s;
    const std::string& m = s.model;
    fm::addModel(m);
    const double pinX = s.crank * std::cos(SlottedLever::kDrawn), pinY = s.crank * std::sin(SlottedLever::kDrawn);
    const double along = s.reach(SlottedLever::kDrawn);
    const double crankGround = mechtest::drawGround(m + "/Crank ground", "m", {0, 0, 0});
    const double leverGround = mechtest::drawGround(m + "/Lever ground", "m", {-s.ground, 0, 0});
    s.crankBody = drawBar(m + "/Crank", 1.0, 0, 0, pinX, pinY);
    s.block = drawBar(m + "/Block", 0.5, pinX, pinY, pinX, pinY);
    s.lever = drawBar(m + "/Lever", 1.0, -s.ground, 0, pinX, pinY);
    s.crankPivot = addJoint(m + "/Crank pivot", {kHinge});
    s.leverPivot = addJoint(m + "/Lever pivot", {kHinge});
    s.pin = addJoint(m + "/Block pin", {kHinge});
    s.slot = addJoint(m + "/Slot", {{"P1", "prismatic", {(pinX + s.ground) / along, pinY / along, 0}}}, true);
    auto port = [](double body, const char* side, const char* tag) { return fm::addPort(body, side, tag); };
    wireJoint(s.crankPivot, fm::addPort(crankGround, "RConn", "GND"), port(s.crankBody, "LConn", "CS1"));
    wireJoint(s.leverPivot, fm::addPort(leverGround, "RConn", "GND"), port(s.lever, "LConn", "CS1"));
    wireJoint(s.pin, port(s.crankBody, "RConn", "CS2"), port(s.block, "LConn", "CS1"));
    wireJoint(s.slot, port(s.lever, "RConn", "CS2"), port(s.block, "RConn", "CS2"));
    s.blocks = {crankGround, leverGround, s.crankBody, s.block, s.lever, s.crankPivot, s.leverPivot, s.pin, s.slot};
    return s;
}

// An arm 1 m long of 1 kg, "<model>/<name>", hanging from World (x, 0) and hinged there about
// World z by "<model>/<name> hinge" to the port given (a ground's).
struct HungArm {
    double hinge = -1, arm = -1;
};

inline HungArm hangArm(const std::string& model, const std::string& name, double port, double x = 0) {
    HungArm a;
    a.hinge = addJoint(model + "/" + name + " hinge", {kHinge});
    a.arm = drawBar(model + "/" + name, 1.0, x, 0, x, -1);
    wireJoint(a.hinge, port, fm::addPort(a.arm, "LConn", "CS1"));
    return a;
}

// A ground "Ground" at the origin carrying the arms "Arm1", "Arm2", ... of hangArm: every
// hinge on a line from the ground's one port when onePort is set, else each on a port of its
// own.
struct ArmsOnGround {
    double ground = -1;
    std::vector<HungArm> arms;
    std::vector<double> blocks;
};

inline ArmsOnGround drawArmsOnGround(const std::string& model, int n, bool onePort = true) {
    fm::addModel(model);
    ArmsOnGround d;
    d.ground = mechtest::drawGround(model + "/Ground", "m", {0, 0, 0});
    d.blocks.push_back(d.ground);
    const double port = fm::addPort(d.ground, "RConn", "GND");
    for (int k = 0; k < n; ++k) {
        d.arms.push_back(hangArm(model, "Arm" + std::to_string(k + 1),
                                 onePort || k == 0 ? port : fm::addPort(d.ground, "RConn", "GND")));
        d.blocks.insert(d.blocks.end(), {d.arms.back().hinge, d.arms.back().arm});
    }
    return d;
}

// An arm hinged about World z to the ground "locked/Ground" and held by the revolute cut
// "Lock" about World x, both at the arm's top: the lock from a second ground "Rest" there,
// blocks {ground, rest, arm, hinge, lock}, or from a second line of the hinge's ground when
// oneGround is set, blocks {ground, arm, hinge, lock}.
inline std::vector<double> drawLockedArm(bool oneGround = false) {
    fm::addModel("locked");
    const double ground = mechtest::drawGround("locked/Ground", "m", {0, 0, 0});
    const double port = fm::addPort(ground, "RConn", "GND");
    const double rest = oneGround ? -1 : mechtest::drawGround("locked/Rest", "m", {0, 0, 0});
    const double arm = mechtest::drawBody("locked/Arm", {"CG", {0, -0.5, 0}}, {{"CS1", {0, 0, 0}}, {"CS2", {0, 0, 0}}},
                                          1.0, {1.0 / 12, 0, 0, 0, 0.001, 0, 0, 0, 1.0 / 12});
    const double hinge = addJoint("locked/Hinge", {kHinge});
    const double lock = addJoint("locked/Lock", {{"R1", "revolute", {1, 0, 0}}}, true);
    wireJoint(hinge, port, fm::addPort(arm, "LConn", "CS1"));
    wireJoint(lock, oneGround ? port : fm::addPort(rest, "RConn", "GND"), fm::addPort(arm, "RConn", "CS2"));
    if (oneGround) return {ground, arm, hinge, lock};
    return {ground, rest, arm, hinge, lock};
}

// A ground and n arms 1 m long, each hinged about World z to the foot of the one above.
inline std::vector<double> drawChain(const std::string& model, int n) {
    fm::addModel(model);
    std::vector<double> blocks = {mechtest::drawGround(model + "/Ground", "m", {0, 0, 0})};
    double foot = fm::addPort(blocks[0], "RConn", "GND");
    for (int k = 0; k < n; ++k) {
        const std::string index = std::to_string(k + 1);
        const double joint = addJoint(model + "/Joint" + index, {kHinge});
        const double arm = addBody(model + "/Arm" + index, 1.0, -double(k));
        wireJoint(joint, foot, fm::addPort(arm, "LConn", "CS1"));
        foot = fm::addPort(arm, "RConn", "CS2");
        blocks.push_back(joint);
        blocks.push_back(arm);
    }
    return blocks;
}

}  // namespace mechdiagram

#endif
