// An ordered list of annotated images, loaded from and saved to IDL (".idl") or XML (".al").
#ifndef ANNOTATION_ANNOTATIONLIST_HPP
#define ANNOTATION_ANNOTATIONLIST_HPP

#include "annotation/AnnoListExport.hpp"
#include "annotation/Annotation.hpp"
#include "annotation/HomePath.hpp"

#include <string>
#include <vector>

class ANNOLIST_EXPORT AnnotationList {
public:
    AnnotationList() = default;

    // Appends the entries of an ".idl" or ".al" file (any other extension: a warning, nothing
    // read), records the file's base name and directory, and expands names beginning with "~".
    // Fails with vision::CheckFailure, the list unchanged, when such a name needs HOME unset.
    void load(const std::string& file);
    // XML for ".al", IDL for every other extension; nothing for a path without ".". With
    // homeAsTilde names under HOME are written with "~". False, with a message on standard
    // error and no file written, when the file cannot be written or an entry cannot be stored.
    bool save(const std::string& file, bool homeAsTilde = false) const;

    bool loadIDL(const std::string& file);
    bool saveIDL(const std::string& file, bool homeAsTilde = false) const;
    void printIDL() const;
    bool loadXML(const std::string& file);
    bool saveXML(const std::string& file, bool homeAsTilde = false) const;
    void printXML() const;

    // Frame -1 matches any frame.
    int getIndexByName(const std::string& name, int frame = -1) const;
    // The first matching entry, or a fresh empty entry when none matches; the non-const form
    // hands out the list's own not-found entry reset to fresh values on every failed lookup.
    Annotation& findByName(const std::string& name, int frame = -1);
    const Annotation& findByName(const std::string& name, int frame = -1) const;
    void addAnnotationByName(const std::string& name, int frame = -1);
    void removeAnnotationByName(const std::string& name, int frame = -1);
    void mergeAnnotationList(const AnnotationList& other);
    void getFileList(std::vector<std::string>& names) const;
    std::vector<std::string> fileList() const;

    // The entries: count, access by index (unchecked, like std::vector), append.
    unsigned size() const { return (unsigned)m_vAnnotations.size(); }
    Annotation& operator[](unsigned i) { return m_vAnnotations[i]; }
    const Annotation& operator[](unsigned i) const { return m_vAnnotations[i]; }
    void addAnnotation(const Annotation& entry) { m_vAnnotations.push_back(entry); }
    void clear() { m_vAnnotations.clear(); }

    // Set by load: the base name of the file and its directory with its trailing "/" (or empty).
    const std::string& fileName() const { return m_sFileName; }
    const std::string& directory() const { return m_sDirectory; }

private:
    Annotation m_notFound;
    std::vector<Annotation> m_vAnnotations;
    std::string m_sFileName;
    std::string m_sDirectory;
};

#endif
