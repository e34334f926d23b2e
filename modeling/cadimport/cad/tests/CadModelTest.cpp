/*
 * Tests for the model tree, the path search, the chained transforms and the constraints, checked
 * against values worked out by hand. Small helpers build models and references with default
 * placements, so each test spells out just what it varies. The path tests share a fixture tree in
 * which names repeat at different levels, and the transform tests use quarter turns so that the
 * expected numbers stay exact integers.
 */
#include "cadimport/cad/AssemComp.hpp"
#include "cadimport/cad/CadModel.hpp"
#include "cadimport/cad/Constrain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace pmi_toolkit;

namespace {

const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const double kZero[3] = {0, 0, 0};
// 90 degrees about z: x -> y, y -> -x.
const double kRotZ[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
// 90 degrees about x: y -> z, z -> -y.
const double kRotX[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};

boost::shared_ptr<CadModel> model(const std::string& name) {
    const double inertia[6] = {1, 2, 3, 0, 0, 0};
    const double cg[3] = {0, 0, 0};
    return boost::shared_ptr<CadModel>(
        new CadModel(name, 1.0, inertia, cg, 1.0, 1.0, name + ".stl", nullptr));
}

// The second name is set to a different text, so it cannot be mistaken for the name that paths and
// display names use.
boost::shared_ptr<CadModelRef> ref(const std::string& name, boost::shared_ptr<CadModel> m,
                                   const double* rotation = kIdentity,
                                   const double* position = kZero, double scale = 1.0) {
    return boost::shared_ptr<CadModelRef>(
        new CadModelRef(name, name + "#2", m, rotation, position, scale, false, false, nullptr));
}

// Compares as many components as the list holds; the caller must supply an array at least that
// long.
void expectVec(const double* actual, std::initializer_list<double> expected, double tol = 1e-12) {
    size_t i = 0;
    for (double e : expected) {
        EXPECT_NEAR(actual[i], e, tol) << "component " << i;
        ++i;
    }
}

TEST(CadModel, DisplayNamesCountEarlierSiblingsOfTheSameName) {
    auto top = model("top");
    auto a1 = ref("a", model("p")), b = ref("b", model("p")), a2 = ref("a", model("p"));
    auto upper = ref("A", model("p"));
    // Before it is added, a reference still has the "not numbered" index.
    EXPECT_EQ(a1->getInstanceIndex(), ~0UL);
    top->addCadModelRef(a1);
    top->addCadModelRef(b);
    top->addCadModelRef(a2);
    top->addCadModelRef(upper);
    EXPECT_EQ(a1->getDisplayName(), "a");
    EXPECT_EQ(b->getDisplayName(), "b");
    // The "b" in between does not count, so the second "a" gets index 1.
    EXPECT_EQ(a2->getDisplayName(), "a-1");
    // Names are compared with case, so "A" starts its own count at 0.
    EXPECT_EQ(upper->getInstanceIndex(), 0u);

    auto twice = model("twice");
    auto x = ref("x", model("p"));
    twice->addCadModelRef(x);
    // Adding the same reference again finds itself as an earlier sibling, so its index moves from
    // 0 to 1 while the list holds it twice.
    twice->addCadModelRef(x);
    EXPECT_EQ(twice->getChildModelCount(), 2u);
    EXPECT_EQ(x->getDisplayName(), "x-1");
    // Valid indices are 0 and 1; asking for 2 gives an empty pointer.
    EXPECT_FALSE(twice->getChildModelAt(2));
    EXPECT_FALSE(twice->getConstrainAt(0));
}

TEST(CadModel, MaterialCopiesAreOwned) {
    pmit_vis_mat_prop material = {{0.1, 0.2, 0.3}, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
    auto m = model("m");
    m->setMatProp(&material);
    // Changing the source after the call must not reach the stored copy, which keeps 0.4.
    material.ambient = 99;
    ASSERT_NE(m->getMatProp(), nullptr);
    EXPECT_EQ(m->getMatProp()->ambient, 0.4);
    EXPECT_EQ(m->getMatProp()->emission, 0.9);
    // Passing null removes the material.
    m->setMatProp(nullptr);
    EXPECT_EQ(m->getMatProp(), nullptr);
}

// top
//  +- a (A) +- x (X)
//  |        +- y (Y)
//  +- b (B) +- x (X2)
//  +- a (A2) +- z (Z)
class PathSearch : public ::testing::Test {
protected:
    // Two top-level references are named "a" but place different models, and "x" occurs under both
    // "a" and "b". Reference names differ in case from model names, so a search by the wrong one
    // fails.
    void SetUp() override {
        top = model("top");
        auto A = model("A"), B = model("B"), A2 = model("A2");
        a = ref("a", A);
        b = ref("b", B);
        a2 = ref("a", A2);
        x = ref("x", model("X"));
        y = ref("y", model("Y"));
        x2 = ref("x", model("X2"));
        z = ref("z", model("Z"));
        top->addCadModelRef(a);
        top->addCadModelRef(b);
        top->addCadModelRef(a2);
        A->addCadModelRef(x);
        A->addCadModelRef(y);
        B->addCadModelRef(x2);
        A2->addCadModelRef(z);
    }
    // Takes ownership of the raw result and returns its links; an empty vector stands for no
    // match.
    std::vector<boost::shared_ptr<CadModelRef>> find(const std::string& path) {
        std::unique_ptr<AssemComp> comp(AssemComp::createAssemComp(path, top));
        return comp ? comp->refs : std::vector<boost::shared_ptr<CadModelRef>>();
    }
    boost::shared_ptr<CadModel> top;
    boost::shared_ptr<CadModelRef> a, b, a2, x, y, x2, z;
};

TEST_F(PathSearch, FindsTheFirstChainInPreOrder) {
    using Chain = std::vector<boost::shared_ptr<CadModelRef>>;
    EXPECT_EQ(find("a"), (Chain{a}));
    EXPECT_EQ(find("a/x"), (Chain{a, x}));
    EXPECT_EQ(find("a/y"), (Chain{a, y}));
    EXPECT_EQ(find("b/x"), (Chain{b, x2}));
    EXPECT_EQ(find("b"), (Chain{b}));
    // The second "a" is still searched once the first one's subtree has no match.
    EXPECT_EQ(find("a/z"), (Chain{a2, z}));
    // Display names such as "a-1" are not path names.
    EXPECT_TRUE(find("a-1").empty());
    // No chain in this tree joins to an empty string, and joined names have no trailing slash.
    EXPECT_TRUE(find("").empty());
    EXPECT_TRUE(find("a/x/").empty());
    // Paths use reference names, so the model name "A" does not match.
    EXPECT_TRUE(find("A/x").empty());
    // A path starts at the top model's children; the nested "x" is reached as "a/x" or "b/x".
    EXPECT_TRUE(find("x").empty());
    EXPECT_EQ(AssemComp::createAssemComp("a", model("leaf")), nullptr);
}

TEST_F(PathSearch, ATopLevelNameWithASlashWinsWhenItComesFirst) {
    auto other = model("top2");
    auto literal = ref("a/x", model("L"));
    other->addCadModelRef(literal);
    // The literal "a/x" was added first, so pre-order reaches it before the chain "a", "x" that
    // joins to the same text.
    other->addCadModelRef(a);
    std::unique_ptr<AssemComp> comp(AssemComp::createAssemComp("a/x", other));
    ASSERT_TRUE(comp);
    ASSERT_EQ(comp->getCadModelRefCount(), 1u);
    EXPECT_EQ(comp->getCadModelRefAt(0), literal);
}

// The first child has no model to enter, and "again" and "back" point to models already on the
// chain, so the search has to end by itself.
TEST(AssemComp, CyclicTreeAndMissingModelsDoNotRecurseForever) {
    auto top = model("top");
    auto loop = model("loop");
    top->addCadModelRef(ref("noModel", boost::shared_ptr<CadModel>()));
    top->addCadModelRef(ref("l", loop));
    loop->addCadModelRef(ref("again", loop));
    loop->addCadModelRef(ref("back", top));
    EXPECT_EQ(AssemComp::createAssemComp("nowhere", top), nullptr);
    // "again" leads back into the loop model, yet it is matched by name before the cycle check,
    // giving a chain of two links.
    std::unique_ptr<AssemComp> comp(AssemComp::createAssemComp("l/again", top));
    ASSERT_TRUE(comp);
    EXPECT_EQ(comp->getCadModelRefCount(), 2u);
    loop->children.clear();  // break the ownership cycles
}

TEST(AssemComp, TransformsMatchHandValues) {
    AssemComp empty;
    const double p[3] = {1, 2, 3};
    double out[3], R[9], t[3], s;
    // With no links, points pass through unchanged and the cumulative placement is the identity.
    empty.transformToAssemCS(p, out, false);
    expectVec(out, {1, 2, 3});
    empty.getCumulativeTransform(R, t, s);
    expectVec(R, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    expectVec(t, {0, 0, 0});
    EXPECT_EQ(s, 1.0);

    const double t1[3] = {1, 0, 0}, t2[3] = {0, 1, 0};
    AssemComp single;
    single.addCadModelRef(ref("r1", model("m"), kRotZ, t1, 2.0));
    const double ex[3] = {1, 0, 0};
    single.transformToAssemCS(ex, out, false);
    // The turn takes (1, 0, 0) to (0, 1, 0), the scale makes it (0, 2, 0), and the position adds
    // (1, 0, 0).
    expectVec(out, {1, 2, 0});
    single.transformToAssemCS(ex, out, true);
    expectVec(out, {0, 2, 0});

    AssemComp chain(single);
    chain.addCadModelRef(ref("r2", model("m"), kRotX, t2, 3.0));
    // Extending the copy must leave the original chain at one link.
    EXPECT_EQ(single.getCadModelRefCount(), 1u);
    chain.transformToAssemCS(p, out, false);
    // The deeper link acts first: (1, 2, 3) turns to (1, -3, 2), times 3 plus (0, 1, 0) is (3, -8,
    // 6). The outer link turns that to (8, 3, 6), and times 2 plus (1, 0, 0) is (17, 6, 12).
    expectVec(out, {17, 6, 12});
    chain.transformToAssemCS(p, out, true);
    // Without positions the steps are (3, -9, 6), then (9, 3, 6), then doubled.
    expectVec(out, {18, 6, 12});
    // Input and output may be the same array.
    double inPlace[3] = {1, 2, 3};
    chain.transformToAssemCS(inPlace, inPlace, false);
    expectVec(inPlace, {17, 6, 12});

    chain.getCumulativeTransform(R, t, s);
    // Scales multiply, 2 * 3. The inner position (0, 1, 0) goes through the outer link to (-2, 0,
    // 0) + (1, 0, 0) = (-1, 0, 0).
    EXPECT_NEAR(s, 6.0, 1e-12);
    expectVec(R, {0, 1, 0, 0, 0, 1, 1, 0, 0});
    expectVec(t, {-1, 0, 0});

    chain.removeLastCadModelRef();
    EXPECT_EQ(chain.getCadModelRefCount(), 1u);
    chain.removeLastCadModelRef();
    // Removing from an empty chain does nothing, and the last reference is then an empty pointer.
    chain.removeLastCadModelRef();
    EXPECT_FALSE(chain.getCadModelRefAtEnd());
}

// A zero scale would mean dividing by zero when the rotation is recovered, so the identity is
// expected in its place, while the position is still composed normally.
TEST(AssemComp, ZeroScaleGivesAFiniteCumulativeTransform) {
    const double t1[3] = {1, 2, 3}, t2[3] = {4, 5, 6};
    AssemComp comp;
    comp.addCadModelRef(ref("r1", model("m"), kRotZ, t1, 2.0));
    comp.addCadModelRef(ref("r2", model("m"), kRotX, t2, 0.0));
    double R[9], t[3], s;
    comp.getCumulativeTransform(R, t, s);
    EXPECT_EQ(s, 0.0);
    expectVec(R, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    // 2 * Rz * (4, 5, 6) + (1, 2, 3)
    expectVec(t, {-9, 10, 15});
}

TEST(Constrain, SidesMapThroughTheirComponentCopies) {
    const double t1[3] = {1, 0, 0};
    auto r1 = ref("r1", model("m"), kRotZ, t1, 2.0);
    AssemComp comp;
    comp.addCadModelRef(r1);
    const double loc1[3] = {1, 0, 0}, ax1[3] = {1, 0, 0}, loc2[3] = {5, 6, 7},
                 ax2[3] = {0, 0, 3};
    Constrain mate("mate", 1, &comp, nullptr, 2, 3, loc1, ax1, loc2, ax2);
    ASSERT_NE(mate.getComp1(), nullptr);
    EXPECT_EQ(mate.getComp2(), nullptr);
    EXPECT_NE(mate.getComp1(), &comp);
    // The constraint copied the chain at construction, so this later link must not appear in it.
    comp.addCadModelRef(ref("later", model("m")));
    EXPECT_EQ(mate.getComp1()->getCadModelRefCount(), 1u);

    double out[3];
    mate.getBody1LocationInAssemCS(out);
    expectVec(out, {1, 2, 0});
    mate.getBody1AxisInAssemCS(out);
    expectVec(out, {0, 2, 0});
    mate.getBody2LocationInAssemCS(out);
    // Side 2 has no component, so its location and axis come back as given.
    expectVec(out, {5, 6, 7});
    mate.getBody2AxisInAssemCS(out);
    expectVec(out, {0, 0, 3});

    // The references themselves are shared, so a changed placement is seen by the mate.
    r1->scale = 1.0;
    // With the scale lowered from 2 to 1 the turned axis is (0, 1, 0) instead of (0, 2, 0).
    mate.getBody1AxisInAssemCS(out);
    expectVec(out, {0, 1, 0});
}

}  // namespace
