// The engine stand-in over Bullet's articulated bodies: the record reader, the model of links
// it builds, the stepping with the animation hook, and the engine's hold on a record.
#include "corvex_standin/kinetra.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/Featherstone/btMultiBody.h>
#include <BulletDynamics/Featherstone/btMultiBodyConstraintSolver.h>
#include <BulletDynamics/Featherstone/btMultiBodyDynamicsWorld.h>
#include <BulletDynamics/Featherstone/btMultiBodyLinkCollider.h>

#include "corvex_standin/kinetra_records.hpp"
#include "CutJoint.hpp"
#include "LoopAssembly.hpp"

namespace corvex_standin {
namespace kinetra {

namespace {

// Counts beyond these are not a machine a record can hold; the reader refuses them before it
// allocates anything for them.
constexpr int32_t kMostBranches = 1 << 20;
constexpr int32_t kMostPrimitives = 64;
constexpr uint32_t kMostSensorOutputs = 1 << 10;
// How far an inertia may stray from symmetric positive semi-definite, relative to its size:
// rounding in moving it to the CG, not a body.
constexpr double kInertiaTolerance = 1e-9;

std::string nameOf(const char* blockName, const char* fallback) {
    return blockName ? std::string(blockName) : std::string(fallback);
}

[[noreturn]] void refuse(const std::string& what) { throw EngineError("Kinetra: " + what); }

// A number as a message shows it.
std::string text(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3g", v);
    return buffer;
}

// The values of a record's array of exactly n doubles.
const double* valuesOf(const rec::Array* a, int32_t n, const char* field, const std::string& block) {
    if (!a) refuse(std::string("the ") + field + " of " + block + " is missing");
    if (a->n != n) refuse(std::string("the ") + field + " of " + block + " holds " + std::to_string(a->n) +
                          " values, not " + std::to_string(n));
    if (n > 0 && !a->real) refuse(std::string("the ") + field + " of " + block + " has no values");
    return a->real;
}

// A 3x3 matrix of nine values row by row; the records' World matrices are symmetric or read
// column by column where it matters.
btMatrix3x3 matrixOf(const double* v) { return btMatrix3x3(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]); }
btVector3 vectorOf(const double* v) { return btVector3(v[0], v[1], v[2]); }

btMatrix3x3 outer(const btVector3& a, const btVector3& b) {
    return btMatrix3x3(a.x() * b.x(), a.x() * b.y(), a.x() * b.z(), a.y() * b.x(), a.y() * b.y(), a.y() * b.z(),
                       a.z() * b.x(), a.z() * b.y(), a.z() * b.z());
}
// The inertia of a point mass m at offset d about the origin: m (|d|^2 I - d d').
btMatrix3x3 shifted(double m, const btVector3& d) {
    btMatrix3x3 r = outer(d, d) * -m;
    for (int i = 0; i < 3; ++i) r[i][i] += m * d.length2();
    return r;
}
btMatrix3x3 add(const btMatrix3x3& a, const btMatrix3x3& b) {
    btMatrix3x3 r;
    for (int i = 0; i < 3; ++i) r[i] = a[i] + b[i];
    return r;
}

// Two unit vectors perpendicular to a and to each other.
void perpendiculars(const btVector3& a, btVector3& u, btVector3& v) {
    btPlaneSpace1(a, u, v);
    u.normalize();
    v.normalize();
}

// The initial conditions a general joint's record gives its primitives (n of them, checked),
// in the record's order and sense.
void readConditions(const rec::GeneralJoint* e, const std::string& name, bool held[], double position[],
                    double velocity[]) {
    const int32_t n = e->primitives->n;
    if (!e->icpoweredList || e->icpoweredList->n == 0) return;
    if (e->icpoweredList->n != n || !e->icpoweredList->code)
        refuse("the initial-condition list of " + name + " does not follow its primitives");
    const double* p = valuesOf(e->icposition, n, "initial positions", name);
    const double* v = valuesOf(e->icvelocity, n, "initial velocities", name);
    for (int32_t a = 0; a < n; ++a) {
        if (e->icpoweredList->code[a] != rec::IC_SET) continue;
        const int32_t kind = e->primitives->code[a];
        if (!std::isfinite(p[a]) || !std::isfinite(v[a]))
            refuse("primitive " + std::to_string(a) + " of " + name + " has the initial position " + text(p[a]) +
                   " and velocity " + text(v[a]) + ", which are not finite");
        // One value cannot turn a spherical primitive nor move a weld: the one such a primitive
        // takes is its reference pose at rest, the zeros the compiler writes for it.
        if ((kind == rec::SPHERICAL || kind == rec::WELD) && (p[a] != 0 || v[a] != 0)) {
            const std::string which = kind == rec::SPHERICAL ? "spherical" : "weld";
            refuse("the " + which + " primitive " + std::to_string(a) + " of " + name + " has the initial position " +
                   text(p[a]) + " and velocity " + text(v[a]) + ": a " + which +
                   " primitive starts only at its reference pose, at rest (0 and 0)");
        }
        position[a] = p[a];
        velocity[a] = v[a];
        held[a] = true;
    }
}

struct Primitive {
    int32_t kind = 0;
    btVector3 axis{0, 0, 0};  // World, reference pose
    int link = -1;            // the link whose joint moves with it
    double q0 = 0, qd0 = 0;   // initial coordinate and rate, tree sense
    bool held = false;        // an initial condition sets it
};

struct JointInfo {
    const rec::Joint* record = nullptr;
    const rec::GeneralJoint* engine = nullptr;
    std::string name;
    bool reversed = false;
    std::vector<Primitive> primitives;  // tree order
    btVector3 pivot{0, 0, 0};           // the carried body's inboard frame, World, reference
    int body = -1;
};

struct BodyInfo {
    std::string name;
    int link = -1;           // -1: fixed in World
    btVector3 cg{0, 0, 0};   // World, reference
    double mass = 0;
    btMatrix3x3 inertia{0, 0, 0, 0, 0, 0, 0, 0, 0};  // about the CG, World axes
};

struct LinkInfo {
    int parent = -1;
    int32_t kind = 0;
    btVector3 axis{0, 0, 0};
    btVector3 pivot{0, 0, 0};
    double mass = 0;
    btVector3 com{0, 0, 0};
    btMatrix3x3 inertia{0, 0, 0, 0, 0, 0, 0, 0, 0};   // about com, World axes
    btMatrix3x3 frame = btMatrix3x3::getIdentity();   // World from link axes, reference pose
    btVector3 principal{0, 0, 0};
    double q0 = 0, qd0 = 0;
    bool held = false;
};

struct CutInfo {
    std::string name;
    int linkA = -1, linkB = -1;
    btVector3 pointA{0, 0, 0}, pointB{0, 0, 0};  // World, reference
    int32_t kind = 0;
    btVector3 axis{0, 0, 0};
    bool held = false;       // an initial condition sets its primitive (the one that moves)
    double q0 = 0, qd0 = 0;  // initial coordinate and rate, its own sense
};

// The World pose of a link now: rotation from its reference frame and its origin.
struct LinkPose {
    btMatrix3x3 turn = btMatrix3x3::getIdentity();
    btVector3 origin{0, 0, 0};
};

// A body's inertia about its CG (moved there from the record's, about, by a term of size shift)
// must be a body's: symmetric, and no principal moment below zero (a point mass or a thin bar
// has a zero one), each beyond rounding relative to the inertia's size.
void checkInertia(const BodyInfo& b, const btMatrix3x3& about, double shift) {
    double size = std::fabs(shift), asymmetry = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            size = std::max(size, std::fabs(about[i][j]));
            asymmetry = std::max(asymmetry, std::fabs(about[i][j] - about[j][i]));
        }
    if (asymmetry > kInertiaTolerance * size)
        refuse("the inertia of " + b.name + " is not symmetric: its elements across the diagonal differ by " +
               text(asymmetry) + " kg*m^2");
    btMatrix3x3 d = b.inertia, r;
    d.diagonalize(r, 1e-14, 64);
    const double least = std::min(d[0][0], std::min(d[1][1], d[2][2]));
    if (least < -kInertiaTolerance * size)
        refuse("the inertia of " + b.name + " about its CG is not positive definite: its principal moments are " +
               text(d[0][0]) + ", " + text(d[1][1]) + " and " + text(d[2][2]) + " kg*m^2");
}

}  // namespace

