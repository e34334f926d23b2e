/*
 * Copies a shape's values into its graphics in one pass: cast the data node, read its getters,
 * hand the results to the pure setters. No signals are connected here, so a later change in the
 * data shows only when updateFromData runs again. The result is true even when the cast fails and
 * no setter is called.
 */
#include "vis/visgfx/ShapeGfx.hpp"

namespace pm_vis {

bool ConvexHullGfxI::updateFromData() {
    ConvexHullDataI const* hull = dynamic_cast<ConvexHullDataI const*>(data);
    if (!hull) return true;
    // Black stands where getColor leaves the array unfilled. The array is local, so setColor must
    // copy what it wants to keep.
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    hull->getColor(rgb);
    setColor(rgb);
    pmu::vector<math3d::Vector3> points;
    hull->getPoints(points);
    setPoints(points, false);
    return true;
}

bool EllipsoidGfxI::updateFromData() {
    EllipsoidDataI const* ellipsoid = dynamic_cast<EllipsoidDataI const*>(data);
    if (!ellipsoid) return true;
    setValues(ellipsoid->getValues());
    return true;
}

bool FileGeomGfxI::updateFromData() {
    FileGeomDataI const* geometry = dynamic_cast<FileGeomDataI const*>(data);
    if (!geometry) return true;
    setFileName(geometry->getFileName());
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    geometry->getColor(rgb);
    setColor(rgb);
    return true;
}

bool TriadGfxI::updateFromData() {
    TriadDataI const* triad = dynamic_cast<TriadDataI const*>(data);
    if (!triad) return true;
    math3d::Transform3 frame;
    triad->getFrame(frame);
    setFrame(frame);
    float rgb[9] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    triad->getAxisColors(rgb);
    setAxisColors(rgb);
    return true;
}

bool TriangleMeshGfxI::updateFromData() { return true; }

bool CenterOfMassGfxI::updateFromData() {
    CenterOfMassDataI const* marker = dynamic_cast<CenterOfMassDataI const*>(data);
    if (!marker) return true;
    setSize(marker->getSize());
    return true;
}

}  // namespace pm_vis
