/*
 * Exercises exceptions that carry an id, a message, a stack and a tree of causes. The tests build
 * them from catalogue templates or literal texts, attach causes, then copy, assign, clone, move or
 * wrap them and read the tree back. Host block counts taken before and after show whether the
 * causes are freed, also when an allocation fails halfway through a copy.
 */
#include <gtest/gtest.h>

#include <typeinfo>

#include "coreutil/ClearManager.hpp"
#include "coreutil/Exception.hpp"
#include "coreutil/MessageTable.hpp"
#include "corvex/KqException.hpp"
#include "corvex_standin/ut.hpp"

namespace {

using pmu::MessageException;
using pmu::StackFrame;

char const kPair[] = "coreutil_test:exception:Pair";

// A subclass that must survive being taken as a cause.
class TaggedException : public MessageException {
public:
    TaggedException(char const* text, int tag)
        : MessageException("coreutil_test:exception:Tagged", text, pmu::vector<StackFrame>()),
          fTag(tag) {}
    // Copies the whole object, fTag included. Causes are kept as clones, so without this override
    // the tag would be lost.
    TaggedException* clone() const override { return new TaggedException(*this); }
    int tag() const { return fTag; }

private:
    int fTag;
};

class ExceptionTest : public ::testing::Test {
protected:
    // The template has two placeholders, so the tests pass two texts and leave the other two
    // arguments empty.
    void SetUp() override { pmu::MessageTable::get()->addMessage(kPair, L"pair %s and %s"); }
    void TearDown() override { pmu::ClearManager::get()->clear(); }
};

TEST(StackFrameTest, KeepsFileNameAndZeroBasedLine) {
    StackFrame frame("f", "g", 0);
    EXPECT_EQ(frame.file(), "f");
    EXPECT_EQ(frame.name(), "g");
    EXPECT_EQ(frame.line(), 0ul);
    // Starts with three different values, so a field missed by the assignment would show.
    StackFrame other("h", "k", 9);
    other = frame;
    EXPECT_EQ(other.file(), "f");
    EXPECT_EQ(other.name(), "g");
    EXPECT_EQ(other.line(), 0ul);
}

TEST_F(ExceptionTest, FromIdFormatsTheCatalogueText) {
    MessageException e(kPair, "a", "b", "", "");
    EXPECT_STREQ(e.id(), kPair);
    EXPECT_STREQ(e.message(), "pair a and b");
    EXPECT_STREQ(e.what(), "pair a and b");
    EXPECT_TRUE(e.stack().empty());
    EXPECT_EQ(e.numCauses(), 0ul);

    // An id without a template is kept but gives an empty message; a null id reads back as "".
    MessageException unknown("coreutil_test:exception:Unknown", "a", "", "", "");
    EXPECT_STREQ(unknown.id(), "coreutil_test:exception:Unknown");
    EXPECT_STREQ(unknown.message(), "");
    MessageException null(static_cast<char const*>(nullptr), "a", "", "", "");
    EXPECT_STREQ(null.id(), "");
    EXPECT_STREQ(null.message(), "");
}

TEST_F(ExceptionTest, ThrownByValueIsCaughtAsFamilyAndStandardException) {
    try {
        throw MessageException(kPair, "x", "y", "", "");
    } catch (pmu::Exception const& e) {
        EXPECT_STREQ(e.id(), kPair);
        EXPECT_STREQ(e.message(), "pair x and y");
    }
    try {
        throw MessageException(kPair, "x", "y", "", "");
    } catch (std::exception const& e) {
        EXPECT_STREQ(e.what(), "pair x and y");
    }
}

TEST_F(ExceptionTest, AddCauseKeepsDynamicTypeInAnOwnCopy) {
    MessageException e("coreutil_test:exception:Outer", "outer", {});
    // Made on the heap so that it can be deleted before the cause is read; only an independent
    // copy survives that.
    auto* tagged = new TaggedException("inner", 7);
    e.addCause(*tagged);
    ASSERT_EQ(e.numCauses(), 1ul);
    EXPECT_NE(&e.cause(0), tagged);
    delete tagged;
    auto const* cause = dynamic_cast<TaggedException const*>(&e.cause(0));
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(cause->tag(), 7);
    EXPECT_STREQ(cause->message(), "inner");
    EXPECT_STREQ(cause->id(), "coreutil_test:exception:Tagged");
}

TEST_F(ExceptionTest, FromOtherExceptionTakesNewStackAndClonesCauses) {
    MessageException e(kPair, "a", "b", "", "");
    e.addCause(TaggedException("inner", 3));
    // The wrapper takes id, message and causes from e, but its stack comes from the argument
    // alone.
    MessageException wrapped(e, {StackFrame("file.c", "fn", 41)});
    EXPECT_STREQ(wrapped.id(), kPair);
    EXPECT_STREQ(wrapped.message(), "pair a and b");
    ASSERT_EQ(wrapped.stack().size(), 1u);
    EXPECT_EQ(wrapped.stack()[0].file(), "file.c");
    EXPECT_EQ(wrapped.stack()[0].name(), "fn");
    EXPECT_EQ(wrapped.stack()[0].line(), 41ul);
    ASSERT_EQ(wrapped.numCauses(), 1ul);
    EXPECT_NE(&wrapped.cause(0), &e.cause(0));
    // typeid of a reference to a polymorphic object gives the dynamic type, so a cause sliced to
    // its base would fail here.
    EXPECT_EQ(typeid(wrapped.cause(0)), typeid(TaggedException));
    EXPECT_TRUE(e.stack().empty());
}

// A tree: root with causes A (itself with cause C) and B.
MessageException* makeTree() {
    auto* root = new MessageException("t:root:R", "root", {StackFrame("r", "rf", 1)});
    MessageException a("t:a:A", "A", {});
    // C has to be attached before a is added to root, because addCause() stores a copy and later
    // changes to a would not reach it.
    a.addCause(TaggedException("C", 5));
    root->addCause(a);
    root->addCause(MessageException("t:b:B", "B", {}));
    return root;
}

// A failed ASSERT leaves only this helper, and the calling test goes on.
void expectTree(pmu::Exception const& root) {
    EXPECT_STREQ(root.message(), "root");
    ASSERT_EQ(root.stack().size(), 1u);
    ASSERT_EQ(root.numCauses(), 2ul);
    EXPECT_STREQ(root.cause(0).message(), "A");
    EXPECT_STREQ(root.cause(1).message(), "B");
    ASSERT_EQ(root.cause(0).numCauses(), 1ul);
    auto const* c = dynamic_cast<TaggedException const*>(&root.cause(0).cause(0));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->tag(), 5);
}

