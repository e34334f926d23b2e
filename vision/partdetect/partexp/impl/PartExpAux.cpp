/*
 * Resolves file names of an experiment against the folder of the file that mentions them, joins
 * annotation lists, and turns a grid position with its scale and rotation index into a part box.
 * The experiment's init uses the path and list helpers: a test list is first converted with its
 * own file name and then appended to the joined list. The functions keep no state; results go into
 * the return value or the reference argument.
 */
#include "partdetect/partexp/PartExpAux.hpp"

#include <cmath>
#include <iostream>

#include <QDir>

#include "annotation/AnnotationList.hpp"
#include "common/Check.hpp"
#include "common/InputFile.hpp"
#include "common/fsaux/Filesys.hpp"
#include "partdetect/common/PartBBox.hpp"
#include "partdetect/common/proto/ExpParam.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"

namespace {

// Degrees to radians as the detector converts rotations.
const double kDegToRad = 0.017453292519943295;

}  // namespace

// The path is trimmed but ref_file is not. A bare name splits into folder "." and is put straight
// into the reference folder; "./cfg/parts.txt" beside "/data/exp/e.txt" loses its dot through
// mid(1) and gives "/data/exp/cfg/parts.txt". A ".." is kept unresolved.
QString complete_relative_path(const QString& path, const QString& ref_file) {
    const QString qsPath = path.trimmed();
    if (QDir::isAbsolutePath(qsPath)) return qsPath;

    QString qsDir, qsName, qsRefDir, qsRefName;
    filesys::split_filename(qsPath, qsDir, qsName);
    filesys::split_filename(ref_file, qsRefDir, qsRefName);
    if (qsDir == ".") return qsRefDir + "/" + qsName;
    if (qsDir.startsWith("./")) return qsRefDir + qsDir.mid(1) + "/" + qsName;
    return qsRefDir + "/" + qsDir + "/" + qsName;
}

// A name that already exists as written, seen from the working directory, wins over one beside the
// list and stays unchanged. The first image found in neither place stops the run.
void convertFullPath(const QString& qsAnnoListFile, AnnotationList& annolist) {
    VISION_CHECK(filesys::check_file(qsAnnoListFile) && "annotation file not found");
    QString qsDir, qsName;
    filesys::split_filename(qsAnnoListFile, qsDir, qsName);
    for (unsigned imgidx = 0; imgidx < annolist.size(); ++imgidx) {
        const QString qsImage = filesys::path_from_bytes(annolist[imgidx].imageName());
        if (filesys::check_file(qsImage)) continue;
        const QString qsFull = qsDir + "/" + qsImage;
        if (!filesys::check_file(qsFull)) {
            const std::string full = filesys::path_bytes(qsFull);
            if (vision::input_file_problem(full) == "does not exist")
                std::cout << "file not found: " << full << std::endl;
            // The name as written when it names something (a folder), else the path tried.
            const std::string image = filesys::path_bytes(qsImage);
            const std::string named = vision::input_file_problem(image) == "does not exist"
                                          ? full
                                          : image;
            VISION_CHECK_BECAUSE(false, filesys::path_bytes(qsAnnoListFile) + ": image " + image +
                                            ": " + named + " " +
                                            vision::input_file_problem(named));
        }
        annolist[imgidx].setImageName(filesys::path_bytes(qsFull));
    }
}

// The size of src is read on every pass, so dst and src must be different lists.
void appendAnnoList(AnnotationList& dst, const AnnotationList& src) {
    for (unsigned imgidx = 0; imgidx < src.size(); ++imgidx) dst.addAnnotation(src[imgidx]);
}

// The position is taken unscaled, while the extents are scaled and lie along the part's rotated
// axes. With window width 40, offset 10 and scale 1.1, min_x is -11 and max_x is 33, so the width
// is 44.
void bbox_from_pos(const ExpParam& exp_param, const PartWindowParam_PartParam& part_param,
                   int scaleidx, int rotidx, int x, int y, PartBBox& bbox) {
    bbox.part_pos(0) = x;
    bbox.part_pos(1) = y;
    const double rot = value_from_index(exp_param.min_part_rotation(),
                                        exp_param.max_part_rotation(),
                                        exp_param.num_rotation_steps(), rotidx) *
                       kDegToRad;
    bbox.part_x_axis(0) = std::cos(rot);
    bbox.part_x_axis(1) = std::sin(rot);
    bbox.part_y_axis(0) = -std::sin(rot);
    bbox.part_y_axis(1) = std::cos(rot);
    const double scale = value_from_index(exp_param.min_object_scale(),
                                          exp_param.max_object_scale(),
                                          exp_param.num_scale_steps(), scaleidx);
    bbox.max_x = (part_param.window_size_x() - part_param.pos_offset_x()) * scale;
    bbox.min_x = -part_param.pos_offset_x() * scale;
    bbox.max_y = (part_param.window_size_y() - part_param.pos_offset_y()) * scale;
    bbox.min_y = -part_param.pos_offset_y() * scale;
}
