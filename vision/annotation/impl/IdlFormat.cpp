// The IDL text form: one line per image, "name"[@frame]: (x1, y1, x2, y2):score[/sil], ...; or .
#include "annotation/AnnotationList.hpp"

#include "TextNumbers.hpp"

#include <iostream>
#include <sstream>

using annolist_detail::readDouble;
using annolist_detail::readInt;

namespace {

const std::string::size_type npos = std::string::npos;

std::string::size_type findAfter(const std::string& s, char c, std::string::size_type pos) {
    return pos == npos ? npos : s.find(c, pos);
}

// Why a name cannot be stored as an IDL line, or empty when it can: the reader takes "@" for
// a frame number, a quote followed by ":" for the end of the name and a line feed for the end
// of the entry, skips an empty name, and drops a "/" that stands before a frame number.
std::string idlNameProblem(const Annotation& a) {
    const std::string& n = a.m_sName;
    if (n.empty()) return "it is empty";
    if (n.find('@') != npos) return "it holds \"@\"";
    if (n.find('"') != npos) return "it holds a double quote";
    if (n.find('\n') != npos || n.find('\r') != npos) return "it holds a line break";
    if (a.m_bHasFrameNr && n.back() == '/') return "it ends in \"/\" and has a frame number";
    return std::string();
}

}  // namespace

// ---- AnnoRect ----

void AnnoRect::parseIDL(const std::string& text) {
    // Fields whose delimiters are missing keep their fresh values.
    std::string::size_type c1 = text.find(',', 1);
    std::string::size_type c2 = c1 == npos ? npos : findAfter(text, ',', c1 + 1);
    std::string::size_type c3 = c2 == npos ? npos : findAfter(text, ',', c2 + 1);
    std::string::size_type end = c3 == npos ? npos : text.find("):", c3 + 1);
    if (c1 != npos) m_x1 = readInt(text, 1);
    if (c2 != npos) m_y1 = readInt(text, c1 + 1);
    if (c3 != npos) m_x2 = readInt(text, c2 + 1);
    if (c3 != npos) m_y2 = readInt(text, c3 + 1);
    if (end == npos) return;  // no "):": the box has no score and no silhouette
    m_dScore = readDouble(text, end + 2);
    std::string::size_type slash = text.find('/', end + 2);
    m_nSilhouetteID = slash == npos ? -1 : readInt(text, slash + 1);
}

void AnnoRect::writeIDL(std::ostream& out) const {
    out << "(" << m_x1 << ", " << m_y1 << ", " << m_x2 << ", " << m_y2 << "):" << m_dScore;
    if (m_nSilhouetteID != -1) out << "/" << m_nSilhouetteID;
}

void AnnoRect::printIDL() const { writeIDL(std::cout); }

// ---- Annotation ----

bool Annotation::parseIDL(const std::string& line, const std::string& directory) {
    const std::string& L = line;
    std::string::size_type a = L.find('@');
    std::string::size_type q;
    std::string name;
    if (a == npos) {
        m_bHasFrameNr = false;
        q = L.find("\":");
        if (q == npos) q = L.rfind('"');
        if (q != npos && q >= 1) name = L.substr(1, q - 1);  // no quote at all: no name
    } else {
        m_bHasFrameNr = true;
        if (a >= 1) name = L.substr(1, a - 1);
        if (!name.empty() && name.back() == '/') name.pop_back();
        q = L.find("\":", a + 1);
        if (q == npos) q = L.rfind('"');
        m_nFrameNr = readInt(L, a + 1);
    }
    if (name.empty()) return false;
    if (name[0] != '/' && name[0] != '~') name = directory + name;
    m_sName = name;

    std::string::size_type pos = q == npos ? 0 : q;
    for (;;) {
        std::string::size_type open = L.find('(', pos);
        if (open == npos) break;
        std::string::size_type close = L.find(')', open + 1);
        if (close == npos) break;  // a "(" without ")" ends the line's boxes
        std::string::size_type comma = L.find(',', close + 1);
        AnnoRect rect;
        rect.parseIDL(L.substr(open, comma == npos ? npos : comma - open));
        m_vAnnoRects.push_back(rect);
        pos = close;
    }
    return true;
}

void Annotation::writeIDL(std::ostream& out, bool homeAsTilde) const {
    out << "\"" << (homeAsTilde ? convertRelativeToHome(m_sName) : m_sName);
    if (m_bHasFrameNr) out << "@" << m_nFrameNr;
    out << "\"";
    for (size_t i = 0; i < m_vAnnoRects.size(); ++i) {
        out << (i == 0 ? ": " : ", ");
        m_vAnnoRects[i].writeIDL(out);
    }
}

void Annotation::printIDL() const { writeIDL(std::cout, false); }

// ---- AnnotationList ----

bool AnnotationList::saveIDL(const std::string& file, bool homeAsTilde) const {
    std::cerr << "AnnotationList::saveIDL( " << file << " )\n";
    for (size_t i = 0; i < m_vAnnotations.size(); ++i) {
        std::string problem = idlNameProblem(m_vAnnotations[i]);
        if (!problem.empty()) {
            std::cerr << "Error in AnnotationList::saveIDL(): the image name '"
                      << m_vAnnotations[i].m_sName << "' of entry " << i
                      << " cannot be stored in an IDL file: " << problem << "; nothing written to '"
                      << file << "'" << std::endl;
            return false;
        }
    }
    // The text is composed first so that a failure (HOME unset) leaves no partial file.
    std::ostringstream text;
    for (size_t i = 0; i < m_vAnnotations.size(); ++i) {
        m_vAnnotations[i].writeIDL(text, homeAsTilde);
        text << (i + 1 < m_vAnnotations.size() ? ";\n" : ".\n");
    }
    if (!annolist_detail::writeWholeFile(file, text.str())) {
        std::cerr << "Error in AnnotationList::saveIDL(): could not write file '" << file << "'"
                  << std::endl;
        return false;
    }
    return true;
}

bool AnnotationList::loadIDL(const std::string& file) {
    std::cerr << "AnnotationList::loadIDL( " << file << " )\n";
    std::string text;
    if (!annolist_detail::readWholeFile(file, text)) {
        std::cerr << "Error in AnnotationList::loadIDL(): could not open file '" << file
                  << "'; nothing loaded" << std::endl;
        return false;
    }
    // Each line loses its terminator (";", "." or, with CR LF line ends, the CR); text after
    // the last line feed keeps all its characters.
    std::vector<std::string> lines;
    std::vector<int> lineNumbers;
    std::string::size_type start = 0;
    int lineNo = 0;
    while (start < text.size()) {
        ++lineNo;
        std::string::size_type lf = text.find('\n', start);
        std::string l;
        if (lf == npos) {
            l = text.substr(start);
            start = text.size();
        } else {
            l = text.substr(start, lf - start);
            if (!l.empty()) l.pop_back();
            start = lf + 1;
        }
        if (!l.empty()) {
            lines.push_back(l);
            lineNumbers.push_back(lineNo);
        }
    }
    std::cerr << "Number of images: " << lines.size() << "\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        Annotation entry;
        if (!entry.parseIDL(lines[i], m_sDirectory)) {
            std::cerr << "Warning in AnnotationList::loadIDL(): " << file << ", line "
                      << lineNumbers[i] << ": no image name, line skipped" << std::endl;
            continue;
        }
        m_vAnnotations.push_back(entry);
    }
    std::cerr << "Finished AnnotationList::loadIDL( " << file << " )\n";
    return true;
}

void AnnotationList::printIDL() const {
    for (const Annotation& a : m_vAnnotations) a.printIDL();
}
