// The settings record of one machine (gravity, dimensionality, analysis mode, tolerances, the
// constraint solver, linearization and visualization options) with its seven enumerations and
// the conversions between their values and display strings.
#ifndef MECH_DATA_MACHINEENVIRONMENT_HPP
#define MECH_DATA_MACHINEENVIRONMENT_HPP

#include <cstdint>

#include "corvex/cx.h"
#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"

enum EnvAnalysisType : int32_t { ENV_FORWARD_DYNAMICS, ENV_INVERSE_DYNAMICS, ENV_KINEMATICS, ENV_TRIMMING };
enum EnvDimensionalityType : int32_t { ENV_2D_ONLY, ENV_3D_ONLY, ENV_AUTO_DETECT };
enum EnvConstraintSolverType : int32_t { ENV_STABILIZING, ENV_TOLERANCING, ENV_MACHINE_PRECISION };
enum EnvStatePerturbationType : int32_t { ENV_ADAPTIVE, ENV_FIXED };
enum EnvRedundancyAnalysisToleranceType : int32_t { ENV_AUTO_TOLERANCE, ENV_SPECIFY_TOLERANCE };
enum EnvBodyVisualizationType : int32_t { ENV_MODEL_DEFAULT_BODY, ENV_CONVEX_HULL, ENV_EQUIVALENT_ELLIPSOID };
enum EnvBodyColorSelMode : int32_t { ENV_MODEL_DEFAULT_COLOR, ENV_SPECIFY_COLOR };

// The record's fields in declaration order: X(kind, type, name, default).
#define MECH_MACHINE_ENVIRONMENT_FIELDS(X)                                                      \
    X(Vector, pmu::vector<double>, Gravity, (pmu::vector<double>{0.0, -9.81, 0.0}))              \
    X(String, pmu::string, GravityUnits, ("m/s^2"))                                             \
    X(Boolean, bool, GravityAsSignal, (false))                                                  \
    X(Enum, int32_t, Dimensionality, (ENV_AUTO_DETECT))                                          \
    X(Enum, int32_t, AnalysisType, (ENV_FORWARD_DYNAMICS))                                       \
    X(Double, double, LinearAssemblyTolerance, (0.001))                                         \
    X(String, pmu::string, LinearAssemblyToleranceUnits, ("m"))                                 \
    X(Double, double, AngularAssemblyTolerance, (0.001))                                        \
    X(String, pmu::string, AngularAssemblyToleranceUnits, ("rad"))                              \
    X(Enum, int32_t, ConstraintSolverType, (ENV_STABILIZING))                                    \
    X(Double, double, ConstraintRelTolerance, (1e-4))                                           \
    X(Double, double, ConstraintAbsTolerance, (1e-4))                                           \
    X(Boolean, bool, UseRobustSingularityHandling, (false))                                     \
    X(Enum, int32_t, RedundancyAnalysisToleranceType, (ENV_AUTO_TOLERANCE))                      \
    X(Double, double, RedundancyAnalysisTolerance, (1e-14))                                     \
    X(Enum, int32_t, StatePerturbationType, (ENV_ADAPTIVE))                                      \
    X(Double, double, PerturbationSize, (0.001))                                                \
    X(Boolean, bool, VisualizeMachine, (true))                                                  \
    X(Enum, int32_t, BodyVisualizationType, (ENV_MODEL_DEFAULT_BODY))                            \
    X(Enum, int32_t, BodyColorSelMode, (ENV_MODEL_DEFAULT_COLOR))                                \
    X(Vector, pmu::vector<double>, DefaultBodyColor, (pmu::vector<double>{1.0, 0.0, 0.0}))

class MECHBUILD_EXPORT MachineEnvironment {
public:
    MachineEnvironment();

#define MECH_DECLARE_FIELD(kind, type, name, init) type name = init;
    MECH_MACHINE_ENVIRONMENT_FIELDS(MECH_DECLARE_FIELD)
#undef MECH_DECLARE_FIELD

    // A new copy of the record that a host object of class "MachineEnvironment" holds; the
    // caller deletes it. A value that is no such object, or one without a record, is an
    // ErrExcept (CC_GenericError naming the class).
    static MachineEnvironment* fromCxArray(const cxArray* array);
};

// Display strings of the values (null above the last value) and values of display strings (-1
// for a text that is none of the enumeration's).
MECHBUILD_EXPORT const char* envAnalysisTypeToString(uint32_t value);
MECHBUILD_EXPORT const char* envDimensionalityTypeToString(uint32_t value);
MECHBUILD_EXPORT const char* envConstraintSolverTypeToString(uint32_t value);
MECHBUILD_EXPORT const char* envStatePerturbationTypeToString(uint32_t value);
MECHBUILD_EXPORT const char* envRedundancyAnalysisToleranceTypeToString(uint32_t value);
MECHBUILD_EXPORT const char* envBodyVisualizationTypeToString(uint32_t value);
MECHBUILD_EXPORT const char* envBodyColorSelModeToString(uint32_t value);
MECHBUILD_EXPORT int32_t stringToEnvAnalysisType(const pmu::string& text);
MECHBUILD_EXPORT int32_t stringToEnvDimensionalityType(const pmu::string& text);
MECHBUILD_EXPORT int32_t stringToEnvConstraintSolverType(const pmu::string& text);
MECHBUILD_EXPORT int32_t stringToEnvStatePerturbationType(const pmu::string& text);
MECHBUILD_EXPORT int32_t stringToEnvRedundancyAnalysisToleranceType(const pmu::string& text);
MECHBUILD_EXPORT int32_t stringToEnvBodyVisualizationType(const pmu::string& text);
MECHBUILD_EXPORT int32_t stringToEnvBodyColorSelMode(const pmu::string& text);

#endif
