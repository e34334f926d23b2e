// The block-diagram environment stand-in: the test diagram, its host functions, block objects,
// error records and engine-parameter evaluations.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "corvex/interp.h"
#include "corvex/obd.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"

namespace fm = corvex_standin::flowmara;
using corvex_standin::hostErrorId;

namespace {

using Owned = corvex_standin::cx::OwnedArray;
using corvex_standin::cx::own;

// The text of a char array through the host's own conversion.
std::string textOf(const cxArray* a) {
    // The conversion returns a separate allocation that is released here, so the text is copied
    // into a std::string before cxFree. A null result reads as empty text, so callers can't tell
    // it from an empty char array.
    char* text = cxArrayToString(a);
    const std::string s = text ? text : "";
    cxFree(text);
    return s;
}

// One output of a host function called with one input.
Owned call(const char* name, cxArray* input) {
    // Takes ownership of the input on entry, so a test can pass a freshly created array and forget
    // it. The array must not already have another owner, or it would be released twice.
    Owned in = own(input);
    cxArray* in1[] = {in.get()};
    cxArray* out = nullptr;
    inCallFcn(1, &out, 1, in1, name);
    return own(out);
}

// The three arrays pair up by index: 0x7A0002 belongs to "Two" and to the format with two %s. Both
// ids hold 0x7A above their low 16 bits, the same number as in kTable. The third id has no name or
// format at its index.
const uint32_t kIds[] = {0x7A0001u, 0x7A0002u, 0xFFFFFFFFu};
const char* const kNames[] = {"Plain", "Two"};
const char* const kFormats[] = {"%s", "block %s: %s"};
const utMessageTable kTable = {2, 0x7A, kIds, kNames, kFormats, ""};

class Flowmara : public ::testing::Test {
protected:
    void SetUp() override {
        ut_mem_add_primary_message_table(utGetMemoryContext(), &kTable);
        // The model has to exist before its block, because addBlock throws for a path whose model
        // is unknown. The middle level "plant/Sub" needs no call of its own.
        model = fm::addModel("plant", 0);
        block = fm::addBlock("plant/Sub/Spring");
    }
    double model = 0, block = 0;
};

}  // namespace

TEST_F(Flowmara, RootAndFullNameOfHandlesAndPaths) {
    EXPECT_EQ(cxGetScalar(call("bdroot", cxCreateDoubleScalar(block)).get()), model);
    EXPECT_EQ(textOf(call("bdroot", cxCreateString("plant/Sub/Spring")).get()), "plant");
    EXPECT_EQ(textOf(call("getfullname", cxCreateDoubleScalar(block)).get()), "plant/Sub/Spring");
    EXPECT_EQ(textOf(call("getfullname", cxCreateDoubleScalar(model)).get()), "plant");
    // No block was added under this number, so a numeric argument is refused by its value. The
    // logical further down is refused by its type, with a different id.
    EXPECT_EQ(hostErrorId([&] { call("bdroot", cxCreateDoubleScalar(block + 100)); }),
              "Flowmara:block:InvalidHandle");
    EXPECT_EQ(hostErrorId([&] { call("getfullname", cxCreateString("plant/None")); }),
              "Flowmara:block:InvalidPath");
    EXPECT_EQ(hostErrorId([&] { call("bdroot", cxCreateLogicalScalar(true)); }),
              "Flowmara:block:InvalidArguments");
}

TEST_F(Flowmara, BlockObjectsForPathsAndHandles) {
    Owned path = own(cxCreateString("plant/Sub/Spring"));
    OBInterface* byPath = ArrayToZFObject(path.get());
    ASSERT_NE(byPath, nullptr);
    EXPECT_EQ(zfObjectBlockHandle(byPath), fm::blockObject(block));
    EXPECT_EQ(byPath->getClass()->getFullName(), "Flowmara.Block");
    Owned handle = own(cxCreateDoubleScalar(block));
    // A second object for the same block is a new OBInterface with the same block handle, which is
    // why the live count is 2 and not 1. The caller deletes both.
    OBInterface* byHandle = ArrayToZFObject(handle.get());
    ASSERT_NE(byHandle, nullptr);
    EXPECT_EQ(zfObjectBlockHandle(byHandle), zfObjectBlockHandle(byPath));
    EXPECT_EQ(fm::liveObjects(), 2);
    delete byPath;
    delete byHandle;
    EXPECT_EQ(fm::liveObjects(), 0);

    // An unknown path gives null here, whereas getfullname raises a host error for one. Arrays of
    // the wrong type and a null array also give null.
    Owned unknown = own(cxCreateString("plant/Missing"));
    EXPECT_EQ(ArrayToZFObject(unknown.get()), nullptr);
    Owned cell = own(cxCreateCellMatrix(1, 1));
    EXPECT_EQ(ArrayToZFObject(cell.get()), nullptr);
    EXPECT_EQ(ArrayToZFObject(nullptr), nullptr);
    EXPECT_EQ(fm::blockObject(block + 7), nullptr);
}

