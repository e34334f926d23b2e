// A cut joint of a closed loop as a constraint of Bullet's articulated bodies: the two frames
// kept together along the directions the joint does not free and turned together about the
// axes it does not free. Directions and axes are fixed on the base side (link A).
#ifndef KINETRA_IMPL_CUTJOINT_HPP
#define KINETRA_IMPL_CUTJOINT_HPP

#include <cstddef>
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

    // An initial condition of the joint's own motion: B's frame from A's along (linear) or about
    // an axis of A's frame since the reference pose, m or rad, and its rate. A revolute cut has
    // one about its free axis, a prismatic one along it, a spherical one three at zero about
    // A's axes (its reference pose, at rest).
    struct Condition {
        btVector3 axis{0, 0, 0};
        bool linear = false;
        double position = 0, rate = 0;
    };
    void hold(std::vector<Condition> conditions);
    const std::vector<Condition>& conditions() const { return fConditions; }
    // Condition k's coordinate now; an angle counts its whole turns from where the last advance
    // took it (from the reference pose at first).
    double coordinate(std::size_t k) const;
    // Appends condition k's row: its coordinate less target, and its rate over the velocity
    // vector.
    void conditionRow(std::size_t k, double target, std::vector<double>& residual,
                      std::vector<double>& jacobian) const;
    // After the body moved: each angle's whole turns are counted from its value before the move
    // changed by expected (one value per condition; lengths ignore it).
    void advance(const std::vector<double>& expected);
    // Where the angles count their whole turns from, to be put back with the pose they belong to.
    const std::vector<double>& turns() const { return fTurns; }
    void setTurns(const std::vector<double>& turns) { fTurns = turns; }

private:
    int islandOf(int link) const;
    // B's turn from A since the reference pose, in A's frame, as a rotation vector.
    btVector3 turn() const;
    // Appends to jacobian sign times the rate, over the velocity vector, of B against A: of B's
    // point at its pivot less A's point at pointA (World) along the World direction linear,
    // plus B's turn less A's about the World axis angular.
    void relativeRate(const btVector3& angular, const btVector3& linear, const btVector3& pointA, double sign,
                      std::vector<double>& jacobian) const;

    btVector3 fPivotA, fPivotB;
    std::vector<btVector3> fLinear, fAngular;
    btMatrix3x3 fFrameInB;
    std::vector<Condition> fConditions;
    std::vector<double> fTurns;  // per condition: the angle whole turns count from
};

}  // namespace kinetra_impl

#endif
