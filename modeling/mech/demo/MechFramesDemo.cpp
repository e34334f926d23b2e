// pm_mech_frames_demo: a body's working frames entered as dialog text in mixed units and
// rotation kinds, converted to SI positions and rotation matrices, one frame placed relative to
// another.
#include <cmath>
#include <cstdio>
#include <vector>

#include "corvex/cx.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/Serialize.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/WFrame.hpp"
#include "MechDemoMain.hpp"

namespace {

const char kUsage[] =
    "usage: pm_mech_frames_demo\n"
    "Reads three working frames of a body from their dialog text (a position in mm with Euler\n"
    "angles in deg, one in inches with a quaternion, placed relative to the first, and one in\n"
    "feet with a 3x3 matrix), converts them and prints each frame's World position in metres and\n"
    "its rotation matrix.\n"
    "Exit status: 0 on success; 1 when a frame cannot be converted; 2 for a command line it\n"
    "cannot use (it takes no arguments but --help).\n";

// Three frame records joined by "#", each with its fields split by "$"; the last record has no
// trailing "#". The second record names A as its reference, so A has to come before it in the
// evaluation below. The positions and rotations here are repeated as numbers in run(), and the two
// must be kept in step.
const char kDialogText[] =
    "Left$A$[10 20 30]$WORLD$WORLD$mm$[90 0 0]$Euler X-Y-Z$deg$WORLD$false$none#"
    "Right$B$[0 1 0]$A$A$in$[0 0 0.7071067811 0.7071067811]$Quaternion$deg$A$false$none#"
    "Left$C$[1 1 1]$WORLD$WORLD$ft$[0 0 -1 0 1 0 1 0 0]$3x3 Transform$rad$WORLD$false$none";

// The numbers of one frame as entered, still in its dialog units. The length of orientation
// follows the rotation kind: 3 Euler angles, 4 quaternion components or 9 matrix elements.
struct Evaluated {
    std::vector<double> position, orientation;
};

void printFrame(const WFrame& f) {
    const double* p = f.getActPositionValues();
    const double* r = f.getActOrientationValues();
    std::printf("frame %s (position in %s, reference %s, %s)\n", f.getName().c_str(), f.getPositionUnits().c_str(),
                f.getPositionReference().c_str(), f.getOrientationUnits().c_str());
    std::printf("  position [m]  %10.6f %10.6f %10.6f\n", p[0], p[1], p[2]);
    // The matrix is stored column by column, so a printed row takes every third element: row 0 is
    // r[0], r[3], r[6].
    for (int row = 0; row < 3; ++row)
        std::printf("  %s %10.6f %10.6f %10.6f\n", row == 0 ? "rotation    " : "            ", r[row], r[row + 3],
                    r[row + 6]);
}

int run() {
    std::printf("dialog text:\n  %s\n\n", kDialogText);
    StaticParameter::SchemaField field{"WorkingFrames", 0, WFrame::getStaticSchema(), CC_GenericError, nullptr};
    cxArray* text = cxCreateString(kDialogText);
    auto* statics = static_cast<CompoundStaticData*>(WFrame::getStaticSchema()->parse(field, text, CC_GenericError, nullptr));
    cxDestroyArray(text);
    // Same order as the records in kDialogText, because frame i takes its units and rotation kind
    // from the static data and its numbers from values[i].
    const Evaluated values[] = {{{10, 20, 30}, {90, 0, 0}},
                                {{0, 1, 0}, {0, 0, 0.7071067811, 0.7071067811}},
                                {{1, 1, 1}, {0, 0, -1, 0, 1, 0, 1, 0, 0}}};
    RuntimeDataContext context;
    context.getCreator();
    // One slot for each frame; each slot gets a compound of 12 fields, of which just the position
    // and the orientation are filled.
    CompoundRuntimeData* runtime = context.createCompound(3);
    for (std::size_t i = 0; i < 3; ++i) {
        CompoundRuntimeData* r = context.createCompound(12);
        r->setValue(WFrame::FIELD_POSITION, context.createParameter("Pos", 3, values[i].position.data()));
        r->setValue(WFrame::FIELD_ORIENTATION,
                    context.createParameter("Rot", static_cast<unsigned>(values[i].orientation.size()),
                                            values[i].orientation.data()));
        runtime->setValue(i, r);
    }
    RuntimeDataManipulator* m = context.getManipulator();
    pmu::vector<WFrame*> frames;
    WFrame::createWorkingFrames({}, *statics, *runtime, frames);
    for (WFrame* f : frames) f->compile(*m);
    // A and C are given in World, B relative to A.
    frames[0]->computeOrientation(*m, nullptr);
    frames[0]->computePosition(*m, nullptr, nullptr);
    // A must be evaluated first, since its results are the inputs here. The position needs A's
    // orientation as well as its position, because the offset of 1 in (0.0254 m) is given along
    // A's axes.
    frames[1]->computeOrientation(*m, frames[0]->getActOrientation());
    frames[1]->computePosition(*m, frames[0]->getActPosition(), frames[0]->getActOrientation());
    frames[2]->computeOrientation(*m, nullptr);
    frames[2]->computePosition(*m, nullptr, nullptr);
    context.makeRunnable();
    for (WFrame* f : frames) printFrame(*f);
    // createWorkingFrames hands back plain pointers that this function has to delete. The context
    // is a local and so outlives both the frames and the static data.
    for (WFrame* f : frames) delete f;
    delete statics;
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return mechdemo::runDemo(argc, argv, "pm_mech_frames_demo", kUsage, run); }