struct Simulation::Model {
    rec::Mechanism* record = nullptr;
    Settings settings;
    std::vector<BodyInfo> bodies;      // the hook's order: branch by branch, outermost first
    std::vector<JointInfo> joints;
    std::vector<LinkInfo> links;
    std::vector<CutInfo> cuts;
    std::map<std::string, int> bodyByName, jointByName;
    std::map<const rec::Body*, int> bodyOfRecord;
    std::map<const rec::Joint*, int> jointOfRecord;
    double time = 0;
    bool started = false;
    double linearTolerance = 0, angularTolerance = 0;  // m, rad: the machine's assembly tolerances

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btMultiBodyConstraintSolver solver;
    btMultiBodyDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btSphereShape sphere{0.01};
    btMultiBody* body = nullptr;
    std::vector<btMultiBodyLinkCollider*> colliders;
    std::vector<kinetra_impl::CutJoint*> constraints;

    ~Model() {
        for (auto* c : constraints) {
            world.removeMultiBodyConstraint(c);
            delete c;
        }
        for (auto* c : colliders) {
            world.removeCollisionObject(c);
            delete c;
        }
        if (body) {
            world.removeMultiBody(body);
            delete body;
        }
    }

    void read();
    void readBranch(const rec::Branch* b, const std::map<const rec::Branch*, int>& index, std::vector<int>& state,
                    std::map<const rec::Body*, int>& outermost);
    void readJoint(const rec::Joint* j, JointInfo& info);
    void readCut(const rec::Constraint* c, int position);
    void massProperties();
    void build();
    void assemble();
    double lengthScale() const;
    using Condition = kinetra_impl::LoopAssembly::Condition;
    using Path = kinetra_impl::LoopAssembly::Path;
    std::string conditionName(const Condition& c) const;
    std::string conditionValue(const Condition& c, double value) const;
    std::string tooFar(const kinetra_impl::LoopAssembly& loops, const Condition& c) const;
    std::string missedText(const kinetra_impl::LoopAssembly& loops, const Path& path) const;
    std::string offTheDrawnAssembly(const kinetra_impl::LoopAssembly& loops, const Path& path) const;
    std::string offCondition(const kinetra_impl::LoopAssembly& loops, const char* how) const;
    std::string offRate(const kinetra_impl::LoopAssembly& loops, const std::vector<double>& rates) const;
    std::string openCut(const char* kind, const std::vector<double>* rates) const;
    LinkPose pose(int link) const;
    void writeHook();
    double coordinate(const Primitive& p, bool velocity) const;
};

void Simulation::Model::read() {
    const rec::Mechanism* m = record;
    if (m->nbranches < 0 || m->nbranches > kMostBranches)
        refuse("the mechanism holds " + std::to_string(m->nbranches) + " branches");
    if (m->nbranches > 0 && !m->branch) refuse("the mechanism's branch list is missing");
    if (m->nconstraints < 0 || m->nconstraints > kMostBranches)
        refuse("the mechanism holds " + std::to_string(m->nconstraints) + " constraints");
    if (m->nconstraints > 0 && !m->constraint) refuse("the mechanism's constraint list is missing");
    if (m->nconstraints > 0) {
        // The loops are closed to the machine's assembly tolerances.
        if (!m->data) refuse("the machine data of the mechanism is missing");
        linearTolerance = m->data->linearAssemblyTolerance;
        angularTolerance = m->data->angularAssemblyTolerance;
        if (!(linearTolerance > 0) || !std::isfinite(linearTolerance))
            refuse("the linear assembly tolerance of the machine data, " + text(linearTolerance) +
                   ", is not a positive length");
        if (!(angularTolerance > 0) || !std::isfinite(angularTolerance))
            refuse("the angular assembly tolerance of the machine data, " + text(angularTolerance) +
                   ", is not a positive angle");
    }
    std::map<const rec::Branch*, int> index;
    for (int32_t i = 0; i < m->nbranches; ++i) {
        if (!m->branch[i]) refuse("branch " + std::to_string(i) + " is missing");
        if (!index.emplace(m->branch[i], i).second) refuse("branch " + std::to_string(i) + " is listed twice");
    }
    // Branches are read parents first; the outermost body of each is where its children hang.
    std::vector<int> state(index.size(), 0);
    std::map<const rec::Body*, int> outermost;
    for (int32_t i = 0; i < m->nbranches; ++i) readBranch(m->branch[i], index, state, outermost);
    // The hook lists the bodies in the branches' order, each branch outermost first.
    std::vector<BodyInfo> ordered;
    std::vector<int> renumber(bodies.size(), -1);
    for (int32_t i = 0; i < m->nbranches; ++i)
        for (int32_t k = 0; k < m->branch[i]->njoints; ++k) {
            const int old = bodyOfRecord.at(m->branch[i]->body[k]);
            renumber[old] = static_cast<int>(ordered.size());
            ordered.push_back(bodies[old]);
        }
    bodies = ordered;
    for (std::size_t k = 0; k < bodies.size(); ++k) bodyByName.emplace(bodies[k].name, static_cast<int>(k));
    for (JointInfo& j : joints) j.body = renumber[j.body];
    for (int32_t c = 0; c < m->nconstraints; ++c) readCut(m->constraint[c], c);
}

