/*
 * Finds where a joint attaches: the body node and reference point for a side of a mate, and the
 * two points at which the finished joint is placed. Node lookup walks up a component path until a
 * translated node is found and replaces a subsystem with its root body. Placement takes the free
 * axes left by the inference and tries the mates in order, keeping the first point pair that
 * agrees with them. Failing that, it looks for a crossing with a provisional line remembered along
 * the way. Points are in the top model's coordinates throughout.
 */
#include "cadimport/translate/JointPlacement.hpp"

#include "cadimport/cad/CadUnit.hpp"
#include "cadimport/cad/VectorMath.hpp"
#include "cadimport/mechanism/Body.hpp"
#include "cadimport/mechanism/Subsystem.hpp"
#include "cadimport/translate/ConstrainToJoint.hpp"

#include <algorithm>
#include <cmath>

namespace pmi_toolkit {
namespace {

// A Subsystem stands for its root body.
boost::shared_ptr<KNBase> bodyOf(const boost::shared_ptr<KNBase>& node) {
    // A null node also fails the cast and is returned unchanged, so callers can still test for it.
    boost::shared_ptr<Subsystem> subsystem = boost::dynamic_pointer_cast<Subsystem>(node);
    if (!subsystem)
        return node;
    const CadUnit& u = *s_getDefaultCadUnit();
    boost::shared_ptr<BodyRef> root = subsystem->getOrCreateRootBodyRef(
        u.getMassUnit(), u.getInertiaUnit(), u.getVolUnit(), u.getSAreaUnit());
    return root->getBody();
}

void mateLocations(const ConstrainToJoint& group, const Constrain& mate, double* p1,
                   double* p2) {
    mate.getBody1LocationInAssemCS(p1);
    mate.getBody2LocationInAssemCS(p2);
    group.assemblyPath.transformToAssemCS(p1, p1, false);
    group.assemblyPath.transformToAssemCS(p2, p2, false);
}

// Gives the free axis at position which, or a zero vector when fewer are free. With one free axis,
// which = 0 returns it and which = 1 returns zeros.
void freeAxis(const DofSet& set, int which, double* out) {
    int notLocked[3] = {-1, -1, -1}, locked[3] = {-1, -1, -1};
    partitionDofFlags(set.flags, notLocked, locked);
    if (notLocked[which] < 0) {
        std::fill(out, out + 3, 0.0);
        return;
    }
    getAxisRow(set.axes, notLocked[which], out);
}

}  // namespace

// Tries the full path first and then ever shorter prefixes, so the deepest node wins. With three
// refs and a node at the second level, counts 3 and 2 are tried and ref is the one at index 1. On
// failure ref and key are cleared but node is left alone, so callers must pass it in as null.
void findBodyOfComponent(const AssemComp& prefix, const AssemComp* comp,
                         const ModelNodes& modelNodes, boost::shared_ptr<KNBase>& node,
                         boost::shared_ptr<CadModelRef>& ref, std::string* key) {
    ref.reset();
    if (key)
        key->clear();
    if (!comp)
        return;
    for (unsigned long count = comp->getCadModelRefCount(); count > 0; --count) {
        const std::string placement = modelNodes.placementKey(prefix, comp, count);
        if (placement.empty())
            continue;
        boost::shared_ptr<KNBase> found = modelNodes.getNode(placement);
        if (!found)
            continue;
        ref = comp->getCadModelRefAt(count - 1);
        node = bodyOf(found);
        if (key)
            *key = placement;
        return;
    }
}

// Always writes point, but leaves node untouched when nothing is found; cannotJoin relies on that
// null.
void resolveConstrainSide(const ConstrainToJoint& group, const ModelNodes& modelNodes,
                          const AssemComp* comp, boost::shared_ptr<KNBase>& node,
                          double* point) {
    const double zero[3] = {0, 0, 0};
    if (comp && comp->getCadModelRefCount() > 0) {
        boost::shared_ptr<CadModelRef> last = comp->getCadModelRefAtEnd();
        const double* cg = last && last->cadModel ? last->cadModel->getCG() : zero;
        // Two steps in a fixed order: the component path takes the centre of gravity into the
        // assembly's coordinates, and only then can assemblyPath take it to the top model. The
        // point belongs to the full path even if the node comes from a shorter prefix.
        comp->transformToAssemCS(cg, point, false);
        group.assemblyPath.transformToAssemCS(point, point, false);
        boost::shared_ptr<CadModelRef> ref;
        findBodyOfComponent(group.assemblyPath, comp, modelNodes, node, ref);
        return;
    }
    group.assemblyPath.transformToAssemCS(group.assembly ? group.assembly->getCG() : zero, point,
                                          false);
    if (boost::shared_ptr<KNBase> found = modelNodes.getNode(group.assemblyPath))
        node = bodyOf(found);
}

void computeJointLocation(const ConstrainToJoint& group, const DofSet& rotation,
                          const DofSet& translation, double* base, double* follower) {
    const int nT = countFreeDofs(translation.flags);
    const int nR = countFreeDofs(rotation.flags);
    double A[3] = {0, 0, 0}, B[3] = {0, 0, 0};
    double tA0[3], tA1[3], rA0[3];
    freeAxis(translation, 0, tA0);
    freeAxis(translation, 1, tA1);
    freeAxis(rotation, 0, rA0);

    bool accepted = false;
    for (const ConstrainDofCodes& record : group.dofCodes) {
        if (!record.constrain)
            continue;
        double p1[3], p2[3], diff[3], v[3];
        mateLocations(group, *record.constrain, p1, p2);
        // The offset between the mate's two points has to be a movement that the joint allows; the
        // branches below test this by the number of free translations.
        subtract3(p2, p1, diff);
        bool candidate = false;
        if (nT == 3) {
            candidate = true;
        } else if (nT == 2) {
            // With two free translations the offset must lie in their plane, so its component
            // along the normal has to vanish. For slides along x and y, an offset of (3,4,0) gives
            // 0 and passes.
            cross3(tA0, tA1, v);
            candidate = std::fabs(dot3(diff, v)) < mateAngleTolerance;
        } else if (nT == 1) {
            cross3(diff, tA0, v);
            candidate = norm3(v) < mateAngleTolerance;
        } else if (nR == 0) {
            // A fully locked pair needs no test: the first mate's point on body 1 serves both
            // sides.
            std::copy(p1, p1 + 3, A);
            std::copy(p1, p1 + 3, B);
            accepted = true;
            break;
        } else {
            // Without free translations the points must coincide or lie along the first free
            // rotation axis.
            subtract3(p1, p2, diff);
            cross3(rA0, diff, v);
            candidate = norm3(diff) < mateLengthTolerance || norm3(v) < mateAngleTolerance;
        }
        if (candidate && selectJointPoints(nR, record.rotationCode, record.translationCode, p1,
                                           p2, A, B)) {
            accepted = true;
            break;
        }
    }

    if (!accepted) {
        // Look for a crossing of the provisional line AB with another mate's line. The test is
        // on the signed value: whichever mate passes, the point found lies on line AB.
        double D[3];
        // A and B hold the last pair stored by selectJointPoints. If none was stored they are
        // equal, the line has no direction, and closestPointOnLine refuses it.
        subtract3(A, B, D);
        bool crossed = false;
        for (const ConstrainDofCodes& record : group.dofCodes) {
            if (!record.constrain)
                continue;
            double p1[3], p2[3], diff[3], x[3];
            mateLocations(group, *record.constrain, p1, p2);
            subtract3(p1, p2, diff);
            if (dot3(diff, D) < mateAngleTolerance && closestPointOnLine(p1, p2, A, B, x)) {
                std::copy(x, x + 3, A);
                std::copy(x, x + 3, B);
                crossed = true;
                break;
            }
        }
        // Without a crossing the follower takes the base point, so the joint starts with no
        // offset.
        if (!crossed)
            std::copy(A, A + 3, B);
    }
    std::copy(A, A + 3, base);
    std::copy(B, B + 3, follower);
}

// True means the pair places the joint; false tells computeJointLocation to try the next mate.
// Without free rotations any pair is accepted.
bool selectJointPoints(int freeRotations, int32_t rotationCode, int32_t translationCode,
                       const double* p1, const double* p2, double* base, double* follower) {
    // A mate that locks every translation pins its two points together, so they lie on
    // every rotation axis left free and place the joint as they are.
    if (freeRotations > 0 && rotationCode != 0 && translationCode != 3) {
        // This pair is not final, but it is stored as the provisional line for the crossing
        // search. A later mate of the same kind overwrites it.
        if (rotationCode == -2 && translationCode == -2) {
            std::copy(p1, p1 + 3, base);
            std::copy(p2, p2 + 3, follower);
        }
        return false;
    }
    std::copy(p1, p1 + 3, base);
    std::copy(p2, p2 + 3, follower);
    return true;
}

// Returns the point on line cd closest to line ab, both taken as endless. For ab from (0,0,0) to
// (1,0,0) and cd from (2,-1,0) to (2,1,0), det is 4, t is 0.5 and the result is (2,0,0).
bool closestPointOnLine(const double* a, const double* b, const double* c, const double* d,
                        double* out) {
    double u[3], v[3], w[3];
    subtract3(b, a, u);
    subtract3(c, d, v);
    subtract3(c, a, w);
    const double aa = dot3(u, u), bb = dot3(u, v), cc = dot3(v, v);
    const double det = aa * cc - bb * bb;
    // The determinant drops to zero for parallel lines and when either pair of points coincides;
    // this test keeps the division below from using it.
    if (std::fabs(det) < mateLengthTolerance)
        return false;
    double m[3];
    for (int i = 0; i < 3; ++i)
        m[i] = aa * v[i] - bb * u[i];
    const double t = dot3(w, m) / det;
    for (int i = 0; i < 3; ++i)
        out[i] = c[i] - t * v[i];
    return true;
}

}  // namespace pmi_toolkit
