/*
 * Compares the box measures, match tests and key point lookup of AnnoRect, and the sorting and
 * fresh values of Annotation, with results worked out by hand. The symmetric and directed measures
 * run from one table of box pairs, while the other tests build their own boxes. Some expectations
 * hold the exact text of an error or a failed condition, so rewording these in the code under test
 * breaks them.
 */
#include "annotation/Annotation.hpp"

#include "common/Check.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Boxes given as x1, y1, x2, y2, the order of both file formats.
AnnoRect box(int x1, int y1, int x2, int y2) { return AnnoRect(x1, y1, x2, y2); }

// The overlap is the same in both directions and has one value. Cover depends on which box is
// asked, so it has two: coverAB is the share of a that lies in b. relDist is checked from a to b
// only.
struct MeasureCase {
    const char* what;
    AnnoRect a, b;
    float overlap;
    double coverAB, coverBA, relDist;
};

class AnnoRectMeasures : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(AnnoRectMeasures, MatchHandValues) {
    const MeasureCase& c = GetParam();
    // Overlap is compared exactly, so the table must hold the float nearest the quotient, hence
    // the casts there.
    EXPECT_EQ(c.a.compOverlap(c.b), c.overlap);
    EXPECT_EQ(c.b.compOverlap(c.a), c.overlap);
    EXPECT_DOUBLE_EQ(c.a.compCover(c.b), c.coverAB);
    EXPECT_DOUBLE_EQ(c.b.compCover(c.a), c.coverBA);
    EXPECT_DOUBLE_EQ(c.a.compRelDist(c.b), c.relDist);
}

// For "half shifted" the boxes share 5 * 10 = 50 of a joint area of 100 + 100 - 50 = 150, and each
// is covered by 50 / 100. The centres lie 5 apart, which is half a box width and gives distance 1.
// For "disjoint" the centres are 20 apart on both axes, 4 half widths each, so the distance is the
// root of 16 + 16.
INSTANTIATE_TEST_SUITE_P(
    Table, AnnoRectMeasures,
    ::testing::Values(
        MeasureCase{"itself", box(0, 0, 10, 10), box(0, 0, 10, 10), 1.0f, 1.0, 1.0, 0.0},
        MeasureCase{"half shifted", box(0, 0, 10, 10), box(5, 0, 15, 10),
                    (float)(50.0 / 150.0), 0.5, 0.5, 1.0},
        MeasureCase{"disjoint", box(0, 0, 10, 10), box(20, 20, 30, 30), 0.0f, 0.0, 0.0,
                    std::sqrt(32.0)},
        // Swapped corners: the area measures sort them, the relative distance divides by the
        // stored (negative) width.
        MeasureCase{"swapped corners", box(10, 10, 0, 0), box(5, 0, 15, 10),
                    (float)(50.0 / 150.0), 0.5, 0.5, 1.0},
        MeasureCase{"same centre, inside", box(0, 0, 10, 10), box(-5, -5, 15, 15), 0.25f, 1.0,
                    0.25, 0.0}),
    [](const ::testing::TestParamInfo<MeasureCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and requires them
        // to be unique. "same centre, inside" becomes "same_centre__inside".
        std::string n = info.param.what;
        for (char& ch : n)
            if (!isalnum((unsigned char)ch)) ch = '_';
        return n;
    });

TEST(AnnoRect, ZeroAreaBoxesHaveNoOverlapValue) {
    AnnoRect line = box(0, 0, 0, 10);
    // With no area the quotient is 0 / 0, which is NaN. Every ordered comparison with NaN is
    // false, so even a threshold of 0 gives no match.
    EXPECT_TRUE(std::isnan(line.compOverlap(line)));
    EXPECT_FALSE(line.isMatchingPascal(line, 0.5));
    EXPECT_FALSE(line.isMatchingPascal(line, 0.0));
}

TEST(AnnoRect, PascalMatchIncludesThreshold) {
    AnnoRect a = box(0, 0, 10, 10), b = box(0, 0, 10, 5);  // overlap exactly 0.5
    EXPECT_EQ(a.compOverlap(b), 0.5f);
    EXPECT_TRUE(a.isMatchingPascal(b, 0.5));
    EXPECT_FALSE(a.isMatchingPascal(b, 0.5000001));
}

TEST(AnnoRect, IsMatchingTestsDistanceThenEachCover) {
    AnnoRect small = box(0, 0, 10, 10), big = box(-5, -5, 15, 15);
    // small is covered fully by big; big is covered to a quarter by small.
    EXPECT_TRUE(small.isMatching(big, 0.1, 1.0, 0.25));
    // The cover of big is 100 / 400 = 0.25, just short of 0.26. The next line swaps the two limits
    // and shows that the first belongs to the box the method is called on.
    EXPECT_FALSE(small.isMatching(big, 0.1, 1.0, 0.26));
    EXPECT_FALSE(small.isMatching(big, 0.1, 0.25, 1.0));
    EXPECT_TRUE(big.isMatching(small, 0.0, 0.25, 1.0));
    AnnoRect shifted = box(5, 0, 15, 10);
    EXPECT_TRUE(small.isMatching(shifted, 1.0, 0.5, 0.5));
    // Cover limits of 0 cannot reject this pair, so the distance of 1.0 alone makes it fail.
    EXPECT_FALSE(small.isMatching(shifted, 0.99, 0.0, 0.0));
    AnnoRect line = box(0, 0, 0, 10);
    EXPECT_FALSE(line.isMatching(line, 10.0, 0.0, 0.0));  // NaN cover fails
}

