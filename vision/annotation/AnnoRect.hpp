// One annotated object box with its class labels and key points, and the measures between boxes.
#ifndef ANNOTATION_ANNORECT_HPP
#define ANNOTATION_ANNORECT_HPP

#include "annotation/AnnoListExport.hpp"
#include "annotation/AnnoPoint.hpp"

#include <iosfwd>
#include <string>
#include <vector>

// Which box dimension compRelDist takes as measured; the other one follows from the aspect ratio.
enum FixDimType { FIX_OBJWIDTH = 0, FIX_OBJHEIGHT = 1 };

class ANNOLIST_EXPORT AnnoRect {
public:
    // The corners are kept as annotated: nothing requires x1 <= x2 or y1 <= y2.
    int m_x1 = -1;
    int m_x2 = -1;
    int m_y1 = -1;
    int m_y2 = -1;
    double m_dScore = -1.0;  // exactly -1.0 means that the box has no score
    int m_nSilhouetteID = -1;
    std::vector<int> m_vArticulationIDs;
    std::vector<int> m_vViewpointIDs;
    int m_nObjPosX = -1;
    int m_nObjPosY = -1;
    std::vector<AnnoPoint> m_vAnnoPoints;  // in the order read or added
    int m_nObjectId = -1;                  // negative means none
    float m_fMotionPhase = -1.0f;          // negative means none

    AnnoRect() = default;
    AnnoRect(int x1, int y1, int x2, int y2, double score = -1.0)
        : m_x1(x1), m_x2(x2), m_y1(y1), m_y2(y2), m_dScore(score) {}

    // Swaps x1/x2 and y1/y2 where they are out of order.
    void sortCoords();

    // Intersection over union; NaN for two boxes of zero area.
    float compOverlap(const AnnoRect& other) const;
    bool isMatchingPascal(const AnnoRect& other, double threshold) const;
    // Distance of the box centres in units of half this box's width and height, corners as stored.
    double compRelDist(const AnnoRect& other) const;
    // The same with one dimension derived from aspectRatio (width / height); -1.0 for a bad type.
    double compRelDist(const AnnoRect& other, float aspectRatio, FixDimType fixDim) const;
    // Share of this box's area that the other box covers.
    double compCover(const AnnoRect& other) const;
    // compRelDist <= maxRelDist, then compCover >= minCoverThis, then other's cover >= minCoverOther.
    bool isMatching(const AnnoRect& other, double maxRelDist, double minCoverThis,
                    double minCoverOther) const;

    // First key point with that id, or null; the pointer lives as long as this box is unchanged.
    const AnnoPoint* get_annopoint_by_id(int id) const;
    // Requires the index inside the key points and the points numbered densely from 0 or 1.
    const AnnoPoint& getAnnoPoint(int nAnnoPointIdx) const;
    int numAnnoPoints() const { return (int)m_vAnnoPoints.size(); }
    void addAnnoPoint(const AnnoPoint& p) { m_vAnnoPoints.push_back(p); }

    // IDL box text "(x1, y1, x2, y2):score[/silhouette]".
    void parseIDL(const std::string& text);
    void writeIDL(std::ostream& out) const;
    void printIDL() const;

    // One <annorect> element.
    void parseXML(const std::string& element);
    void writeXML(std::ostream& out) const;
    void printXML() const;
};

// Box a goes before box b when its score is greater.
ANNOLIST_EXPORT bool compAnnoRectByScore(const AnnoRect& a, const AnnoRect& b);

#endif
