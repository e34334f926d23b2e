// The host class "BodyStaticOutput" of the application "MECH": what a body reports after the
// compile, its "Name" (full path), "Mass" (kg), "Inertia" (kg m^2 about the CG, a 3x3 matrix),
// "Handle" (the block handle) and "Frames" (a vector of "WFrameStaticOutput" objects, which
// the object keeps copies of).
#ifndef MECH_DATA_BODYSTATICOUTPUT_HPP
#define MECH_DATA_BODYSTATICOUTPUT_HPP

#include "corvex/obd.hpp"
#include "mech/MechBuildExport.hpp"

// The class, made and added to "MECH" on first use.
MECHBUILD_EXPORT OBClass* getBodyStaticOutputClass();

#endif