void Simulation::Model::readBranch(const rec::Branch* b, const std::map<const rec::Branch*, int>& index,
                                   std::vector<int>& state, std::map<const rec::Body*, int>& outermost) {
    const int at = index.at(b);
    if (state[at] == 2) return;
    if (state[at] == 1) refuse("the branches hang from each other in a circle");
    state[at] = 1;
    const std::string where = "branch " + std::to_string(at);
    if (!b->pred || !index.count(b->pred)) refuse("the branch that " + where + " hangs from is not in the mechanism");
    if (b->njoints < 0 || b->njoints > kMostBranches)
        refuse(where + " holds " + std::to_string(b->njoints) + " joints");
    if (b->njoints > 0 && (!b->body || !b->joint)) refuse("the bodies or joints of " + where + " are missing");
    int parentLink = -1;
    if (b->pred != b) {
        readBranch(b->pred, index, state, outermost);
        if (b->pred->njoints == 0) refuse(where + " hangs from a branch without bodies");
        parentLink = bodies[outermost.at(b->pred->body[0])].link;
    }
    // From the root end (the last entry) outwards.
    for (int32_t k = b->njoints - 1; k >= 0; --k) {
        const rec::Body* body = b->body[k];
        const rec::Joint* joint = b->joint[k];
        if (!body || !joint) refuse("entry " + std::to_string(k) + " of " + where + " is missing");
        if (!jointOfRecord.emplace(joint, static_cast<int>(joints.size())).second)
            refuse("the joint " + nameOf(joint->blockName, "(a joint)") + " is listed twice");
        JointInfo j;
        readJoint(joint, j);
        BodyInfo info;
        info.name = nameOf(body->blockName, "(a body)");
        if (!body->compile) refuse("the engine record of " + info.name + " is missing");
        const double* J = valuesOf(body->compile->J_0, 9, "inertia", info.name);
        const double* d = valuesOf(body->compile->pos_0, 3, "CG offset", info.name);
        info.mass = valuesOf(body->compile->mass, 1, "mass", info.name)[0];
        if (!(info.mass >= 0) || !std::isfinite(info.mass)) refuse("the mass of " + info.name + " is not a mass");
        for (int i = 0; i < 9; ++i)
            if (!std::isfinite(J[i])) refuse("the inertia of " + info.name + " is not finite");
        const btVector3 offset = vectorOf(d);
        info.cg = j.pivot + offset;
        // The inertia about the inboard frame, moved to the CG.
        info.inertia = add(matrixOf(J), shifted(-info.mass, offset));
        checkInertia(info, matrixOf(J), info.mass * offset.length2());
        // Welds carry the body on the parent's link; each moving primitive gets a link, the
        // last the body's.
        int link = parentLink;
        for (Primitive& p : j.primitives) {
            if (p.kind == rec::WELD) continue;
            LinkInfo l;
            l.parent = link;
            l.kind = p.kind;
            l.axis = p.axis;
            l.pivot = j.pivot;
            l.com = j.pivot;
            l.q0 = p.q0;
            l.qd0 = p.qd0;
            l.held = p.held;
            links.push_back(l);
            link = p.link = static_cast<int>(links.size()) - 1;
        }
        info.link = link;
        const int bodyIndex = static_cast<int>(bodies.size());
        if (!bodyOfRecord.emplace(body, bodyIndex).second) refuse("the body " + info.name + " is listed twice");
        bodies.push_back(info);
        j.body = bodyIndex;
        jointByName.emplace(j.name, static_cast<int>(joints.size()));
        joints.push_back(j);
        if (k == 0) outermost[body] = bodyIndex;
        parentLink = link;
    }
    state[at] = 2;
}

void Simulation::Model::readJoint(const rec::Joint* j, JointInfo& info) {
    info.record = j;
    info.name = nameOf(j->blockName, "(the machine's weld)");
    info.reversed = j->isReversed != 0;
    info.pivot = vectorOf(valuesOf(j->pos_0, 3, "position", info.name)) +
                 vectorOf(valuesOf(j->rel_0, 3, "frame offset", info.name));
    if (j->type != rec::GENERAL_JOINT)
        refuse("the joint " + info.name + " has record type " + std::to_string(j->type) +
               ", which the stand-in does not simulate");
    const auto* e = static_cast<const rec::GeneralJoint*>(j->compile);
    if (!e || !e->primitives) refuse("the primitives of " + info.name + " are missing");
    info.engine = e;
    const int32_t n = e->primitives->n;
    if (n < 0 || n > kMostPrimitives || (n > 0 && !e->primitives->code))
        refuse("the joint " + info.name + " lists " + std::to_string(n) + " primitives");
    int32_t axes = 0;
    for (int32_t a = 0; a < n; ++a) {
        const int32_t kind = e->primitives->code[a];
        if (kind < rec::WELD || kind > rec::SPHERICAL)
            refuse("primitive " + std::to_string(a) + " of " + info.name + " is of unknown kind " + std::to_string(kind));
        if (kind == rec::REVOLUTE || kind == rec::PRISMATIC) ++axes;
    }
    if (axes > 0 && (!e->axis || e->axis->n != axes || !e->axis->item))
        refuse("the joint " + info.name + " has " + std::to_string(e->axis ? e->axis->n : 0) + " axes for " +
               std::to_string(axes) + " revolute and prismatic primitives");
    double ic[kMostPrimitives] = {0}, icRate[kMostPrimitives] = {0};
    bool held[kMostPrimitives] = {false};
    readConditions(e, info.name, held, ic, icRate);
    // The values are in the joint's own sense.
    if (info.reversed)
        for (int32_t a = 0; a < n; ++a) {
            ic[a] = -ic[a];
            icRate[a] = -icRate[a];
        }
    int32_t axis = 0;
    for (int32_t a = 0; a < n; ++a) {
        Primitive p;
        p.kind = e->primitives->code[a];
        if (p.kind == rec::REVOLUTE || p.kind == rec::PRISMATIC) {
            const btVector3 v = vectorOf(valuesOf(e->axis->item[axis++], 3, "axis", info.name));
            if (!(v.length() > 1e-12)) refuse("an axis of " + info.name + " has no direction");
            p.axis = v.normalized();
        }
        p.q0 = ic[a];
        p.qd0 = icRate[a];
        p.held = held[a];
        info.primitives.push_back(p);
    }
    if (e->sensor) {
        const rec::Sensor* s = e->sensor;
        if (s->n > kMostSensorOutputs) refuse("the sensor record of " + info.name + " lists " + std::to_string(s->n));
        if (s->n > 0 && (!s->primitive || !s->sensorType || !s->outputScaling))
            refuse("the sensor record of " + info.name + " is incomplete");
        for (uint32_t k = 0; k < s->n; ++k)
            if (s->primitive[k] < -1 || s->primitive[k] >= n)
                refuse("a sensor of " + info.name + " reads primitive " + std::to_string(s->primitive[k]) + " of " +
                       std::to_string(n));
    }
}

