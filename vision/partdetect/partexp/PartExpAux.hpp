// Path resolution, annotation list functions and the part box of a detection window, used by
// the experiment object and the detector. value_from_index comes with this header.
#ifndef PARTDETECT_PARTEXP_PARTEXPAUX_HPP
#define PARTDETECT_PARTEXP_PARTEXPAUX_HPP

#include <QString>

#include "partdetect/common/ValueFromIndex.hpp"
#include "partdetect/partexp/PartExpExport.hpp"

class AnnotationList;
class ExpParam;
class PartBBox;
class PartWindowParam_PartParam;

// path (trimmed) resolved against the directory r of ref_file: an absolute path as it is,
// "n" or "./n" as r + "/n", "./d/n" as r + "/d/n", and any other relative "d/n" (such as
// "cfg/n" or "../n") as r + "/d/n". A ref_file without directory has r = ".".
PARTEXP_EXPORT QString complete_relative_path(const QString& path, const QString& ref_file);

// Every image name of the list that is no existing file is replaced by the list file's
// directory + "/" + name. Stops on `filesys::check_file(qsAnnoListFile) && "annotation file
// not found"`, and, after "file not found: " + path, on "false" for a name found in neither
// place.
PARTEXP_EXPORT void convertFullPath(const QString& qsAnnoListFile, AnnotationList& annolist);

// Appends copies of src's image entries to dst, in order.
PARTEXP_EXPORT void appendAnnoList(AnnotationList& dst, const AnnotationList& src);

// The box of part_param's window at (x, y) for scale index scaleidx and rotation index rotidx
// of exp_param's ranges (rotations in degrees, turned into radians with pi / 180).
PARTEXP_EXPORT void bbox_from_pos(const ExpParam& exp_param,
                                  const PartWindowParam_PartParam& part_param, int scaleidx,
                                  int rotidx, int x, int y, PartBBox& bbox);

#endif
