// The block-diagram binding: its message table, row 1 in the test host, and the three exported
// functions against the block-diagram stand-in and scripted private host functions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corvex/KqException.hpp"
#include "corvex/cx.h"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/ut.hpp"
#include "corvex_standin/ut_messages.hpp"
#include "hostctx/netblock/NetBlock.hpp"
#include "hostctx/tests/HostCtxTestSupport.hpp"

namespace fm = corvex_standin::flowmara;
namespace interp = corvex_standin::interp;

namespace {

using hostctx_test::textOf;

cxArray* cellOf(std::vector<std::string> const& texts) {
    cxArray* c = cxCreateCellMatrix(1, texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) cxSetCell(c, k, cxCreateString(texts[k].c_str()));
    return c;
}

// Passing text through "%s" keeps percent signs in it from being read as a format. The
// [[noreturn]] promise rests on cxErrMsgIdAndTxt leaving by the error it raises, so a script that
// ends here sets no outputs.
[[noreturn]] void fail(char const* id, char const* text) { cxErrMsgIdAndTxt(id, "%s", text); }

// Counts over the whole call log, so a test that expects an exact number must add up all its calls
// so far.
int calls(std::string const& name) {
    int n = 0;
    for (auto const& c : interp::callLog()) n += c.name == name;
    return n;
}

class NetBlock : public ::testing::Test {
protected:
    // The models differ in simulation type, 0 for plant and 3 for lin. The probe lies inside
    // lin/Sub, so finding its model means going up to the root and not just to the parent.
    NetBlock() : host(NETBLOCK_LIBRARY_PATH, "ne_zfi") {
        plant = fm::addModel("plant", 0);
        spring = fm::addBlock("plant/Spring");
        fm::addModel("lin", 3);
        probe = fm::addBlock("lin/Sub/Probe");
    }
    // Row 1 with the inputs (taken); the host error id, "" when it returned.
    std::string reportRow(std::vector<cxArray*> inputs) {
        std::vector<cxArray const*> in(inputs.begin(), inputs.end());
        corvex_standin::cxe::CallResult r = host.call(0, 0, in);
        for (cxArray* a : inputs) cxDestroyArray(a);
        // The row should turn its failures into host errors; an exception of another kind that
        // comes through fails the test here.
        EXPECT_NE(r.outcome(), corvex_standin::cxe::CallResult::Outcome::ForeignException) << r.foreign();
        return r.ok() ? "" : r.error().id;
    }
    // The list holds pointers, so the reference is to the record itself and not to a slot that
    // moves when the list grows.
    fm::ErrorRecord const& lastRecord() const {
        EXPECT_FALSE(fm::errorRecords().empty());
        return *fm::errorRecords().back();
    }

    corvex_standin::cxe::Host host;
    double plant = 0, spring = 0, probe = 0;
};

}  // namespace

// No row is called first: a namespace-scope initializer registers the table when the library is
// loaded. The message number joins facility and index: 79 * 65536 + 1 = 5177345, which is
// 0x4F0001.
TEST_F(NetBlock, RegistersItsOneMessageTable) {
    utMessageTable const* t = corvex_standin::ut::messageTableOfFacility(79);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 1u);
    EXPECT_EQ(t->facility, 79u);
    EXPECT_EQ(t->ids[0], 0x4F0001u);
    // The closing entry is not part of count, which stays 1.
    EXPECT_EQ(t->ids[1], 0xFFFFFFFFu);
    EXPECT_STREQ(t->names[0], "NE_Error");
    EXPECT_STREQ(t->formats[0], "%s");
    EXPECT_STREQ(t->last, "");
    EXPECT_STREQ(ut_get_message(utGetMessageContext(), 5177345u), "%s");
    EXPECT_EQ(host.rowCount(), 1u);
    EXPECT_EQ(host.table().count, 1u);
}

