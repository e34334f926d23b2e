// Path operations of the vision programs. Paths use "/" as separator; a relative path is
// taken relative to the process's current working directory. No function keeps state.
#ifndef VISION_COMMON_FSAUX_FILESYS_HPP
#define VISION_COMMON_FSAUX_FILESYS_HPP

#include <QString>

#include "common/fsaux/FsAuxExport.hpp"

namespace filesys {

// True when a directory of that path exists. An empty path stops on "!qsDir.isEmpty()".
FSAUX_EXPORT bool check_dir(const QString& qsDir);

// True when the path exists and is a regular file; false for a directory or an empty path.
FSAUX_EXPORT bool check_file(const QString& qsFile);

// Creates the directory with every missing parent; true when it exists afterwards.
FSAUX_EXPORT bool create_dir(const QString& qsDir);

// Replaces a relative path by its absolute form; an absolute path stays as it is.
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
