/*
 * Builds joint primitives and scales their axis to unit length. Built from a text, a primitive
 * keeps that text as its name even when no type matches it.
 */
#include "cadimport/mechanism/Primitive.hpp"

#include "cadimport/cad/EnumText.hpp"

#include <cmath>

namespace pmi_toolkit {

Primitive::Primitive(PmitPrimType t) : axis{0, 0, 0}, refFrame("WORLD"), type(t) {}

Primitive::Primitive(PmitPrimType t, const double* values, const std::string& frame)
    : KNBase(util::fromPrimTypeToStr(t)), refFrame(frame), type(t) {
    setAxis(values);
}

Primitive::Primitive(std::string typeText, const double* values, const std::string& frame)
    : KNBase(typeText), refFrame(frame), type(util::fromStrToPrimType(typeText)) {
    setAxis(values);
}

Primitive::~Primitive() = default;

void Primitive::setAxis(const double* values) {
    axis[0] = values[0];
    axis[1] = values[1];
    axis[2] = values[2];
    normalizeAxis();
}

// A length of 1e-6 or less leaves the axis as given, which also avoids dividing by zero: {0, 0, 2}
// becomes {0, 0, 1}, {0, 0, 0} stays.
void Primitive::normalizeAxis() {
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (length > 1e-6) {
        axis[0] /= length;
        axis[1] /= length;
        axis[2] /= length;
    }
}

}  // namespace pmi_toolkit