void Simulation::Model::readCut(const rec::Constraint* c, int position) {
    if (!c) refuse("constraint " + std::to_string(position) + " is missing");
    CutInfo cut;
    cut.name = nameOf(c->blockName, "(a constraint)");
    if (c->type != rec::GENERAL_JOINT_CONSTRAINT)
        refuse("the constraint " + cut.name + " has record type " + std::to_string(c->type) +
               ", which the stand-in does not simulate");
    auto j1 = jointOfRecord.find(c->joint1), j2 = jointOfRecord.find(c->joint2);
    if (j1 == jointOfRecord.end() || j2 == jointOfRecord.end())
        refuse("the constraint " + cut.name + " joins bodies the tree does not hold");
    const BodyInfo& base = bodies[joints[j1->second].body];
    const BodyInfo& follower = bodies[joints[j2->second].body];
    cut.linkA = base.link;
    cut.linkB = follower.link;
    cut.pointA = joints[j1->second].pivot + vectorOf(valuesOf(c->pos1_0, 3, "base frame offset", cut.name));
    cut.pointB = joints[j2->second].pivot + vectorOf(valuesOf(c->pos2_0, 3, "follower frame offset", cut.name));
    const auto* e = static_cast<const rec::GeneralJoint*>(c->compile);
    if (!e || !e->primitives || e->primitives->n < 0 || (e->primitives->n > 0 && !e->primitives->code))
        refuse("the primitives of " + cut.name + " are missing");
    // One primitive, or welds only: the loop constraints cover these exactly.
    int32_t kind = rec::WELD, moving = 0;
    for (int32_t a = 0; a < e->primitives->n; ++a) {
        const int32_t k = e->primitives->code[a];
        if (k < rec::WELD || k > rec::SPHERICAL)
            refuse("primitive " + std::to_string(a) + " of " + cut.name + " is of unknown kind " + std::to_string(k));
        if (k != rec::WELD) {
            kind = k;
            ++moving;
        }
    }
    if (moving > 1)
        refuse("the cut joint " + cut.name + " has " + std::to_string(moving) +
               " moving primitives; the stand-in closes loops through one");
    if (e->primitives->n > kMostPrimitives)
        refuse("the cut joint " + cut.name + " lists " + std::to_string(e->primitives->n) + " primitives");
    cut.kind = kind;
    double ic[kMostPrimitives] = {0}, icRate[kMostPrimitives] = {0};
    bool held[kMostPrimitives] = {false};
    readConditions(e, cut.name, held, ic, icRate);
    for (int32_t a = 0; a < e->primitives->n; ++a)
        if (held[a] && e->primitives->code[a] == kind) {
            cut.held = true;
            cut.q0 = ic[a];
            cut.qd0 = icRate[a];
        }
    if (kind == rec::REVOLUTE || kind == rec::PRISMATIC) {
        if (!e->axis || e->axis->n != 1 || !e->axis->item) refuse("the axis of " + cut.name + " is missing");
        const btVector3 v = vectorOf(valuesOf(e->axis->item[0], 3, "axis", cut.name));
        if (!(v.length() > 1e-12)) refuse("the axis of " + cut.name + " has no direction");
        cut.axis = v.normalized();
    }
    cuts.push_back(cut);
}

void Simulation::Model::massProperties() {
    for (const BodyInfo& b : bodies) {
        if (b.link < 0) continue;
        LinkInfo& l = links[b.link];
        const double m = l.mass + b.mass;
        const btVector3 com = m > 0 ? (l.com * l.mass + b.cg * b.mass) / m : l.com;
        l.inertia = add(add(l.inertia, shifted(l.mass, l.com - com)), add(b.inertia, shifted(b.mass, b.cg - com)));
        l.mass = m;
        l.com = com;
    }
    // Bullet takes a link's inertia along its own axes: the principal axes.
    for (LinkInfo& l : links) {
        btMatrix3x3 d = l.inertia, r;
        d.diagonalize(r, 1e-14, 64);
        l.frame = r;
        l.principal = btVector3(std::max(0.0, d[0][0]), std::max(0.0, d[1][1]), std::max(0.0, d[2][2]));
    }
}

