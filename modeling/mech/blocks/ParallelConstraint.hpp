// The parallel constraint ("ParallelConstraint"): the base and follower bodies constrained
// about the dialog's axis, which the engine reads as a unit vector in World axes.
#ifndef MECH_BLOCKS_PARALLELCONSTRAINT_HPP
#define MECH_BLOCKS_PARALLELCONSTRAINT_HPP

#include <cstddef>

#include "mech/MechBuildExport.hpp"
#include "mech/blocks/Constraint.hpp"
#include "mech/data/EngineRecords.h"

class RuntimeData;

class MECHBUILD_EXPORT CParallelConstraint : public CConstraint {
public:
    enum StaticField : std::size_t { CSYS_FIELD = 2 };
    enum RuntimeField : std::size_t { RT_AXIS = 1 };

    // The constraint with its record (type 5).
    CParallelConstraint(MechObjKernelInterface* kernel, std::size_t index);
    ~CParallelConstraint() override;

    // The constraint compile, then the axis "Axis" normalised at run time (a zero axis is
    // CC_InvalidParallelConstraintAxis).
    void compile(RuntimeDataManipulator* manipulator) override;
    // The constraint post-compile, then the unit axis in World axes from the frame "Csys"
    // names, twice, and the sensors' record when there are sensors.
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;

    ParallelConstraintEngine* getEngine() const { return fEngine; }

private:
    ParallelConstraintEngine* fEngine;
    RuntimeData* fAxis = nullptr;  // the unit axis, in the machine's run-time data context
};

#endif