TEST(AnnoRect, RelDistWithAspectRatio) {
    AnnoRect a = box(0, 0, 10, 4), b = box(0, 10, 10, 14);  // centre 10 rows lower
    EXPECT_DOUBLE_EQ(a.compRelDist(b, 0.5f, FIX_OBJWIDTH), 1.0);   // 20 / (10 / 0.5)
    EXPECT_DOUBLE_EQ(a.compRelDist(b, 0.5f, FIX_OBJHEIGHT), 5.0);  // 20 / 4
    AnnoRect c = box(0, 0, 10, 4), d = box(4, 0, 14, 4);           // centre 4 columns right
    EXPECT_DOUBLE_EQ(c.compRelDist(d, 0.5f, FIX_OBJHEIGHT), 4.0);  // 8 / (0.5 * 4)
    ::testing::internal::CaptureStderr();
    // The cast makes a value outside the two tested dimension types. It is answered with -1 and a
    // message, not with an exception.
    EXPECT_EQ(a.compRelDist(b, 0.5f, (FixDimType)2), -1.0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error in ImgDescrList::compRelDist(): Unknown type for parameter ('which obj "
              "dimension to fix?'): 2!\n");
}

TEST(AnnoRect, SortCoordsSwapsOnlyOutOfOrderPairs) {
    // Only the x pair is out of order; y already runs from 2 to 8 and must stay.
    AnnoRect r = box(10, 2, 3, 8);
    r.sortCoords();
    EXPECT_EQ(r.m_x1, 3);
    EXPECT_EQ(r.m_x2, 10);
    EXPECT_EQ(r.m_y1, 2);
    EXPECT_EQ(r.m_y2, 8);
}

TEST(AnnoRect, KeyPointLookup) {
    AnnoRect r;
    r.addAnnoPoint(AnnoPoint(1, 10, 11));
    r.addAnnoPoint(AnnoPoint(2, 20, 21));
    r.addAnnoPoint(AnnoPoint(2, 30, 31));
    ASSERT_NE(r.get_annopoint_by_id(2), nullptr);
    EXPECT_EQ(r.get_annopoint_by_id(2)->x, 20);  // the first of two
    EXPECT_EQ(r.get_annopoint_by_id(7), nullptr);

    EXPECT_EQ(r.getAnnoPoint(0).x, 10);  // ids from 1
    // The exception is caught by hand because its condition text is compared too, which
    // EXPECT_THROW alone cannot do.
    try {
        r.getAnnoPoint(3);
        FAIL() << "index outside the key points accepted";
    } catch (const vision::CheckFailure& e) {
        EXPECT_EQ(e.condition(),
                  "nAnnoPointIdx >= 0 && (unsigned)nAnnoPointIdx < m_vAnnoPoints.size()");
    }
    EXPECT_THROW(r.getAnnoPoint(-1), vision::CheckFailure);
    AnnoRect gap;
    // Id 5 at index 0 fits neither numbering that getAnnoPoint accepts, from 0 or from 1.
    gap.addAnnoPoint(AnnoPoint(5, 0, 0));
    try {
        gap.getAnnoPoint(0);
        FAIL() << "key point numbered out of sequence accepted";
    } catch (const vision::CheckFailure& e) {
        EXPECT_EQ(e.condition(),
                  "nAnnoPointIdx + 1 == m_vAnnoPoints[nAnnoPointIdx].id || nAnnoPointIdx == "
                  "m_vAnnoPoints[nAnnoPointIdx].id");
    }
    AnnoRect fromZero;
    fromZero.addAnnoPoint(AnnoPoint(0, 7, 8));
    EXPECT_EQ(fromZero.getAnnoPoint(0).x, 7);
}

TEST(Annotation, SortByScoreIsStableAndDescending) {
    Annotation a;
    const double scores[] = {0.2, 0.9, 0.2, -1.0};
    // x1 holds the insertion index and so identifies each box after sorting. Boxes 0 and 2 share
    // the score 0.2 and must keep their order, giving 1, 0, 2, 3.
    for (int i = 0; i < 4; ++i) a.addAnnoRect(AnnoRect(i, 0, i + 1, 1, scores[i]));
    a.sortByScore();
    const int order[] = {1, 0, 2, 3};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i].m_x1, order[i]) << "position " << i;
}

TEST(Annotation, FreshValues) {
    // The XML writer treats -1 as unset for the score and these ids, so changing a default here
    // also changes what is left out of saved files.
    AnnoRect r;
    EXPECT_EQ(r.m_x1, -1);
    EXPECT_EQ(r.m_dScore, -1.0);
    EXPECT_EQ(r.m_nSilhouetteID, -1);
    EXPECT_EQ(r.m_nObjectId, -1);
    EXPECT_EQ(r.m_fMotionPhase, -1.0f);
    Annotation a;
    EXPECT_EQ(a.m_nFrameNr, -1);  // defined, so that lookups with a frame are deterministic
    EXPECT_FALSE(a.m_bHasFrameNr);
    EXPECT_EQ(a.m_nImageWidth, 0);
    EXPECT_EQ(a.size(), 0u);
}

}  // namespace
