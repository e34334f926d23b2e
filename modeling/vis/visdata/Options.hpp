// The visualization options of a mechanism model and the viewer settings stored with it; a
// default-constructed record holds the defaults.
#ifndef PM_VIS_OPTIONS_HPP
#define PM_VIS_OPTIONS_HPP

#include <cstdint>
#include <string>

#include "vis/visdata/VisDataExport.hpp"

namespace pm_vis {

struct VISDATA_EXPORT MechModelOptions {
    bool highlightModel = true;
    bool showOnlyPortCS = false;
    bool showCS = true;
    bool showCG = true;
    bool disableBodyVisControl = false;
    bool enableVisSimulationTime = true;
    float defaultBodyColor[3] = {1.0f, 0.0f, 0.0f};
    double visSampleTime = -1.0;
    // Body visualization types: integer codes of the mechanics library.
    std::int32_t defaultBodyVisType = 0;
    std::int32_t overRidingBodyVisType = 2;
    std::int32_t framesToBeSkipped = 1;
    double animationDelay = 3.0;
    bool recordAVI = false;
    bool compressAVI = true;
    std::string aviFileName;
    // 0 no automatic fit ("off"), 1 tight fit ("TIGHTFIT"), 2 grow to fit ("GROWTOFIT").
    std::int32_t autoFitMode = 0;
};

struct VISDATA_EXPORT ViewerOptions {
    bool enableSelection = true;
    float backgroundColor[3] = {0.9f, 0.9f, 0.95f};
    double lastWindowPosition[4] = {-1.0, -1.0, -1.0, -1.0};
    double camPosition[3] = {0.0, 0.0, 0.0};
    double camTarget[3] = {0.0, 0.0, -1.0};
    double camUpVector[3] = {0.0, 1.0, 0.0};
    double camHeight = 1.0;
    double camViewAngle = 0.0;
};

}  // namespace pm_vis

#endif
