// The settings records as host classes of the application "MECH": "MachineEnvironment",
// "EnvironmentTunabilities" (one on/off flag per machine setting) and "ModelEnvironment". A
// host object holds one record; each property reads or writes one field.
#ifndef MECH_DATA_ENVIRONMENTCLASSES_HPP
#define MECH_DATA_ENVIRONMENTCLASSES_HPP

#include "corvex/obd.hpp"
#include "mech/MechBuildExport.hpp"

// Whether each machine setting of the same name is tunable; a new record has only Gravity on.
struct MECHBUILD_EXPORT EnvironmentTunabilities {
    bool Gravity = true;
    bool GravityUnits = false;
    bool GravityAsSignal = false;
    bool Dimensionality = false;
    bool AnalysisType = false;
    bool LinearAssemblyTolerance = false;
    bool LinearAssemblyToleranceUnits = false;
    bool AngularAssemblyTolerance = false;
    bool AngularAssemblyToleranceUnits = false;
    bool ConstraintSolverType = false;
    bool ConstraintRelTolerance = false;
    bool ConstraintAbsTolerance = false;
    bool UseRobustSingularityHandling = false;
    bool RedundancyAnalysisToleranceType = false;
    bool RedundancyAnalysisTolerance = false;
    bool StatePerturbationType = false;
    bool PerturbationSize = false;
    bool VisualizeMachine = false;
    bool BodyVisualizationType = false;
    bool BodyColorSelMode = false;
    bool DefaultBodyColor = false;
};

// The classes, made on first use.
MECHBUILD_EXPORT OBClass* getMachineEnvironmentClass();
MECHBUILD_EXPORT OBClass* getEnvironmentTunabilitiesClass();
MECHBUILD_EXPORT OBClass* getModelEnvironmentClass();

// Makes the three classes and registers the environment infos of their properties: the model
// environment's first, then the machine environment's (the first entry of a name is kept).
// The library calls it once at load; a failure is reported, not passed on.
MECHBUILD_EXPORT bool registerEnvironmentClasses();

#endif
