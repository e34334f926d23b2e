/*
 * Supplies default vectors for the model environment, feeds its fields into a checksum and fetches
 * it through "mech_model_environment". Both the checksum and the enum conversions are generated by
 * macros.
 */
#include "mech/data/ModelEnvironment.hpp"

#include "EnvironmentEnums.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/EnvironmentInfo.hpp"
#include "mech/data/MechErrors.hpp"

pmu::vector<double> modelEnvironmentDefaultVector(int index) {
    static const double defaults[5][4] = {
        {-1, -1, -1, -1}, {0, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0.9, 0.9, 0.95, 0}};
    if (index < 1 || index > 5)
        throwAssertion("modelenvironment", 141, nullptr, "Cannot return defaults for this parameter");
    const double* d = defaults[index - 1];
    // The index starts at 1. Row 1 gives four values and rows 2 to 5 give three, so their last
    // column is padding: index 3 returns {0, 0, -1}.
    return pmu::vector<double>(d, d + (index == 1 ? 4 : 3));
}

ModelEnvironment::ModelEnvironment() = default;

void ModelEnvironment::addToChecksum(pmu::MD5& md5) const {
#define MECH_CHECKSUM_FIELD(kind, type, name, init) addEnvironmentChecksum(md5, name);
    // Expands to one checksum call per listed field, in list order; adding or moving a field
    // therefore changes the checksum.
    MECH_MODEL_ENVIRONMENT_FIELDS(MECH_CHECKSUM_FIELD)
#undef MECH_CHECKSUM_FIELD
}

ModelEnvironment* fetchModelEnvironment(double obj) {
    // Written as a negation so that NaN is rejected along with zero and negative values.
    if (!(obj > 0.0)) throwAssertion("modelenvironment", 153, "obj > 0.0", nullptr);
    CxArrayCleaner cleaner;
    cxArray* in = cleaner.createScalarDouble(obj);
    cxArray* out = nullptr;
    callFunctionWithTrap(1, &out, 1, &in, "mech_model_environment", false);
    cleaner.add(out);
    return ModelEnvironment::fromCxArray(out);
}

MECH_ENV_ENUM_FUNCTIONS(mdlBodyVisualizationTypeToString, stringToMDLBodyVisualizationType,
                        "Convex hull from body CS locations", "Equivalent ellipsoid from mass properties")
MECH_ENV_ENUM_FUNCTIONS(ovrridBodyVisualizationTypeToString, stringToOVRRIDBodyVisualizationType,
                        "CONVHULL", "EQELLIPSOID", "NONE")
