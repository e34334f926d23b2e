// Block state managers and the state vector manager: the layout of the state vector, state
// names, block info, the registry of managers, widths and units per primitive type, the host
// classes with their length checks, and host objects that outlive their managers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corvex/KqException.hpp"
#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/Serialize.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/Primitive.hpp"
#include "mech/state/BlockStateMgr.hpp"
#include "mech/state/StateVectorMgr.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "HostArrayText.hpp"
#include "StubMechObj.hpp"
#include "TestKernel.hpp"

namespace {

namespace obd = corvex_standin::obd;
namespace ut = corvex_standin::ut;
using mechtest::raisesAssertion;
using mechtest::StubMechObj;
using mechtest::TestKernel;
using Values = std::vector<double>;

// The message of the host error fn raises, "" when it returns.
template <class Fn>
std::string hostErrorText(Fn fn) {
    // Catches just the host's exception envelope. An exception of another type passes through and
    // fails the calling test, so an assertion raised by mistake is not taken for a host error.
    try {
        fn();
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        return e.GetMessage();
    }
    // No error gives an empty text, so a caller comparing with an expected message fails when the
    // call unexpectedly succeeds.
    return "";
}

// Blocks of the managers' owners, and managers to hand to a state vector manager.
class StateMgrTest : public ::testing::Test {
protected:
    // Output is captured for the whole test. The buffer is emptied first so that text left by an
    // earlier test cannot satisfy a search in this one.
    void SetUp() override {
        ut::captureOutput(true);
        ut::clearCapturedOutput();
    }
    // Blocks go before kernels, because each block was built on a kernel pointer. State managers
    // are not deleted here: a test disposes of its own, through finish or delete, before this
    // runs.
    void TearDown() override {
        for (MechObj* o : blocks) delete o;
        for (TestKernel* k : kernels) delete k;
        ut::captureOutput(false);
    }
    // Every call makes a fresh kernel and block, even for a path used before. Two calls with
    // "m/Joint1" therefore give two distinct blocks that share a path. The fixture owns both
    // objects, and the caller just borrows the pointer.
    const MechObj* block(const std::string& path) {
        kernels.push_back(new TestKernel(0, path));
        blocks.push_back(new StubMechObj(kernels.back(), 0, JOINT));
        return blocks.back();
    }
    // The manager is created as a revolute and then given its real type, since createRevolute
    // asserts on any type other than REVOLUTE that the tests pass it. The caller owns the result
    // until a state vector manager has accepted it.
    JointStateMgr* joint(const std::string& path, const char* primitive, int type) {
        JointStateMgr* m = JointStateMgr::createRevolute(block(path), REVOLUTE, primitive);
        m->setPrimitiveType(type);
        return m;
    }
    // A manager holding a revolute R1 of m/Joint1, a point-curve predictor of m/PC and a
    // spherical S1 of m/Joint2, added in that order.
    StateVectorMgr* threeManagers() {
        // The list also carries a null entry, which adds no state: the total width is 1 + 4
        // positions, 1 utility state and 1 + 4 velocities, that is 11. The fixture's pointers r1,
        // pc and s1 are set on the way for the tests to use.
        auto* svm = new StateVectorMgr(nullptr, "m/Ground");
        pmu::list<BlockStateMgr*> list;
        list.push_back(r1 = joint("m/Joint1", "R1", REVOLUTE));
        list.push_back(nullptr);
        list.push_back(pc = PointCurveStateMgr::create("m/PC"));
        list.push_back(s1 = joint("m/Joint2", "S1", SPHERICAL));
        svm->addBlockStateMgrs(&list);
        return svm;
    }
    // The release must come first, because destroy does nothing while a reference remains. If this
    // was the last reference, the block state managers go too and r1, pc and s1 must not be used
    // afterwards. If a host object still holds one, the manager lives on.
    void finish(StateVectorMgr* svm) {
        svm->release();
        StateVectorMgr::destroy(svm);
    }

