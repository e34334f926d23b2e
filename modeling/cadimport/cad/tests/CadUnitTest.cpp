/*
 * Checks how a CadUnit turns a mass unit and a length unit into matching inertia, area and volume
 * units and a scale factor for inertia values. Each table row runs through one parameterised test,
 * which sets the units on an already used object and then builds a second object directly from the
 * same units to compare. The rows also pin what unit codes outside the lists give. A separate test
 * covers the shared default object.
 */
#include "cadimport/cad/CadUnit.hpp"

#include <gtest/gtest.h>

using namespace pmi_toolkit;

namespace {

// One row holds two inputs, then the expected results. Area and volume are expected to carry the
// same code as the length, such as 4 for inches, or -1 when the length code is outside 0 to 7.
struct UnitCase {
    PmitMassUnit mass;
    PmitLengthUnit length;
    PmitInertiaUnit inertia;
    PmitSAreaUnit area;
    PmitVolUnit volume;
    // Multiplies an inertia in mass times length squared: 1 mg*m^2 is 0.001 g times (100 cm)^2, so
    // 10 g*cm^2. Rows with an unlisted mass or length expect 1.0.
    double factor;  // hand-computed from the unit definitions
};

class CadUnitFactors : public ::testing::TestWithParam<UnitCase> {};

TEST_P(CadUnitFactors, DerivedUnitsAndFactor) {
    const UnitCase& c = GetParam();
    CadUnit unit(PMIT_MASS_KG, PMIT_LENGTH_M);
    unit.set(PMIT_MASS_MG, PMIT_LENGTH_MI);  // the next set must start again from 1.0
    unit.set(c.mass, c.length);
    EXPECT_EQ(unit.getMassUnit(), c.mass);
    EXPECT_EQ(unit.getLengthUnit(), c.length);
    EXPECT_EQ(unit.getInertiaUnit(), c.inertia);
    EXPECT_EQ(unit.getSAreaUnit(), c.area);
    EXPECT_EQ(unit.getVolUnit(), c.volume);
    // The factors are kept to nine significant digits.
    EXPECT_NEAR(unit.getInertiaScaleFactor(), c.factor, 1e-8 * c.factor);

    CadUnit constructed(c.mass, c.length);
    EXPECT_EQ(constructed.getInertiaUnit(), c.inertia);
    // Exact equality, unlike the tolerance above: the constructor and a repeated set must reach
    // the same double, or something of the earlier units was left behind.
    EXPECT_EQ(constructed.getInertiaScaleFactor(), unit.getInertiaScaleFactor());
}

// 1 ft = 0.3048 m, 1 in = 0.0254 m, 1 mi = 1609.344 m, 1 yd = 0.9144 m; 1 oz = 1/16 lbm.
INSTANTIATE_TEST_SUITE_P(
    Table, CadUnitFactors,
    ::testing::Values(
        UnitCase{PMIT_MASS_KG, PMIT_LENGTH_M, PMIT_INERTIA_KG_M2, 0, 0, 1.0},
        UnitCase{PMIT_MASS_KG, PMIT_LENGTH_CM, PMIT_INERTIA_KG_M2, 1, 1, 0.01 * 0.01},
        UnitCase{PMIT_MASS_KG, PMIT_LENGTH_IN, PMIT_INERTIA_KG_M2, 4, 4, 0.0254 * 0.0254},
        UnitCase{PMIT_MASS_KG, PMIT_LENGTH_MI, PMIT_INERTIA_KG_M2, 6, 6, 1609.344 * 1609.344},
        UnitCase{PMIT_MASS_G, PMIT_LENGTH_M, PMIT_INERTIA_G_CM2, 0, 0, 100.0 * 100.0},
        UnitCase{PMIT_MASS_MG, PMIT_LENGTH_M, PMIT_INERTIA_G_CM2, 0, 0, 0.001 * 10000.0},
        UnitCase{PMIT_MASS_G, PMIT_LENGTH_YD, PMIT_INERTIA_G_CM2, 7, 7, 91.44 * 91.44},
        UnitCase{PMIT_MASS_OZ, PMIT_LENGTH_IN, PMIT_INERTIA_LBM_IN2, 4, 4, 0.0625},
        UnitCase{PMIT_MASS_OZ, PMIT_LENGTH_M, PMIT_INERTIA_LBM_FT2, 0, 0,
                 0.0625 / (0.3048 * 0.3048)},
        UnitCase{PMIT_MASS_SLUG, PMIT_LENGTH_IN, PMIT_INERTIA_SLUG_IN2, 4, 4, 1.0},
        UnitCase{PMIT_MASS_SLUG, PMIT_LENGTH_FT, PMIT_INERTIA_SLUG_FT2, 5, 5, 1.0},
        UnitCase{PMIT_MASS_LBM, PMIT_LENGTH_MM, PMIT_INERTIA_LBM_FT2, 2, 2,
                 (0.001 / 0.3048) * (0.001 / 0.3048)},
        UnitCase{PMIT_MASS_LBM, PMIT_LENGTH_MI, PMIT_INERTIA_LBM_FT2, 6, 6, 5280.0 * 5280.0},
        UnitCase{6, PMIT_LENGTH_M, -1, 0, 0, 1.0},
        UnitCase{-1, PMIT_LENGTH_M, -1, 0, 0, 1.0},
        UnitCase{PMIT_MASS_KG, 8, PMIT_INERTIA_KG_M2, -1, -1, 1.0},
        UnitCase{PMIT_MASS_SLUG, -1, PMIT_INERTIA_SLUG_FT2, -1, -1, 1.0}));

TEST(CadUnit, DefaultObjectStartsInKilogramsAndMetres) {
    CadUnit* unit = s_getDefaultCadUnit();
    ASSERT_NE(unit, nullptr);
    // Both calls must return the same object, so the checks below hold only while nothing else in
    // the process has changed its units.
    EXPECT_EQ(unit, s_getDefaultCadUnit());
    EXPECT_EQ(unit->getMassUnit(), PMIT_MASS_KG);
    EXPECT_EQ(unit->getLengthUnit(), PMIT_LENGTH_M);
    EXPECT_EQ(unit->getInertiaUnit(), PMIT_INERTIA_KG_M2);
    EXPECT_EQ(unit->getSAreaUnit(), PMIT_SAREA_M2);
    EXPECT_EQ(unit->getVolUnit(), PMIT_VOL_M3);
    EXPECT_EQ(unit->getInertiaScaleFactor(), 1.0);
}

}  // namespace
