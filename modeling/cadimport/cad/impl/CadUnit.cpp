/*
 * Derives the inertia, area and volume units of a model from its mass and length units, together
 * with the factor that converts an inertia into the chosen inertia unit. The constructor and set
 * both rerun the whole derivation, so the derived fields follow the two inputs as long as changes
 * go through set.
 */
#include "cadimport/cad/CadUnit.hpp"

namespace pmi_toolkit {
namespace {

// Length factor of an inertia, by length unit (rows m ... yd) and mass-unit family:
// column 0 for kg, 1 for g and mg, 2 for lbm, oz and slug.
const double kLengthFactor[8][3] = {
    {1.0, 10000.0, 10.7639104},
    {0.0001, 1.0, 0.00107639104},
    {1e-6, 0.01, 1.07639104e-5},
    {1e6, 1e10, 10763910.4},
    {0.00064516, 6.4516, 1.0},
    {0.09290304, 929.0304, 1.0},
    {2589988.11, 25899881100.0, 27878400.0},
    {0.83612736, 8361.2736, 9.0},
};

CadUnit defaultCadUnit(PMIT_MASS_KG, PMIT_LENGTH_M);

}  // namespace

CadUnit::CadUnit(PmitMassUnit mass, PmitLengthUnit length)
    : massUnit(mass),
      lengthUnit(length),
      inertiaUnit(-1),
      sAreaUnit(-1),
      volUnit(-1),
      inertiaScaleFactor(1.0) {
    assignDerivedUnits();
}

CadUnit::~CadUnit() = default;

void CadUnit::set(PmitMassUnit mass, PmitLengthUnit length) {
    massUnit = mass;
    lengthUnit = length;
    assignDerivedUnits();
}

void CadUnit::assignDerivedUnits() {
    assignInertiaUnit();
    assignSAreaUnit();
    assignVolUnit();
}

void CadUnit::assignSAreaUnit() {
    // Area and volume reuse the length unit's number; a length outside 0 to 7 gives -1.
    sAreaUnit = (lengthUnit >= 0 && lengthUnit <= 7) ? lengthUnit : -1;
}

void CadUnit::assignVolUnit() {
    volUnit = (lengthUnit >= 0 && lengthUnit <= 7) ? lengthUnit : -1;
}

// The mass unit picks the target unit and table column, then the length unit picks the row. For mg
// and mm the factor is 0.001 * 0.01 = 1e-5, into g*cm^2.
void CadUnit::assignInertiaUnit() {
    inertiaScaleFactor = 1.0;
    int family = 0;
    switch (massUnit) {
    case PMIT_MASS_KG:
        inertiaUnit = PMIT_INERTIA_KG_M2;
        family = 0;
        break;
    case PMIT_MASS_G:
        inertiaUnit = PMIT_INERTIA_G_CM2;
        family = 1;
        break;
    case PMIT_MASS_MG:
        inertiaUnit = PMIT_INERTIA_G_CM2;
        inertiaScaleFactor *= 0.001;
        family = 1;
        break;
    case PMIT_MASS_LBM:
        inertiaUnit = PMIT_INERTIA_LBM_FT2;
        family = 2;
        break;
    case PMIT_MASS_OZ:
        inertiaUnit = PMIT_INERTIA_LBM_FT2;
        inertiaScaleFactor *= 0.0625;
        family = 2;
        break;
    case PMIT_MASS_SLUG:
        inertiaUnit = PMIT_INERTIA_SLUG_FT2;
        family = 2;
        break;
    default:
        // An unknown mass unit leaves the factor at 1.0.
        inertiaUnit = -1;
        return;
    }
    if (lengthUnit < 0 || lengthUnit > 7)
        return;
    // Inches have their own lbm and slug units, which is why their factor in that column is 1.0.
    if (lengthUnit == PMIT_LENGTH_IN && family == 2)
        inertiaUnit = (massUnit == PMIT_MASS_SLUG) ? PMIT_INERTIA_SLUG_IN2 : PMIT_INERTIA_LBM_IN2;
    inertiaScaleFactor *= kLengthFactor[lengthUnit][family];
}

// Hands out the one shared, modifiable instance, so a change is seen by all callers; it must not
// be deleted.
CadUnit* s_getDefaultCadUnit() { return &defaultCadUnit; }

}  // namespace pmi_toolkit
