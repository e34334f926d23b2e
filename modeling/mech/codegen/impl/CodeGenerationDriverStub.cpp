// Temporary until the run-time mechanism module is merged.
#include "mech/data/MechErrors.hpp"
#include "mech/host/ModelRecord.hpp"
void ModelRecord::generateCode() { throwAssertion("stub", __LINE__, nullptr, "no code generation yet"); }
