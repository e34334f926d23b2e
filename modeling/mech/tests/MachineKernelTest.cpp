// The machine kernel read from test diagrams: block kernels by handle, the topology digest
// (independent of the host's listing order, changed by a rename or a port-tag swap), the
// parameter checksum (dialog values and model environment), gathered class-name errors, the
// empty mechanism; and the machine built over a kernel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/kernel/TopologyRecord.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/machine/MachineMgr.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "mech/topology/Netlist.hpp"
#include "CaughtError.hpp"
#include "StubMechObj.hpp"

namespace {

namespace fm = corvex_standin::flowmara;
namespace ut = corvex_standin::ut;
using mechtest::raisesAssertion;

// Two block classes of these tests: a "body" with a numeric dialog value "Mass" and a "joint".
class MassFactory : public mechtest::StubFactory {
public:
    // Registered under CC_BodyName below, while the joint class uses the bare StubFactory. Only
    // bodies therefore have a Mass field, and makeChain sets Mass on bodies alone.
    MassFactory() : StubFactory(BODY) {
        addStaticField("Mass", 2, DoubleParameter::getInstance(), CC_GenericError, "Mass");
    }
};

// The initializer runs once while the program loads, so both class names are known before any test
// calls buildKernels. The strings must match those given to addMechBlock; a block with any other
// class name takes the unrecognized-class path tested below.
const bool classesRegistered = [] {
    registerClassAtLoad("KernelTestBody", CC_BodyName, new MassFactory());
    registerClassAtLoad("KernelTestJoint", CC_JointName, new mechtest::StubFactory(JOINT));
    return true;
}();

// A chain B1 -> J1 -> B2 -> J2 -> B3 in model "m", each link from an "RConn" port to an
// "LConn" port.
struct Chain {
    std::vector<double> blocks;
    // Flat, two entries per block: block k has its LConn port at 2k and its RConn port at 2k + 1.
    // The first block has no LConn port and the last no RConn port, so those two entries are -1.
    std::vector<double> ports;  // per block: its LConn port (or -1), its RConn port (or -1)
};

// Names at even positions become bodies and those at odd positions joints, so a list must
// alternate starting with a body. When tags are given there must be two per name, LConn tag first,
// even for the two chain ends whose tags are read but never used.
Chain makeChain(const std::vector<std::string>& names, const std::vector<std::string>& tags = {}) {
    Chain c;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const bool body = k % 2 == 0;
        const double b = fm::addMechBlock("m/" + names[k], body ? "KernelTestBody" : "KernelTestJoint");
        // The mass depends on the position: B1 gets 1, B2 (k = 2) gets 3 and B3 (k = 4) gets 5.
        // Two chains of the same length thus carry equal masses, and a rename or tag test varies
        // nothing else.
        if (body) fm::setDialogNumbers(b, "Mass", {1.0 + k});
        c.blocks.push_back(b);
        const std::string l = tags.empty() ? "L" + std::to_string(k) : tags[2 * k];
        const std::string r = tags.empty() ? "R" + std::to_string(k) : tags[2 * k + 1];
        c.ports.push_back(k == 0 ? -1.0 : fm::addPort(b, "LConn", l));
        c.ports.push_back(k + 1 == names.size() ? -1.0 : fm::addPort(b, "RConn", r));
    }
    // Joins the RConn port of block k to the LConn port of block k + 1. With three names that is
    // ports 1 and 2, then 3 and 4, which skips both -1 entries. Writing the bound as k + 1 < size
    // keeps an empty list from wrapping around the unsigned size.
    for (std::size_t k = 0; k + 1 < names.size(); ++k) fm::connectPorts(c.ports[2 * k + 1], c.ports[2 * k + 2]);
    return c;
}

class MachineKernelTest : public ::testing::Test {
protected:
    // The host model is global state, so it is emptied before "m" is added. The cast to void only
    // marks the registration flag as used.
    void SetUp() override {
        (void)classesRegistered;
        ut::captureOutput(true);
        fm::reset();
        root = fm::addModel("m");
    }
    // Runs even when an ASSERT has left the test body early, so kernels listed here are still
    // deleted. A test that hands a kernel to a Machine must clear the list first, or the kernel
    // would be deleted twice.
    void TearDown() override {
        for (MachineKernel* k : kernels) delete k;
        fm::reset();
        ut::captureOutput(false);
    }