    std::vector<TestKernel*> kernels;
    std::vector<MechObj*> blocks;
    // These three are borrowed pointers, filled by threeManagers and null in a test that does not
    // call it.
    JointStateMgr* r1 = nullptr;
    PointCurveStateMgr* pc = nullptr;
    JointStateMgr* s1 = nullptr;
};

// The vector is grouped by kind of state and not by manager. PC was added second, yet its
// predictor sits at offset 5, after both position blocks (0, then 1 to 4) and before the
// velocities (6, then 7 to 10). Within a kind, the order of adding is kept.
TEST_F(StateMgrTest, PositionsThenUtilityThenVelocities) {
    StateVectorMgr* svm = threeManagers();
    ASSERT_EQ(svm->getWidth(), 11);
    // This call brings the vector into being, and the state pointers compared below point into it.
    const double* x = svm->getX();
    EXPECT_EQ(r1->getState(POSITION_STATE), x + 0);
    EXPECT_EQ(s1->getState(POSITION_STATE), x + 1);
    EXPECT_EQ(pc->getState(UTILITY_STATE), x + 5);
    EXPECT_EQ(r1->getState(VELOCITY_STATE), x + 6);
    EXPECT_EQ(s1->getState(VELOCITY_STATE), x + 7);
    const double values[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    svm->setX(values);
    // Writing the whole vector is seen through the block managers: values[5] is 6, and the last
    // velocity of S1 is at 7 + 3 = 10, which holds 11.
    EXPECT_EQ(*pc->getState(UTILITY_STATE), 6);
    EXPECT_EQ(s1->getState(VELOCITY_STATE)[3], 11);
    // No manager can be added once the vector exists.
    pmu::list<BlockStateMgr*> late;
    late.push_back(joint("m/Joint3", "R1", REVOLUTE));
    ut::clearCapturedOutput();
    EXPECT_TRUE(raisesAssertion([&] { svm->addBlockStateMgrs(&late); }));
    EXPECT_NE(ut::capturedOutput().find("fX == NULL"), std::string::npos);
    // The rejected manager was never taken over, so the test still has to delete it.
    delete late.front();
    finish(svm);
}

TEST_F(StateMgrTest, StateNamesFollowTheLayout) {
    StateVectorMgr* svm = threeManagers();
    const StateNamesValue* names = svm->getStateNames();
    // A fatal check, because the names array is read up to its count on the next line.
    ASSERT_EQ(names->count, 11);
    std::vector<std::string> got(names->names, names->names + names->count);
    // A state of width 1 has no index, while a wider one gets a suffix counted from 1. The full
    // block path stands in front, with ':' between the parts.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "m/Joint1:R1:Position", "m/Joint2:S1:Quaternion:1",
                       "m/Joint2:S1:Quaternion:2", "m/Joint2:S1:Quaternion:3",
                       "m/Joint2:S1:Quaternion:4", "m/PC:Predictor", "m/Joint1:R1:Velocity",
                       "m/Joint2:S1:Quaternion_dot:1", "m/Joint2:S1:Quaternion_dot:2",
                       "m/Joint2:S1:Quaternion_dot:3", "m/Joint2:S1:Quaternion_dot:4"}));
    EXPECT_EQ(names->owned, 1);
    // A second call returns the same value, so the names are built once and kept by the manager.
    EXPECT_EQ(svm->getStateNames(), names);
    finish(svm);
}

