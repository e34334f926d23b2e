// The model parameters the machine view reads (its options and viewer settings) as the texts a
// test model holds, and how a test or demo stores them on a model. Header-only.
#ifndef MECH_TESTSUPPORT_MODELOPTIONTEXTS_HPP
#define MECH_TESTSUPPORT_MODELOPTIONTEXTS_HPP

#include <map>
#include <string>

#include "corvex/cx.h"
#include "corvex_standin/flowmara.hpp"

namespace mechtest {

using ModelTexts = std::map<std::string, std::string>;

// Every option and viewer setting with a valid text.
inline const ModelTexts& modelOptionDefaults() {
    static const ModelTexts texts = {{"HighlightModel", "on"},
                                     {"ShowOnlyPortCS", "off"},
                                     {"ShowCS", "on"},
                                     {"ShowCG", "on"},
                                     {"DisableBodyVisControl", "off"},
                                     {"EnableVisSimulationTime", "on"},
                                     {"VisSampleTime", "-1"},
                                     {"MDLBodyVisualizationType", "Convex hull from body CS locations"},
                                     {"OVRRIDBodyVisualizationType", "NONE"},
                                     {"DefaultBodyColor", "[1;0;0;]"},
                                     {"FramesToBeSkipped", "1"},
                                     {"AnimationDelay", "3"},
                                     {"AutoFitVis", "off"},
                                     {"EnableSelection", "on"},
                                     {"VisBackgroundColor", "[0.5 0.5 0.5]"},
                                     {"LastVizWinPosition", "[1;2;3;4;]"},
                                     {"CamPosition", "[0;0;10;]"},
                                     {"CamTarget", "[0;0;0;]"},
                                     {"CamUpVector", "[0;1;0;]"},
                                     {"CamHeight", "2"},
                                     {"CamViewAngle", "0.5"}};
    return texts;
}

inline void setModelTexts(double handle, const ModelTexts& texts) {
    for (const auto& t : texts) {
        cxArray* a = cxCreateString(t.second.c_str());
        corvex_standin::flowmara::setParameter(handle, t.first, a);
        cxDestroyArray(a);
    }
}

}  // namespace mechtest

#endif
