// The closing of a machine's loops before it moves: Newton's method on the held rows of its cut
// joints over the coordinates assembly may change, and the path that carries the loops from the
// drawn pose to the initial conditions in steps, each solve starting from the last, so that
// they close on the assembly drawn and every angle stays in the turn its motion reaches.
#ifndef KINETRA_IMPL_LOOPASSEMBLY_HPP
#define KINETRA_IMPL_LOOPASSEMBLY_HPP

#include <vector>

#include <BulletDynamics/Featherstone/btMultiBody.h>

#include "CutJoint.hpp"

namespace kinetra_impl {

class LoopAssembly {
public:
    // held: per link of body, whether assembly keeps its coordinates. lengthScale (m) is the
    // length a prismatic coordinate moves for a revolute one's radian when steps are measured;
    // the tolerances are the machine's assembly tolerances (m, rad).
    LoopAssembly(btMultiBody& body, const std::vector<CutJoint*>& cuts, std::vector<bool> held, double lengthScale,
                 double linearTolerance, double angularTolerance);

    // How far the cut joints are from closing, as a multiple of the tolerances: the largest
    // of their distances and angles, each over its tolerance (NaN where one is not a number).
    double closure() const;
    // Every cut joint within factor times the tolerances.
    bool closed(double factor = 1.0) const;
    // Newton steps from the pose now, each the whole least-squares step or the largest half of
    // it that brings the loops closer, until they stop coming closer.
    void close();

    struct Path {
        bool reached = true;
        bool tooLong = false;  // it ran out of steps rather than reaching a dead point
        double fraction = 1;   // how far it came, 0 at the start and 1 at the target
        int cut = -1;          // the cut joint whose loop is at the dead point
    };
    // From a pose closed within the tolerances, closes the loops as far as Newton's method
    // does, then moves the held revolute and prismatic coordinates in a straight line
    // from their values now to target (a value per link, read for those only) and keeps the
    // loops closed on the way. A step is taken again at half its length when Newton's method
    // does not close the loops from the point the path's tangent predicts, when it has to move
    // them far from that point or far at all, or when the loops' Jacobian over the free
    // coordinates changes the sign of its determinant, passing a position where the assembly
    // meets another; where the steps would have to be shorter than a billionth of the way, or
    // the steps run out, the path ends there, at the last pose it closed.
    Path follow(const std::vector<double>& target);

    // Changes the rates of the free coordinates by the least-norm amount that stops the loops
    // parting, where it can; the rates at which the held rows then part, row by row.
    std::vector<double> settleRates();

private:
    struct Rows;
    void evaluate(Rows& rows) const;
    std::vector<double> positions() const;
    void setPositions(const std::vector<double>& q);
    void move(const std::vector<double>& step);

    btMultiBody& fBody;
    std::vector<CutJoint*> fCuts;
    std::vector<bool> fHeld;
    std::vector<int> fFree;     // entries of the velocity vector assembly may change
    std::vector<double> fScale;  // per free entry: 1 for an angle, 1 / length scale for a length
    double fLengthScale, fLinearTolerance, fAngularTolerance;
};

}  // namespace kinetra_impl

#endif