    // The kernel is listed before buildKernels runs, so it is still deleted if building raises.
    // Tests that expect building to fail construct the kernel themselves, to catch the error
    // around buildKernels alone.
    MachineKernel* build(const std::vector<double>& blocks, fm::MachineDataOrder order = {},
                         const ModelEnvironment& env = ModelEnvironment()) {
        auto* k = new MachineKernel(fm::machineData("m", blocks, order), "m", env, root);
        kernels.push_back(k);
        k->buildKernels();
        return k;
    }
    // Equality derived from operator< alone: neither kernel sorts before the other. An ordered map
    // uses the same relation to decide that two keys match.
    static bool same(const MachineKernel* a, const MachineKernel* b) { return !(*a < *b) && !(*b < *a); }
    // Copies the four digest words so that EXPECT_EQ compares values; comparing the raw pointers
    // would compare addresses.
    static std::vector<unsigned> words(const unsigned* w) { return {w[0], w[1], w[2], w[3]}; }

    // Handle of model "m", passed to each kernel. A test that calls fm::reset must assign it again
    // from a new addModel.
    double root = 0;
    std::vector<MachineKernel*> kernels;
};

TEST_F(MachineKernelTest, HoldsOneKernelPerBlockByHandle) {
    Chain c = makeChain({"B1", "J1", "B2"});
    MachineKernel* k = build(c.blocks);
    ASSERT_EQ(k->getKernels().size(), 3u);
    for (double h : c.blocks) {
        MechObjKernelInterface* bk = k->getKernel(h);
        EXPECT_EQ(bk->getHandle(), h);
        EXPECT_EQ(bk->getBlock(), fm::blockObject(h));
    }
    EXPECT_EQ(k->getKernel(c.blocks[1])->getFullName(), "m/J1");
    EXPECT_NE(k->getRuntimeDataContext(), nullptr);
    // Three lines, each seen from both ends.
    EXPECT_EQ(k->getTopology()->getNumItems(), 4u);
    // No block has this handle. Lookup of an unknown handle asserts instead of returning null.
    EXPECT_TRUE(raisesAssertion([&] { k->getKernel(999.0); }));
}

TEST_F(MachineKernelTest, DigestIgnoresTheHostsListingOrder) {
    Chain c = makeChain({"B1", "J1", "B2", "J2", "B3"});
    MachineKernel* a = build(c.blocks);
    // The same five blocks listed as J2, B1, B3, B2, J1. Neither the digest nor the checksum may
    // depend on this order.
    std::vector<double> shuffled{c.blocks[3], c.blocks[0], c.blocks[4], c.blocks[2], c.blocks[1]};
    MachineKernel* b = build(shuffled, fm::MachineDataOrder{true});
    EXPECT_EQ(words(a->getTopologyDigest()), words(b->getTopologyDigest()));
    EXPECT_EQ(words(a->getChecksumDigest()), words(b->getChecksumDigest()));
    EXPECT_TRUE(same(a, b));
}

TEST_F(MachineKernelTest, RenameChangesTheDigest) {
    Chain c = makeChain({"B1", "J1", "B2"});
    MachineKernel* a = build(c.blocks);
    // Clears the first model so that the second can reuse the name "m" and the paths of B1 and B2,
    // leaving the joint's name as the only difference. Kernel a outlives the reset and its digest
    // is still read below.
    fm::reset();
    root = fm::addModel("m");
    Chain d = makeChain({"B1", "Joint", "B2"});
    MachineKernel* b = build(d.blocks);
    EXPECT_NE(words(a->getTopologyDigest()), words(b->getTopologyDigest()));
    EXPECT_FALSE(same(a, b));
}

// Block Y inside a subsystem "Xm" next to Z, or block X next to Z inside a subsystem "Ym":
// the paths run together into one text, but the machines differ.
TEST(TopologyDigest, PathBoundariesChangeTheDigest) {
    auto words = [](const unsigned* w) { return std::vector<unsigned>{w[0], w[1], w[2], w[3]}; };
    TopologyRecord a, b;
    // Joined without a separator, both pairs of paths read "m/Xm/Ym/Z", so the digest must mark
    // where one path ends.
    a.addItem("m/Xm/Y", "m/Z", "LConn1");
    b.addItem("m/X", "m/Ym/Z", "LConn1");
    EXPECT_NE(words(a.getDigest()), words(b.getDigest()));
    TopologyRecord c, d;
    // The same check between path and port tag: "m/B" with "RConn1" and "m/BR" with "Conn1" both
    // join to "m/BRConn1".
    c.addItem("m/A", "m/B", "RConn1");
    d.addItem("m/A", "m/BR", "Conn1");
    EXPECT_NE(words(c.getDigest()), words(d.getDigest()));
}

