// The root node of the machine view of one block-diagram model. Its children are the body
// nodes of the model's visualized bodies. It keeps one copy of the model's visualization
// options, whose home is the model itself: all but the three recording options are model
// parameters, read with "get_param" and written with "set_param". The viewer's window and
// camera settings are model parameters too, read and written on every request.
//
// Parameters are exchanged as text: "on"/"off", numbers with six significant digits in their
// shortest form, lists as "[" with each value followed by ";", then "]".
#ifndef MECH_VIEW_VISMODEL_HPP
#define MECH_VIEW_VISMODEL_HPP

#include <string>

#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"
#include "vis/visdata/Animation.hpp"
#include "vis/visdata/GroupData.hpp"
#include "vis/visdata/Options.hpp"

namespace mech {

// Lower-cases text in place: "on" is true, "off" false; any other text is the assertion
// "Invalid value for boolean parameter".
MECHBUILD_EXPORT bool parseOnOff(pmu::string& text);
MECHBUILD_EXPORT pmu::string formatOnOff(bool value);

// With n 1 the longest number at the start of text (after blanks); otherwise up to n numbers
// of a list, separated by blanks, ';' or ',' and framed by "[" and "]". Reading stops at the
// first value that is no number: that target and the later ones keep their contents. Integers
// take sign and digits only.
MECHBUILD_EXPORT void parseFloats(float* out, const pmu::string& text, int n);
MECHBUILD_EXPORT void parseDoubles(double* out, const pmu::string& text, int n);
MECHBUILD_EXPORT void parseInts(int* out, const pmu::string& text, int n);

// With n 1 the value alone; otherwise "[v;v;...;]".
MECHBUILD_EXPORT pmu::string formatFloats(const float* values, int n);
MECHBUILD_EXPORT pmu::string formatDoubles(const double* values, int n);
MECHBUILD_EXPORT pmu::string formatInts(const int* values, int n);

class MECHBUILD_EXPORT VisModel : public pm_vis::GroupData, public pm_vis::MechModelI {
public:
    // Has the host import the model's saved options ("mech_import_viz_options"), then reads
    // the options from the model. Host errors propagate and abort the construction.
    explicit VisModel(double modelHandle);
    ~VisModel() override;

    std::string signature() const override;

    // The view has no animation of its own.
    void doStart() override {}
    void doStop() override {}
    void doPause() override {}
    void doContinue() override {}

    // Stores all options; with save also writes them to the model.
    void setOptions(const pm_vis::MechModelOptions& options, bool save) override;
    void saveViewerOptions(const pm_vis::ViewerOptions& options) override;
    // The stored options; with refresh, "ShowOnlyPortCS", "DefaultBodyColor" and
    // "MDLBodyVisualizationType" as the model holds them now (the stored options stay).
    void getOptions(pm_vis::MechModelOptions& options, bool refresh) override;
    void getViewerOptions(pm_vis::ViewerOptions& options) override;

    double getModelHandle() const { return fModelHandle; }

private:
    // Reads every model-parameter option into options; a failing read leaves the fields after
    // it as they were.
    void readOptions(pm_vis::MechModelOptions& options) const;
    void writeOptions(const pm_vis::MechModelOptions& options) const;

    double fModelHandle;
    pm_vis::MechModelOptions fOptions;
};

}  // namespace mech

#endif
