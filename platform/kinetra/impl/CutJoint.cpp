/*
 * Holds two links of the same multibody together at a cut, along chosen directions and about
 * chosen axes, both given in the frame of link A. The errors and their rates are available in two
 * ways: rows() and conditionRow() append residuals and Jacobian rows for a caller's own solve,
 * while createConstraintRows() feeds Bullet's solver. Conditions set with hold() measure a
 * coordinate along or about an axis. Angular ones remember their turn between calls, so hold()
 * must come first and advance() must follow the motion for angles beyond half a turn to be
 * counted.
 */
#include "CutJoint.hpp"

#include <cmath>

#include <BulletDynamics/Featherstone/btMultiBodyLinkCollider.h>

namespace kinetra_impl {

namespace {

// The rotation vector (axis times angle) of a rotation matrix.
btVector3 rotationVector(const btMatrix3x3& r) {
    btQuaternion q;
    r.getRotation(q);
    // q and -q are the same rotation. Taking the one with w >= 0 keeps the angle between 0 and pi.
    if (q.getW() < 0) q = -q;
    const double s = std::sqrt(q.getX() * q.getX() + q.getY() * q.getY() + q.getZ() * q.getZ());
    // Without a turn there is no axis, and the division by s below would fail.
    if (s < 1e-300) return btVector3(0, 0, 0);
    const double angle = 2.0 * std::atan2(s, q.getW());
    return btVector3(q.getX(), q.getY(), q.getZ()) * (angle / s);
}

}  // namespace

// The base class is built before the members, so the sizes are read before the vectors are moved
// from. There is one row for each direction and axis.
CutJoint::CutJoint(btMultiBody* body, int linkA, int linkB, const btVector3& pivotA, const btVector3& pivotB,
                   std::vector<btVector3> linear, std::vector<btVector3> angular, const btMatrix3x3& frameInB)
    : btMultiBodyConstraint(body, body, linkA, linkB, static_cast<int>(linear.size() + angular.size()), false,
                            MULTIBODY_CONSTRAINT_FIXED),
      fPivotA(pivotA),
      fPivotB(pivotB),
      fLinear(std::move(linear)),
      fAngular(std::move(angular)),
      fFrameInB(frameInB) {
    finalizeMultiDof();
}

void CutJoint::finalizeMultiDof() {
    allocateJacobiansMultiDof();
    // createConstraintRows() compares this with the current Jacobian size and allocates again when
    // they differ.
    m_numDofsFinalized = m_jacSizeBoth;
}

// Bullet solves a constraint in the island of its links' colliders.
int CutJoint::islandOf(int link) const {
    // A negative link number means the base. Without a collider there is no island, which is
    // reported as -1.
    const btMultiBodyLinkCollider* c = link < 0 ? m_bodyA->getBaseCollider() : m_bodyA->getLink(link).m_collider;
    return c ? c->getIslandTag() : -1;
}
int CutJoint::getIslandIdA() const { return islandOf(m_linkA); }
int CutJoint::getIslandIdB() const { return islandOf(m_linkB); }

// The turn of B relative to A in A's link coordinates, the same ones the angular axes are given
// in, so the two can be multiplied directly.
btVector3 CutJoint::turn() const {
    const btMatrix3x3 frameA = m_bodyA->localFrameToWorld(m_linkA, btMatrix3x3::getIdentity());
    const btMatrix3x3 frameB = m_bodyB->localFrameToWorld(m_linkB, fFrameInB);
    return rotationVector(frameA.transpose() * frameB);
}

// Counts only the gap along the held directions, so a free slide adds nothing. Gaps of 3 and 4
// along two perpendicular directions give 5.
double CutJoint::distance() const {
    const btVector3 d = m_bodyA->localPosToWorld(m_linkA, fPivotA) - m_bodyB->localPosToWorld(m_linkB, fPivotB);
    const btMatrix3x3 frameA = m_bodyA->localFrameToWorld(m_linkA, btMatrix3x3::getIdentity());
    double sum = 0;
    for (const btVector3& n : fLinear) sum += std::pow(d.dot(frameA * n), 2);
    return std::sqrt(sum);
}

// With three held axes the error is the whole turn. With two it is the tilt between the free axis
// as A and B carry it, so turning about that axis does not count. Other numbers of axes give 0.
double CutJoint::angle() const {
    if (fAngular.size() == 3) return turn().length();
    if (fAngular.size() != 2) return 0.0;
    // The free axis as each side carries it.
    const btVector3 free = fAngular[0].cross(fAngular[1]).normalized();
    const btVector3 a = m_bodyA->localFrameToWorld(m_linkA, btMatrix3x3::getIdentity()) * free;
    const btVector3 b = m_bodyB->localFrameToWorld(m_linkB, fFrameInB) * free;
    return std::atan2(a.cross(b).length(), a.dot(b));
}

void CutJoint::relativeRate(const btVector3& angular, const btVector3& linear, const btVector3& pointA, double sign,
                            std::vector<double>& jacobian) const {
    // Six columns for the base, then one for each degree of freedom. Both links belong to the same
    // body, so their Jacobians share these columns and can be subtracted.
    const int width = 6 + m_bodyA->getNumDofs();
    const btVector3 pointB = m_bodyB->localPosToWorld(m_linkB, fPivotB);
    btAlignedObjectArray<btScalar> scratchR;
    btAlignedObjectArray<btVector3> scratchV;
    btAlignedObjectArray<btMatrix3x3> scratchM;
    std::vector<btScalar> a(static_cast<std::size_t>(width)), b(a.size());
    m_bodyA->fillConstraintJacobianMultiDof(m_linkA, pointA, angular, linear, a.data(), scratchR, scratchV, scratchM);
    m_bodyB->fillConstraintJacobianMultiDof(m_linkB, pointB, angular, linear, b.data(), scratchR, scratchV, scratchM);
    for (std::size_t k = 0; k < a.size(); ++k) jacobian.push_back(sign * (b[k] - a[k]));
}

// Appends to both vectors without clearing them: one residual and one full-width Jacobian row for
// each direction, then the same for each axis.
void CutJoint::rows(std::vector<double>& residual, std::vector<double>& jacobian) const {
    const btVector3 pivotA = m_bodyA->localPosToWorld(m_linkA, fPivotA);
    const btVector3 pivotB = m_bodyB->localPosToWorld(m_linkB, fPivotB);
    const btMatrix3x3 frameA = m_bodyA->localFrameToWorld(m_linkA, btMatrix3x3::getIdentity());
    const btVector3 t = turn();
    const btVector3 zero(0, 0, 0);
    // Linear rows: A's point less B's; angular rows: B's turn less A's. A linear row's rate is
    // A's material point where B's pivot is against B's pivot, along the direction A carries:
    // with A's velocity at its own pivot the rate would miss the turn of the direction over
    // the distance between the pivots, which a prismatic cut's slide makes long.
    for (const btVector3& n : fLinear) {
        const btVector3 normal = frameA * n;
        residual.push_back((pivotA - pivotB).dot(normal));
        relativeRate(zero, normal, pivotB, -1.0, jacobian);
    }
    for (const btVector3& axis : fAngular) {
        residual.push_back(t.dot(axis));
        relativeRate(frameA * axis, zero, pivotA, 1.0, jacobian);
    }
}

// Setting conditions starts their turn count again from zero.
void CutJoint::hold(std::vector<Condition> conditions) {
    fConditions = std::move(conditions);
    fTurns.assign(fConditions.size(), 0.0);
}

// The length or angle of B relative to A. The turn is measured only modulo 2 pi, so the value
// nearest the remembered one is taken: with 3.5 remembered and -2.78 measured, the result is about
// 3.503. The remembered turn must therefore be within pi of the true one.
double CutJoint::coordinate(std::size_t k) const {
    const Condition& c = fConditions[k];
    if (c.linear) {
        const btVector3 d = m_bodyB->localPosToWorld(m_linkB, fPivotB) - m_bodyA->localPosToWorld(m_linkA, fPivotA);
        return d.dot(m_bodyA->localFrameToWorld(m_linkA, btMatrix3x3::getIdentity()) * c.axis);
    }
    // The rotation vector gives the angle within half a turn either way.
    return fTurns[k] + std::remainder(turn().dot(c.axis) - fTurns[k], 2 * M_PI);
}

void CutJoint::conditionRow(std::size_t k, double target, std::vector<double>& residual,
                            std::vector<double>& jacobian) const {
    const Condition& c = fConditions[k];
    const btVector3 axis = m_bodyA->localFrameToWorld(m_linkA, btMatrix3x3::getIdentity()) * c.axis;
    const btVector3 zero(0, 0, 0);
    residual.push_back(coordinate(k) - target);
    // A's material point where B's pivot is: the rate of a length along the free axis is then
    // exact however far the slide has gone.
    relativeRate(c.linear ? zero : axis, c.linear ? axis : zero, m_bodyB->localPosToWorld(m_linkB, fPivotB), 1.0,
                 jacobian);
}

// expected needs an entry for every condition, though those of linear ones are ignored. Adding the
// expected change first brings the remembered turn close to the new one, and coordinate() then
// replaces the estimate with the measured angle. The estimate may be off by less than half a turn.
void CutJoint::advance(const std::vector<double>& expected) {
    for (std::size_t k = 0; k < fConditions.size(); ++k) {
        if (fConditions[k].linear) continue;
        fTurns[k] += expected[k];
        fTurns[k] = coordinate(k);
    }
}

void CutJoint::createConstraintRows(btMultiBodyConstraintArray& rows, btMultiBodyJacobianData& data,
                                    const btContactSolverInfo& info) {
    if (m_numDofsFinalized != m_jacSizeBoth) finalizeMultiDof();
    const btVector3 pivotA = m_bodyA->localPosToWorld(m_linkA, fPivotA);
    const btVector3 pivotB = m_bodyB->localPosToWorld(m_linkB, fPivotB);
    const btMatrix3x3 frameA = m_bodyA->localFrameToWorld(m_linkA, btMatrix3x3::getIdentity());
    const btVector3 turn = this->turn();
    const btVector3 zero(0, 0, 0);
    const std::size_t n = fLinear.size() + fAngular.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The new row is not initialized, so the fields of ordinary rigid bodies are cleared by
        // hand and both body ids point to the fixed body.
        btMultiBodySolverConstraint& row = rows.expandNonInitializing();
        row.m_orgConstraint = this;
        row.m_orgDofIndex = static_cast<int>(i);
        row.m_relpos1CrossNormal.setValue(0, 0, 0);
        row.m_contactNormal1.setValue(0, 0, 0);
        row.m_relpos2CrossNormal.setValue(0, 0, 0);
        row.m_contactNormal2.setValue(0, 0, 0);
        row.m_angularComponentA.setValue(0, 0, 0);
        row.m_angularComponentB.setValue(0, 0, 0);
        row.m_solverBodyIdA = data.m_fixedBodyId;
        row.m_solverBodyIdB = data.m_fixedBodyId;
        if (i < fLinear.size()) {
            // A's point where B's pivot is, as in rows().
            const btVector3 normal = -(frameA * fLinear[i]);
            fillMultiBodyConstraint(row, data, nullptr, nullptr, zero, normal, pivotB, pivotB,
                                    (pivotA - pivotB).dot(normal), info, -m_maxAppliedImpulse, m_maxAppliedImpulse);
        } else {
            const btVector3& axis = fAngular[i - fLinear.size()];
            // The limits are symmetric, so the row can push either way. The final true marks it as
            // an angular constraint.
            fillMultiBodyConstraint(row, data, nullptr, nullptr, frameA * axis, zero, pivotA, pivotB,
                                    -turn.dot(axis), info, -m_maxAppliedImpulse, m_maxAppliedImpulse, true);
        }
    }
}

}  // namespace kinetra_impl