void Simulation::Model::build() {
    body = new btMultiBody(static_cast<int>(links.size()), 0, btVector3(0, 0, 0), true, false);
    for (std::size_t i = 0; i < links.size(); ++i) {
        const LinkInfo& l = links[i];
        const btMatrix3x3 parentFrame = l.parent < 0 ? btMatrix3x3::getIdentity() : links[l.parent].frame;
        const btVector3 parentCom = l.parent < 0 ? btVector3(0, 0, 0) : links[l.parent].com;
        btQuaternion parentToThis;
        (l.frame.transpose() * parentFrame).getRotation(parentToThis);
        const btVector3 toPivot = parentFrame.transpose() * (l.pivot - parentCom);
        const btVector3 toCom = l.frame.transpose() * (l.com - l.pivot);
        const btVector3 axis = l.frame.transpose() * l.axis;
        const int link = static_cast<int>(i);
        switch (l.kind) {
            case rec::REVOLUTE:
                body->setupRevolute(link, l.mass, l.principal, l.parent, parentToThis, axis, toPivot, toCom, true);
                break;
            case rec::PRISMATIC:
                body->setupPrismatic(link, l.mass, l.principal, l.parent, parentToThis, axis, toPivot, toCom, true);
                break;
            default:
                body->setupSpherical(link, l.mass, l.principal, l.parent, parentToThis, toPivot, toCom, true);
                break;
        }
    }
    body->setLinearDamping(0);
    body->setAngularDamping(0);
    body->setCanSleep(false);
    body->setMaxCoordinateVelocity(1e30);
    body->finalizeMultiDof();
    for (std::size_t i = 0; i < links.size(); ++i) {
        const int link = static_cast<int>(i);
        if (links[i].kind == rec::SPHERICAL) {
            const double reference[4] = {0, 0, 0, 1}, rest[3] = {0, 0, 0};
            body->setJointPosMultiDof(link, reference);
            body->setJointVelMultiDof(link, rest);
        } else {
            body->setJointPos(link, links[i].q0);
            body->setJointVel(link, links[i].qd0);
        }
    }
    world.addMultiBody(body);
    world.setGravity(btVector3(settings.gravity[0], settings.gravity[1], settings.gravity[2]));
    world.getSolverInfo().m_numIterations = settings.solverIterations;
    if (!cuts.empty()) {
        // Colliders that collide with nothing: Bullet solves a loop constraint in the island of
        // its links' colliders.
        for (int i = 0; i < static_cast<int>(links.size()); ++i) {
            auto* c = new btMultiBodyLinkCollider(body, i);
            c->setCollisionShape(&sphere);
            world.addCollisionObject(c, 0, 0);
            body->getLink(i).m_collider = c;
            colliders.push_back(c);
        }
    }
    for (const CutInfo& cut : cuts) {
        const btMatrix3x3 frameA0 = cut.linkA < 0 ? btMatrix3x3::getIdentity() : links[cut.linkA].frame;
        const btMatrix3x3 frameB0 = cut.linkB < 0 ? btMatrix3x3::getIdentity() : links[cut.linkB].frame;
        // The frames' points at the reference pose, in the links' own axes.
        const btVector3 comA = cut.linkA < 0 ? btVector3(0, 0, 0) : links[cut.linkA].com;
        const btVector3 comB = cut.linkB < 0 ? btVector3(0, 0, 0) : links[cut.linkB].com;
        const btVector3 pivotA = frameA0.transpose() * (cut.pointA - comA);
        const btVector3 pivotB = frameB0.transpose() * (cut.pointB - comB);
        std::vector<btVector3> linear, angular;
        const btVector3 axes[3] = {btVector3(1, 0, 0), btVector3(0, 1, 0), btVector3(0, 0, 1)};
        const btVector3 axis = frameA0.transpose() * cut.axis;
        btVector3 u, w;
        perpendiculars(axis.length2() > 0 ? axis : btVector3(0, 0, 1), u, w);
        switch (cut.kind) {
            case rec::REVOLUTE:
                linear.assign(axes, axes + 3);
                angular = {u, w};
                break;
            case rec::PRISMATIC:
                linear = {u, w};
                angular.assign(axes, axes + 3);
                break;
            case rec::SPHERICAL:
                linear.assign(axes, axes + 3);
                break;
            default:
                linear.assign(axes, axes + 3);
                angular.assign(axes, axes + 3);
                break;
        }
        auto* c = new kinetra_impl::CutJoint(body, cut.linkA, cut.linkB, pivotA, pivotB, linear, angular,
                                             frameB0.transpose() * frameA0);
        c->setMaxAppliedImpulse(1e30);
        if (cut.held) {
            // A ball joint held starts at its reference pose, at rest.
            std::vector<kinetra_impl::CutJoint::Condition> conditions;
            if (cut.kind == rec::SPHERICAL)
                for (const btVector3& a : axes) conditions.push_back({a, false, 0.0, 0.0});
            else if (cut.kind == rec::REVOLUTE || cut.kind == rec::PRISMATIC)
                conditions.push_back({axis, cut.kind == rec::PRISMATIC, cut.q0, cut.qd0});
            c->hold(conditions);
        }
        world.addMultiBodyConstraint(c);
        constraints.push_back(c);
    }
    assemble();
    btAlignedObjectArray<btQuaternion> q;
    btAlignedObjectArray<btVector3> v;
    body->forwardKinematics(q, v);
    body->updateCollisionObjectWorldTransforms(q, v);
}

// The loops are closed at the drawn pose, by Newton's method on the cut joints' held rows over
// the coordinates of the joints without initial conditions, and carried from there to the
// initial conditions along the assembly drawn (those of the joints and those of the cut joints
// themselves); the rates of those joints then take the values of least norm that keep the
// loops closed at the rates the initial conditions give. A loop that was closed within the
// assembly tolerances and that the initial conditions do not move is left as it is. Where the
// drawn pose does not close, the loops are closed at the initial conditions from it directly:
// no assembly was drawn to keep.
void Simulation::Model::assemble() {
    if (constraints.empty()) return;
    std::vector<bool> held(links.size());
    std::vector<double> target(links.size(), 0.0);
    bool anyHeld = false, moves = false;
    for (std::size_t i = 0; i < links.size(); ++i) {
        held[i] = links[i].held;
        anyHeld = anyHeld || held[i];
        if (!held[i] || links[i].kind == rec::SPHERICAL) continue;
        target[i] = links[i].q0;
        moves = moves || target[i] != 0;
        body->setJointPos(static_cast<int>(i), 0.0);
    }
    for (const CutInfo& c : cuts) {
        anyHeld = anyHeld || c.held;
        moves = moves || (c.held && c.q0 != 0);
    }
    kinetra_impl::LoopAssembly loops(*body, constraints, held, target, lengthScale(), linearTolerance,
                                     angularTolerance);
    const char* const withHeld = anyHeld ? " with the joints that have initial conditions held at them" : "";
    // A path of more turns than assembly counts is not begun: refused as one that closes no
    // loop where no assembly closes at the initial conditions, else as one too long.
    for (const Condition& c : loops.conditions()) {
        const double scale = c.linear ? lengthScale() : 1.0;
        if (!(std::fabs(c.target) / scale > kinetra_impl::LoopAssembly::kFarthest)) continue;
        loops.direct();
        const std::string open = openCut(withHeld, nullptr);
        refuse(open.empty() ? tooFar(loops, c) : open);
    }
    if (!loops.closed()) loops.close();
    if (moves && loops.closed()) {
        const kinetra_impl::LoopAssembly::Path path = loops.follow();
        if (!path.reached) {
            // Refused as a loop that does not close where no assembly closes at the initial
            // conditions, else as one that the drawn assembly does not bring there.
            loops.direct();
            std::string open = openCut(withHeld, nullptr);
            if (!open.empty()) {
                if (path.missed >= 0)
                    open += "; the initial conditions over-determine its loop: " + missedText(loops, path);
                refuse(open);
            }
            const std::string off = offCondition(loops, withHeld);
            if (!off.empty()) refuse(off);
            refuse(offTheDrawnAssembly(loops, path));
        }
    } else if (moves) {
        loops.direct();
    } else {
        loops.holdAll();
        if (!loops.closed()) loops.close();
    }
    const std::string open = openCut(withHeld, nullptr);
    if (!open.empty()) refuse(open);
    const std::string off = offCondition(loops, withHeld);
    if (!off.empty()) refuse(off);
    const std::vector<double> rate = loops.settleRates();
    const std::string parting = openCut(" at the initial velocities", &rate);
    if (!parting.empty()) refuse(parting);
    const std::string late = offRate(loops, rate);
    if (!late.empty()) refuse(late);
}