// Block info uses another naming than the state names: the last part of the block path, then
// primitive and state, joined by '.' instead of ':'. The full path is kept apart in pathAlias.
TEST_F(StateMgrTest, BlockInfoNamesStatesByTheBlocksVariableName) {
    auto* svm = new StateVectorMgr(nullptr, "m");
    pmu::list<BlockStateMgr*> list;
    list.push_back(joint("m/Joint1", "R1", REVOLUTE));
    list.push_back(joint("m/Joint1", "P1", PRISMATIC));
    svm->addBlockStateMgrs(&list);
    // The info is built explicitly, before either of the getters below reads it.
    svm->buildBlockInfo();
    const pmu::vector<statenamedata_tag>& info = svm->getBlockInfo();
    ASSERT_EQ(info.size(), 4u);
    EXPECT_EQ(info[0].width, 1u);
    EXPECT_EQ(std::string(info[0].name.c_str()), "Joint1.R1.Position");
    EXPECT_EQ(std::string(info[0].pathAlias.c_str()), "m/Joint1");
    EXPECT_EQ(std::string(info[1].name.c_str()), "Joint1.P1.Position");
    EXPECT_EQ(std::string(info[3].name.c_str()), "Joint1.P1.Velocity");
    cxArray* array = svm->getBlockInfoArray();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(cxGetNumberOfElements(array), 4u);
    // Host array elements count from 0, so index 2 is the first velocity, after the two positions.
    EXPECT_EQ(textOf(cxGetField(array, 2, "name")), "Joint1.R1.Velocity");
    EXPECT_EQ(textOf(cxGetField(array, 2, "pathAlias")), "m/Joint1");
    EXPECT_EQ(numbersOf(cxGetField(array, 2, "width")), Values{1});
    finish(svm);
}

// Each state is named by its own block's variable name, whichever blocks come between.
TEST_F(StateMgrTest, BlockInfoNamesEachStateByItsOwnBlock) {
    auto* svm = new StateVectorMgr(nullptr, "m");
    pmu::list<BlockStateMgr*> list;
    list.push_back(joint("m/Hip", "R1", REVOLUTE));
    list.push_back(joint("m/Knee joint", "R1", REVOLUTE));
    // This is a second block with the path of the first, and another block lies between them, so a
    // name carried over from the preceding entry would show up here.
    list.push_back(joint("m/Hip", "P1", PRISMATIC));
    svm->addBlockStateMgrs(&list);
    svm->buildBlockInfo();
    std::vector<std::string> names, paths;
    for (const statenamedata_tag& e : svm->getBlockInfo()) {
        names.emplace_back(e.name.c_str());
        paths.emplace_back(e.pathAlias.c_str());
    }
    // The space in "Knee joint" becomes an underscore in the name, while the path alias below
    // keeps it.
    EXPECT_EQ(names, (std::vector<std::string>{"Hip.R1.Position", "Knee_joint.R1.Position", "Hip.P1.Position",
                                               "Hip.R1.Velocity", "Knee_joint.R1.Velocity", "Hip.P1.Velocity"}));
    EXPECT_EQ(paths, (std::vector<std::string>{"m/Hip", "m/Knee joint", "m/Hip", "m/Hip", "m/Knee joint", "m/Hip"}));
    finish(svm);
}

// With no states the getters still answer: the vector is a null pointer, the names have count 0
// and the block info array is null. The host object in turn reports empty arrays for X and
// StateNames.
TEST_F(StateMgrTest, AMachineWithoutStatesHasAnEmptyVector) {
    auto* svm = new StateVectorMgr(nullptr, "m");
    pmu::list<BlockStateMgr*> none;
    svm->addBlockStateMgrs(&none);
    EXPECT_EQ(svm->getWidth(), 0);
    EXPECT_EQ(svm->getX(), nullptr);
    EXPECT_EQ(svm->getStateNames()->count, 0);
    svm->buildBlockInfo();
    EXPECT_EQ(svm->getBlockInfoArray(), nullptr);
    // The host object takes over the reference added here and gives it back when its handle goes.
    // As the handle lives to the end of the test, finish only drops the test's own reference, and
    // the manager stays until then.
    OwnedArray handle = own(svm->addRef()->toHostArray());
    OBInterface* object = static_cast<OBInterface*>(cxGetObjects(handle.get())[0]);
    EXPECT_EQ(cxGetNumberOfElements(own(obd::get(object, "X")).get()), 0u);
    EXPECT_EQ(cxGetNumberOfElements(own(obd::get(object, "StateNames")).get()), 0u);
    finish(svm);
}

