// The host class "WFrameStaticOutput" of the application "MECH": what a working frame reports
// after the compile, its "Name", World position "Pos" (Position3), orientation as axis and angle
// "Rot" (VectorAngle) and as a matrix "T" (Transform3).
#ifndef MECH_DATA_WFRAMESTATICOUTPUT_HPP
#define MECH_DATA_WFRAMESTATICOUTPUT_HPP

#include "corvex/obd.hpp"
#include "mech/MechBuildExport.hpp"

// The class, made and added to "MECH" on first use.
MECHBUILD_EXPORT OBClass* getWFrameStaticOutputClass();

#endif
