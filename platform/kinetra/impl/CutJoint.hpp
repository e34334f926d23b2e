// A cut joint of a closed loop as a constraint of Bullet's articulated bodies: the two frames
// kept together along the directions the joint does not free and turned together about the
// axes it does not free. Directions and axes are fixed on the base side (link A).
#ifndef KINETRA_IMPL_CUTJOINT_HPP
#define KINETRA_IMPL_CUTJOINT_HPP

#include <vector>

#include <BulletDynamics/Featherstone/btMultiBody.h>
#include <BulletDynamics/Featherstone/btMultiBodyConstraint.h>

namespace kinetra_impl {

class CutJoint : public btMultiBodyConstraint {
public:
    // pivotA and pivotB in their links' frames; linear and angular: the held directions in link
    // A's frame; frameInB: link B's frame turned into link A's at the reference pose.
    CutJoint(btMultiBody* body, int linkA, int linkB, const btVector3& pivotA, const btVector3& pivotB,
             std::vector<btVector3> linear, std::vector<btVector3> angular, const btMatrix3x3& frameInB);

    void finalizeMultiDof() override;
    int getIslandIdA() const override;
    int getIslandIdB() const override;
    void createConstraintRows(btMultiBodyConstraintArray& rows, btMultiBodyJacobianData& data,
                              const btContactSolverInfo& info) override;
    void debugDraw(class btIDebugDraw*) override {}

    // What the joint holds, measured now: the frames' distance along the held directions (the
    // distance off the free axis of a prismatic cut), m, and the angle between the frames about
    // the held axes (between the free axes of a revolute cut), rad; zero where nothing is held.
    double distance() const;
    double angle() const;
    int linearRows() const { return static_cast<int>(fLinear.size()); }
    int angularRows() const { return static_cast<int>(fAngular.size()); }
    // Appends the held rows at the current pose, linear first: each row's residual, and its rate
    // over the body's velocity vector (6 + dofs values a row) to jacobian.
    void rows(std::vector<double>& residual, std::vector<double>& jacobian) const;

private:
    int islandOf(int link) const;
    // B's turn from A since the reference pose, in A's frame, as a rotation vector.
    btVector3 turn() const;

    btVector3 fPivotA, fPivotB;
    std::vector<btVector3> fLinear, fAngular;
    btMatrix3x3 fFrameInB;
};

}  // namespace kinetra_impl

#endif
