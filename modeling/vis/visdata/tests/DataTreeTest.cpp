// The data tree: group insertion and removal with their signals, owning groups, transform
// nodes, body children, signature texts and the option records' defaults.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vis/testsupport/VisTestNodes.hpp"
#include "vis/visdata/Animation.hpp"
#include "vis/visdata/GroupData.hpp"
#include "vis/visdata/Options.hpp"
#include "vis/visdata/ShapeData.hpp"

namespace {

using namespace vis_test;
using pm_vis::DataI;
using pm_vis::GroupData;
using pm_vis::Slot1;
using pm_vis::TransformData;

// Logs the children a group announces, with the position each has in the group at that time.
struct GroupWatcher {
    // Takes the interface, so the same watcher serves plain groups and transform nodes. Children
    // added before it is constructed leave no entry in the log.
    explicit GroupWatcher(pm_vis::GroupDataI& g)
        : group(g), added(this, &GroupWatcher::onAdded), removed(this, &GroupWatcher::onRemoved) {
        g.childAdded.connect(added);
        g.childRemoved.connect(removed);
    }
    // Searches by pointer at the moment of the signal, which is what lets the log prove whether
    // the list changed before or after the announcement. A child held twice reports its first
    // position.
    std::string where(DataI* child) {
        for (unsigned long i = 0; i < group.numChildren(); ++i)
            if (group.getChild(i) == child) return "@" + std::to_string(i);
        return "@none";
    }
    void onAdded(DataI* child) { log.push_back("+" + child->getName() + where(child)); }
    void onRemoved(DataI* child) { log.push_back("-" + child->getName() + where(child)); }