// The length over which a prismatic coordinate counts as much as a revolute one's radian when
// assembly measures its steps: the size of the box around the joints and cut joints, m.
double Simulation::Model::lengthScale() const {
    btVector3 low(0, 0, 0), high(0, 0, 0);
    bool first = true;
    auto take = [&](const btVector3& p) {
        if (first) low = high = p;
        low.setMin(p);
        high.setMax(p);
        first = false;
    };
    for (const JointInfo& j : joints) take(j.pivot);
    for (const CutInfo& c : cuts) {
        take(c.pointA);
        take(c.pointB);
    }
    return std::max((high - low).length(), 1e3 * linearTolerance);
}

std::string Simulation::Model::conditionName(const Condition& c) const {
    if (c.cut >= 0) return "the cut joint " + cuts[static_cast<std::size_t>(c.cut)].name;
    for (const JointInfo& j : joints)
        for (const Primitive& p : j.primitives)
            if (p.link == c.link) return j.name;
    return "(a joint)";
}

// A condition's value as its joint counts it, with its unit.
std::string Simulation::Model::conditionValue(const Condition& c, double value) const {
    bool reversed = false;
    for (const JointInfo& j : joints)
        for (const Primitive& p : j.primitives)
            if (c.link >= 0 && p.link == c.link) reversed = j.reversed;
    return text(reversed ? -value : value) + (c.linear ? " m" : " rad");
}

std::string Simulation::Model::tooFar(const kinetra_impl::LoopAssembly& loops, const Condition& c) const {
    const std::size_t cut = static_cast<std::size_t>(c.cut >= 0 ? c.cut : loops.loopOf(c.link));
    const double farthest = kinetra_impl::LoopAssembly::kFarthest;
    return "the initial condition of " + conditionName(c) + ", " + conditionValue(c, c.target) +
           ", is too far from the drawn pose for assembly to follow: assembly carries the loop of the cut joint " +
           cuts[cut].name + " at most " +
           (c.linear ? text(farthest * lengthScale()) + " m (" + text(farthest) + " times the machine's size)"
                     : text(farthest) + " rad (" + text(farthest / (2 * M_PI)) + " turns)") +
           " from the drawn pose";
}

// What the path of the drivers did to a condition outside them.
std::string Simulation::Model::missedText(const kinetra_impl::LoopAssembly& loops, const Path& path) const {
    const std::vector<Condition>& conditions = loops.conditions();
    std::vector<std::string> moved, still;
    for (int k : path.drivers) {
        const Condition& c = conditions[static_cast<std::size_t>(k)];
        (c.target != 0 ? moved : still).push_back(conditionName(c));
    }
    auto list = [](const std::vector<std::string>& names) {
        std::string out;
        for (std::size_t i = 0; i < names.size(); ++i)
            out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
        return out;
    };
    const Condition& m = conditions[static_cast<std::size_t>(path.missed)];
    std::string how;
    if (!moved.empty())
        how = "moving " + list(moved) + " from the drawn pose to " +
              (moved.size() == 1 ? "its initial condition" : "their initial conditions");
    if (!still.empty())
        how += (how.empty() ? "holding " : " and holding ") + list(still) + " where drawn";
    return how + " brings " + conditionName(m) + " to " +
           conditionValue(m, path.at[static_cast<std::size_t>(path.missed)]) + ", not to its initial condition of " +
           conditionValue(m, m.target);
}

// Why the initial conditions are not where the drawn assembly goes: the dead point the cut
// joint's loop reaches on the way from the drawn pose, the steps the way takes, or the other
// assembly on which some of them close where the others take the one drawn.
std::string Simulation::Model::offTheDrawnAssembly(const kinetra_impl::LoopAssembly& loops, const Path& path) const {
    const std::vector<Condition>& conditions = loops.conditions();
    if (path.missed >= 0) {
        const Condition& m = conditions[static_cast<std::size_t>(path.missed)];
        const std::size_t cut = static_cast<std::size_t>(m.cut >= 0 ? m.cut : loops.loopOf(m.link));
        return "the cut joint " + cuts[cut].name + " does not close on the assembly drawn: " + missedText(loops, path) +
               ", and the initial conditions close its loop only on another assembly";
    }
    // The conditions the path moved, where it ended, joint by joint.
    std::string where, last;
    for (int k : path.drivers) {
        const Condition& c = conditions[static_cast<std::size_t>(k)];
        if (c.target == 0) continue;
        const std::string name = conditionName(c);
        where += (where.empty() ? "" : ", ") + (name == last ? "" : name + " at ") +
                 conditionValue(c, path.at[static_cast<std::size_t>(k)]);
        last = name;
    }
    const std::string name = path.cut >= 0 ? cuts[static_cast<std::size_t>(path.cut)].name : cuts.front().name;
    if (path.tooLong)
        return "the cut joint " + name +
               " does not close on the assembly drawn: its loop does not follow the joints that have initial "
               "conditions from the drawn pose to them in the steps assembly takes (it came " +
               text(100 * path.fraction) + "% of the way, " + where + ")";
    return "the cut joint " + name +
           " does not close on the assembly drawn: moving the joints that have initial conditions from the drawn "
           "pose to them brings its loop to a dead point " +
           text(100 * path.fraction) + "% of the way, " + where +
           ", where the assembly drawn ends or meets another";
}

// A value in a refusal: what lies within a thousandth of the tolerance of zero shows as zero, so
// that a condition the loops leave no room for reads as where the loops hold it.
namespace {
std::string shown(double value, double tolerance) { return text(std::fabs(value) < 1e-3 * tolerance ? 0.0 : value); }
}  // namespace

// The first cut joint condition the loops do not bring within its tolerance of its target ("" for
// none).
std::string Simulation::Model::offCondition(const kinetra_impl::LoopAssembly& loops, const char* how) const {
    for (const Condition& c : loops.conditions()) {
        if (c.cut < 0 || loops.meets(c)) continue;
        const double tolerance = c.linear ? linearTolerance : angularTolerance;
        return conditionName(c) + " does not take its initial condition" + how + ": it is at " +
               conditionValue(c, loops.value(c)) + ", not " + conditionValue(c, c.target) + ", beyond the " +
               (c.linear ? "linear" : "angular") + " assembly tolerance of " + conditionValue(c, tolerance);
    }
    return "";
}

