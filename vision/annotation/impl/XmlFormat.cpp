// The XML form: a fixed-layout writer and a reader by plain string search (XmlElements.hpp).
#include "annotation/AnnotationList.hpp"
#include "annotation/XmlElements.hpp"

#include "TextNumbers.hpp"

#include <iostream>
#include <sstream>

namespace {

// The reader finds elements by their tags and decodes nothing, so a text holding "<" could
// end or start an element; "&" and ">" read back unchanged.
bool xmlTextProblem(const std::string& text) { return text.find('<') != std::string::npos; }

// The setters take the content of the first element of that name in text and leave value as
// it is when there is none. A real number is read as float, also into a double.
void setFromFirst(const std::string& name, const std::string& text, int& value) {
    std::vector<std::string> e = getElements(name, text);
    if (!e.empty()) value = getElementDataInt(name, e[0]);
}

template <class Real>
void setFromFirstReal(const std::string& name, const std::string& text, Real& value) {
    std::vector<std::string> e = getElements(name, text);
    if (!e.empty()) value = getElementDataFloat(name, e[0]);
}

void setFromFirst(const std::string& name, const std::string& text, std::string& value) {
    std::vector<std::string> e = getElements(name, text);
    if (!e.empty()) value = getElementDataString(name, e[0]);
}

// Optional elements are left out when their field holds its unset value. The reader leaves a field
// alone when its element is absent, so reading into a fresh AnnoRect gives the unset value back.
// The coordinates are written in every case.
void writeAnnoRectXML(const AnnoRect& r, std::ostream& out, bool withPointsAndObjPos) {
    out << "    <annorect>\n";
    out << "        <x1>" << r.m_x1 << "</x1>\n";
    out << "        <y1>" << r.m_y1 << "</y1>\n";
    out << "        <x2>" << r.m_x2 << "</x2>\n";
    out << "        <y2>" << r.m_y2 << "</y2>\n";
    // -1 doubles as "no score", so a score of exactly -1 is not written and reads back as the
    // fresh value -1.
    if (r.m_dScore != -1.0) out << "        <score>" << r.m_dScore << "</score>\n";
    if (r.m_nSilhouetteID != -1) {
        out << "        <silhouette>\n";
        out << "            <id>" << r.m_nSilhouetteID << "</id>\n";
        out << "        </silhouette>\n";
    }
    if (!r.m_vArticulationIDs.empty()) {
        out << "        <articulation>\n";
        for (int id : r.m_vArticulationIDs) out << "            <id>" << id << "</id>\n";
        out << "        </articulation>\n";
    }
    if (!r.m_vViewpointIDs.empty()) {
        out << "        <viewpoint>\n";
        for (int id : r.m_vViewpointIDs) out << "            <id>" << id << "</id>\n";
        out << "        </viewpoint>\n";
    }
    if (withPointsAndObjPos && !r.m_vAnnoPoints.empty()) {
        out << "        <annopoints>\n";
        // Points are written whatever their id, but AnnoRect::parseXML skips those with a negative
        // one.
        for (const AnnoPoint& p : r.m_vAnnoPoints) {
            out << "          <point>\n";
            out << "          <id>" << p.id << "</id>\n";
            out << "          <x>" << p.x << "</x>\n";
            out << "          <y>" << p.y << "</y>\n";
            out << "          </point>\n";
        }
        out << "        </annopoints>\n";
    }
    // Both coordinates must be positive: a position of (0, 5) is left out as a whole, never
    // written by halves.
    if (withPointsAndObjPos && r.m_nObjPosX > 0 && r.m_nObjPosY > 0) {
        out << "        <objpos>\n";
        out << "        <x>" << r.m_nObjPosX << "</x>\n";
        out << "        <y>" << r.m_nObjPosY << "</y>\n";
        out << "        </objpos>\n";
    }
    // 0 is a valid object id; only negative values count as unset.
    if (r.m_nObjectId >= 0) out << "        <object_id>" << r.m_nObjectId << "</object_id>\n";
    if (r.m_fMotionPhase >= 0)
        out << "        <motion_phase>" << (double)r.m_fMotionPhase << "</motion_phase>\n";
    out << "    </annorect>\n";
}

// withImageSize also decides whether the rectangles get their key points and object position,
// because it is handed on to writeAnnoRectXML. The file form passes true and the printed form
// false.
void writeAnnotationXML(const Annotation& a, std::ostream& out, bool homeAsTilde,
                        bool withImageSize) {
    out << "<annotation>\n";
    out << "    <image>\n";
    // The conversion needs HOME and throws without it, so writing with homeAsTilde can fail
    // halfway through the output. With HOME "/home/u", "/home/u/img/a.png" is written as
    // "~/img/a.png".
    out << "        <name>" << (homeAsTilde ? convertRelativeToHome(a.m_sName) : a.m_sName)
        << "</name>\n";
    if (!a.m_sPath.empty()) out << "        <path>" << a.m_sPath << "</path>\n";
    if (!a.m_sDimensions.empty())
        out << "        <dimensions>" << a.m_sDimensions << "</dimensions>\n";
    if (withImageSize && a.m_nImageWidth > 0 && a.m_nImageHeight > 0) {
        out << "        <image_width>" << a.m_nImageWidth << "</image_width>\n";
        out << "        <image_height>" << a.m_nImageHeight << "</image_height>\n";
    }
    // The flag decides, not the value, so a frame number that was set is written even if it is 0
    // or negative.
    if (a.m_bHasFrameNr) out << "        <frameNr>" << a.m_nFrameNr << "</frameNr>\n";
    out << "    </image>\n";
    for (const AnnoRect& r : a.m_vAnnoRects) writeAnnoRectXML(r, out, withImageSize);
    out << "</annotation>\n";
}

}  // namespace

