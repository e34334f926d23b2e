// One image entry of an annotation list: the image name and the object boxes annotated in it.
#ifndef ANNOTATION_ANNOTATION_HPP
#define ANNOTATION_ANNOTATION_HPP

#include "annotation/AnnoListExport.hpp"
#include "annotation/AnnoRect.hpp"

#include <iosfwd>
#include <string>
#include <vector>

class ANNOLIST_EXPORT Annotation {
public:
    int m_nImageWidth = 0;   // pixels; stored in XML only when both sizes are positive
    int m_nImageHeight = 0;
    std::string m_sPath;        // free text, XML only
    std::string m_sName;        // image file path; the key of all lookups
    std::string m_sDimensions;  // free text, XML only
    int m_nFrameNr = -1;        // meaningful only when m_bHasFrameNr is true
    bool m_bHasFrameNr = false;
    std::vector<AnnoRect> m_vAnnoRects;  // in file order unless sorted
    // Kept with the entry by its users (training, validation, test); never in a file.
    int m_nDatasetType = 0;

    Annotation() = default;
    explicit Annotation(const std::string& name) : m_sName(name) {}

    const std::string& imageName() const { return m_sName; }
    void setImageName(const std::string& name) { m_sName = name; }
    int frameNr() const { return m_nFrameNr; }
    bool hasFrameNr() const { return m_bHasFrameNr; }
    void setFrameNr(int frame) { m_nFrameNr = frame; m_bHasFrameNr = true; }
    int datasetType() const { return m_nDatasetType; }
    void setDatasetType(int type) { m_nDatasetType = type; }

    // The boxes: count, access by index (unchecked, like std::vector), append.
    unsigned size() const { return (unsigned)m_vAnnoRects.size(); }
    AnnoRect& operator[](unsigned i) { return m_vAnnoRects[i]; }
    const AnnoRect& operator[](unsigned i) const { return m_vAnnoRects[i]; }
    void addAnnoRect(const AnnoRect& rect) { m_vAnnoRects.push_back(rect); }

    // Stable: boxes of equal score keep their order.
    void sortByScore();

    // One IDL line without its terminator. parseIDL puts directory (empty or ending in "/")
    // before a relative name and returns false, leaving the name empty, when the line holds none.
    bool parseIDL(const std::string& line, const std::string& directory);
    void writeIDL(std::ostream& out, bool homeAsTilde) const;
    void printIDL() const;

    // One <annotation> element.
    void parseXML(const std::string& element);
    void writeXML(std::ostream& out, bool homeAsTilde) const;
    void printXML() const;
};

#endif