TEST_F(MachineKernelTest, PortTagSwapChangesTheDigest) {
    // Of these six tags, "a" and "d" belong to the open chain ends and are unused. B1 is joined
    // through CS1 and B2 through CS2; the second chain exchanges just those two.
    Chain c = makeChain({"B1", "J1", "B2"}, {"a", "CS1", "b", "c", "CS2", "d"});
    MachineKernel* a = build(c.blocks);
    fm::reset();
    root = fm::addModel("m");
    // The same lines, drawn to the bodies' other ports.
    Chain d = makeChain({"B1", "J1", "B2"}, {"a", "CS2", "b", "c", "CS1", "d"});
    MachineKernel* b = build(d.blocks);
    EXPECT_NE(words(a->getTopologyDigest()), words(b->getTopologyDigest()));
}

TEST_F(MachineKernelTest, DialogChangeKeepsTheDigestAndChangesTheChecksum) {
    Chain c = makeChain({"B1", "J1", "B2"});
    MachineKernel* a = build(c.blocks);
    // Changes B2 from 3 to 7.5 without a reset, so blocks, handles and lines stay the same. Kernel
    // a keeps the checksum of the values it was built from.
    fm::setDialogNumbers(c.blocks[2], "Mass", {7.5});
    MachineKernel* b = build(c.blocks);
    EXPECT_EQ(words(a->getTopologyDigest()), words(b->getTopologyDigest()));
    EXPECT_NE(words(a->getChecksumDigest()), words(b->getChecksumDigest()));
    EXPECT_FALSE(same(a, b));
    // The map of compiled kernels tells them apart and finds an equal one.
    pmu::map<MachineKernel*, int, CmpMachineKernelPtr_tag> compiled;
    compiled.emplace(a, 1);
    compiled.emplace(b, 2);
    EXPECT_EQ(compiled.size(), 2u);
    // A third kernel at a new address, built from the same values as b. Finding the entry with
    // value 2 shows that keys compare by content, not by pointer.
    MachineKernel* again = build(c.blocks);
    ASSERT_NE(compiled.find(again), compiled.end());
    EXPECT_EQ(compiled.find(again)->second, 2);
}

TEST_F(MachineKernelTest, ModelEnvironmentChangeChangesTheChecksum) {
    Chain c = makeChain({"B1", "J1", "B2"});
    MachineKernel* a = build(c.blocks);
    ModelEnvironment env;
    // The blocks are untouched, so this one environment value accounts for the whole difference in
    // the checksum.
    env.CamHeight = 2.5;
    MachineKernel* b = build(c.blocks, {}, env);
    EXPECT_EQ(words(a->getTopologyDigest()), words(b->getTopologyDigest()));
    EXPECT_NE(words(a->getChecksumDigest()), words(b->getChecksumDigest()));
    EXPECT_FALSE(same(a, b));
}

TEST_F(MachineKernelTest, TwoUnknownClassNamesGiveOneErrorWithTheSecondNested) {
    Chain c = makeChain({"B1", "J1", "B2"});
    const double x = fm::addMechBlock("m/X", "NoSuchClass");
    const double y = fm::addMechBlock("m/Y", "OtherClass");
    // The bad blocks are listed with Y before X, so the error order checked below cannot come from
    // the listing.
    auto* k = new MachineKernel(fm::machineData("m", {y, c.blocks[0], x}), "m", ModelEnvironment(), root);
    kernels.push_back(k);
    ErrExcept* e = caughtError<ErrExcept>([&] { k->buildKernels(); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getId(), static_cast<uint64_t>(CC_UnrecognizedClassName));
    // The first bad block makes the outer error and the second is nested in it, so one raise
    // reports both. Building must therefore carry on past the first unknown name.
    EXPECT_EQ(e->getNumNested(), 1u);
    // Blocks are read in path order: m/X first.
    std::vector<const fm::ErrorRecord*> queue = fm::errorQueue(e->getError());
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0]->text, "ClassName NoSuchClass is not a recognized class name in the Kinetra library.");
    EXPECT_EQ(queue[1]->text, "ClassName OtherClass is not a recognized class name in the Kinetra library.");
    ASSERT_EQ(queue[0]->entries.size(), 1u);
    ASSERT_EQ(queue[1]->entries.size(), 1u);
    EXPECT_EQ(queue[0]->entries[0], fm::blockObject(x));
    EXPECT_EQ(queue[1]->entries[0], fm::blockObject(y));
    // The caught error belongs to the test. The queue records are not read after this point.
    delete e;
    // The good block between them still has its kernel.
    EXPECT_EQ(k->getKernels().size(), 1u);
    EXPECT_EQ(k->getKernels().begin()->first, c.blocks[0]);
}