TEST_F(StateMgrTest, IdsTenApartShareABucketAndAreBothFound) {
    std::vector<StateVectorMgr*> made;
    // Eleven managers get consecutive ids, so the first and the last differ by 10 and have the
    // same remainder, for example 3 and 13.
    for (int k = 0; k < 11; ++k) made.push_back(new StateVectorMgr(nullptr, "m"));
    for (std::size_t k = 1; k < made.size(); ++k)
        EXPECT_EQ(made[k]->getId(), made[k - 1]->getId() + 1);
    EXPECT_EQ(made.front()->getId() % 10, made.back()->getId() % 10);
    for (StateVectorMgr* m : made) EXPECT_EQ(StateVectorMgr::getMgr(m->getId()), m);
    // The id is read beforehand because the manager is gone after finish.
    const int gone = made.front()->getId();
    finish(made.front());
    EXPECT_EQ(StateVectorMgr::getMgr(gone), nullptr);
    // Taking the first manager out must leave the other one with the same remainder reachable.
    EXPECT_EQ(StateVectorMgr::getMgr(made.back()->getId()), made.back());
    for (std::size_t k = 1; k < made.size(); ++k) finish(made[k]);
    // A negative id asserts, unlike an id that is merely no longer registered, which gives null.
    EXPECT_TRUE(raisesAssertion([&] { StateVectorMgr::getMgr(-1); }));
}

// A new manager starts with one reference. The count goes 1, 2 with addRef, 1 with release, and 0
// with the second release. At zero it leaves the registry but is not deleted, so svm can still be
// used until destroy frees it.
TEST_F(StateMgrTest, AReferencedManagerStaysUntilTheLastRelease) {
    auto* svm = new StateVectorMgr(nullptr, "m");
    EXPECT_EQ(svm->addRef(), svm);
    svm->release();
    StateVectorMgr::destroy(svm);  // still referenced: nothing happens
    EXPECT_EQ(StateVectorMgr::getMgr(svm->getId()), svm);
    svm->release();
    EXPECT_EQ(StateVectorMgr::getMgr(svm->getId()), nullptr);
    // Releasing at zero asserts, so every addRef needs exactly one matching release.
    EXPECT_TRUE(raisesAssertion([&] { svm->release(); }));
    StateVectorMgr::destroy(svm);
}

// One row of expected values per primitive type: the widths of the position and velocity states,
// their name and units, and the host class that shows the manager.
struct TypeCase {
    int type;
    int position, velocity;
    const char* positionName;
    const char* positionUnits;
    const char* velocityUnits;
    const char* hostClass;
};

class PrimitiveTypes : public StateMgrTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(PrimitiveTypes, WidthsNamesUnitsAndClass) {
    const TypeCase& c = GetParam();
    JointStateMgr* m = joint("m/J", "ABCDEFGHIJ", c.type);
    EXPECT_EQ(m->getWidth(POSITION_STATE), c.position);
    EXPECT_EQ(m->getWidth(UTILITY_STATE), 0);
    EXPECT_EQ(m->getWidth(VELOCITY_STATE), c.velocity);
    // The manager's own state name has no block path in front, unlike the names the state vector
    // manager returns.
    EXPECT_EQ(std::string(m->getStateName(POSITION_STATE)),
              std::string("ABCDEFGHIJ:") + c.positionName);
    EXPECT_STREQ(m->getStateUnits(POSITION_STATE), c.positionUnits);
    EXPECT_STREQ(m->getStateUnits(VELOCITY_STATE), c.velocityUnits);
    OBInterface* object = m->getObi();
    EXPECT_STREQ(object->getClass()->getName(), c.hostClass);
    EXPECT_EQ(m->getObi(), object);
    // Both calls of getObi returned the same object, and each added a reference, so two releases
    // are needed.
    object->releaseReference();
    object->releaseReference();
    EXPECT_TRUE(raisesAssertion([&] { m->getState(UTILITY_STATE); }));
    delete m;
}

