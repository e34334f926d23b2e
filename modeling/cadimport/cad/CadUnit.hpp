// The unit system of a CAD model: a chosen mass and length unit and the units derived from
// them. One process-wide default object holds the units of every CAD model being translated.
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/cad/PmitTypes.h"

namespace pmi_toolkit {

class CADTOOLKIT_EXPORT CadUnit {
public:
    CadUnit(PmitMassUnit massUnit, PmitLengthUnit lengthUnit);
    virtual ~CadUnit();

    // Stores both units and recomputes every derived member from them alone.
    void set(PmitMassUnit massUnit, PmitLengthUnit lengthUnit);
    void assignDerivedUnits();
    void assignInertiaUnit();
    void assignSAreaUnit();
    void assignVolUnit();

    PmitMassUnit getMassUnit() const { return massUnit; }
    PmitLengthUnit getLengthUnit() const { return lengthUnit; }
    PmitInertiaUnit getInertiaUnit() const { return inertiaUnit; }
    PmitSAreaUnit getSAreaUnit() const { return sAreaUnit; }
    PmitVolUnit getVolUnit() const { return volUnit; }
    double getInertiaScaleFactor() const { return inertiaScaleFactor; }

    // Public because the C plug-in interface reads them directly; write them only via set().
    PmitMassUnit massUnit;
    PmitLengthUnit lengthUnit;
    PmitInertiaUnit inertiaUnit;  // -1 when the mass unit has no inertia unit
    PmitSAreaUnit sAreaUnit;      // -1 when the length unit is unknown
    PmitVolUnit volUnit;          // -1 when the length unit is unknown
    // Turns an inertia given in (mass unit)*(length unit)^2 into inertiaUnit.
    double inertiaScaleFactor;
};

// The process-wide default units (kg and m at load); never null, the same object for the
// life of the library. Not locked: set it only while no translation runs.
CADTOOLKIT_EXPORT CadUnit* s_getDefaultCadUnit();

}  // namespace pmi_toolkit