TEST_F(MachineKernelTest, MissingClassNameIsAnAssertion) {
    // Added with addBlock, so it has a dialog value but no class name. That case asserts, unlike
    // an unrecognized name, which raises a user error.
    const double b = fm::addBlock("m/Plain");
    fm::setDialogNumbers(b, "Mass", {1.0});
    auto* k = new MachineKernel(fm::machineData("m", {b}), "m", ModelEnvironment(), root);
    kernels.push_back(k);
    EXPECT_TRUE(raisesAssertion([&] { k->buildKernels(); }));
}

TEST_F(MachineKernelTest, EmptyMechanism) {
    MachineKernel* a = build({});
    EXPECT_TRUE(a->getKernels().empty());
    EXPECT_EQ(a->getTopology()->getNumItems(), 0u);
    // The digest of the empty text (standard MD5 of no bytes, read as four words).
    EXPECT_EQ(words(a->getTopologyDigest()),
              (std::vector<unsigned>{0xd98c1dd4u, 0x04b2008fu, 0x980980e9u, 0x7e42f8ecu}));
    // The checksum covers the model environment alone.
    ParameterChecksum envOnly;
    ModelEnvironment().addToChecksum(envOnly.md5);
    // The digest words are read only after this call has closed the checksum.
    finishChecksum(envOnly);
    EXPECT_EQ(words(a->getChecksumDigest()), words(envOnly.digest));
    MachineKernel* b = build({});
    EXPECT_TRUE(same(a, b));
    // One block without lines has no items either, and differs by its checksum only.
    const double lone = fm::addMechBlock("m/Lone", "KernelTestJoint");
    MachineKernel* c = build({lone});
    EXPECT_EQ(words(c->getTopologyDigest()), words(a->getTopologyDigest()));
    // With equal topology digests, the ordering has to fall through to the checksum to separate
    // the two kernels.
    EXPECT_FALSE(same(a, c));
}

TEST_F(MachineKernelTest, PrintsDigestAndChecksumOnce) {
    Chain c = makeChain({"B1", "J1", "B2"});
    MachineKernel* k = build(c.blocks);
    // Drops anything printed while building, so that the exact comparison below sees only the two
    // print calls.
    ut::clearCapturedOutput();
    k->getTopology()->print();
    // Printing again must give the identical line, so reading the digest may not alter it.
    k->getTopology()->print();
    const std::string out = ut::capturedOutput();
    const unsigned* w = k->getTopologyDigest();
    const std::string line = "(" + std::to_string(w[0]) + ", " + std::to_string(w[1]) + ", " +
                             std::to_string(w[2]) + ", " + std::to_string(w[3]) + ")\n";
    EXPECT_EQ(out, line + line);
    ut::clearCapturedOutput();
    printChecksum(*k->getChecksum());
    const unsigned* s = k->getChecksumDigest();
    EXPECT_EQ(ut::capturedOutput(), "(" + std::to_string(s[0]) + ", " + std::to_string(s[1]) + ", " +
                                         std::to_string(s[2]) + ", " + std::to_string(s[3]) + ")\n");
}

TEST_F(MachineKernelTest, EvaluatesEveryBlocksParameters) {
    Chain c = makeChain({"B1", "J1", "B2"});
    auto* k = new MachineKernel(fm::machineData("m", c.blocks), "m", ModelEnvironment(), root);
    kernels.push_back(k);
    // Called without buildKernels, so evaluation needs no block kernels. The blocks are expected
    // in listing order B1, J1, B2, whereas path order would put B2 before J1.
    k->evaluateBlockParameters();
    EXPECT_EQ(fm::evaluatedBlocks(), c.blocks);
}

// ---- The machine over a kernel

class MachineTest : public MachineKernelTest {};

