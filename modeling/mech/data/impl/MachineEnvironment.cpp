/*
 * Gives MachineEnvironment its out-of-line default constructor and, with one macro use per
 * setting, the pair of functions that turns that setting's enum into text and text back into the
 * enum.
 */
#include "mech/data/MachineEnvironment.hpp"

#include "EnvironmentEnums.hpp"

MachineEnvironment::MachineEnvironment() = default;

// Each use passes both function names together with one list of texts, so the two directions of a
// setting share that list and a changed text has to be changed in one place. The lists differ in
// length, from two texts to four.
MECH_ENV_ENUM_FUNCTIONS(envAnalysisTypeToString, stringToEnvAnalysisType, "Forward dynamics",
                        "Inverse dynamics", "Kinematics", "Trimming")
MECH_ENV_ENUM_FUNCTIONS(envDimensionalityTypeToString, stringToEnvDimensionalityType, "2D Only",
                        "3D Only", "Auto-detect")
MECH_ENV_ENUM_FUNCTIONS(envConstraintSolverTypeToString, stringToEnvConstraintSolverType,
                        "Stabilizing", "Tolerancing", "Machine precision")
MECH_ENV_ENUM_FUNCTIONS(envStatePerturbationTypeToString, stringToEnvStatePerturbationType,
                        "Adaptive", "Fixed")
MECH_ENV_ENUM_FUNCTIONS(envRedundancyAnalysisToleranceTypeToString,
                        stringToEnvRedundancyAnalysisToleranceType,
                        "Automatically select tolerance", "Specify tolerance")
MECH_ENV_ENUM_FUNCTIONS(envBodyVisualizationTypeToString, stringToEnvBodyVisualizationType,
                        "Use model default body geometries", "Convex hull from body CS locations",
                        "Equivalent ellipsoid from mass properties")
MECH_ENV_ENUM_FUNCTIONS(envBodyColorSelModeToString, stringToEnvBodyColorSelMode,
                        "Use model default", "Specify")
