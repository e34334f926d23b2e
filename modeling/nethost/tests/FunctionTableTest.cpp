// The function table "ne_kqi" as the host loads it, and its rows of clear all and reserved names.
#include "nethost/KqContext.hpp"
#include "nethost/tests/NetHostTestSupport.hpp"

using namespace nethost_test;

namespace {

// Row numbers count from one, as in the messages of the table test, where rows[k] is reported as
// row k + 1.
enum Row { ClearAll = 3, ReservedNames = 6 };

// The count leaves out the closing null, so the array has 22 entries and reading rows[21] is
// within it.
TEST_F(NetHostTest, TheTableHas21RowsAndTheNullAfterThem) {
    // Has to be a reference: the test compares its address with that of the exported table, and a
    // copy would never match.
    KqFcnTable const& table = host.table();
    EXPECT_EQ(table.count, 21u);
    EXPECT_EQ(host.rowCount(), 21u);
    EXPECT_EQ(table.rows, QueryKQFcns_ne_kqi());
    EXPECT_EQ(&table, QueryKQFcnTable_ne_kqi());
    for (std::size_t k = 0; k < 21; ++k) EXPECT_NE(table.rows[k], nullptr) << "row " << k + 1;
    EXPECT_EQ(table.rows[21], nullptr);
    // The identifier and the build time are 32-bit words, zero-extended.
    EXPECT_EQ(table.word1 >> 32, 0u);
    EXPECT_EQ(table.word2 >> 32, 0u);
}

TEST_F(NetHostTest, RowSixListsTheReservedNamesInByteOrderAsOneColumn) {
    cxe::CallResult r = callRow(ReservedNames, 1);
    ASSERT_TRUE(r.ok()) << errorId(r);
    cxArray const* cell = r.output(0);
    ASSERT_TRUE(cxIsCell(cell));
    // The number of names in the expected list below. A new reserved name changes this count and
    // goes into the list at its sorted place.
    EXPECT_EQ(cxGetM(cell), 23u);
    EXPECT_EQ(cxGetN(cell), 1u);
    std::vector<std::string> names;
    for (std::size_t k = 0; k < cxGetNumberOfElements(cell); ++k) names.push_back(textOf(cxGetCell(cell, k)));
    std::vector<std::string> const expected{
        "across_variable", "build", "description", "descriptor", "domain", "element", "equation",
        "input", "interface_input", "interface_node", "interface_output", "item_type",
        "local_variable", "name", "node", "output", "parameter", "setup", "signal", "source",
        "terminal", "through_variable", "variable"};
    EXPECT_EQ(names, expected);
}

// Counts its clears and records the order of all listeners' clears.
struct Listener : network_engine::ClearListener {
    // Keeps a reference to the log, so the log must live at least as long as the listener.
    Listener(std::vector<int>& log, int id) : log(log), id(id) {}
    void clear() override { log.push_back(id); }
    std::vector<int>& log;
    int id;
};

// The manager never forgets a listener, so the test keeps its listeners for the process.
std::vector<int>& clearLog() {
    // The registered listeners refer to this very vector, so a test empties it and does not
    // replace it.
    static std::vector<int> log;
    return log;
}

void registerListeners() {
    // The initialiser of a local static runs once per process, so later calls register nothing.
    // Without this, a second test would add three more listeners and one clear would log 1, 2, 3,
    // 1, 2, 3.
    static bool const done = [] {
        network_engine::ClearManager::get()->addListener(new Listener(clearLog(), 1));
        network_engine::ClearManager::get()->addListener(new Listener(clearLog(), 2));
        network_engine::ClearManager::get()->addListener(new Listener(clearLog(), 3));
        return true;
    }();
    (void)done;
}

// The log is emptied after registration and before the first call, so it holds the effects of
// these two calls alone.
TEST_F(NetHostTest, ClearAllCallsTheListenersInOrderOfRegistrationEachTime) {
    registerListeners();
    clearLog().clear();
    ASSERT_TRUE(callRow(ClearAll, 0).ok());
    ASSERT_TRUE(callRow(ClearAll, 0).ok());
    EXPECT_EQ(clearLog(), (std::vector<int>{1, 2, 3, 1, 2, 3}));
}

struct InputCase {
    int row;
    std::size_t inputs;
};

class RowInputCount : public NetHostTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(RowInputCount, AnyInputIsTooManyAndNoListenerRuns) {
    registerListeners();
    clearLog().clear();
    // Owns the scalars whose bare pointers are in inputs, so it must stay alive until callRow has
    // returned.
    std::vector<Owned> held;
    std::vector<cxArray const*> inputs;
    for (std::size_t k = 0; k < GetParam().inputs; ++k) {
        held.push_back(own(cxCreateDoubleScalar(1)));
        inputs.push_back(held.back().get());
    }
    cxe::CallResult r = callRow(GetParam().row, 1, inputs);
    EXPECT_EQ(errorId(r), "pmc:cx:ExcessiveInputs");
    EXPECT_EQ(r.error().message, "Too many input arguments.");
    // The inputs are counted before the row does its work, so a refused clear all has cleared
    // nothing.
    EXPECT_TRUE(clearLog().empty());
}

// Clear all is tried with one and with two inputs, to show that the refusal does not depend on a
// particular count.
INSTANTIATE_TEST_SUITE_P(ClearAndNames, RowInputCount,
                         ::testing::Values(InputCase{ClearAll, 1}, InputCase{ClearAll, 2},
                                           InputCase{ReservedNames, 1}));

}  // namespace