// ---- AnnoRect ----

void AnnoRect::parseXML(const std::string& R) {
    setFromFirst("x1", R, m_x1);
    setFromFirst("x2", R, m_x2);
    setFromFirst("y1", R, m_y1);
    setFromFirst("y2", R, m_y2);
    setFromFirstReal("score", R, m_dScore);

    std::vector<std::string> e;
    // The tag "id" occurs inside silhouette, articulation, viewpoint and point alike. The
    // enclosing element is cut out first, since a search for "id" in all of R would return
    // whichever comes first.
    if (!(e = getElements("silhouette", R)).empty()) setFromFirst("id", e[0], m_nSilhouetteID);
    // Only the first articulation element counts, but each id within it is taken, in file order.
    if (!(e = getElements("articulation", R)).empty())
        for (const std::string& id : getElements("id", e[0]))
            m_vArticulationIDs.push_back(getElementDataInt("id", id));
    if (!(e = getElements("viewpoint", R)).empty())
        for (const std::string& id : getElements("id", e[0]))
            m_vViewpointIDs.push_back(getElementDataInt("id", id));

    if (!(e = getElements("annopoints", R)).empty()) {
        for (const std::string& point : getElements("point", e[0])) {
            // The id starts at -1, so a point without an id element fails the same test as one
            // with a negative id. Coordinates that are missing stay 0.
            AnnoPoint p(-1, 0, 0);
            setFromFirst("id", point, p.id);
            setFromFirst("x", point, p.x);
            setFromFirst("y", point, p.y);
            if (p.id < 0) {
                std::cerr << "Warning in AnnoRect::parseXML(): key point at (" << p.x << ", "
                          << p.y << ") without an id of 0 or more skipped" << std::endl;
                continue;
            }
            m_vAnnoPoints.push_back(p);
        }
    }
    // The tags "x" and "y" are also used by key points, so they are looked up only within objpos.
    // Values of 0 or less are accepted here, though the writer would leave them out.
    if (!(e = getElements("objpos", R)).empty()) {
        setFromFirst("x", e[0], m_nObjPosX);
        setFromFirst("y", e[0], m_nObjPosY);
    }
    setFromFirst("object_id", R, m_nObjectId);
    setFromFirstReal("motion_phase", R, m_fMotionPhase);
}

void AnnoRect::writeXML(std::ostream& out) const { writeAnnoRectXML(*this, out, true); }

void AnnoRect::printXML() const { writeAnnoRectXML(*this, std::cout, false); }

// ---- Annotation ----

