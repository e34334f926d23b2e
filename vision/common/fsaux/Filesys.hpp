// Path operations of the vision programs. Paths use "/" as separator; a relative path is
// taken relative to the process's current working directory. No function keeps state.
//
// A path is the bytes the system gives or takes, which need not be UTF-8. A QString holds them
// without loss when made by path_from_bytes and is turned back into them by path_bytes: every
// function here reaches the file system through those bytes, so a name that is not UTF-8
// names the same file on the way in and out.
#ifndef VISION_COMMON_FSAUX_FILESYS_HPP
#define VISION_COMMON_FSAUX_FILESYS_HPP

#include <string>

#include <QString>

#include "common/fsaux/FsAuxExport.hpp"

namespace filesys {

// The path's characters: each well-formed UTF-8 sequence becomes its character, every other
// byte b (0x80 ... 0xFF) the lone code unit U+DC00 + b, which no UTF-8 text decodes to. Text
// that is UTF-8 gives what QString::fromUtf8 gives.
FSAUX_EXPORT QString path_from_bytes(const std::string& bytes);

// The bytes of a path: characters in UTF-8, the lone code units U+DC80 ... U+DCFF as the bytes
// path_from_bytes made them of, any other lone surrogate as U+FFFD.
FSAUX_EXPORT std::string path_bytes(const QString& path);

// True when a directory of that path exists. An empty path stops on "!qsDir.isEmpty()".
FSAUX_EXPORT bool check_dir(const QString& qsDir);

// True when the path exists and is a regular file; false for a directory or an empty path.
FSAUX_EXPORT bool check_file(const QString& qsFile);

// Creates the directory with every missing parent; true when it exists afterwards.
FSAUX_EXPORT bool create_dir(const QString& qsDir);

// The same three for a path given as its bytes (path_from_bytes), such as a name read from a
// file; a QString made from them by its own conversion would not keep a byte that is not UTF-8.
FSAUX_EXPORT bool check_dir(const char* dir);
FSAUX_EXPORT bool check_file(const char* file);
FSAUX_EXPORT bool create_dir(const char* dir);

// Replaces a relative path by its absolute form (the working directory, "/", the path, with
// "." and ".." resolved as QDir::cleanPath does); an absolute or empty path stays as it is.
FSAUX_EXPORT void make_absolute(QString& qsPath);

// dir = everything before the last "/" ("." without one), name = the last component.
FSAUX_EXPORT void split_filename(const QString& qsPath, QString& qsDir, QString& qsName);

// As split_filename; base = the name up to its first dot, ext = everything after that dot.
FSAUX_EXPORT void split_filename_ext(const QString& qsPath, QString& qsDir, QString& qsBase,
                                     QString& qsExt);

// dir + "/" + base + suffix + "." + ext; the dot is written even when ext is empty.
FSAUX_EXPORT QString add_suffix(const QString& qsPath, const QString& qsSuffix);

}  // namespace filesys

#endif
