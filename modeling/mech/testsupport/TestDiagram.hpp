// Grounds and bodies drawn into the block-diagram stand-in's test diagram with the dialog values
// their compile reads, for the mechanics tests and harnesses. Header-only.
#ifndef MECH_TESTSUPPORT_TESTDIAGRAM_HPP
#define MECH_TESTSUPPORT_TESTDIAGRAM_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/flowmara.hpp"

namespace mechtest {

// A ground at position (in units) with no state vector manager yet.
inline double drawGround(const std::string& path, const std::string& units, const std::vector<double>& position) {
    namespace fm = corvex_standin::flowmara;
    const double g = fm::addMechBlock(path, "Ground");
    fm::setDialogText(g, "CoordPositionUnits", units);
    fm::setDialogNumbers(g, "CoordPosition", position);
    cxArray* none = cxCreateString("-1");
    fm::setParameter(g, "StateVectorMgrId", none);
    cxDestroyArray(none);
    return g;
}

// One working frame of a body's dialog: its position and orientation (degrees, Euler X-Y-Z)
// as the diagram evaluates them, their units and the three reference texts.
struct DiagramFrame {
    std::string name;
    std::vector<double> position = {0, 0, 0};
    std::string origin = "World";
    std::string axes = "World";
    std::vector<double> orientation = {0, 0, 0};
    std::string orientationFrame = "World";
    std::string units = "m";
};

inline std::string frameRecord(const DiagramFrame& f) {
    std::string numbers[2];
    for (int k = 0; k < 2; ++k) {
        numbers[k] = "[";
        for (double x : k == 0 ? f.position : f.orientation) numbers[k] += std::to_string(x) + " ";
        numbers[k] += "]";
    }
    return "Left$" + f.name + "$" + numbers[0] + "$" + f.axes + "$" + f.origin + "$" + f.units + "$" + numbers[1] +
           "$Euler X-Y-Z$deg$" + f.orientationFrame + "$false$none";
}

// A body of that mass (kg) and inertia about its CG (kg*m^2, nine values), drawn as an
// ellipsoid.
inline double drawBody(const std::string& path, const DiagramFrame& cg, const std::vector<DiagramFrame>& frames,
                       double mass = 1, const std::vector<double>& inertia = {1, 0, 0, 0, 1, 0, 0, 0, 1}) {
    namespace fm = corvex_standin::flowmara;
    const double b = fm::addMechBlock(path, "Body");
    fm::setDialogText(b, "MassUnits", "kg");
    fm::setDialogText(b, "InertiaUnits", "kg*m^2");
    std::string records;
    for (const DiagramFrame& f : frames) records += (records.empty() ? "" : "#") + frameRecord(f);
    fm::setDialogText(b, "WorkingFrames", records);
    fm::setDialogText(b, "CG", frameRecord(cg));
    std::vector<const DiagramFrame*> all = {&cg};
    for (const DiagramFrame& f : frames) all.push_back(&f);
    for (const DiagramFrame* f : all) {
        fm::setDialogNumbers(b, f->name + "Pos", f->position);
        fm::setDialogNumbers(b, f->name + "Rot", f->orientation);
    }
    fm::setDialogText(b, "GraphicsMode", "Equivalent ellipsoid");
    fm::setDialogText(b, "BodyColorSelMode", "MACHINE_DEFAULT");
    fm::setDialogNumbers(b, "BodyColor", {0.8, 0.2, 0.2});
    fm::setDialogText(b, "AttachedToCS", "CG");
    fm::setDialogText(b, "GraphicsFileName", "");
    fm::setDialogNumbers(b, "Mass", {mass});
    cxArray* matrix = cxCreateDoubleMatrix(3, 3, cxREAL);
    for (std::size_t k = 0; k < 9 && k < inertia.size(); ++k) cxGetPr(matrix)[k] = inertia[k];
    fm::setDialogValue(b, "Inertia", matrix);
    cxDestroyArray(matrix);
    return b;
}

}  // namespace mechtest

#endif
