/*
 * Stores a constraint between two components, each side with a location and an axis in its
 * component's own coordinates, and maps them to assembly coordinates on request. Nothing mapped is
 * cached, so later placement changes show up in the results.
 */
#include "cadimport/cad/Constrain.hpp"

#include <algorithm>

namespace pmi_toolkit {
namespace {

// Copies the chain but shares its references: links added to the caller's chain later do not
// appear here.
std::unique_ptr<AssemComp> copyComp(const AssemComp* comp) {
    return comp ? std::unique_ptr<AssemComp>(comp->copy()) : nullptr;
}

void toAssemCS(const AssemComp* comp, const double* in, double* out, bool isDirection) {
    // Without a component the values count as assembly coordinates already and pass through
    // unchanged.
    if (comp)
        comp->transformToAssemCS(in, out, isDirection);
    else
        std::copy(in, in + 3, out);
}

}  // namespace

Constrain::Constrain(const std::string& n, PmitConstrainType type, const AssemComp* c1,
                     const AssemComp* c2, PmitGeomType g1, PmitGeomType g2, const double* loc1,
                     const double* ax1, const double* loc2, const double* ax2)
    : CadBase(n), constrainType(type), comp1(copyComp(c1)), comp2(copyComp(c2)), geomType1(g1),
      geomType2(g2) {
    std::copy(loc1, loc1 + 3, location1);
    std::copy(ax1, ax1 + 3, axis1);
    std::copy(loc2, loc2 + 3, location2);
    std::copy(ax2, ax2 + 3, axis2);
}

Constrain::~Constrain() = default;

void Constrain::getBody1LocationInAssemCS(double* out) const {
    toAssemCS(comp1.get(), location1, out, false);
}
void Constrain::getBody1AxisInAssemCS(double* out) const {
    // The direction flag leaves out positions, but scales still apply, so the axis need not have
    // unit length.
    toAssemCS(comp1.get(), axis1, out, true);
}
void Constrain::getBody2LocationInAssemCS(double* out) const {
    toAssemCS(comp2.get(), location2, out, false);
}
void Constrain::getBody2AxisInAssemCS(double* out) const {
    toAssemCS(comp2.get(), axis2, out, true);
}

}  // namespace pmi_toolkit
