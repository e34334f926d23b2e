// A small stand-in of the outside engine for the mechanics tests and demos: it reads a compiled
// machine's Mechanism record by its layout alone and poses every body at given joint
// coordinates by composing the joints' rotations down the tree. Header-only.
#ifndef MECH_TESTSUPPORT_ENGINESTANDIN_HPP
#define MECH_TESTSUPPORT_ENGINESTANDIN_HPP

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mech/data/EngineRecords.h"
#include "mech/geometry/Primitive.hpp"

namespace mechtest {

// A rigid motion of reference World points.
struct Pose {
    double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major
    double t[3] = {0, 0, 0};

    void apply(const double* x, double* out) const {
        for (int i = 0; i < 3; ++i) out[i] = R[3 * i] * x[0] + R[3 * i + 1] * x[1] + R[3 * i + 2] * x[2] + t[i];
    }
    Pose then(const Pose& b) const {  // this after b
        Pose c;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                c.R[3 * i + j] = 0;
                for (int k = 0; k < 3; ++k) c.R[3 * i + j] += R[3 * i + k] * b.R[3 * k + j];
            }
        apply(b.t, c.t);
        return c;
    }
    // The rotation by angle about the unit axis through point.
    static Pose rotation(const double* axis, double angle, const double* point) {
        Pose p;
        const double c = std::cos(angle), s = std::sin(angle), v = 1 - c;
        const double x = axis[0], y = axis[1], z = axis[2];
        const double R[9] = {c + x * x * v,     x * y * v - z * s, x * z * v + y * s,
                             y * x * v + z * s, c + y * y * v,     y * z * v - x * s,
                             z * x * v - y * s, z * y * v + x * s, c + z * z * v};
        std::memcpy(p.R, R, sizeof R);
        double turned[3];
        p.apply(point, turned);  // p.t is still zero: R point
        for (int i = 0; i < 3; ++i) p.t[i] = point[i] - turned[i];
        return p;
    }
    // The translation by distance along the unit axis.
    static Pose translation(const double* axis, double distance) {
        Pose p;
        for (int i = 0; i < 3; ++i) p.t[i] = distance * axis[i];
        return p;
    }
};

// The values of an engine array; zeros for a missing one. Named apart from the test fixtures'
// valuesOf, which returns a vector: inline functions of one name and parameter list in one
// namespace are one function to the linker, whatever they return.
inline const double* engineValues(const pmArrayRead* r) {
    static const double zero[9] = {0};
    return r && r->real ? r->real : zero;
}

// Poses every body of a compiled machine's Mechanism record with the joints' coordinates (by
// block path; a joint not named stays at 0), reading nothing but the records: each branch is
// posed after the branch its pred names, from its root end (the last entry) outwards, and
// each body by its parent's pose after its joint's rotations (revolute primitives, about their
// World axes through the joint) and translations (prismatic), which the engine reverses for a
// joint the tree reaches through its follower.
class EngineStandIn {
public:
    EngineStandIn(const Mechanism* m, std::map<std::string, std::vector<double>> coordinates)
        : fCoordinates(std::move(coordinates)) {
        for (int32_t i = 0; i < m->nbranches; ++i) pose(m->branch[i]);
    }

    const Pose& bodyPose(const Body* b) const { return fBodies.at(b); }
    const Pose& jointPose(const Joint* j) const { return fJoints.at(j); }
    // The reference World position of the inboard frame of the body a joint carries.
    static void carriedFrame(const Joint* j, double* out) {
        for (int i = 0; i < 3; ++i) out[i] = engineValues(j->pos_0)[i] + engineValues(j->rel_0)[i];
    }
    // The World position of a point of the body a joint carries, given by its offset from the
    // body's inboard frame (World axes, reference pose).
    void place(const Joint* carrier, const pmArrayRead* offset, double* out) const {
        double ref[3];
        carriedFrame(carrier, ref);
        for (int i = 0; i < 3; ++i) ref[i] += engineValues(offset)[i];
        jointPose(carrier).apply(ref, out);
    }
    // The World CG of a body carried by a joint.
    void cg(const Body* b, const Joint* j, double* out) const { place(j, b->compile->pos_0, out); }
    // The distance between a constraint's two frames, each on the body its joint carries: zero
    // when the coordinates close the loop the constraint cut.
    double gap(const Constraint* c) const {
        double ends[2][3];
        place(c->joint1, c->pos1_0, ends[0]);
        place(c->joint2, c->pos2_0, ends[1]);
        return std::hypot(ends[0][0] - ends[1][0], ends[0][1] - ends[1][1], ends[0][2] - ends[1][2]);
    }

private:
    void pose(const Branch* b) {
        if (fDone.count(b)) return;
        Pose start;
        if (b->pred != b) {
            // A branch hangs from the outermost body of the branch before it.
            pose(b->pred);
            start = fBodies.at(b->pred->body[0]);
        }
        for (int32_t k = b->njoints - 1; k >= 0; --k) {
            const Joint* j = b->joint[k];
            Pose p = start;
            std::vector<double> q;
            if (j->blockName) {
                auto it = fCoordinates.find(j->blockName);
                if (it != fCoordinates.end()) q = it->second;
            }
            const auto* engine = static_cast<const GeneralJointEngine*>(j->compile);
            if (j->type == GENERALJOINTTYPE && engine && engine->primitives && engine->axis) {
                double point[3];
                carriedFrame(j, point);
                const int32_t n = engine->primitives->n;
                int32_t axis = 0;  // the axes are those of the revolute and prismatic primitives
                for (int32_t a = 0; a < n; ++a) {
                    const int32_t type = engine->primitives->type[a];
                    if (type != REVOLUTE && type != PRISMATIC) continue;
                    // The primitives are in tree order; the coordinates in the joint's own.
                    const std::size_t own = static_cast<std::size_t>(j->isReversed ? n - 1 - a : a);
                    const double value = (own < q.size() ? q[own] : 0.0) * (j->isReversed ? -1 : 1);
                    const double* direction = engineValues(engine->axis->subaxis[axis++]);
                    p = p.then(type == REVOLUTE ? Pose::rotation(direction, value, point)
                                                : Pose::translation(direction, value));
                }
            }
            fBodies[b->body[k]] = p;
            fJoints[j] = p;
            start = p;
        }
        fDone[b] = true;
    }

    std::map<std::string, std::vector<double>> fCoordinates;
    std::map<const Branch*, bool> fDone;
    std::map<const Body*, Pose> fBodies;
    std::map<const Joint*, Pose> fJoints;
};

}  // namespace mechtest

#endif
