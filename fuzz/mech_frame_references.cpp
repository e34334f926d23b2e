// Fuzzes the resolution of the working frames' references (World, ADJOINING, a frame of the same
// body, "frame@body") and the propagation of their poses, over a diagram of one ground and two
// bodies B1 and B2 with no joints between them.
//
// The first input byte picks the compile's mode (even: the machine compile, odd: the lenient
// one). The rest are lines, one frame each, of tab-separated fields: the body ('2' for B2, else
// B1), the frame's name, its origin, its axes and its orientation frame; a missing field is
// "World". NUL, '$' and '#' become '_': the dialog's own record syntax is another harness's. At
// most 12 frames; a frame whose name differs from an earlier one of its body (or "CG") in case
// alone is left out, as the host's parameter names ignore case and the two would share one
// dialog value. Every body also has a CG at World. A bad reference or dialog is an ErrExcept of
// the machine compile; the lenient compile gives every frame a pose.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"
#include "flowmara/flowmara.hpp"
#include "mech/blocks/Body.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/testsupport/TestDiagram.hpp"
#include "mech/topology/Netlist.hpp"
#include "mech/topology/XformNetlist.hpp"

namespace fm = corvex_standin::flowmara;

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::string folded(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

double body(const std::string& name, const std::vector<std::vector<std::string>>& fields) {
    std::vector<mechtest::DiagramFrame> frames;
    for (const auto& f : fields) frames.push_back({f[1], {0, 0, 1}, f[2], f[3], {0, 0, 30}, f[4]});
    return mechtest::drawBody("m/" + name, {"CG", {0, 0, 1}, "World", "World", {0, 0, 30}}, frames);
}

void run(const std::vector<std::vector<std::string>>& frames1, const std::vector<std::vector<std::string>>& frames2,
         int mode) {
    fm::addModel("m");
    const double g = mechtest::drawGround("m/G", "m", {1, 0, 0});
    const double gPort = fm::addPort(g, "RConn", "GND");
    const std::vector<double> blocks = {g, body("B1", frames1), body("B2", frames2)};

    PMMachineData_tag* md = fm::machineData("m", blocks);
    MachineKernel kernel(md, "m", ModelEnvironment(), pmGetMachineRootBDHandle(md));
    Netlist netlist(pmGetMachineDataList(md));
    ClassRegistry& registry = ClassRegistry::instance();
    pmu::list<MechObj*> grounds, bodies;
    XformNetlist* xform = nullptr;
    try {
        kernel.buildKernels();
        grounds.push_back(registry.findFactory("Ground")->create(kernel.getKernel(g), 0, {gPort}));
        for (std::size_t b = 1; b < 3; ++b)
            bodies.push_back(registry.findFactory("Body")->create(kernel.getKernel(blocks[b]), b, {}));
        RuntimeDataManipulator* manipulator = kernel.getRuntimeDataContext()->getManipulator();
        for (MechObj* o : grounds) o->compile(manipulator);
        for (MechObj* o : bodies) o->compile(manipulator);
        xform = new XformNetlist(&netlist, bodies, grounds, mode);
        xform->propagateTransforms(*manipulator, mode);
        kernel.getRuntimeDataContext()->makeRunnable();
        if (mode == IGNORE_ERRORS_DURING_COMPILE)
            for (MechObj* o : bodies)
                for (WFrame* f : static_cast<CBody*>(o)->getWorkingFrames())
                    if (!f->getActPositionValues() || !f->getActOrientationValues()) __builtin_trap();
    } catch (ErrExcept* e) {
        delete e;
    }
    delete xform;
    for (MechObj* o : bodies) delete o;
    for (MechObj* o : grounds) delete o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int mode = data[0] % 2 ? IGNORE_ERRORS_DURING_COMPILE : THROW_ERRORS_DURING_COMPILE;
    std::vector<std::vector<std::string>> frames[2];
    std::size_t count = 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (char& c : text)
        if (c == '\0' || c == '$' || c == '#') c = '_';
    for (const std::string& line : split(text, '\n')) {
        if (line.empty() || ++count > 12) continue;
        std::vector<std::string> fields = split(line, '\t');
        fields.resize(5);
        for (std::size_t k = 2; k < 5; ++k)
            if (fields[k].empty()) fields[k] = "World";
        auto& body = frames[fields[0] == "2" ? 1 : 0];
        bool clash = folded(fields[1]) == "cg" && fields[1] != "CG";
        for (const auto& f : body) clash = clash || (folded(f[1]) == folded(fields[1]) && f[1] != fields[1]);
        if (!clash) body.push_back(fields);
    }
    corvex_standin::ut::captureOutput(true);
    run(frames[0], frames[1], mode);
    corvex_standin::resetAll();
    return 0;
}
