// Small CAD assemblies for the translation tests, and lookups into the mechanism model that a
// translation makes.
#pragma once

#include "cadimport/cad/AssemComp.hpp"
#include "cadimport/cad/CadModel.hpp"
#include "cadimport/cad/CadUnit.hpp"
#include "cadimport/cad/Constrain.hpp"
#include "cadimport/mechanism/Body.hpp"
#include "cadimport/mechanism/Frame.hpp"
#include "cadimport/mechanism/Ground.hpp"
#include "cadimport/mechanism/Joint.hpp"
#include "cadimport/mechanism/KNModel.hpp"
#include "cadimport/mechanism/Primitive.hpp"
#include "cadimport/mechanism/Subsystem.hpp"
#include "cadimport/translate/MateGeometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace cadtr {

using namespace pmi_toolkit;

// An aggregate, so that positions and axes can be written inline as {{1, 0, 0}} and used as
// default arguments.
struct Vec {
    double v[3];
};

inline boost::shared_ptr<CadModel> makeModel(const std::string& name, Vec cg = {{0, 0, 0}},
                                             double mass = 1.0) {
    // Tests compute their expected values from these numbers: ScaledPartInOtherUnits relies on
    // this inertia, on the volume 0.5 and on the area 0.25.
    const double inertia[6] = {1, 2, 3, 0.1, 0.2, 0.3};
    return boost::shared_ptr<CadModel>(
        new CadModel(name, mass, inertia, cg.v, 0.5, 0.25, name + ".stl", nullptr));
}

// Places model in parent with identity rotation at position.
inline boost::shared_ptr<CadModelRef> place(const boost::shared_ptr<CadModel>& parent,
                                            const std::string& name, const std::string& second,
                                            const boost::shared_ptr<CadModel>& model,
                                            Vec position = {{0, 0, 0}}, bool fixed = false,
                                            bool flexible = false, double scale = 1.0) {
    const double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    boost::shared_ptr<CadModelRef> ref(new CadModelRef(name, second, model, rotation,
                                                       position.v, scale, flexible, fixed,
                                                       nullptr));
    // The reference is both attached to the parent and returned, because tests need the same
    // object again to build component paths with comp.
    parent->addCadModelRef(ref);
    return ref;
}

// References go from the outermost inwards, starting with a child of the assembly that holds the
// mate, as in comp({armRef, link}).
inline AssemComp comp(std::initializer_list<boost::shared_ptr<CadModelRef>> refs) {
    AssemComp c;
    for (const auto& r : refs)
        c.addCadModelRef(r);
    return c;
}

// Adds a mate to assembly; a null component means the side has none.
inline boost::shared_ptr<Constrain> addMate(const boost::shared_ptr<CadModel>& assembly,
                                            const std::string& name, PmitConstrainType type,
                                            const AssemComp* c1, const AssemComp* c2,
                                            PmitGeomType g1, PmitGeomType g2, Vec loc1,
                                            Vec axis1, Vec loc2, Vec axis2) {
    boost::shared_ptr<Constrain> mate(
        new Constrain(name, type, c1, c2, g1, g2, loc1.v, axis1.v, loc2.v, axis2.v));
    assembly->addConstrain(mate);
    return mate;
}

// Returns the first match, or an empty pointer when there is none, so a test should assert the
// result before using it if the joint may be missing.
inline boost::shared_ptr<Joint> jointNamed(const Subsystem& s, const std::string& name) {
    for (const auto& j : s.joints)
        if (j && j->getName() == name)
            return j;
    return boost::shared_ptr<Joint>();
}

// Compares the body's own name, not the name of the reference that holds it; the two can differ,
// as RootPartRef shows for the root body.
inline boost::shared_ptr<Body> bodyNamed(const Subsystem& s, const std::string& name) {
    for (const auto& r : s.bodies)
        if (r && r->getBody() && r->getBody()->getName() == name)
            return r->getBody();
    return boost::shared_ptr<Body>();
}

inline std::vector<std::string> jointNames(const Subsystem& s) {
    std::vector<std::string> names;
    // A placeholder keeps a null joint visible in the compared list, where it shows up as a
    // mismatch rather than a crash.
    for (const auto& j : s.joints)
        names.push_back(j ? j->getName() : "<null>");
    return names;
}

// Keeps the joint's own order, so comparing the result checks the sequence of primitives as well
// as their types.
inline std::vector<PmitPrimType> primitiveTypes(const Joint& j) {
    std::vector<PmitPrimType> types;
    for (const auto& p : j.primitives)
        types.push_back(p->getType());
    return types;
}

// The tolerance is absolute and applies to each component separately, which suits the small
// coordinates used in these tests.
inline void expectVec(const double* actual, double x, double y, double z, double tol = 1e-12) {
    EXPECT_NEAR(actual[0], x, tol);
    EXPECT_NEAR(actual[1], y, tol);
    EXPECT_NEAR(actual[2], z, tol);
}

// |a x b| for checking directions without caring about sign.
inline double crossLength(const double* a, double x, double y, double z) {
    // For unit vectors this is the sine of the angle between them, so it is 0 for equal and for
    // opposite directions.
    const double c[3] = {a[1] * z - a[2] * y, a[2] * x - a[0] * z, a[0] * y - a[1] * x};
    return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

// The default units and tolerances are process-wide; every test starts from kg, m and the
// default tolerances.
class TranslateTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_getDefaultCadUnit()->set(PMIT_MASS_KG, PMIT_LENGTH_M);
        resetMateTolerances();
    }
    // Units are put back here as well, so a test that switches to centimetres leaves nothing
    // behind for tests outside this fixture.
    void TearDown() override { s_getDefaultCadUnit()->set(PMIT_MASS_KG, PMIT_LENGTH_M); }

    // A fresh path per test and process (tests may run in parallel processes).
    std::string tempFile(const std::string& leaf) const {
        // Google Test provides this only while a test is running, so tempFile has to be called
        // from within a test.
        const ::testing::TestInfo* info =
            ::testing::UnitTest::GetInstance()->current_test_info();
        // The leaf keeps several files of one test apart. Nothing here deletes the file; the test
        // that writes it unlinks it.
        return ::testing::TempDir() + "cadtr_" + info->test_suite_name() + "_" + info->name() +
               "_" + std::to_string(::getpid()) + "_" + leaf;
    }
};

}  // namespace cadtr