INSTANTIATE_TEST_SUITE_P(
    Types, PrimitiveTypes,
    ::testing::Values(TypeCase{REVOLUTE, 1, 1, "Position", "rad", "rad/s", "RPJointStateMgr"},
                      TypeCase{PRISMATIC, 1, 1, "Position", "m", "m/s", "RPJointStateMgr"},
                      TypeCase{SPHERICAL, 4, 4, "Quaternion", "", "", "SJointStateMgr"}));

TEST_F(StateMgrTest, AnUnknownPrimitiveTypeIsAnAssertion) {
    JointStateMgr* m = joint("m/J", "W1", REVOLUTE);
    // A weld has no states and is refused as a type. The manager survives this and the refused
    // null name, and is deleted normally below.
    EXPECT_TRUE(raisesAssertion([&] { m->setPrimitiveType(WELD); }));
    EXPECT_TRUE(raisesAssertion([&] { m->setBlockName(nullptr); }));
    EXPECT_TRUE(
        raisesAssertion([&] { JointStateMgr::createRevolute(block("m/K"), PRISMATIC, "P1"); }));
    delete m;
}

// A primitive gets a manager only if its motion is free. The weld has no freedom and R1 is driven
// by a motion, so create returns null for both. P1 has only its initial condition set, so it keeps
// its states and is marked as fixed at the start time.
TEST_F(StateMgrTest, OnlyFreePrimitivesGetManagers) {
    RuntimeDataContext context;
    context.getCreator();
    CompoundStaticData statics(3);
    CompoundRuntimeData* runtime = context.createCompound(3);
    const char* names[3] = {"W1", "R1", "P1"};
    const int types[3] = {WELD, REVOLUTE, PRISMATIC};
    const double axis[3] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        auto* s = new CompoundStaticData(4);
        s->setValue(Primitive::NAME, new StringData(names[i]));
        s->setValue(Primitive::REFERENCE_FRAME, new IntegerData(WORLD));
        s->setValue(Primitive::TYPE, new IntegerData(types[i]));
        // Static and runtime data run in parallel: child i of one describes the same primitive as
        // child i of the other.
        statics.setValue(i, s);
        CompoundRuntimeData* r = context.createCompound(4);
        r->setValue(Primitive::AXIS,
                    context.createParameter((std::string(names[i]) + "Axis").c_str(), 3, axis));
        runtime->setValue(i, r);
    }
    PrimitiveList* list = PrimitiveList::create(*context.getManipulator(), statics, *runtime);
    list->getPrimitives()[1]->setPowered(POWERED_MOTION);
    list->getPrimitives()[2]->setIcPowered(ICPOWERED_SET);
    const MechObj* j = block("m/Joint");
    std::vector<JointStateMgr*> made;
    for (Primitive* p : list->getPrimitives()) made.push_back(JointStateMgr::create(j, p));
    EXPECT_EQ(made[0], nullptr);
    EXPECT_EQ(made[1], nullptr);
    // A fatal check, since the pointer is used right below.
    ASSERT_NE(made[2], nullptr);
    EXPECT_STREQ(made[2]->getStateIdentifier(), "P1");
    EXPECT_STREQ(made[2]->getBlockName(), "m/Joint");
    EXPECT_STREQ(made[2]->getStateUnits(POSITION_STATE), "m");
    EXPECT_STREQ(made[2]->getStateUnits(VELOCITY_STATE), "m/s");
    EXPECT_TRUE(made[2]->isFixedAtT0());
    delete made[2];
    delete list;
}