void Annotation::parseXML(const std::string& A) {
    // Only the first image element is used, and the fields are searched inside it, so that a tag
    // of the same name elsewhere in the annotation is not picked up.
    std::vector<std::string> images = getElements("image", A);
    if (!images.empty()) {
        const std::string& img = images[0];
        setFromFirst("name", img, m_sName);
        setFromFirst("path", img, m_sPath);
        setFromFirst("dimensions", img, m_sDimensions);
        setFromFirst("image_width", img, m_nImageWidth);
        setFromFirst("image_height", img, m_nImageHeight);
        // Presence is tested apart from the value, because setFromFirst does not report whether it
        // found anything. An empty frameNr element sets the flag and gives frame 0.
        if (!getElements("frameNr", img).empty()) {
            setFromFirst("frameNr", img, m_nFrameNr);
            m_bHasFrameNr = true;
        }
    }
    // Each rectangle starts from a fresh AnnoRect, so a value missing in one element cannot carry
    // over from the one before. The results are added behind rectangles already held.
    for (const std::string& r : getElements("annorect", A)) {
        AnnoRect rect;
        rect.parseXML(r);
        m_vAnnoRects.push_back(rect);
    }
}

void Annotation::writeXML(std::ostream& out, bool homeAsTilde) const {
    writeAnnotationXML(*this, out, homeAsTilde, true);
}

// Prints the name as stored, without the "~" conversion, so HOME is not needed here.
void Annotation::printXML() const { writeAnnotationXML(*this, std::cout, false, false); }

// ---- AnnotationList ----

bool AnnotationList::saveXML(const std::string& file, bool homeAsTilde) const {
    std::cerr << "AnnotationList::saveXML( " << file << " )\n";
    // All entries are checked before any text is composed or the file is touched, so a refused
    // list leaves an existing file as it was. The rectangles need no check, as they hold only
    // numbers.
    for (size_t i = 0; i < m_vAnnotations.size(); ++i) {
        const Annotation& a = m_vAnnotations[i];
        if (xmlTextProblem(a.m_sName) || xmlTextProblem(a.m_sPath) ||
            xmlTextProblem(a.m_sDimensions)) {
            std::cerr << "Error in AnnotationList::saveXML(): the name, path or dimensions of "
                      << "entry " << i << " ('" << a.m_sName << "') hold \"<\", which the "
                      << "file cannot store; nothing written to '" << file << "'" << std::endl;
            return false;
        }
    }
    // The text is composed first so that a failure (HOME unset) leaves no partial file.
    std::ostringstream text;
    text << "<annotationlist>\n";
    for (const Annotation& a : m_vAnnotations) a.writeXML(text, homeAsTilde);
    text << "</annotationlist>\n";
    if (!annolist_detail::writeWholeFile(file, text.str())) {
        std::cerr << "Error in AnnotationList::saveXML(): could not write file '" << file << "'"
                  << std::endl;
        return false;
    }
    std::cerr << "Finished AnnotationList::save( " << file << " )\n";
    return true;
}

bool AnnotationList::loadXML(const std::string& file) {
    std::cerr << "AnnotationList::loadXML( " << file << " )\n";
    std::string text;
    if (!annolist_detail::readWholeFile(file, text)) {
        std::cerr << "Error in AnnotationList::loadXML(): could not open file '" << file
                  << "'; nothing loaded" << std::endl;
        return false;
    }
    // The searched tag includes its ">", so the enclosing "<annotationlist>" is not mistaken for
    // an entry.
    for (const std::string& element : getElements("annotation", text)) {
        Annotation entry;
        entry.parseXML(element);
        // Entries are appended to those already in the list. A readable file without any
        // annotation element adds nothing and still counts as loaded.
        m_vAnnotations.push_back(entry);
    }
    std::cerr << "Finished AnnotationList::load( " << file << " )\n";
    return true;
}

void AnnotationList::printXML() const {
    std::cout << "<annotationlist>\n";
    // This uses the printed form of each entry, so the output lacks image size, key points and
    // object position and does not stand in for a saved file.
    for (const Annotation& a : m_vAnnotations) a.printXML();
    std::cout << "</annotationlist>\n";
}
