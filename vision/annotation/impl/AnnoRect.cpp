/*
 * Measures how two object boxes relate and looks up a box's key points. The area measures go
 * through Extent, which orders the corners first, so they accept boxes stored in any corner order.
 * The distance measures share centreDistance and use the corners as stored. isMatching combines
 * both kinds.
 */
#include "annotation/AnnoRect.hpp"

#include "common/Check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>

namespace {

// Widths, heights and areas in 64 bits so that large boxes cannot overflow.
struct Extent {
    int64_t minX, maxX, minY, maxY;
    explicit Extent(const AnnoRect& r)
        : minX(std::min(r.m_x1, r.m_x2)), maxX(std::max(r.m_x1, r.m_x2)),
          minY(std::min(r.m_y1, r.m_y2)), maxY(std::max(r.m_y1, r.m_y2)) {}
    int64_t area() const { return (maxX - minX) * (maxY - minY); }
};

// Boxes that lie apart or merely touch give 0. Without the clamp, two negative spans would
// multiply to a positive area.
int64_t intersectionArea(const Extent& a, const Extent& b) {
    int64_t iw = std::max<int64_t>(0, std::min(a.maxX, b.maxX) - std::max(a.minX, b.minX));
    int64_t ih = std::max<int64_t>(0, std::min(a.maxY, b.maxY) - std::max(a.minY, b.minY));
    return iw * ih;
}

// The corner sums are twice the centres, so dividing by the full width gives half widths: x spans
// 0..10 and 5..15 give (10 - 20) / 10 = -1. Squaring drops the sign, also that of a divisor from
// swapped corners.
double centreDistance(const AnnoRect& a, const AnnoRect& b, double widthDiv, double heightDiv) {
    double dx = (double)(((int64_t)a.m_x1 + a.m_x2) - ((int64_t)b.m_x1 + b.m_x2)) / widthDiv;
    double dy = (double)(((int64_t)a.m_y1 + a.m_y2) - ((int64_t)b.m_y1 + b.m_y2)) / heightDiv;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

void AnnoRect::sortCoords() {
    if (m_x1 > m_x2) std::swap(m_x1, m_x2);
    if (m_y1 > m_y2) std::swap(m_y1, m_y2);
}

float AnnoRect::compOverlap(const AnnoRect& other) const {
    Extent a(*this), b(other);
    int64_t inter = intersectionArea(a, b);
    // The shared part is in both areas, so it comes off once: two 10 x 10 boxes shifted by 5 give
    // 50 / 150.
    int64_t uni = a.area() + b.area() - inter;
    return (float)((double)inter / (double)uni);
}

bool AnnoRect::isMatchingPascal(const AnnoRect& other, double threshold) const {
    return (double)compOverlap(other) >= threshold;
}

double AnnoRect::compRelDist(const AnnoRect& other) const {
    return centreDistance(*this, other, (double)m_x2 - m_x1, (double)m_y2 - m_y1);
}

double AnnoRect::compRelDist(const AnnoRect& other, float aspectRatio, FixDimType fixDim) const {
    double r = aspectRatio;
    double widthDiv, heightDiv;
    if (fixDim == FIX_OBJWIDTH) {
        widthDiv = (double)m_x2 - m_x1;
        // Width 40 with ratio 2 gives height 20.
        heightDiv = widthDiv / r;
    } else if (fixDim == FIX_OBJHEIGHT) {
        heightDiv = (double)m_y2 - m_y1;
        widthDiv = r * heightDiv;
    } else {
        std::cerr << "Error in ImgDescrList::compRelDist(): "
                  << "Unknown type for parameter ('which obj dimension to fix?'): " << (int)fixDim
                  << "!" << std::endl;
        return -1.0;
    }
    return centreDistance(*this, other, widthDiv, heightDiv);
}

double AnnoRect::compCover(const AnnoRect& other) const {
    Extent a(*this), b(other);
    return (double)intersectionArea(a, b) / (double)a.area();
}

bool AnnoRect::isMatching(const AnnoRect& other, double maxRelDist, double minCoverThis,
                          double minCoverOther) const {
    // The negated comparisons also reject NaN, which a box of zero width or area can produce.
    if (!(compRelDist(other) <= maxRelDist)) return false;
    if (!(compCover(other) >= minCoverThis)) return false;
    return other.compCover(*this) >= minCoverOther;
}

const AnnoPoint* AnnoRect::get_annopoint_by_id(int id) const {
    for (const AnnoPoint& p : m_vAnnoPoints)
        if (p.id == id) return &p;
    return nullptr;
}

const AnnoPoint& AnnoRect::getAnnoPoint(int nAnnoPointIdx) const {
    VISION_CHECK(nAnnoPointIdx >= 0 && (unsigned)nAnnoPointIdx < m_vAnnoPoints.size());
    // Index 2 passes with id 2 or 3; only the requested point is checked.
    VISION_CHECK(nAnnoPointIdx + 1 == m_vAnnoPoints[nAnnoPointIdx].id || nAnnoPointIdx == m_vAnnoPoints[nAnnoPointIdx].id);
    return m_vAnnoPoints[nAnnoPointIdx];
}

// The strict comparison makes equal scores equivalent, as the standard sorts require.
bool compAnnoRectByScore(const AnnoRect& a, const AnnoRect& b) {
    return a.m_dScore > b.m_dScore;
}
