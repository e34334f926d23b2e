// Domains and compiles of the block-diagram environment stand-in: the recording
// domain-description object, the connected mechanisms of a model, compiles and stops driven
// through the registered callbacks, the back door, and the host functions that answer a
// compile's and the code generation's calls.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/interp.h"
#include "corvex/obd.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"
#include "flowmara/flowmara.hpp"

namespace {

namespace fm = corvex_standin::flowmara;
using corvex_standin::hostErrorId;
using corvex_standin::cx::own;
using corvex_standin::cx::textOf;
using Owned = corvex_standin::cx::OwnedArray;

// Element 0 of the host array wraps the object, and getObject gives the description behind it. The
// pointer is borrowed: it is good only while some handle still holds the object, so callers keep
// their Owned handle alive while they use it. The casts check nothing, so pass only arrays made by
// newDomainInfo.
ZfDomainInfo* domainOf(const cxArray* handle) {
    auto* object = static_cast<OBInterface*>(cxGetObjects(handle)[0]);
    return static_cast<ZfDomainInfo*>(object->getObject());
}

// What the test callbacks saw, and the record callback 1 answers (null: success).
struct Seen {
    std::vector<std::string> calls;
    // Not owned: the environment keeps the records that zfObjectError makes.
    const void* machineError = nullptr;
    bool backDoorSeen = false;
};
// Domain callbacks are plain function pointers without a user-data argument, so what they see has
// to go through this one shared object. SetUp replaces it with a fresh one so that no calls carry
// over between tests.
Seen& seen() {
    static Seen s;
    return s;
}

void* started(const void* name) {
    seen().calls.push_back(std::string("start ") + static_cast<const char*>(name));
    return nullptr;
}
// Serves both kinds of call for index 1: a back-door request is logged as "door inputs outputs", a
// compile as "machine" and the block handles. Either way the result is machineError, so a test can
// make both kinds fail.
void* machine(const void* md) {
    auto* data = static_cast<PMMachineData_tag*>(const_cast<void*>(md));
    if (pmMachineBackDoor* door = pmGetMachineBackDoor(data)) {
        seen().backDoorSeen = true;
        seen().calls.push_back("door " + std::to_string(door->numInputs) + " " + std::to_string(door->numOutputs));
        // Echoes the first further input as text. The guard matters because a request made with no
        // outputs has no slot to fill; a request that does want an output must bring at least one
        // further input.
        if (door->numOutputs > 0) door->outputs[0] = cxCreateString(textOf(door->inputs[0]).c_str());
        return const_cast<void*>(seen().machineError);
    }
    std::string blocks;
    // Reads just each item's own connection, so a block is listed once and its neighbours in the
    // chain are left out. std::to_string prints six decimals: handles 2 and 3 would give "machine
    // 2.000000 3.000000", which is why the expectations build their text with the same function.
    for (ListItem_tag* item = pmGetMachineDataList(data); item; item = pmGetListItemNextItem(item))
        blocks += " " + std::to_string(pmGetBlockHandle(pmGetListItemConnection(item)));
    seen().calls.push_back("machine" + blocks);
    return const_cast<void*>(seen().machineError);
}
void* ended(const void* name) {
    seen().calls.push_back(std::string("end ") + static_cast<const char*>(name));
    return nullptr;
}
void* stopped(const void* name) {
    seen().calls.push_back(std::string("stop ") + static_cast<const char*>(name));
    return nullptr;
}
// Unlike the callbacks that get a model name, this one receives the address of a double.
void* help(const void* block) {
    seen().calls.push_back("help " + std::to_string(*static_cast<const double*>(block)));
    return nullptr;
}

// The lines form one chain C - B - A, while D has a class but no line and Plain has no "ClassName"
// value. Tests therefore expect two mechanisms, and Plain serves as the block that belongs to
// none.
class DomainTest : public ::testing::Test {
protected:
    void SetUp() override {
        corvex_standin::resetAll();
        seen() = Seen();
        model = fm::addModel("m");
        a = fm::addMechBlock("m/A", "Body");
        b = fm::addMechBlock("m/B", "Joint");
        c = fm::addMechBlock("m/C", "Ground");
        d = fm::addMechBlock("m/D", "Body");
        fm::addBlock("m/Plain");
        // The two addPort calls may run in either order. That does no harm, as they add to
        // different blocks and no test looks at the port handles.
        fm::connectPorts(fm::addPort(c, "RConn", "GND"), fm::addPort(b, "LConn", "B"));
        fm::connectPorts(fm::addPort(b, "RConn", "F"), fm::addPort(a, "LConn", "CS1"));
    }
    void TearDown() override { corvex_standin::resetAll(); }