TEST_F(Flowmara, ErrorRecordsFormatTheirMessageWithTextsLiterally) {
    const void* entries[] = {fm::blockObject(block), nullptr};
    // The second text is full of conversions on purpose. It has to arrive unchanged in "block %s:
    // %s"; formatting the result a second time would make %n and %s read arguments that don't
    // exist.
    void* r1 = zfObjectError(entries, 2, 0x7A0002u, "plant/Sub/Spring", "%n%s%d");
    void* r2 = zfObjectError(nullptr, 0, 0x7A0001u, static_cast<const char*>(nullptr));
    ASSERT_NE(r1, nullptr);
    ASSERT_NE(r1, r2);
    ASSERT_EQ(fm::errorRecords().size(), 2u);
    const fm::ErrorRecord& first = *fm::errorRecords()[0];
    // The returned pointer is the address of the record itself, so a caller's pointer can be
    // matched with an entry of the list.
    EXPECT_EQ(static_cast<const void*>(&first), r1);
    EXPECT_EQ(first.id, 0x7A0002u);
    EXPECT_EQ(first.text, "block plant/Sub/Spring: %n%s%d");
    EXPECT_EQ(first.count, 2);
    // The null entry keeps its place, so count and entries agree at 2.
    EXPECT_EQ(first.entries, (std::vector<const void*>{fm::blockObject(block), nullptr}));
    EXPECT_EQ(fm::errorRecords()[1]->text, "");
    EXPECT_TRUE(fm::errorRecords()[1]->entries.empty());
}

TEST_F(Flowmara, ModelRecordsCarryASettableSimulationType) {
    zfBlockDiagram* d = name_to_block_diagram("plant");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(gbd_model(d)->simulationType, 0);
    fm::setSimulationType("plant", 3);
    EXPECT_EQ(gbd_model(name_to_block_diagram("plant"))->simulationType, 3);
    EXPECT_EQ(name_to_block_diagram("other"), nullptr);
    EXPECT_EQ(name_to_block_diagram(nullptr), nullptr);
    EXPECT_EQ(gbd_model(nullptr), nullptr);
    // Setup calls report a wrong name with a C++ exception, while the lookups above answer null.
    EXPECT_THROW(fm::setSimulationType("other", 1), std::invalid_argument);
    EXPECT_THROW(fm::addModel("plant"), std::invalid_argument);
    EXPECT_THROW(fm::addModel("a/b"), std::invalid_argument);
    EXPECT_THROW(fm::addBlock("other/x"), std::invalid_argument);
    EXPECT_THROW(fm::addBlock("plant/Sub/Spring"), std::invalid_argument);
}

TEST_F(Flowmara, EngineParameterEvaluationsAreLogged) {
    pmEvaluateEngineBlockParams(block);
    EXPECT_EQ(hostErrorId([&] { pmEvaluateEngineBlockParams(-1.0); }),
              "Flowmara:block:InvalidHandle");
    // The refused handle -1 is in the log too, so a logged value doesn't mean that its evaluation
    // succeeded.
    EXPECT_EQ(fm::evaluatedBlocks(), (std::vector<double>{block, -1.0}));
}

TEST_F(Flowmara, ResetEmptiesTheDiagram) {
    zfObjectError(nullptr, 0, 0x7A0001u, "x");
    fm::reset();
    EXPECT_EQ(name_to_block_diagram("plant"), nullptr);
    // The old handle has to be checked before the model is added again, since the numbering
    // restarts and old numbers then name new items.
    EXPECT_EQ(fm::blockObject(block), nullptr);
    EXPECT_TRUE(fm::errorRecords().empty());
    EXPECT_EQ(fm::addModel("plant"), model);  // handles start again
}