    pm_vis::GroupDataI& group;
    std::vector<std::string> log;
    Slot1<GroupWatcher, void, DataI*> added, removed;
};

// Calls getName on each entry, so the group must hold no null child.
std::vector<std::string> names(pm_vis::GroupDataI& g) {
    std::vector<std::string> out;
    for (unsigned long i = 0; i < g.numChildren(); ++i) out.push_back(g.getChild(i)->getName());
    return out;
}

TEST(GroupData, InsertPlacesTheChildAndFiresOnceAfterward) {
    GroupData group(false);
    TestMesh a("a"), b("b"), c("c"), d("d");
    GroupWatcher watch(group);
    EXPECT_TRUE(group.add(&a));
    EXPECT_TRUE(group.add(&b));
    EXPECT_TRUE(group.insert(5, &c));  // beyond the end: appended
    EXPECT_TRUE(group.insert(0, &d));
    // The final order differs from the log below: d went in last but at the front, which moved the
    // other three up by one.
    EXPECT_EQ(names(group), (std::vector<std::string>{"d", "a", "b", "c"}));
    EXPECT_EQ(watch.log, (std::vector<std::string>{"+a@0", "+b@1", "+c@2", "+d@0"}));

    EXPECT_FALSE(group.add(nullptr));
    EXPECT_FALSE(group.insert(1, nullptr));
    EXPECT_EQ(group.numChildren(), 4u);
    EXPECT_EQ(watch.log.size(), 4u);
    EXPECT_EQ(group.getChildIndex(&c), 3u);
    // A null pointer is searched for like any other and is not found, so the answer is the child
    // count.
    EXPECT_EQ(group.getChildIndex(nullptr), 4u);
}

TEST(GroupData, RemovingARunFiresForEachChildBeforeTheRunLeaves) {
    DeathCount deaths;
    GroupData group(false);
    auto* a = new TestMesh("a", &deaths);
    auto* b = new TestMesh("b", &deaths);
    auto* c = new TestMesh("c", &deaths);
    // Filled before the watcher connects, so the log holds removals alone.
    for (DataI* x : {static_cast<DataI*>(a), static_cast<DataI*>(b), static_cast<DataI*>(c)})
        group.add(x);
    GroupWatcher watch(group);
    // Three children and index 1 leave two to remove, so a count of 10 ends the run at index 3.
    EXPECT_TRUE(group.remove(1, 10, false));  // the run is cut back to the last child
    // Each child is still in place when its removal is announced.
    EXPECT_EQ(watch.log, (std::vector<std::string>{"-b@1", "-c@2"}));
    EXPECT_EQ(names(group), (std::vector<std::string>{"a"}));
    EXPECT_EQ(deaths.count, 0);

    EXPECT_FALSE(group.remove(1, 1, true));  // index at the end
    EXPECT_FALSE(group.remove(0, 0, true));  // zero count
    // b left the group above but is still alive, because that removal did not delete. The lookup
    // gives 1, the current size, and the call fails before any delete.
    EXPECT_FALSE(group.remove(b, true));     // not in the group: not deleted
    EXPECT_EQ(deaths.count, 0);
    EXPECT_TRUE(group.remove(a, true));
    EXPECT_EQ(deaths.count, 1);
    EXPECT_FALSE(group.removeAll(true));  // empty
    // Two entries from the run and one for a; the four refused calls fired nothing.
    EXPECT_EQ(watch.log.size(), 3u);
    // The group neither owns these two nor deleted them on removal, so the test must.
    delete b;
    delete c;
}

TEST(GroupData, AnOwningGroupDeletesItsChildrenInOrderAndRefusesOneItHolds) {
    DeathCount deaths;
    auto group = std::make_unique<GroupData>(true);
    auto* a = new TestMesh("a", &deaths);
    EXPECT_TRUE(group->add(a));
    EXPECT_FALSE(group->add(a));  // it would be deleted twice
    EXPECT_FALSE(group->insert(0, a));
    EXPECT_TRUE(group->add(new TestMesh("b", &deaths)));
    EXPECT_TRUE(group->add(new TestMesh("c", &deaths)));
    EXPECT_EQ(names(*group), (std::vector<std::string>{"a", "b", "c"}));
    GroupWatcher watch(*group);
    // Runs the destructor, which removes the whole list as one run. Positions therefore count 0,
    // 1, 2 in the log instead of staying at 0, as they would if each child were erased in turn.
    group.reset();
    EXPECT_EQ(watch.log, (std::vector<std::string>{"-a@0", "-b@1", "-c@2"}));
    EXPECT_EQ(deaths.count, 3);
    // The watcher outlives the group here, so its slot must have been detached when the signal was
    // destroyed.
    EXPECT_FALSE(watch.removed.isConnected());

    // A group that does not own its children takes a child twice and leaves them alone.
    GroupData shared(false);
    // Lives on the stack, which works because the group is not an owner and never deletes it.
    TestMesh x("x", &deaths);
    EXPECT_TRUE(shared.add(&x));
    EXPECT_TRUE(shared.add(&x));
    EXPECT_EQ(shared.numChildren(), 2u);
}

TEST(TransformData, StartsAtTheIdentityAndAnnouncesANewTransformAfterStoringIt) {
    TransformData identity(false);
    double m[16];
    EXPECT_TRUE(identity.getTransform(m));
    // In a 4 x 4 array the diagonal sits at 0, 5, 10 and 15, the multiples of 5.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(m[k], k % 5 == 0 ? 1.0 : 0.0) << k;

    double const moved[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
    TransformData node(false, moved);
    node.getTransform(m);
    EXPECT_EQ(std::vector<double>(m, m + 16), std::vector<double>(moved, moved + 16));

    // Reads the matrix back through the node while the signal is firing. Element 12 is 7 before
    // the call and -3 after it, so the value recorded shows that storing comes first.
    struct Reader {
        void onChanged() {
            double seen[16];
            node->getTransform(seen);
            translations.push_back(seen[12]);
        }
        TransformData* node;
        std::vector<double> translations;
    } reader{&node, {}};
    pm_vis::Slot<Reader, void> slot(&reader, &Reader::onChanged);
    node.transformChanged.connect(slot);
    double next[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3, 0, 0, 1};
    node.setTransform(next);
    // A single entry also proves that one call to setTransform fires once.
    EXPECT_EQ(reader.translations, (std::vector<double>{-3.0}));
}

TEST(TransformData, ChildrenLiveInTheContainedGroupWhoseChangesItDoesNotAnnounce) {
    DeathCount deaths;
    std::vector<std::string> log;
    {
        TransformData node(true);
        // Connects to the node's own child signals. Insertions and removals fire those of the
        // contained group, so this log must stay empty.
        GroupWatcher watch(node);
        TestMesh* a = new TestMesh("a", &deaths);
        EXPECT_TRUE(node.add(a));
        // The ownership flag reaches the contained group, which refuses the duplicate.
        EXPECT_FALSE(node.add(a));
        EXPECT_TRUE(node.insert(0, new TestMesh("b", &deaths)));
        EXPECT_EQ(names(node), (std::vector<std::string>{"b", "a"}));
        EXPECT_EQ(node.getChildIndex(a), 1u);
        EXPECT_TRUE(node.remove(a, true));
        EXPECT_EQ(deaths.count, 1);
        EXPECT_TRUE(watch.log.empty());
    }
    // One death is a, deleted by the explicit removal; the other is b, deleted when the node goes
    // out of scope.
    EXPECT_EQ(deaths.count, 2);  // the owning node deletes the rest
}

TEST(BodyData, ChildrenArePrimaryThenSecondaryAndTheTransformIsTheBodys) {
    BodyNode body("body");
    // With no primary children yet, index 0 already falls to the secondary list.
    body.secondary = {new TestMesh("s0"), new TestMesh("s1")};
    EXPECT_EQ(body.numChildren(), 2u);
    EXPECT_EQ(body.getChild(0)->getName(), "s0");
    EXPECT_EQ(body.getChild(1)->getName(), "s1");
    body.primary = {new TestMesh("p0")};
    // A const reference selects the const overload of getChild, which must agree with the other
    // one.
    pm_vis::BodyDataI const& view = body;
    EXPECT_EQ(view.numChildren(), 3u);
    EXPECT_EQ(view.getChild(0), body.primary[0]);
    // One primary child comes first, so index 2 maps to secondary index 2 - 1 = 1.
    EXPECT_EQ(view.getChild(2), body.secondary[1]);

    // Changing one element of the pose and reading it back through getTransform shows that the
    // body's own transform is returned.
    body.pose[13] = 4.5;
    double m[16];
    EXPECT_TRUE(view.getTransform(m));
    EXPECT_EQ(m[13], 4.5);
    // The body interface defines no signature of its own, so the inherited transform text appears.
    EXPECT_EQ(body.signature(), "pm_vis::TransformDataI");
}

// what is the name the node must report, and make returns a new node that the caller has to
// delete.
struct SignatureCase {
    const char* what;
    std::function<DataI*()> make;
    const char* signature;
};

class Signature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(Signature, NamesTheNearestInterfaceThatDefinesIt) {
    // Holds the node through its base class, so cleanup relies on the virtual destructor of DataI.
    std::unique_ptr<DataI> node(GetParam().make());
    EXPECT_EQ(node->signature(), GetParam().signature);
    EXPECT_EQ(node->getName(), GetParam().what);
}

// The first two rows expect an empty name because the library's own group classes keep the default
// getName. The inertia row expects the ellipsoid text, inherited from the interface above it.
INSTANTIATE_TEST_SUITE_P(
    Nodes, Signature,
    ::testing::Values(
        SignatureCase{"", [] { return new GroupData(false); }, "pm_vis::GroupDataI"},
        SignatureCase{"", [] { return new TransformData(false); }, "pm_vis::TransformDataI"},
        SignatureCase{"group", [] { return new TestGroup("group"); }, "pm_vis::GroupDataI"},
        SignatureCase{"body", [] { return new BodyNode("body"); }, "pm_vis::TransformDataI"},
        SignatureCase{"hull", [] { return new TestHull("hull"); }, "pm_vis::ConvexHullDataI"},
        SignatureCase{"ell", [] { return new TestEllipsoid("ell"); }, "pm_vis::EllipsoidDataI"},
        SignatureCase{"inertia", [] { return new TestInertia("inertia", 1, {}); },
                      "pm_vis::EllipsoidDataI"},
        SignatureCase{"file", [] { return new TestFileGeom("file"); }, "pm_vis::FileGeomDataI"},
        SignatureCase{"triad", [] { return new TestTriad("triad"); }, "pm_vis::TriadDataI"},
        SignatureCase{"mesh", [] { return new TestMesh("mesh"); }, "pm_vis::TriangleMeshDataI"},
        SignatureCase{"cg", [] { return new TestCenterOfMass("cg"); },
                      "pm_vis::CenterOfMassDataI"}));

// Pins each default value, so a changed default in either record fails here. Arrays are copied
// into vectors to be compared whole, and exact comparison works because the values are stored and
// not computed.
TEST(Options, DefaultRecords) {
    pm_vis::MechModelOptions const o;
    EXPECT_TRUE(o.highlightModel);
    EXPECT_FALSE(o.showOnlyPortCS);
    EXPECT_TRUE(o.showCS);
    EXPECT_TRUE(o.showCG);
    EXPECT_FALSE(o.disableBodyVisControl);
    EXPECT_TRUE(o.enableVisSimulationTime);
    EXPECT_EQ(std::vector<float>(o.defaultBodyColor, o.defaultBodyColor + 3),
              (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(o.visSampleTime, -1.0);
    EXPECT_EQ(o.defaultBodyVisType, 0);
    EXPECT_EQ(o.overRidingBodyVisType, 2);
    EXPECT_EQ(o.framesToBeSkipped, 1);
    EXPECT_EQ(o.animationDelay, 3.0);
    EXPECT_FALSE(o.recordAVI);
    EXPECT_TRUE(o.compressAVI);
    EXPECT_EQ(o.aviFileName, "");
    EXPECT_EQ(o.autoFitMode, 0);

    pm_vis::ViewerOptions const v;
    EXPECT_TRUE(v.enableSelection);
    EXPECT_EQ(std::vector<float>(v.backgroundColor, v.backgroundColor + 3),
              (std::vector<float>{0.9f, 0.9f, 0.95f}));
    EXPECT_EQ(std::vector<double>(v.lastWindowPosition, v.lastWindowPosition + 4),
              (std::vector<double>{-1, -1, -1, -1}));
    EXPECT_EQ(std::vector<double>(v.camPosition, v.camPosition + 3), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(std::vector<double>(v.camTarget, v.camTarget + 3), (std::vector<double>{0, 0, -1}));
    EXPECT_EQ(std::vector<double>(v.camUpVector, v.camUpVector + 3), (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(v.camHeight, 1.0);
    EXPECT_EQ(v.camViewAngle, 0.0);
}

}  // namespace
