// pm_mech_rtdata_demo: the run-time data of a small machine (one body block with a position in
// mm, angles in deg, an axis to normalise and a mass that must be positive), the C code of its
// parameter mapping function, compiled by gcc and run beside the in-process parameter updates.
#include <cstdio>
#include <string>
#include <vector>

#include "coreutil/DemoCommandLine.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/testsupport/RuntimeCodeHarness.hpp"

namespace {

const char kUsage[] =
    "usage: pm_mech_rtdata_demo\n"
    "Builds the run-time data of a small machine (a body with a position in mm, angles in deg, an\n"
    "axis to normalise and a mass that must be positive), prints the C code of its parameter\n"
    "mapping function, compiles it with gcc, runs it on the dialog values, on tuned values and on\n"
    "a negative mass, and shows its results beside the in-process parameter updates.\n"
    "Exit status: 0 when the generated code gives the in-process results; 1 when it does not or\n"
    "cannot be built; 2 for a command line it cannot use (it takes no arguments but --help).\n";
// The source is written with this name and the built library is asked for it, so both calls take
// this one constant.
const char kFunction[] = "rt_map_demo_params";

// Prints both columns; false when a value differs.
bool printComparison(const char* title, const pmu::vector<double>& inProcess, const std::vector<double>& generated) {
    // The values must be equal to the last bit: no tolerance is applied, so a pair may print the
    // same 15 digits and still be marked as differing. A NaN differs even from another NaN. A
    // mismatch clears the flag for good but the loop goes on, so every row is printed. The loop
    // runs to the length of inProcess, so generated must be at least as long.
    bool same = true;
    std::printf("%s\n    %-4s %22s %22s\n", title, "", "in process", "generated C");
    for (size_t k = 0; k < inProcess.size(); ++k) {
        same = same && inProcess[k] == generated[k];
        std::printf("    [%2zu] %22.15g %22.15g%s\n", k, inProcess[k], generated[k],
                    inProcess[k] == generated[k] ? "" : "  (differs)");
    }
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    // A negative status means carry on; zero or above is the exit status to end with.
    int status = pmu::demoCommandLine(argc, argv, "pm_mech_rtdata_demo", kUsage);
    if (status >= 0) return status;

    mechtest::SampleMachine machine("demo/Arm/Body");
    try {
        machine.build(mechtest::defaultSampleValues());
    } catch (ErrExcept* e) {
        // The exception is thrown as a pointer, so each handler here deletes it, and only after
        // its message has been printed.
        std::fprintf(stderr, "the sample machine did not build: %s\n", e->getMessage());
        delete e;
        return 1;
    }
    RuntimeDataContext& context = machine.context();

    corvex_standin::cg::ScratchDir dir("mech_rtdata_demo");
    // The path ends in one separator, which is cut off for the folder argument, while the
    // library's file name further down is appended to the uncut path.
    std::string folder = dir.path().substr(0, dir.path().size() - 1);
    std::string source = mechtest::writeMapFunction(context, folder, "rt_demo_map", kFunction);
    std::printf("Parameter vector (Axis, Mass, Orientation in deg, Position in mm):");
    for (double v : context.getParameterVector()) std::printf(" %g", v);
    std::printf("\n\nThe parameter mapping function written for it:\n\n%s\n", mechtest::readText(source).c_str());

    mechtest::CompiledMap map;
    if (!map.build(source, dir.path() + "rt_demo_map.so", kFunction)) {
        std::fprintf(stderr, "the generated code did not build:\n%s\n", map.error().c_str());
        return 1;
    }
    // The generated function writes through a bare pointer, so the buffer gets its size from the
    // in-process outputs before the call.
    std::vector<double> output(context.getOutputVector().size());
    char msg[256];
    if (map.function()(output.data(), context.getParameterVector().data(), msg, sizeof msg) != 0) {
        std::fprintf(stderr, "the generated code failed: %s\n", msg);
        return 1;
    }
    std::printf("Outputs: the position in m, the rotation matrix, the axis in world coordinates, the mass and\n"
                "the cross product of that axis with the position.\n\n");
    bool same = printComparison("At the dialog values:", context.getOutputVector(), output);

    // This is a copy, so the edits below reach the context only through updateParameters. The
    // order is Axis 0-2, Mass 3, Orientation 4-6, Position 7-9, hence index 9 for z.
    pmu::vector<double> tuned = context.getParameterVector();
    tuned[3] = 4.0;    // mass
    tuned[4] = -90.0;  // first angle
    tuned[9] = 250.0;  // z of the position, mm
    context.updateParameters(tuned);
    map.function()(output.data(), tuned.data(), msg, sizeof msg);
    // The call stands left of the && so that this table is printed even when the first one already
    // differed.
    same = printComparison("\nTuned (mass 4, first angle -90 deg, z 250 mm):", context.getOutputVector(), output) &&
           same;

    // Only the mass changes; the angle and z keep their tuned values.
    tuned[3] = -1.0;
    unsigned char failed = map.function()(output.data(), tuned.data(), msg, sizeof msg);
    std::printf("\nA negative mass: the generated code returns %d with the message\n    %s\n", failed, msg);
    try {
        context.updateParameters(tuned);
    } catch (ErrExcept* e) {
        std::printf("and the in-process update refuses it with\n    %s\n", e->getMessage());
        delete e;
    }
    // Success needs both tables equal and a return of exactly 1 for the negative mass.
    return same && failed == 1 ? 0 : 1;
}
