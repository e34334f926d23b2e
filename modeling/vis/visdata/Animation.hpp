// The animation events of a visual model and the mechanism-model interface with its options.
// A model class derives from a data node and from one of these.
#ifndef PM_VIS_ANIMATION_HPP
#define PM_VIS_ANIMATION_HPP

#include "vis/visdata/Options.hpp"
#include "vis/visdata/Signal.hpp"
#include "vis/visdata/VisDataExport.hpp"

namespace pm_vis {

class VISDATA_EXPORT AnimationI {
public:
    Signal<void> started;
    Signal<void> stopped;
    Signal<void> paused;
    Signal<void> continued;
    // Carries the animation time.
    Signal1<void, double> timeStep;

    virtual ~AnimationI();
    virtual void doStart() = 0;
    virtual void doStop() = 0;
    virtual void doPause() = 0;
    virtual void doContinue() = 0;
};

// Graphics clients re-read the options when optionsChanged or viewerOptionsChanged fires.
class VISDATA_EXPORT MechModelI : public AnimationI {
public:
    Signal<void> optionsChanged;
    Signal<void> viewerOptionsChanged;

    // With persist true the model also stores the options with the model.
    virtual void setOptions(MechModelOptions const& options, bool persist) = 0;
    virtual void saveViewerOptions(ViewerOptions const& options) = 0;
    // With load true the model reads its stored options first when it holds none yet.
    virtual void getOptions(MechModelOptions& options, bool load) = 0;
    virtual void getViewerOptions(ViewerOptions& options) = 0;
};

}  // namespace pm_vis

#endif
