// A mate between two assembly components: its kind, the kind of geometry on each side, and a
// point and a direction on each side in the coordinates of that side's last part (or in
// assembly coordinates when the side has no component).
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/cad/AssemComp.hpp"
#include "cadimport/cad/CadModel.hpp"
#include "cadimport/cad/PmitTypes.h"

#include <memory>
#include <string>

namespace pmi_toolkit {

class CADTOOLKIT_EXPORT Constrain : public CadBase {
public:
    // Keeps heap copies of the non-null components; the four arrays hold three values each.
    Constrain(const std::string& name, PmitConstrainType type, const AssemComp* comp1,
              const AssemComp* comp2, PmitGeomType geomType1, PmitGeomType geomType2,
              const double* location1, const double* axis1, const double* location2,
              const double* axis2);
    ~Constrain() override;
    Constrain(const Constrain&) = delete;
    Constrain& operator=(const Constrain&) = delete;

    // Points and directions in assembly coordinates; directions are not normalised.
    void getBody1LocationInAssemCS(double* out) const;
    void getBody1AxisInAssemCS(double* out) const;
    void getBody2LocationInAssemCS(double* out) const;
    void getBody2AxisInAssemCS(double* out) const;

    PmitConstrainType getConstrainType() const { return constrainType; }
    const AssemComp* getComp1() const { return comp1.get(); }
    const AssemComp* getComp2() const { return comp2.get(); }
    PmitGeomType getGeomType1() const { return geomType1; }
    PmitGeomType getGeomType2() const { return geomType2; }

    PmitConstrainType constrainType;
    std::unique_ptr<AssemComp> comp1;  // null when the side has no component
    std::unique_ptr<AssemComp> comp2;
    PmitGeomType geomType1;
    PmitGeomType geomType2;
    double location1[3];
    double axis1[3];
    double location2[3];
    double axis2[3];
};

}  // namespace pmi_toolkit