TEST_F(NetBlock, RowOneReportsOnKnownAndUnknownBlocks) {
    EXPECT_EQ(reportRow({cxCreateString("plant/Spring"), cxCreateString("spring broke")}), "");
    fm::ErrorRecord const& known = lastRecord();
    EXPECT_EQ(known.id, 5177345u);
    EXPECT_EQ(known.count, 1);
    EXPECT_EQ(known.entries, (std::vector<void const*>{fm::blockObject(spring)}));
    EXPECT_EQ(known.text, "spring broke");

    // A path that names no block gives a null entry, and the error is still reported.
    EXPECT_EQ(reportRow({cxCreateString("plant/Nothing"), cxCreateString("%n%s")}), "");
    fm::ErrorRecord const& unknown = lastRecord();
    EXPECT_EQ(unknown.count, 1);
    EXPECT_EQ(unknown.entries, (std::vector<void const*>{nullptr}));
    EXPECT_EQ(unknown.text, "%n%s");

    // Entries follow the order of the cell, so the unknown path leaves its null in the middle
    // instead of being dropped.
    EXPECT_EQ(reportRow({cellOf({"lin/Sub/Probe", "plant/Nothing", "plant/Spring"}),
                         cxCreateString("three")}),
              "");
    EXPECT_EQ(lastRecord().entries, (std::vector<void const*>{fm::blockObject(probe), nullptr,
                                                              fm::blockObject(spring)}));
    // An empty cell still makes a record, with count 0; that brings the total to four records for
    // four calls.
    EXPECT_EQ(reportRow({cellOf({}), cxCreateString("none")}), "");
    EXPECT_EQ(lastRecord().count, 0);
    EXPECT_EQ(fm::errorRecords().size(), 4u);
    EXPECT_EQ(fm::liveObjects(), 0);  // every temporary block object was deleted
}

// The number of inputs is checked before their contents, so the paths "a" and "b" are never looked
// up.
TEST_F(NetBlock, RowOneRefusesOtherInputs) {
    EXPECT_EQ(reportRow({cxCreateString("plant/Spring")}), "pmc:cx:InsufficientInputs");
    EXPECT_EQ(reportRow({cxCreateString("a"), cxCreateString("b"), cxCreateString("c")}),
              "pmc:cx:ExcessiveInputs");
    EXPECT_EQ(reportRow({cxCreateDoubleScalar(spring), cxCreateString("m")}),
              "pmc:cx:InvalidStringArray");
    // The path converts and only the message is refused. Both conversions come before the report,
    // so even this call leaves no record.
    EXPECT_EQ(reportRow({cxCreateString("plant/Spring"), cxCreateDoubleScalar(1)}),
              "pmc:cx:StringValueExpected");
    EXPECT_TRUE(fm::errorRecords().empty());
}

TEST_F(NetBlock, LinearizationIsSimulationTypeThree) {
    EXPECT_TRUE(network_engine::is_linearization_sim_type(probe));
    EXPECT_FALSE(network_engine::is_linearization_sim_type(spring));
    // The type is read from the model on each call and not cached, so a change shows at once.
    fm::setSimulationType("plant", 3);
    EXPECT_TRUE(network_engine::is_linearization_sim_type(spring));
    // The model's own handle works as well, being its own root.
    EXPECT_TRUE(network_engine::is_linearization_sim_type(plant));
    fm::setSimulationType("plant", 2);
    EXPECT_FALSE(network_engine::is_linearization_sim_type(spring));
    // A handle that is no block: the host call fails, and the failure is swallowed.
    EXPECT_FALSE(network_engine::is_linearization_sim_type(-17.25));
    // One bdroot per call: probe once, spring three times, plant once and the failing handle once.
    EXPECT_EQ(calls("bdroot"), 6);
    // A root the environment does not know as a model.
    interp::define("getfullname", [](int, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateString("closed_model");
    });
    // Nothing fails on the host side here: the name is proper text, but no model is found under
    // it, and that alone turns the probe's answer from true to false.
    EXPECT_FALSE(network_engine::is_linearization_sim_type(probe));
}

