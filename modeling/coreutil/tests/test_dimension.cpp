// Matrix shapes and shared subscripts.
#include <gtest/gtest.h>

#include "corvex_standin/ut.hpp"
#include "coreutil/Dimension.hpp"
#include "coreutil/SubsRef.hpp"

namespace ut = corvex_standin::ut;
using pmu::Dimension;

namespace {

// One row of the shape table. The expected counts are spelled out beside the dimension, so the
// getters are checked against literals.
struct ShapeCase {
    Dimension dimension;
    unsigned long m, n, elements;
    bool scalar, empty, vector;
};

// The categories overlap: the default 1 x 1 shape is both scalar and vector, and 0 x 5 is both
// empty and vector, while 2 x 3 is none of the three.
TEST(Dimension, ShapeTable) {
    const ShapeCase cases[] = {
        {Dimension(), 1, 1, 1, true, false, true},
        {Dimension(0, 5), 0, 5, 0, false, true, true},
        {Dimension(5, 0), 5, 0, 0, false, true, true},
        {Dimension(0, 0), 0, 0, 0, false, true, true},
        {Dimension(5, 1), 5, 1, 5, false, false, true},
        {Dimension(1, 7), 1, 7, 7, false, false, true},
        {Dimension(2, 3), 2, 3, 6, false, false, false},
        {Dimension(2, 2), 2, 2, 4, false, false, false},
        // 2^32 x 2^32 wraps m·n to 0; it is still a matrix, not an empty vector.
        {Dimension(1ul << 32, 1ul << 32), 1ul << 32, 1ul << 32, 0, false, false, false},
    };
    for (const ShapeCase& c : cases) {
        const Dimension& d = c.dimension;
        // All rows share the same expectations, so the trace is what tells which shape failed.
        SCOPED_TRACE(::testing::Message() << c.m << " x " << c.n);
        EXPECT_EQ(d.m(), c.m);
        EXPECT_EQ(d.n(), c.n);
        EXPECT_EQ(d.getNumElements(), c.elements);
        EXPECT_EQ(d.isScalar(), c.scalar);
        EXPECT_EQ(d.isEmpty(), c.empty);
        EXPECT_EQ(d.isVector(), c.vector);
    }
}

TEST(Dimension, ColumnMajorIndex) {
    // Subscripts are zero-based and columns are stored one after another: row 1, column 2 of a
    // 3-row matrix is 1 + 2 * 3 = 7.
    EXPECT_EQ(Dimension(3, 4).computeIndex(1, 2), 7u);
    EXPECT_EQ(Dimension(3, 4).computeIndex(2, 3), 11u);  // last element
    EXPECT_EQ(Dimension(1, 5).computeIndex(0, 4), 4u);
}

TEST(Dimension, EqualityComparesBothCounts) {
    EXPECT_TRUE(Dimension(2, 3) == Dimension(2, 3));
    EXPECT_FALSE(Dimension(2, 3) != Dimension(2, 3));
    // Both shapes have 6 elements, so comparing element counts alone would not tell them apart.
    EXPECT_TRUE(Dimension(2, 3) != Dimension(3, 2));
    EXPECT_FALSE(Dimension(2, 3) == Dimension(3, 2));
    EXPECT_TRUE(Dimension(2, 3) != Dimension(2, 4));
    EXPECT_TRUE(Dimension() == Dimension(1, 1));
    Dimension copy = Dimension(4, 5);
    EXPECT_EQ(copy, Dimension(4, 5));
}

// Sharing shows as one index object seen through every copy; the record's release shows in
// the host allocator's block count.
class SubsRefTest : public ::testing::Test {
protected:
    // Built anew for each test, so a test may change it without affecting the others.
    pmu::vector<unsigned long> positions{2, 0};
};

TEST_F(SubsRefTest, DefaultHoldsNothing) {
    pmu::SubsRef none;
    EXPECT_EQ(none.dimension(), Dimension(0, 0));
    EXPECT_TRUE(none.index().empty());
    // Copying and assigning an empty SubsRef takes the paths where there is no record to count or
    // release.
    pmu::SubsRef copy(none);
    copy = none;
    EXPECT_EQ(copy.dimension(), Dimension(0, 0));
}

TEST_F(SubsRefTest, CopiesShareOneRecord) {
    long before = ut::liveBlocks();
    {
        pmu::SubsRef made(Dimension(1, 2), positions);
        positions[0] = 9;  // the record keeps its own copy
        pmu::SubsRef copy(made);
        pmu::SubsRef assigned;
        assigned = made;
        EXPECT_GT(ut::liveBlocks(), before);
        for (const pmu::SubsRef* s : {&made, &copy, &assigned}) {
            EXPECT_EQ(s->dimension(), Dimension(1, 2));
            EXPECT_EQ(s->index(), (pmu::vector<unsigned long>{2, 0}));
            // Equal contents would also hold for deep copies; equal addresses prove that the
            // record is shared.
            EXPECT_EQ(&s->index(), &made.index());
        }
    }
    // The count returns to the baseline only if all three holders gave up their references.
    EXPECT_EQ(ut::liveBlocks(), before);
}

TEST_F(SubsRefTest, LastReleaseFreesTheRecord) {
    long before = ut::liveBlocks();
    pmu::SubsRef* first = new pmu::SubsRef(Dimension(1, 2), positions);
    pmu::SubsRef survivor(*first);
    long withRecord = ut::liveBlocks();
    delete first;
    // The record's count fell from 2 to 1, so nothing counted by the host allocator may have been
    // freed.
    EXPECT_EQ(ut::liveBlocks(), withRecord);
    EXPECT_EQ(survivor.index(), (pmu::vector<unsigned long>{2, 0}));

    survivor = survivor;  // self-assignment keeps the record
    EXPECT_EQ(ut::liveBlocks(), withRecord);
    EXPECT_EQ(survivor.dimension(), Dimension(1, 2));

    // The temporary holds no record, so the assignment only drops the last reference, from 1 to 0.
    survivor = pmu::SubsRef();  // assigning over the last reference frees the record
    EXPECT_EQ(ut::liveBlocks(), before);
    EXPECT_EQ(survivor.dimension(), Dimension(0, 0));
}

TEST_F(SubsRefTest, AssignmentMovesToTheOtherRecord) {
    long before = ut::liveBlocks();
    pmu::SubsRef a(Dimension(1, 2), positions);
    long oneRecord = ut::liveBlocks();
    pmu::SubsRef b(Dimension(3, 1), pmu::vector<unsigned long>{0, 1, 2});
    a = b;  // a held the last reference of its record
    // Each record takes the same number of blocks, so the count equals that of one record once the
    // old record of a is gone.
    EXPECT_EQ(ut::liveBlocks(), oneRecord);
    EXPECT_EQ(&a.index(), &b.index());
    EXPECT_EQ(a.dimension(), Dimension(3, 1));
    // This lowers the shared count from 2 to 1; the next assignment frees the record.
    a = pmu::SubsRef();
    b = pmu::SubsRef();
    EXPECT_EQ(ut::liveBlocks(), before);
}

}  // namespace