TEST_F(MachineTest, NewMachineHasItsGraphAndDefaults) {
    Chain c = makeChain({"B1", "J1", "B2"});
    MachineKernel* k = build(c.blocks);
    kernels.clear();  // the machine owns it
    auto* machine = new Machine(k);
    EXPECT_EQ(machine->getKernel(), k);
    EXPECT_EQ(machine->getModelName(), "m");
    // Compares addresses: the machine refers to its kernel's environment and keeps no copy.
    EXPECT_EQ(&machine->getModelEnvironment(), &k->getModelEnvironment());
    ASSERT_NE(machine->getNetlist(), nullptr);
    EXPECT_EQ(machine->getNetlist()->getNumElements(), 3u);
    // One edge per line, so the two lines of this chain give 2 here, while the topology record
    // counts each line from both ends and holds 4 items.
    EXPECT_EQ(machine->getNetlist()->getNumEdges(), 2u);
    EXPECT_EQ(machine->getObjectTable(), nullptr);
    EXPECT_EQ(machine->getMachineEnvironment(), nullptr);
    EXPECT_EQ(machine->getRoot(), nullptr);
    EXPECT_EQ(machine->getTree(), nullptr);
    EXPECT_EQ(machine->getMechanism(), nullptr);
    EXPECT_FALSE(machine->isCompiled());
    // Queries that need a compiled machine of two or more blocks.
    EXPECT_TRUE(raisesAssertion([&] { machine->isVisualized(); }));
    EXPECT_TRUE(raisesAssertion([&] { machine->isTrimming(); }));
    delete machine;
}

TEST_F(MachineTest, OneBlockMachineAnswersWithoutCompile) {
    const double lone = fm::addMechBlock("m/Lone", "KernelTestJoint");
    MachineKernel* k = build({lone});
    kernels.clear();
    // With a single block both queries have fixed answers and do not assert. The machine is a
    // local, so it and its kernel are gone before TearDown.
    Machine machine(k);
    EXPECT_TRUE(machine.isVisualized());
    EXPECT_FALSE(machine.isTrimming());
}

TEST_F(MachineTest, ObjectsGoToTableAndBinsAndAreDestroyedWithTheMachine) {
    Chain c = makeChain({"B1", "J1", "B2"});
    MachineKernel* k = build(c.blocks);
    kernels.clear();
    auto* machine = new Machine(k);
    Netlist* net = machine->getNetlist();
    for (uint64_t e = 0; e < net->getNumElements(); ++e) {
        // Netlist elements lead back to their kernels through the block handle. The cast to the
        // concrete kernel type gives access to createObject.
        auto* kernel = static_cast<MechObjKernel*>(k->getKernel(net->getElement(e)->getBlockHandle()));
        MechObj* obj = kernel->createObject(99, {});
        machine->appendObject(obj);
        obj->setMachine(machine);
        // Each object is now reachable from both the object table and the bin of its class.
        machine->getBin(obj->getMechClass()).push_back(obj);
    }
    ASSERT_EQ(machine->getNumObjects(), 3u);
    // An object's index equals its position in the table.
    EXPECT_EQ(machine->getObjectTable()[2]->getIndex(), 2u);
    pmu::list<MechObj*> all;
    machine->collectObjects(all);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.front()->getMechClass(), BODY);
    // Collection goes by class rather than by chain position: the joint comes last although it
    // sits between the two bodies.
    EXPECT_EQ(all.back()->getMechClass(), JOINT);
    // A detached object is destroyed too; nothing leaks (checked by the sanitizer builds).
    machine->getDetached().push_back(static_cast<MechObjKernel*>(k->getKernel(c.blocks[1]))->createObject(7, {}));
    machine->getEngineExtension()[0] = 1;
    // The destructor must free each object once although table and bin both point to it. The
    // pointers in the local list dangle from here on and are not used.
    delete machine;
}

TEST_F(MachineTest, MachineMgrFilesMachinesByModelName) {
    // Comes before the first addMachine call. The manager's machines are static state that
    // outlasts the fixture, so the test also removes what it files.
    MachineMgr::initialize();
    Chain c = makeChain({"B1", "J1", "B2"});
    MachineKernel* k1 = build(c.blocks);
    MachineKernel* k2 = build(c.blocks);
    kernels.clear();
    auto* m1 = new Machine(k1);
    auto* m2 = new Machine(k2);
    MachineMgr::addMachine(m1);
    MachineMgr::addMachine(m2);
    const pmu::list<Machine*>* list = MachineMgr::findMachines("m");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    // The machine added last is at the front.
    EXPECT_EQ(list->front(), m2);
    MachineMgr::removeMachines("m");
    // A name with no machines left gives null, not an empty list.
    EXPECT_EQ(MachineMgr::findMachines("m"), nullptr);
}

}  // namespace