TEST_F(ExceptionTest, CopiesOwnTheirCausesAndOutliveTheOriginal) {
    long before = corvex_standin::ut::liveBlocks();
    {
        MessageException* original = makeTree();
        MessageException copy(*original);
        MessageException assigned("t:x:X", "x", {});
        // Gives the target a cause of its own, which the assignment has to free; a leak would show
        // in the final block count.
        assigned.addCause(MessageException("t:y:Y", "y", {}));
        assigned = *original;
        pmu::Exception* clone = original->clone();
        // The original goes first, so the checks below read only what each copy owns.
        delete original;
        expectTree(copy);
        expectTree(assigned);
        expectTree(*clone);
        delete clone;

        assigned = assigned;
        expectTree(assigned);
        MessageException moved(std::move(copy));
        expectTree(moved);
        // The move hands the causes over, leaving none behind in the source.
        EXPECT_EQ(copy.numCauses(), 0ul);
    }
    EXPECT_EQ(corvex_standin::ut::liveBlocks(), before);
}

TEST_F(ExceptionTest, CopyThatRunsOutOfMemoryLeaksNothing) {
    MessageException* original = makeTree();
    long before = corvex_standin::ut::liveBlocks();
    bool copied = false;
    // Each round makes a later allocation fail until a copy gets through: a copy needing 10
    // allocations fails for k = 1 to 10 and succeeds at k = 11. The limit of 200 keeps the loop
    // finite.
    for (long k = 1; !copied && k < 200; ++k) {
        corvex_standin::ut::failAllocationAt(k);
        try {
            MessageException copy(*original);
            copied = true;
            // The copy finished before the armed failure was reached, so it is switched off before
            // it can hit an allocation in the checks.
            corvex_standin::ut::failAllocationAt(0);
            expectTree(copy);
        } catch (Vantrell::KqException::KqExceptionEnvelope const&) {
        }
        // Whether the copy failed or completed, it is gone by now, so each round must end at the
        // baseline.
        EXPECT_EQ(corvex_standin::ut::liveBlocks(), before) << "failing allocation " << k;
    }
    EXPECT_TRUE(copied);
    delete original;
}

TEST_F(ExceptionTest, CauseOutOfRangeReportsAndGivesAnEmptyException) {
    MessageException e("t:x:X", "x", {});
    // With no causes, index 0 is already out of range. The call still returns a usable reference,
    // to an exception with empty texts, and reports one assertion.
    pmu::Exception const& none = e.cause(0);
    EXPECT_STREQ(none.id(), "");
    EXPECT_STREQ(none.message(), "");
    EXPECT_EQ(none.numCauses(), 0ul);
    ASSERT_EQ(corvex_standin::ut::assertions().size(), 1u);
}

}  // namespace