// The first cut joint condition whose rate settleRates left off the one asked for ("" for none).
std::string Simulation::Model::offRate(const kinetra_impl::LoopAssembly& loops,
                                       const std::vector<double>& rates) const {
    std::size_t row = 0;
    for (const kinetra_impl::CutJoint* c : constraints) row += std::size_t(c->linearRows() + c->angularRows());
    for (const Condition& c : loops.conditions()) {
        if (c.cut < 0) continue;
        const double off = rates[row++];
        const double tolerance = c.linear ? linearTolerance : angularTolerance;
        if (std::fabs(off) <= tolerance) continue;
        const double asked = constraints[std::size_t(c.cut)]->conditions()[std::size_t(c.index)].rate;
        const char* unit = c.linear ? " m/s" : " rad/s";
        return conditionName(c) + " does not start at its initial velocity: it moves at " +
               shown(asked + off, tolerance) + unit +
               ", not " + text(asked) + unit + ", beyond the " + (c.linear ? "linear" : "angular") +
               " assembly tolerance of " + text(tolerance) + (c.linear ? " m" : " rad") + " a second";
    }
    return "";
}

// The first cut joint beyond the assembly tolerances, as a refusal says it ("" for none): its
// frames' distance and angle, or with rates, how fast they part (m/s and rad/s against the
// tolerances a second).
std::string Simulation::Model::openCut(const char* how, const std::vector<double>* rates) const {
    std::size_t row = 0;
    for (std::size_t c = 0; c < constraints.size(); ++c) {
        const kinetra_impl::CutJoint& joint = *constraints[c];
        double linear = 0, angular = 0;
        if (rates) {
            for (int i = 0; i < joint.linearRows(); ++i, ++row) linear += (*rates)[row] * (*rates)[row];
            for (int i = 0; i < joint.angularRows(); ++i, ++row) angular += (*rates)[row] * (*rates)[row];
            linear = std::sqrt(linear);
            angular = std::sqrt(angular);
        } else {
            linear = joint.distance();
            angular = joint.angle();
        }
        const std::string start = "the cut joint " + cuts[c].name + " does not close" + how + ": ";
        const char* perSecond = rates ? " a second" : "";
        if (!(linear <= linearTolerance))
            return start + (rates ? "its frames part at " + text(linear) + " m/s"
                                  : "its frames are " + text(linear) + " m apart") +
                   ", beyond the linear assembly tolerance of " + text(linearTolerance) + " m" + perSecond;
        if (!(angular <= angularTolerance))
            return start + (rates ? "its frames turn apart at " + text(angular) + " rad/s"
                                  : "its frames are " + text(angular) + " rad apart") +
                   ", beyond the angular assembly tolerance of " + text(angularTolerance) + " rad" + perSecond;
    }
    return "";
}

LinkPose Simulation::Model::pose(int link) const {
    LinkPose p;
    if (link < 0) return p;
    const LinkInfo& l = links[link];
    p.turn = body->localFrameToWorld(link, btMatrix3x3::getIdentity()) * l.frame.transpose();
    p.origin = body->localPosToWorld(link, btVector3(0, 0, 0)) - p.turn * l.com;
    return p;
}

void Simulation::Model::writeHook() {
    auto* hook = static_cast<rec::AnimationHook*>(record->engineExtension);
    if (!hook || !hook->enabled) return;
    if (!hook->positions || !hook->rotations || !hook->time || !hook->step)
        refuse("the animation hook of " + nameOf(record->identifier, "the machine") + " is incomplete");
    if (hook->rotationFormat != 1 && hook->rotationFormat != 2)
        refuse("the animation hook asks for rotation format " + std::to_string(hook->rotationFormat));
    for (std::size_t k = 0; k < bodies.size(); ++k) {
        double* position = hook->positions[k];
        double* rotation = hook->rotations[k];
        if (!position || !rotation) refuse("the animation hook has no room for " + bodies[k].name);
        const LinkPose p = pose(bodies[k].link);
        const btVector3 cg = p.turn * bodies[k].cg + p.origin;
        for (int i = 0; i < 3; ++i) position[i] = cg[i];
        if (hook->rotationFormat == 2) {
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r) rotation[3 * c + r] = p.turn[r][c];
        } else {
            btQuaternion q;
            p.turn.getRotation(q);
            const btVector3 axis = q.getAngle() > 1e-15 ? q.getAxis() : btVector3(0, 0, 1);
            rotation[0] = axis.x();
            rotation[1] = axis.y();
            rotation[2] = axis.z();
            rotation[3] = q.getAngle();
        }
    }
    *hook->time = time;
    if (hook->step(hook) != 0) refuse("the animation refused the step at " + std::to_string(time) + " s");
}

double Simulation::Model::coordinate(const Primitive& p, bool velocity) const {
    return velocity ? body->getJointVel(p.link) : body->getJointPos(p.link);
}

Simulation::Simulation(void* mechanism, const Settings& settings) : fModel(new Model) {
    if (!mechanism) refuse("no mechanism record");
    if (!(settings.step > 0) || !std::isfinite(settings.step)) refuse("the step is not a positive time");
    fModel->record = static_cast<rec::Mechanism*>(mechanism);
    fModel->settings = settings;
    fModel->time = settings.startTime;
    fModel->read();
    fModel->massProperties();
    fModel->build();
}

Simulation::~Simulation() = default;

void Simulation::run(double stop, int recordEvery, const std::function<void()>& onRecorded) {
    Model& m = *fModel;
    if (recordEvery < 1) recordEvery = 1;
    auto record = [&] {
        m.record->time = m.time;
        m.record->isMajorTimeStep = 1;
        m.writeHook();
        if (onRecorded) onRecorded();
    };
    if (!m.started) {
        m.started = true;
        record();
    }
    const double h = m.settings.step;
    const double start = m.time;
    const long steps = std::lround(std::max(0.0, stop - start) / h);
    for (long k = 1; k <= steps; ++k) {
        m.world.stepSimulation(h, 1, h);
        m.time = start + static_cast<double>(k) * h;
        if (k % recordEvery == 0 || k == steps) record();
    }
}

double Simulation::time() const { return fModel->time; }

int Simulation::bodyCount() const { return static_cast<int>(fModel->bodies.size()); }

