// The closing of a machine's loops before it moves: Newton's method on the held rows of its cut
// joints over the coordinates assembly may change, and the path that carries the loops from the
// drawn pose to the initial conditions in steps, each solve starting from the last, so that
// they close on the assembly drawn and every angle stays in the turn its motion reaches. The
// initial conditions in the loops are the held coordinates of the tree and the cut joints' own
// (CutJoint::Condition); where more of them are given than the loops leave free, the path moves
// those that are free of each other and the others must arrive where they are asked to.
#ifndef KINETRA_IMPL_LOOPASSEMBLY_HPP
#define KINETRA_IMPL_LOOPASSEMBLY_HPP

#include <vector>

#include <BulletDynamics/Featherstone/btMultiBody.h>

#include "CutJoint.hpp"

namespace kinetra_impl {

class LoopAssembly {
public:
    // The farthest the path carries an initial condition from the drawn pose, in radians or
    // length scales: 5 000 of its longest steps, a quarter of the steps it may take.
    static constexpr double kFarthest = 1000.0;

    // held and target: per link of body, whether assembly keeps its coordinate, and at what
    // value (read for revolute and prismatic links); the body stands at the drawn pose with the
    // held coordinates at zero. lengthScale (m) is the length a prismatic coordinate moves for
    // a revolute one's radian when steps are measured; the tolerances are the machine's
    // assembly tolerances (m, rad).
    LoopAssembly(btMultiBody& body, const std::vector<CutJoint*>& cuts, std::vector<bool> held,
                 std::vector<double> target, double lengthScale, double linearTolerance, double angularTolerance);

    // An initial condition in the loops: a held revolute or prismatic link whose coordinate
    // moves a loop, or a cut joint's condition.
    struct Condition {
        int link = -1;             // the link, or -1 and
        int cut = -1, index = -1;  // the cut joint (its place in cuts) and its condition
        bool linear = false;       // a length (m), else an angle (rad)
        double target = 0;
    };
    // The links' conditions in the body's order, then the cut joints' in theirs.
    const std::vector<Condition>& conditions() const { return fConditions; }
    double value(const Condition& c) const;
    // Whether the condition's value is within its assembly tolerance of its target.
    bool meets(const Condition& c) const;
    // The cut joint whose loop a link's coordinate moves (the first of them), -1 for none.
    int loopOf(int link) const { return fLoopOf[static_cast<std::size_t>(link)]; }

    // How far the cut joints are from closing, as a multiple of the tolerances: the largest of
    // their distances and angles, and of the conditions held now their distances from their
    // targets, each over its tolerance (NaN where one is not a number).
    double closure() const;
    // Every cut joint, and every condition held now, within factor times the tolerances.
    bool closed(double factor = 1.0) const;
    // Newton steps from the pose now, each the whole least-squares step or the largest half of
    // it that brings the loops closer, until they stop coming closer. The conditions held count
    // for less than the loops: where they and the loops cannot all be met, the loops close and
    // the conditions come as near as the loops let them.
    void close();
    // Every cut joint's conditions held at their targets from now on.
    void holdAll();
    // Newton's method from the drawn pose with the held coordinates at their targets, first with
    // every condition held as much as the loops, then on the loops alone: where no assembly was
    // drawn to keep, or where the path found none. The conditions are held from then on.
    void direct();

    struct Path {
        bool reached = true;
        bool tooLong = false;  // it ran out of steps rather than reaching a dead point
        double fraction = 1;   // how far it came, 0 at the start and 1 at the target
        int cut = -1;          // the cut joint whose loop is at the dead point
        std::vector<int> drivers;  // the conditions the path moved, by their place in conditions()
        std::vector<double> at;    // every condition's value where the path ended
        int missed = -1;           // a condition the path brought elsewhere than its target
    };
    // From a pose closed within the tolerances: the held coordinates that move no loop go
    // straight to their targets; the loops close as far as Newton's method closes them; then a
    // set of conditions free of each other on the loops (a driver set) moves in a straight line
    // from the values now to the targets and the loops are kept closed on the way, by the free
    // coordinates and the held ones outside the set. A step is taken again at half its length
    // when Newton's method does not close the loops from the point the path's tangent predicts,
    // when it has to move them far from that point or far at all, or when the loops' Jacobian
    // over the free coordinates changes the sign of its determinant, passing a position where
    // the assembly meets another; where the steps would have to be shorter than a billionth of
    // the way, or the steps run out, the path ends there, at the last pose it closed. A path
    // that arrives must bring the conditions outside its set within their tolerances of their
    // targets; then the held coordinates take their targets and every condition is held as the
    // loops close. Where it does not, the next driver set is tried (each condition first once,
    // up to eight sets); when none arrives, the body is left where the first set's path ended,
    // and that path is the answer.
    Path follow();

    // Changes the rates of the free coordinates by the least-norm amount that stops the loops
    // parting and gives the cut joints' conditions their rates, where it can (the loops first);
    // the rates at which the held rows then part, row by row, then for each cut joint condition
    // its rate less the one asked for.
    std::vector<double> settleRates();

private:
    struct Rows;
    // A pose of the body with the whole turns the cut joints count from.
    struct Pose {
        std::vector<double> q;
        std::vector<std::vector<double>> turns;
    };
    // A condition held at a target of its own.
    struct Held {
        int condition;
        double target;
    };
    void evaluate(Rows& rows) const;
    Pose pose() const;
    void restore(const Pose& p);
    void move(const std::vector<double>& step);
    // The coordinates assembly may change: the links that fixed does not mark.
    void release(const std::vector<bool>& fixed);
    std::vector<std::vector<int>> driverSets();
    Path along(const std::vector<int>& drivers);
    int entryOf(int link) const { return 6 + fBody.getLink(link).m_dofOffset; }

    btMultiBody& fBody;
    std::vector<CutJoint*> fCuts;
    std::vector<bool> fHeld;
    std::vector<double> fTarget;
    std::vector<int> fLoopOf;
    std::vector<Condition> fConditions;
    std::vector<Held> fActive;   // the conditions held now
    double fWeight;              // what a condition's row counts for against a loop's
    Pose fDrawn;
    std::vector<int> fFree;      // entries of the velocity vector assembly may change
    std::vector<double> fScale;  // per free entry: 1 for an angle, 1 / length scale for a length
    double fLengthScale, fLinearTolerance, fAngularTolerance;
};

}  // namespace kinetra_impl

#endif
