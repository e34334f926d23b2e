// The host functions around library items: the current file name, "edit" and "clear", and the
// recording fakes of the network engine's builder functions.
#include <vector>

#include "InterpTestSupport.hpp"
#include "corvex/interp.h"
#include "corvex_standin/interp.hpp"

namespace si = corvex_standin::interp;
using namespace interp_test;

namespace {

// Takes over the inputs: they are destroyed whether the function returns or throws, so callers may
// create arrays inline in the argument list. An exception is passed on after the clean-up, and
// outputs stay with the caller.
void call(const char* name, std::vector<cxArray*> inputs, int nlhs = 0, cxArray** out = nullptr) {
    try {
        inCallFcn(nlhs, out, static_cast<int>(inputs.size()), inputs.data(), name);
    } catch (...) {
        for (cxArray* a : inputs) cxDestroyArray(a);
        throw;
    }
    for (cxArray* a : inputs) cxDestroyArray(a);
}

TEST(LibraryItemFunctions, FileNameEditAndClearRecordTheirInputs) {
    si::setCurrentFileName("/lib/spring.ssc");
    cxArray* name = nullptr;
    call("pm_qsfilename", {}, 1, &name);
    std::string text;
    ASSERT_TRUE(cxIsChar(name));
    char buffer[64] = {};
    cxGetString(name, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "/lib/spring.ssc");
    call("edit", {cxCreateString("/lib/spring.ssc")});
    call("clear", {cxCreateString("/lib/spring.ssc"), cxCreateDoubleScalar(1)});
    // Asking for the file name counts as a library call too, recorded first and without inputs.
    ASSERT_EQ(si::libraryCalls().size(), 3u);
    EXPECT_EQ(si::libraryCalls()[0].name, "pm_qsfilename");
    EXPECT_TRUE(si::libraryCalls()[0].inputs.empty());
    EXPECT_EQ(si::libraryCalls()[1].inputs, (std::vector<std::string>{"/lib/spring.ssc"}));
    // The record holds strings: a text input is kept as its content, while the scalar 1 appears
    // only as the marker "<double>".
    EXPECT_EQ(si::libraryCalls()[2].inputs, (std::vector<std::string>{"/lib/spring.ssc", "<double>"}));
    si::reset();
    cxArray* empty = nullptr;
    call("pm_qsfilename", {}, 1, &empty);
    EXPECT_EQ(cxGetNumberOfElements(empty), 0u) << "a reset forgets the file name";
    // The reset dropped the three earlier records; the one left is the file name query just made.
    EXPECT_EQ(si::libraryCalls().size(), 1u);
}

TEST(LibraryItemFunctions, SetupInfoWithoutAnObjectOnlyRecords) {
    cxArray* handle = nullptr;
    // The handle goes into the inputs of the next call, which destroys it, so the test must not.
    // Fetching it adds no library record; only running it through feval does.
    call("ne_private", {cxCreateString("ne_setupinfo")}, 1, &handle);
    // Not an object: nothing is set (no "set" is called), the call is recorded.
    call("feval", {handle, cxCreateString("/lib/a.ssc"), cxCreateDoubleScalar(0)});
    ASSERT_EQ(si::libraryCalls().size(), 1u);
    EXPECT_EQ(si::libraryCalls()[0].name, "ne_setupinfo");
    EXPECT_EQ(si::libraryCalls()[0].inputs, (std::vector<std::string>{"/lib/a.ssc", "<double>"}));
    std::size_t sets = 0;
    // The comparison counts as 0 or 1, so the sum is the number of "set" calls.
    for (const auto& c : si::callLog()) sets += c.name == "set";
    EXPECT_EQ(sets, 0u);
}

}  // namespace