namespace {

std::vector<double> jointValues(const Simulation::Model& m, const std::string& joint, bool velocity) {
    auto it = m.jointByName.find(joint);
    if (it == m.jointByName.end()) refuse("the record holds no joint " + joint);
    const JointInfo& j = m.joints[it->second];
    std::vector<double> values;
    for (const Primitive& p : j.primitives)
        if (p.kind == rec::REVOLUTE || p.kind == rec::PRISMATIC) values.push_back(m.coordinate(p, velocity));
    // The joint's own order and sense.
    if (j.reversed) {
        std::reverse(values.begin(), values.end());
        for (double& v : values) v = -v;
    }
    return values;
}

}  // namespace

std::vector<double> Simulation::jointPositions(const std::string& joint) const {
    return jointValues(*fModel, joint, false);
}
std::vector<double> Simulation::jointVelocities(const std::string& joint) const {
    return jointValues(*fModel, joint, true);
}

std::vector<SensorReading> Simulation::sensorReadings() const {
    std::vector<SensorReading> out;
    for (const JointInfo& j : fModel->joints) {
        const rec::Sensor* s = j.engine ? j.engine->sensor : nullptr;
        if (!s) continue;
        for (uint32_t k = 0; k < s->n; ++k) {
            const int32_t code = s->sensorType[k], a = s->primitive[k];
            if ((code != rec::SENSE_POSITION && code != rec::SENSE_VELOCITY) || a < 0) continue;
            const Primitive& p = j.primitives[static_cast<std::size_t>(a)];
            if (p.kind != rec::REVOLUTE && p.kind != rec::PRISMATIC) continue;
            const double value = fModel->coordinate(p, code == rec::SENSE_VELOCITY) * (j.reversed ? -1.0 : 1.0);
            out.push_back({j.name, a, code, value * s->outputScaling[k]});
        }
    }
    return out;
}

void Simulation::bodyPose(const std::string& name, double cg[3], double rotation[9]) const {
    auto it = fModel->bodyByName.find(name);
    if (it == fModel->bodyByName.end()) refuse("the record holds no body " + name);
    const BodyInfo& b = fModel->bodies[it->second];
    const LinkPose p = fModel->pose(b.link);
    const btVector3 c = p.turn * b.cg + p.origin;
    for (int i = 0; i < 3; ++i) {
        cg[i] = c[i];
        for (int j = 0; j < 3; ++j) rotation[3 * i + j] = p.turn[i][j];
    }
}

void Simulation::bodyVelocity(const std::string& name, double velocity[3], double angularVelocity[3]) const {
    auto it = fModel->bodyByName.find(name);
    if (it == fModel->bodyByName.end()) refuse("the record holds no body " + name);
    const BodyInfo& b = fModel->bodies[it->second];
    const btMultiBody& m = *fModel->body;
    const LinkPose p = fModel->pose(b.link);
    const btVector3 cg = p.turn * b.cg + p.origin;
    const int width = 6 + m.getNumDofs();
    std::vector<btScalar> row(static_cast<std::size_t>(width));
    btAlignedObjectArray<btScalar> scratchR;
    btAlignedObjectArray<btVector3> scratchV;
    btAlignedObjectArray<btMatrix3x3> scratchM;
    // Written through a table, not as (linear ? velocity : angularVelocity)[i % 3]: GCC 12 with
    // -fsanitize=undefined evaluates the index of such a subscript only in the first arm and
    // writes every angular row to one element.
    double* const out[2] = {velocity, angularVelocity};
    const btVector3 zero(0, 0, 0);
    for (int angular = 0; angular < 2; ++angular)
        for (int i = 0; i < 3; ++i) {
            btVector3 axis(0, 0, 0);
            axis[i] = 1;
            m.fillConstraintJacobianMultiDof(b.link, cg, angular ? axis : zero, angular ? zero : axis, row.data(),
                                             scratchR, scratchV, scratchM);
            double value = 0;
            for (int k = 0; k < width; ++k) value += row[static_cast<std::size_t>(k)] * m.getVelocityVector()[k];
            out[angular][i] = value;
        }
}

std::vector<CutResidual> Simulation::cutResiduals() const {
    std::vector<CutResidual> out;
    for (std::size_t c = 0; c < fModel->constraints.size(); ++c)
        out.push_back({fModel->cuts[c].name, fModel->constraints[c]->distance(), fModel->constraints[c]->angle()});
    return out;
}

Settings settingsOf(const cxArray* machineData) {
    Settings s;
    const cxArray* g = machineData && cxIsStruct(machineData) ? cxGetField(machineData, 0, "GravityValue") : nullptr;
    if (!g || !cxIsDouble(g) || cxGetNumberOfElements(g) != 3)
        refuse("the machine data has no gravity \"GravityValue\" of three values");
    for (int i = 0; i < 3; ++i) s.gravity[i] = cxGetPr(g)[i];
    return s;
}

// ---- The engine's hold on a record

namespace {

// The text of each record's last failed load, which its engine error report points at; a
// record's text is replaced only by its own next failure.
std::mutex errorsLock;
std::map<const rec::Mechanism*, std::string>& errorTexts() {
    static std::map<const rec::Mechanism*, std::string> texts;
    return texts;
}

void destroyEngine(rec::Mechanism* m) {
    delete static_cast<Simulation*>(m->ldata);
    m->ldata = nullptr;
    m->engineData = 0;
}

}  // namespace

Simulation* attach(void* mechanism, const Settings& settings, std::string& error) {
    auto* m = static_cast<rec::Mechanism*>(mechanism);
    if (!m) {
        error = "Kinetra: no mechanism record";
        return nullptr;
    }
    if (m->engineData && m->destroyEngine) m->destroyEngine(m);
    try {
        auto* simulation = new Simulation(mechanism, settings);
        m->ldata = simulation;
        m->engineData = 1;
        m->destroyEngine = &destroyEngine;
        if (m->services && m->services->exports.setFlag) m->services->exports.setFlag(1);
        return simulation;
    } catch (const EngineError& e) {
        error = e.what();
        if (m->engineError) {
            std::lock_guard<std::mutex> hold(errorsLock);
            std::string& kept = errorTexts()[m];
            kept = error;
            m->engineError->format = "%s";
            m->engineError->arg[0] = kept.c_str();
            for (int i = 1; i < 5; ++i) m->engineError->arg[i] = nullptr;
            m->engineError->flag = 1;
        }
        return nullptr;
    }
}

Simulation* attached(void* mechanism) {
    auto* m = static_cast<rec::Mechanism*>(mechanism);
    return m && m->engineData && m->destroyEngine == &destroyEngine ? static_cast<Simulation*>(m->ldata) : nullptr;
}

}  // namespace kinetra
}  // namespace corvex_standin