TEST_F(NetBlock, CodeGenerationSupportReturnsThreeTextsOrTheFailure) {
    std::vector<std::string> seen;
    interp::definePrivate("nezf_private", "nezf_cgsupport",
                          [&](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
                              // The library hands feval four inputs; the first is the function
                              // handle, which feval uses up, so the function sees three.
                              ASSERT_EQ(nrhs, 3);
                              seen = {cxIsLogicalScalarTrue(prhs[0]) ? "true" : "false",
                                      textOf(prhs[1]), std::to_string(cxGetScalar(prhs[2]))};
                              ASSERT_EQ(nlhs, 3);
                              plhs[0] = cxCreateString("a");
                              plhs[1] = cxCreateString("b");
                              plhs[2] = cxCreateString("c");
                          });
    // The starting values differ from the scripted results, so an output left unset would show.
    pmu::string o1 = "1", o2 = "2", o3 = "3";
    EXPECT_EQ(network_engine::cg_support(true, "model", 2.5, o1, o2, o3), "");
    EXPECT_EQ(seen, (std::vector<std::string>{"true", "model", std::to_string(2.5)}));
    EXPECT_EQ(std::string(o1.c_str()) + o2.c_str() + o3.c_str(), "abc");
    // The handle is fetched once for the process, not once per call.
    EXPECT_EQ(network_engine::cg_support(false, "m", 0, o1, o2, o3), "");
    // Zero is allowed because the static handle may have been fetched earlier in the process.
    EXPECT_LE(calls("nezf_private"), 1);

    o1 = "x";
    o2 = "y";
    o3 = "z";
    // The library goes on using the handle it already holds, so the new definition has to be
    // reached through that handle.
    interp::definePrivate("nezf_private", "nezf_cgsupport", [](int, cxArray**, int, cxArray**) {
        fail("Corvex:test:CgFailed", "code generation support failed");
    });
    EXPECT_EQ(network_engine::cg_support(true, "model", 1, o1, o2, o3),
              "code generation support failed");
    // The outputs are assigned only after the call and all three conversions succeed, so a failure
    // leaves them as they were.
    EXPECT_EQ(std::string(o1.c_str()) + o2.c_str() + o3.c_str(), "xyz");
    // A second output that is no text fails the whole call: nothing is changed.
    interp::definePrivate("nezf_private", "nezf_cgsupport", [](int, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateString("a");
        plhs[1] = cxCreateDoubleScalar(1);
        plhs[2] = cxCreateString("c");
    });
    // The first output was valid text, yet "x" must survive, as it would not if outputs were
    // stored while they are converted.
    EXPECT_FALSE(network_engine::cg_support(true, "model", 1, o1, o2, o3).empty());
    EXPECT_EQ(std::string(o1.c_str()) + o2.c_str() + o3.c_str(), "xyz");
}

TEST_F(NetBlock, UblockErrorsGoToTheBlockThePrivateFunctionNames) {
    interp::definePrivate("nezf_private", "nezf_ublockerrorblock",
                          [](int, cxArray** plhs, int nrhs, cxArray** prhs) {
                              ASSERT_EQ(nrhs, 1);
                              // The numbers 1 and 2 are only keys for this script, not handles of
                              // blocks in the diagram.
                              plhs[0] = cxCreateString(cxGetScalar(prhs[0]) == 1 ? "lin/Sub/Probe" : "");
                          });
    void* r = network_engine::ublock_error(1, "bad parameter");
    // The record pointer that the report yields is passed on unchanged to the caller.
    EXPECT_EQ(r, static_cast<void const*>(&lastRecord()));
    EXPECT_EQ(lastRecord().entries, (std::vector<void const*>{fm::blockObject(probe)}));
    EXPECT_EQ(lastRecord().text, "bad parameter");
    // An empty path: no block at all, count 0 and no entries.
    network_engine::ublock_error(2, "no block");
    EXPECT_EQ(lastRecord().count, 0);
    EXPECT_TRUE(lastRecord().entries.empty());
    // A failing private function is swallowed the same way.
    interp::definePrivate("nezf_private", "nezf_ublockerrorblock", [](int, cxArray**, int, cxArray**) {
        fail("Corvex:test:Failed", "no such block");
    });
    network_engine::ublock_error(1, "still reported");
    EXPECT_EQ(lastRecord().count, 0);
    // Failing to find the block costs only the location; the message itself is still delivered.
    EXPECT_EQ(lastRecord().text, "still reported");
    EXPECT_EQ(fm::errorRecords().size(), 3u);
}
