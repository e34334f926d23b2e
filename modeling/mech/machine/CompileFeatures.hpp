// The diagnostic features the machine compile reads from the block-diagram environment's
// feature registry (svIsFeatureEnabled). The library registers them when it loads, as value
// features without callbacks:
// - "KinetraEnvironmentWarning" (1): warn when a machine has no environment block;
// - "KinetraEngineDimension" (0): the engine's dimensions, overriding the machine's setting;
// - "KinetraEngineDimensionEcho" (0): report that override and an invalid value on the console.
#ifndef MECH_MACHINE_COMPILEFEATURES_HPP
#define MECH_MACHINE_COMPILEFEATURES_HPP

constexpr const char* kEnvironmentWarningFeature = "KinetraEnvironmentWarning";
constexpr const char* kEngineDimensionFeature = "KinetraEngineDimension";
constexpr const char* kEngineDimensionEchoFeature = "KinetraEngineDimensionEcho";

#endif
