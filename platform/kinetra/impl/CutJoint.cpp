#include "CutJoint.hpp"

#include <cmath>

#include <BulletDynamics/Featherstone/btMultiBodyLinkCollider.h>

namespace kinetra_impl {

namespace {

// The rotation vector (axis times angle) of a rotation matrix.
btVector3 rotationVector(const btMatrix3x3& r) {
    btQuaternion q;
    r.getRotation(q);
    if (q.getW() < 0) q = -q;
    const double s = std::sqrt(q.getX() * q.getX() + q.getY() * q.getY() + q.getZ() * q.getZ());
    if (s < 1e-300) return btVector3(0, 0, 0);
    const double angle = 2.0 * std::atan2(s, q.getW());
    return btVector3(q.getX(), q.getY(), q.getZ()) * (angle / s);
}

}  // namespace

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
    m_numDofsFinalized = m_jacSizeBoth;
}

// Bullet solves a constraint in the island of its links' colliders.
int CutJoint::islandOf(int link) const {
    const btMultiBodyLinkCollider* c = link < 0 ? m_bodyA->getBaseCollider() : m_bodyA->getLink(link).m_collider;
    return c ? c->getIslandTag() : -1;
}
int CutJoint::getIslandIdA() const { return islandOf(m_linkA); }
int CutJoint::getIslandIdB() const { return islandOf(m_linkB); }

btVector3 CutJoint::turn() const {
    const btMatrix3x3 frameA = m_bodyA->localFrameToWorld(m_linkA, btMatrix3x3::getIdentity());
    const btMatrix3x3 frameB = m_bodyB->localFrameToWorld(m_linkB, fFrameInB);
    return rotationVector(frameA.transpose() * frameB);
}

double CutJoint::distance() const {
    const btVector3 d = m_bodyA->localPosToWorld(m_linkA, fPivotA) - m_bodyB->localPosToWorld(m_linkB, fPivotB);
    const btMatrix3x3 frameA = m_bodyA->localFrameToWorld(m_linkA, btMatrix3x3::getIdentity());
    double sum = 0;
    for (const btVector3& n : fLinear) sum += std::pow(d.dot(frameA * n), 2);
    return std::sqrt(sum);
}

double CutJoint::angle() const {
    if (fAngular.size() == 3) return turn().length();
    if (fAngular.size() != 2) return 0.0;
    // The free axis as each side carries it.
    const btVector3 free = fAngular[0].cross(fAngular[1]).normalized();
    const btVector3 a = m_bodyA->localFrameToWorld(m_linkA, btMatrix3x3::getIdentity()) * free;
    const btVector3 b = m_bodyB->localFrameToWorld(m_linkB, fFrameInB) * free;
    return std::atan2(a.cross(b).length(), a.dot(b));
}

void CutJoint::rows(std::vector<double>& residual, std::vector<double>& jacobian) const {
    const int width = 6 + m_bodyA->getNumDofs();
    const btVector3 pivotA = m_bodyA->localPosToWorld(m_linkA, fPivotA);
    const btVector3 pivotB = m_bodyB->localPosToWorld(m_linkB, fPivotB);
    const btMatrix3x3 frameA = m_bodyA->localFrameToWorld(m_linkA, btMatrix3x3::getIdentity());
    const btVector3 t = turn();
    btAlignedObjectArray<btScalar> scratchR;
    btAlignedObjectArray<btVector3> scratchV;
    btAlignedObjectArray<btMatrix3x3> scratchM;
    std::vector<btScalar> a(static_cast<std::size_t>(width)), b(a.size());
    const btVector3 zero(0, 0, 0);
    auto row = [&](double value, const btVector3& angular, const btVector3& linear) {
        residual.push_back(value);
        m_bodyA->fillConstraintJacobianMultiDof(m_linkA, pivotA, angular, linear, a.data(), scratchR, scratchV,
                                                scratchM);
        m_bodyB->fillConstraintJacobianMultiDof(m_linkB, pivotB, angular, linear, b.data(), scratchR, scratchV,
                                                scratchM);
        // Linear rows: A's point less B's; angular rows: B's turn less A's.
        const double sign = linear.length2() > 0 ? 1.0 : -1.0;
        for (int k = 0; k < width; ++k) jacobian.push_back(sign * (a[k] - b[k]));
    };
    for (const btVector3& n : fLinear) {
        const btVector3 normal = frameA * n;
        row((pivotA - pivotB).dot(normal), zero, normal);
    }
    for (const btVector3& axis : fAngular) row(t.dot(axis), frameA * axis, zero);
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
            const btVector3 normal = -(frameA * fLinear[i]);
            fillMultiBodyConstraint(row, data, nullptr, nullptr, zero, normal, pivotA, pivotB,
                                    (pivotA - pivotB).dot(normal), info, -m_maxAppliedImpulse, m_maxAppliedImpulse);
        } else {
            const btVector3& axis = fAngular[i - fLinear.size()];
            fillMultiBodyConstraint(row, data, nullptr, nullptr, frameA * axis, zero, pivotA, pivotB,
                                    -turn.dot(axis), info, -m_maxAppliedImpulse, m_maxAppliedImpulse, true);
        }
    }
}

}  // namespace kinetra_impl
