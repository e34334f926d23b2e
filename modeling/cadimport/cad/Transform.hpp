// A placement: a point p of the placed object maps to scale * (R p) + position in the
// parent's coordinates, a direction to scale * (R p).
#pragma once

#include "cadimport/CadToolkitExport.hpp"

namespace pmi_toolkit {

class CADTOOLKIT_EXPORT Transform {
public:
    // Identity: unit rotation, zero position, scale 1.
    Transform();
    // Copies nine rotation values (column by column), three position values and the scale.
    Transform(const double* rotation, const double* position, double scale);
    virtual ~Transform();

    const double* getRotation() const { return rotation; }
    const double* getPosition() const { return position; }
    double getScale() const { return scale; }

    // 3x3 matrix stored column by column: element (row i, column j) at index 3j + i.
    double rotation[9];
    double position[3];
    double scale;
};

}  // namespace pmi_toolkit