    // Kept out of SetUp because one test needs a compile with nothing registered. The handle is
    // released on return, but the callbacks stay in force since the environment keeps what a
    // registration set.
    void registerCallbacks() {
        Owned handle = own(fm::newDomainInfo());
        ZfDomainInfo* domain = domainOf(handle.get());
        // The position in this array is the callback index, so the order must stay start,
        // mechanism, end, stop, port help.
        const zfDomainCallback callbacks[] = {started, machine, ended, stopped, help};
        for (int i = 0; i < kZfDomainCallbackCount; ++i) domain->setCallback(i, callbacks[i]);
    }

    double model = 0, a = 0, b = 0, c = 0, d = 0;
};

TEST_F(DomainTest, TheDomainObjectRecordsEveryCall) {
    Owned handle = own(fm::newDomainInfo());
    ASSERT_TRUE(cxIsClass(handle.get(), "Flowmara.ZfDomainInfo"));
    ZfDomainInfo* domain = domainOf(handle.get());
    domain->setName("Mechanical");
    domain->setCallback(2, ended);
    domain->setting(0);
    ZfPortType* first = domain->createPortType("wire");
    ZfPortType* second = domain->createPortType("pipe");
    // The argument is evaluated first, so "loadIcon wire.jpg" comes before "wire.setIcon wire.jpg"
    // in the expected log.
    first->setIcon(domain->loadIcon("wire.jpg"));
    first->setRecord(0, 4);
    first->addCompatible(second);
    EXPECT_EQ((std::vector<std::string>{"setName Mechanical", "setCallback 2", "setting 0", "createPortType wire",
                                        "createPortType pipe", "loadIcon wire.jpg", "wire.setIcon wire.jpg",
                                        "wire.setRecord 0 4", "wire.addCompatible pipe"}),
              fm::domainCalls());
    EXPECT_EQ(ended, fm::domainCallback(2));
    // Index 0 is valid but was not set here, and 5 lies just past the last index, 4; both answer
    // null.
    EXPECT_EQ(nullptr, fm::domainCallback(0));
    EXPECT_EQ(nullptr, fm::domainCallback(5));
}

TEST_F(DomainTest, MechanismsAreTheBlocksJoinedByLines) {
    // The first line was drawn from C, yet the group reads A, B, C because blocks are listed in
    // the order they were added. D forms a group of its own.
    EXPECT_EQ((std::vector<std::vector<double>>{{a, b, c}, {d}}), fm::mechanisms("m"));
}

TEST_F(DomainTest, ACompileRunsStartEachMechanismAndEnd) {
    // Has to come before registerCallbacks: the model is open, so the absent callbacks are the
    // sole cause of this exception.
    EXPECT_THROW(fm::compile("m"), std::logic_error);
    registerCallbacks();
    EXPECT_THROW(fm::compile("nothing"), std::invalid_argument);
    EXPECT_EQ(nullptr, fm::compile("m"));
    const std::string first = "machine " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
    EXPECT_EQ((std::vector<std::string>{"start m", first, "machine " + std::to_string(d), "end m"}), seen().calls);
    // One start, two mechanisms and one end make four. The count is taken before stop and portHelp
    // make further calls.
    ASSERT_EQ(4u, fm::callbackCalls().size());
    EXPECT_EQ("m/A", fm::callbackCalls()[1].argument);
    EXPECT_EQ(fm::stop("m"), nullptr);
    EXPECT_EQ(fm::portHelp(d), nullptr);
    EXPECT_EQ("stop m", seen().calls[4]);
    EXPECT_EQ("help " + std::to_string(d), seen().calls[5]);
}

TEST_F(DomainTest, AnErrorRecordStopsTheCompile) {
    registerCallbacks();
    const void* record = zfObjectError(nullptr, 0, 0x2C004B, "broken");
    seen().machineError = record;
    EXPECT_EQ(record, fm::compile("m"));
    // The compile ends at the mechanism of A, B and C, so neither D's mechanism nor the end
    // callback adds an entry.
    EXPECT_EQ(2u, seen().calls.size()) << "start and the first mechanism";
}

TEST_F(DomainTest, TheBackDoorRunsTheMechanismsCallbackWithTheRequest) {
    registerCallbacks();
    Owned name = own(cxCreateString(fm::kBackDoorFeature));
    // B is not the first block of its mechanism, which shows that the request may name another
    // member.
    Owned block = own(cxCreateDoubleScalar(b));
    Owned command = own(cxCreateString("hello"));
    cxArray* in[3] = {name.get(), block.get(), command.get()};
    cxArray* out = nullptr;
    // The feature name and the block select the callback and mechanism; only "hello" is passed on.
    // With one output asked for, the callback logs "door 1 1".
    ASSERT_EQ(0, inCallFcn(1, &out, 3, in, "feature"));
    Owned answer = own(out);
    EXPECT_EQ("hello", textOf(answer.get()));
    // A request runs callback 1 alone, without the start and end of a compile.
    EXPECT_EQ((std::vector<std::string>{"door 1 1"}), seen().calls);
    ASSERT_EQ(1u, fm::callbackCalls().size());
    EXPECT_TRUE(fm::callbackCalls()[0].backDoor);

    Owned plain = own(cxCreateDoubleScalar(fm::blockHandle("m/Plain")));
    cxArray* none[2] = {name.get(), plain.get()};
    EXPECT_EQ("Flowmara:backdoor:NoMechanism", hostErrorId([&] { inCallFcn(0, nullptr, 2, none, "feature"); }));
    seen().machineError = zfObjectError(nullptr, 0, 0x2C004B, "refused");
    // Asks for no output, so the callback skips the echo and just returns the record, which the
    // feature turns into a host error.
    EXPECT_EQ("Flowmara:backdoor:Failed", hostErrorId([&] { inCallFcn(0, nullptr, 3, in, "feature"); }));
}

TEST_F(DomainTest, GetParamReadsADialogValueAsItsExpression) {
    fm::setDialogNumbers(a, "Mass", {2.5});
    fm::setDialogNumbers(a, "CG", {0.8, 0.2, 0});
    fm::setDialogText(a, "MassUnits", "kg");
    // Covers the three forms of an expression: a single number stands bare, a row gets brackets
    // with spaces between its values, and a text comes back unquoted.
    for (const auto& expected : std::vector<std::pair<const char*, const char*>>{
             {"Mass", "2.5"}, {"CG", "[0.8 0.2 0]"}, {"MassUnits", "kg"}}) {
        Owned h = own(cxCreateDoubleScalar(a));
        Owned n = own(cxCreateString(expected.first));
        cxArray* in[2] = {h.get(), n.get()};
        cxArray* out = nullptr;
        ASSERT_EQ(0, inCallFcn(1, &out, 2, in, "get_param"));
        Owned value = own(out);
        EXPECT_EQ(expected.second, textOf(value.get()));
    }
}

TEST_F(DomainTest, FeaturesWithoutGatewaysAnswerAndTakeTheirValue) {
    Owned name = own(cxCreateString("Projections"));
    Owned three = own(cxCreateDoubleScalar(3));
    cxArray* set[2] = {name.get(), three.get()};
    ASSERT_EQ(0, inCallFcn(0, nullptr, 2, set, "feature"));
    // The value set through the host function is visible to native callers as well, since both use
    // the same feature.
    EXPECT_EQ(3, svIsFeatureEnabled("Projections"));
    cxArray* query[1] = {name.get()};
    cxArray* out = nullptr;
    ASSERT_EQ(0, inCallFcn(1, &out, 1, query, "feature"));
    // The temporary owner lives until the scalar has been read, then frees the array.
    EXPECT_EQ(3, cxGetScalar(own(out).get()));
    Owned unknown = own(cxCreateString("NoSuchFeature"));
    cxArray* ask[1] = {unknown.get()};
    EXPECT_EQ("Flowmara:feature:NoGateway", hostErrorId([&] { inCallFcn(1, &out, 1, ask, "feature"); }));
}

TEST_F(DomainTest, TheCleanUpObjectRecordsItsRunAndTheCodeGenerationPrefixIsScripted) {
    cxArray* cleanup = nullptr;
    ASSERT_EQ(0, inCallFcn(1, &cleanup, 0, nullptr, "mech_cleanup"));
    Owned object = own(cleanup);
    cxArray* run[1] = {object.get()};
    // Evaluating the object is what triggers its run. The log then holds the "mech_cleanup" call
    // at 0 and the run at 1.
    ASSERT_EQ(0, inCallFcn(0, nullptr, 1, run, "feval"));
    ASSERT_EQ(2u, fm::mechHostCalls().size());
    EXPECT_EQ("mech_cleanup:run", fm::mechHostCalls()[1].name);

    Owned m = own(cxCreateString("m"));
    cxArray* in[1] = {m.get()};
    cxArray* out = nullptr;
    ASSERT_EQ(0, inCallFcn(1, &out, 1, in, "mech_cg_setup"));
    // Takes ownership of the first answer before the later call overwrites out.
    Owned none = own(out);
    EXPECT_EQ(0u, cxGetNumberOfElements(none.get()));
    fm::setCodeGenerationPrefix("/tmp/out/m_");
    ASSERT_EQ(0, inCallFcn(1, &out, 1, in, "mech_cg_setup"));
    EXPECT_EQ("/tmp/out/m_", textOf(own(out).get()));
}

}  // namespace
