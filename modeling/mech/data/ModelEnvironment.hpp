// The mechanics settings of one block-diagram model: machine-check warnings, visualization and
// animation options, the camera, colours and the default body geometry. Its checksum is part of
// every machine's structural digest.
#ifndef MECH_DATA_MODELENVIRONMENT_HPP
#define MECH_DATA_MODELENVIRONMENT_HPP

#include <cstdint>

#include "corvex/cx.h"
#include "coreutil/Allocate.hpp"
#include "coreutil/MD5.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"

enum MDLBodyVisualizationType : int32_t { MDL_CONVEX_HULL, MDL_EQUIVALENT_ELLIPSOID };
enum OVRRIDBodyVisualizationType : int32_t { OVRRID_CONVHULL, OVRRID_EQELLIPSOID, OVRRID_NONE };

// A default vector of the record, by index 1 to 5; any other index is an assertion.
MECHBUILD_EXPORT pmu::vector<double> modelEnvironmentDefaultVector(int index);

// The record's fields in declaration order: X(kind, type, name, default).
#define MECH_MODEL_ENVIRONMENT_FIELDS(X)                                               \
    X(Boolean, bool, WarnOnRedundantConstraints, (true))                               \
    X(Boolean, bool, WarnOnSingularInitialAssembly, (false))                           \
    X(Boolean, bool, ShowCutJoints, (false))                                           \
    X(Boolean, bool, VisOnUpdateDiagram, (false))                                      \
    X(Boolean, bool, VisDuringSimulation, (false))                                     \
    X(Boolean, bool, EnableVisSimulationTime, (true))                                  \
    X(Double, double, VisSampleTime, (0.0))                                            \
    X(Boolean, bool, DisableBodyVisControl, (false))                                   \
    X(Boolean, bool, ShowCG, (true))                                                   \
    X(Boolean, bool, ShowCS, (true))                                                   \
    X(Boolean, bool, ShowOnlyPortCS, (false))                                          \
    X(Boolean, bool, HighlightModel, (true))                                           \
    X(Double, double, FramesToBeSkipped, (0.0))                                        \
    X(Double, double, AnimationDelay, (3.0))                                           \
    X(Boolean, bool, RecordAVI, (false))                                               \
    X(Boolean, bool, CompressAVI, (true))                                              \
    X(String, pmu::string, AviFileName, (""))                                          \
    X(String, pmu::string, AutoFitVis, ("off"))                                        \
    X(Boolean, bool, EnableSelection, (true))                                          \
    X(Vector, pmu::vector<double>, LastVizWinPosition, (modelEnvironmentDefaultVector(1))) \
    X(Vector, pmu::vector<double>, CamPosition, (modelEnvironmentDefaultVector(2)))    \
    X(Vector, pmu::vector<double>, CamTarget, (modelEnvironmentDefaultVector(3)))      \
    X(Vector, pmu::vector<double>, CamUpVector, (modelEnvironmentDefaultVector(4)))    \
    X(Double, double, CamHeight, (-1.0))                                               \
    X(Double, double, CamViewAngle, (0.0))                                             \
    X(Vector, pmu::vector<double>, VisBackgroundColor, (modelEnvironmentDefaultVector(5))) \
    X(Vector, pmu::vector<double>, DefaultBodyColor, (pmu::vector<double>{1.0, 0.0, 0.0})) \
    X(Enum, int32_t, MDLBodyVisualizationType, (MDL_CONVEX_HULL))                       \
    X(Enum, int32_t, OVRRIDBodyVisualizationType, (OVRRID_NONE))

class MECHBUILD_EXPORT ModelEnvironment {
public:
    ModelEnvironment();

#define MECH_DECLARE_FIELD(kind, type, name, init) type name = init;
    MECH_MODEL_ENVIRONMENT_FIELDS(MECH_DECLARE_FIELD)
#undef MECH_DECLARE_FIELD

    // Adds every field's raw bytes, in declaration order, to the digest.
    void addToChecksum(pmu::MD5& md5) const;
    // A new copy of the record a host object of class "ModelEnvironment" holds (checked as
    // MachineEnvironment::fromCxArray checks).
    static ModelEnvironment* fromCxArray(const cxArray* array);
};

// The settings of the model with handle obj, from the host's "mech_model_environment".
MECHBUILD_EXPORT ModelEnvironment* fetchModelEnvironment(double obj);

MECHBUILD_EXPORT const char* mdlBodyVisualizationTypeToString(uint32_t value);
MECHBUILD_EXPORT const char* ovrridBodyVisualizationTypeToString(uint32_t value);
MECHBUILD_EXPORT int32_t stringToMDLBodyVisualizationType(const pmu::string& text);
MECHBUILD_EXPORT int32_t stringToOVRRIDBodyVisualizationType(const pmu::string& text);

#endif
