// The point-curve constraint ("PointCurve"): a point of the follower held on a space curve,
// the cubic spline that the host function "mech_constructSpline" puts through the dialog's
// break points. The curve's breaks and coefficients are run-time work data bound into the
// engine record's pmSpline; the constraint adds one state, its predictor.
#ifndef MECH_BLOCKS_POINTCURVE_HPP
#define MECH_BLOCKS_POINTCURVE_HPP

#include <cstddef>

#include "mech/MechBuildExport.hpp"
#include "mech/blocks/Constraint.hpp"
#include "mech/data/EngineRecords.h"

class RuntimeData;

// The events of a point-curve constraint: two zero crossings at the curve's ends, two more
// when the point may leave them.
class MECHBUILD_EXPORT PointCurveEventData : public MechObjEventData {
public:
    explicit PointCurveEventData(bool canExtrapolate) : fCanExtrapolate(canExtrapolate) {}
    int getNumZcFunctions() const override { return fCanExtrapolate ? 4 : 2; }
    int getNumModes() const override { return 0; }
    bool hasEvents() const override { return false; }

private:
    bool fCanExtrapolate;
};

class MECHBUILD_EXPORT CPointCurve : public CConstraint {
public:
    enum StaticField : std::size_t {
        END_CONDITIONS = 2,
        CAN_EXTRAPOLATE = 3,
        X_BREAKS = 4,
        Y_BREAKS = 5,
        Z_BREAKS = 6,
        UNITS = 7
    };
    // The work data: the breaks, then a, b, c and d of X, of Y and of Z.
    static constexpr std::size_t kNumCurveData = 13;

    // The constraint with its record and empty spline (type 6).
    CPointCurve(MechObjKernelInterface* kernel, std::size_t index);
    // Frees the spline, the sensor record, the event data and the record.
    ~CPointCurve() override;

    unsigned int getEngineDimension() const override { return 1; }
    // One point-curve state manager of the block's path.
    pmu::list<BlockStateMgr*>* createStateMgrs() override;
    // Made on the first call from the record's canExtrapolate, then the same.
    MechObjEventData* getEventData() override;
    // The flags, the break points checked and converted to m, the spline built by the host and
    // checked, and its breaks and coefficients as work data. Bad break points are one block
    // error (all of them, nested); a spline the host cannot build, or answers in the wrong
    // shape, is CC_SplineConstruction.
    void compile(RuntimeDataManipulator* manipulator) override;
    // The constraint post-compile, then the work data bound into the spline, the follower
    // frame's orientation and the sensors' record when there are sensors.
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;

    PointCurveConstraintEngine* getEngine() const { return fEngine; }
    RuntimeData* getCurveData(std::size_t i) const { return i < kNumCurveData ? fCurveData[i] : nullptr; }

private:
    // Fills the spline's sizes and the work data from the host's answer; a wrong shape is
    // CC_SplineConstruction.
    void takeSpline(RuntimeDataManipulator& manipulator, const cxArray* spline, std::size_t points, bool planar);

    PointCurveConstraintEngine* fEngine;
    PointCurveEventData* fEventData = nullptr;
    RuntimeData* fCurveData[kNumCurveData] = {};
};

#endif
