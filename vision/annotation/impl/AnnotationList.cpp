/*
 * Loads and saves annotation lists by file extension, and finds, adds, removes and merges entries.
 * Lookups by name go through getIndexByName, a linear scan that stops at the first match, so a
 * name may occur more than once and the earliest entry wins. load builds its result aside and
 * swaps it in last.
 */
#include "annotation/AnnotationList.hpp"

#include <iostream>

namespace {

// An entry whose frame was never set holds -1, so a search for frame 3 passes it over.
bool matches(const Annotation& a, const std::string& name, int frame) {
    return a.m_sName == name && (frame == -1 || a.m_nFrameNr == frame);
}

}  // namespace

void AnnotationList::load(const std::string& file) {
    std::string fileName = file;
    std::string directory;
    std::string::size_type slash = file.rfind('/');
    if (slash != std::string::npos) {
        fileName = file.substr(slash + 1);
        directory = file.substr(0, slash + 1);
    }

    // Read into a separate list so that a failure below leaves this one as it was.
    AnnotationList loaded;
    // Must be set before loadIDL runs, which puts it before relative names: "data/train.idl" gives
    // "data/".
    loaded.m_sDirectory = directory;
    std::string::size_type dot = file.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
    if (ext == ".idl")
        loaded.loadIDL(file);
    else if (ext == ".al")
        loaded.loadXML(file);
    else
        std::cout << " WARNING: No valid file extension provided: " << ext << "!!!\n";

    std::vector<Annotation> merged = m_vAnnotations;
    merged.insert(merged.end(), loaded.m_vAnnotations.begin(), loaded.m_vAnnotations.end());
    // This can fail when HOME is unset, so it runs before any member changes. Entries already in
    // the list are expanded too.
    for (Annotation& a : merged) a.m_sName = expandHomeTilde(a.m_sName);

    m_vAnnotations.swap(merged);
    m_sFileName = fileName;
    m_sDirectory = directory;
}

bool AnnotationList::save(const std::string& file, bool homeAsTilde) const {
    std::string::size_type dot = file.rfind('.');
    if (dot == std::string::npos) return false;
    if (file.substr(dot) == ".al") return saveXML(file, homeAsTilde);
    return saveIDL(file, homeAsTilde);
}

int AnnotationList::getIndexByName(const std::string& name, int frame) const {
    for (size_t i = 0; i < m_vAnnotations.size(); ++i)
        if (matches(m_vAnnotations[i], name, frame)) return (int)i;
    return -1;
}

Annotation& AnnotationList::findByName(const std::string& name, int frame) {
    int i = getIndexByName(name, frame);
    if (i >= 0) return m_vAnnotations[i];
    // A caller may have written into the entry handed out by an earlier failed lookup.
    m_notFound = Annotation();
    return m_notFound;
}

const Annotation& AnnotationList::findByName(const std::string& name, int frame) const {
    // Shared by all failed const lookups; being const, it stays empty.
    static const Annotation fresh;
    int i = getIndexByName(name, frame);
    return i >= 0 ? m_vAnnotations[i] : fresh;
}

void AnnotationList::addAnnotationByName(const std::string& name, int frame) {
    // With frame -1, an entry of that name with any frame number counts as present and nothing is
    // added.
    if (getIndexByName(name, frame) >= 0) return;
    Annotation a(name);
    if (frame != -1) a.setFrameNr(frame);
    m_vAnnotations.push_back(a);
}

void AnnotationList::removeAnnotationByName(const std::string& name, int frame) {
    // Only the first match is removed; later duplicates stay.
    int i = getIndexByName(name, frame);
    if (i >= 0) m_vAnnotations.erase(m_vAnnotations.begin() + i);
}

void AnnotationList::mergeAnnotationList(const AnnotationList& other) {
    // A copy first: other may be this list.
    std::vector<Annotation> copies = other.m_vAnnotations;
    // Names are not compared, so an image in both lists appears twice.
    m_vAnnotations.insert(m_vAnnotations.end(), copies.begin(), copies.end());
}

// Appends to names without clearing it first.
void AnnotationList::getFileList(std::vector<std::string>& names) const {
    for (const Annotation& a : m_vAnnotations) names.push_back(a.m_sName);
}

std::vector<std::string> AnnotationList::fileList() const {
    std::vector<std::string> names;
    getFileList(names);
    return names;
}
