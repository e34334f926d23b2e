// Value types of the graphics system's properties.
#ifndef CORVEX_GX_DATATYPES_HPP
#define CORVEX_GX_DATATYPES_HPP

#include "corvex/cx.h"
#include "corvex/gx_export.h"

namespace datatypes {

// On whose behalf a setter runs: 0 the graphics system's own code, other values the public.
enum ClientEnum { CLIENT_INTERNAL = 0, CLIENT_PUBLIC = 1 };

// A two-valued mode: automatic (0, the default) or manual (1).
class GX_EXPORT AutoManual {
public:
    enum Value { Auto = 0, Manual = 1 };
    AutoManual() : fValue(Auto) {}
    explicit AutoManual(int v) : fValue(v == Manual ? Manual : Auto) {}
    int getValue() const { return fValue; }
    bool isManual() const { return fValue == Manual; }
    bool operator==(const AutoManual& o) const { return fValue == o.fValue; }
    bool operator!=(const AutoManual& o) const { return fValue != o.fValue; }

private:
    Value fValue;
};

// How the colours of a primitive are given; 2 is true colour (RGBA bytes).
enum ColorType { COLOR_INDEXED = 1, COLOR_TRUECOLOR = 2 };
// To what colours and normals are bound: 1 the whole primitive, 2 each face or segment, 3 each
// vertex.
enum DataBinding { BINDING_OBJECT = 1, BINDING_FACE = 2, BINDING_VERTEX = 3 };
// 0 is a point light.
enum LightStyle { LIGHT_LOCAL = 0, LIGHT_INFINITE = 1 };

class GX_EXPORT ColorBase {
public:
    virtual ~ColorBase();
    // A new 1 x 4 double host array red, green, blue, alpha (the caller owns it).
    virtual cxArray* getColorAsArray() const = 0;
};

// A colour of four components, each 0 to 1.
class GX_EXPORT RGBAColor : public ColorBase {
public:
    RGBAColor(double r = 1, double g = 1, double b = 1, double a = 1) : red(r), green(g), blue(b), alpha(a) {}
    cxArray* getColorAsArray() const override;
    double red, green, blue, alpha;
};

}  // namespace datatypes

#endif