TEST_F(StateMgrTest, StatePropertiesReadAndWriteTheVectorAndCheckTheLength) {
    StateVectorMgr* svm = threeManagers();
    // The vector must exist before the host properties are used, because they read and write its
    // elements directly.
    svm->getX();
    OBInterface* r = r1->getObi();
    // R1's position has width 1, so a 1 by 2 matrix is refused and the vector stays as it was.
    OwnedArray two = own(cxCreateDoubleMatrix(1, 2, cxREAL));
    EXPECT_EQ(hostErrorText([&] { obd::set(r, "Position", two.get()); }),
              "Value for state 'Position' requires a double array of length 1");
    OwnedArray one = own(cxCreateDoubleScalar(0.5));
    obd::set(r, "Position", one.get());
    EXPECT_EQ(svm->getX()[0], 0.5);
    EXPECT_EQ(numbersOf(own(obd::get(r, "Position")).get()), Values{0.5});
    EXPECT_EQ(textOf(own(obd::get(r, "PositionUnits")).get()), "rad");
    EXPECT_EQ(textOf(own(obd::get(r, "BlockName")).get()), "m/Joint1");
    EXPECT_EQ(textOf(own(obd::get(r, "Primitive")).get()), "R1");
    EXPECT_EQ(textOf(own(obd::get(r, "FixedAtT_0")).get()), "off");
    r->releaseReference();
    OBInterface* s = s1->getObi();
    // The property is spelled Quaternion_Dot, while the state name has Quaternion_dot.
    EXPECT_EQ(cxGetNumberOfElements(own(obd::get(s, "Quaternion_Dot")).get()), 4u);
    s->releaseReference();
    OBInterface* p = pc->getObi();
    obd::set(p, "Predictor", one.get());
    // The predictor lies at offset 5, after one revolute and four quaternion positions. The scalar
    // is used again here because setting a property leaves it with the caller.
    EXPECT_EQ(svm->getX()[5], 0.5);
    p->releaseReference();

    OwnedArray handle = own(svm->addRef()->toHostArray());
    OBInterface* object = static_cast<OBInterface*>(cxGetObjects(handle.get())[0]);
    EXPECT_EQ(textOf(own(obd::get(object, "MachineName")).get()), "m/Ground");
    EXPECT_EQ(hostErrorText([&] { obd::set(object, "X", one.get()); }),
              "State vector for m/Ground must be of length 11");
    OwnedArray eleven = own(cxCreateDoubleMatrix(1, 11, cxREAL));
    // Each element holds its own index, so the predictor must read 5 afterwards.
    for (int k = 0; k < 11; ++k) cxGetPr(eleven.get())[k] = k;
    obd::set(object, "X", eleven.get());
    EXPECT_EQ(*pc->getState(UTILITY_STATE), 5);
    EXPECT_EQ(numbersOf(own(obd::get(object, "X")).get()).size(), 11u);
    EXPECT_EQ(cxGetNumberOfElements(own(obd::get(object, "BlockStates")).get()), 3u);
    EXPECT_EQ(cxGetNumberOfElements(own(obd::get(object, "StateNames")).get()), 11u);
    finish(svm);  // the host object still holds the manager
    EXPECT_EQ(StateVectorMgr::getMgr(svm->getId()), svm);
    // The id is saved while the manager is still there, as svm may not be used once the handle is
    // reset.
    const int id = svm->getId();
    handle.reset();  // the host object goes and releases it
    EXPECT_EQ(StateVectorMgr::getMgr(id), nullptr);
}

