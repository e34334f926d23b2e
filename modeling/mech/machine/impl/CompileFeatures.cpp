/*
 * Registers three features during static initialization; the comma expression lets the initializer
 * of one constant make all the calls.
 */
#include "mech/machine/CompileFeatures.hpp"

#include "flowmara/flowmara.hpp"

namespace {

const bool registered = (svRegisterFeature(kEnvironmentWarningFeature, 1, nullptr, nullptr),
                         svRegisterFeature(kEngineDimensionFeature, 0, nullptr, nullptr),
                         svRegisterFeature(kEngineDimensionEchoFeature, 0, nullptr, nullptr), true);

}  // namespace