TEST_F(StateMgrTest, HostObjectsOutlivingTheirManagersGiveCleanErrors) {
    StateVectorMgr* svm = threeManagers();
    svm->getX();
    OBInterface* r = r1->getObi();
    // The handle keeps the host object alive after the reference from getObi is released, so r
    // stays valid until the handle is reset at the end.
    OwnedArray handle = own(obd::handleOf(r));
    r->releaseReference();
    finish(svm);  // deletes the block state managers
    // The object no longer has a manager behind it, and must raise a host error instead of reading
    // through a stale pointer.
    EXPECT_EQ(corvex_standin::hostErrorId([&] { own(obd::get(r, "Position")); }),
              "OBD:GenericException");
    EXPECT_NE(hostErrorText([&] { own(obd::get(r, "BlockName")); }).find("no longer exists"),
              std::string::npos);
    handle.reset();
}

TEST_F(StateMgrTest, PrintShowsNamesWidthsOffsetsAndUnits) {
    StateVectorMgr* svm = threeManagers();
    ut::clearCapturedOutput();
    svm->print();
    const std::string out = ut::capturedOutput();
    EXPECT_NE(out.find("StateVectorMgr for: m/Ground\n"), std::string::npos) << out;
    char line[128];
    // The columns are name, width, offset and units. The name is padded to 24 characters and cut
    // there. R1's velocity has width 1 at offset 6, and S1's quaternion below has width 4 at
    // offset 1 with empty units in quotes.
    std::snprintf(line, sizeof line, "%24.24s: %10i, %10i, %10s\n", "R1:Velocity", 1, 6, "'rad/s'");
    EXPECT_NE(out.find(line), std::string::npos) << out;
    std::snprintf(line, sizeof line, "%24.24s: %10i, %10i, %10s\n", "S1:Quaternion", 4, 1, "''");
    EXPECT_NE(out.find(line), std::string::npos) << out;
    std::snprintf(line, sizeof line, "%24.24s: %s\n", "FixedAtT0", "false");
    EXPECT_NE(out.find(line), std::string::npos) << out;
    finish(svm);
}

TEST_F(StateMgrTest, ReinitializeDropsTheManagersAndKeepsTheId) {
    StateVectorMgr* svm = threeManagers();
    const int id = svm->getId();
    EXPECT_EQ(svm->getWidth(), 11);
    // The same object is used again: the name changes, the width falls from 11 to 0 and the list
    // of managers becomes null. Holders of the id still find it.
    svm->reinitialize(nullptr, "again");
    EXPECT_EQ(svm->getId(), id);
    EXPECT_STREQ(svm->getName(), "again");
    EXPECT_EQ(svm->getWidth(), 0);
    EXPECT_EQ(svm->getBlockStateMgrs(), nullptr);
    finish(svm);
}

TEST(JointSpringDamperState, IsASerializableRecordWithItsDefaults) {
    OBClass* cls = getSerializableClass("JointSpringDamperState");
    ASSERT_NE(cls, nullptr);
    const std::vector<std::string> want = {"PrimitiveName", "IsSet",         "Spring_k",
                                           "Damper_b",      "Offset_x0",     "PositionUnits",
                                           "VelocityUnits", "ForceUnits",    "AngleUnits",
                                           "AngleVelocityUnits", "TorqueUnits"};
    std::vector<std::string> got;
    // The vectors are compared element by element, so the order of the properties counts as well
    // as their names.
    for (OBPropInfo* p : cls->getProperties()) got.push_back(p->getName());
    EXPECT_EQ(got, want);
    // The object is made without initial data, so the values read below are the defaults of the
    // class.
    OBInterface* item = cls->createObject(nullptr);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(textOf(own(obd::get(item, "PrimitiveName")).get()), "(none)");
    EXPECT_EQ(textOf(own(obd::get(item, "TorqueUnits")).get()), "N-m");
    // No handle was made for this object, so the test disposes of it directly.
    OBInterface::dispose(item);
}

TEST(ReplaceChar, ReplacesEveryOccurrence) {
    pmu::string s("a:b:c");
    // The string is changed in place, and both separators must go, not just the first.
    replaceChar(s, ':', '.');
    EXPECT_EQ(std::string(s.c_str()), "a.b.c");
}

}  // namespace
