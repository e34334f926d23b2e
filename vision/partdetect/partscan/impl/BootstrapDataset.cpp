/*
 * Builds the images and the list from which hard negatives are harvested and runs the first
 * classifiers over them. Either prepare function writes gray images and, last, a list with one
 * entry per rectangle; bootstrap_partdetect reads that list back, so one of them has to run first.
 * From then on an image is known by its list position, not its source index: if source image 10
 * comes first and has two rectangles, they become entries 0 and 1.
 */
#include "partdetect/partscan/BootstrapDataset.hpp"

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

#include <QFileInfo>

#include "annotation/AnnotationList.hpp"
#include "common/Check.hpp"
#include "common/fsaux/Filesys.hpp"
#include "edgefeat/ImageContent.hpp"
#include "partdetect/common/ProtobufAux.hpp"
#include "partdetect/partexp/PartExperiment.hpp"
#include "partdetect/partscan/PartDetect.hpp"
#include "stumpboost/AdaBoostClassifier.hpp"

#include "PartClassifiers.hpp"

QString padZeros(const QString& text, int width) { return text.rightJustified(width, '0'); }

namespace part_detect {

QString bootstrap_dir(const PartExperiment& part_exp) {
    return QString::fromStdString(part_exp.m_exp_param.log_dir()) + "/" +
           QString::fromStdString(part_exp.m_exp_param.log_subdir()) + "/bootstrap_scoregrid";
}

namespace {

typedef std::unique_ptr<qlt::ImageContent> ImagePtr;

QString prepare_dir(const PartExperiment& part_exp) {
    const QString qsBootstrapDir = bootstrap_dir(part_exp);
    std::cout << "saving scores to " << qsBootstrapDir.toStdString() << std::endl;
    if (!filesys::check_dir(qsBootstrapDir)) VISION_CHECK(filesys::create_dir(qsBootstrapDir));
    return qsBootstrapDir;
}

// Rectangle 0 carries no suffix: image 7 gives img0007.png for it and img0007_r2.png for rectangle
// 2. The absolute path keeps the list usable from another working directory.
QString object_image_name(const QString& qsBootstrapDir, int imgidx, int ridx) {
    QString name = qsBootstrapDir + "/img" + padZeros(QString::number(imgidx), 4);
    if (ridx > 0) name += "_r" + QString::number(ridx);
    return QFileInfo(name + ".png").absoluteFilePath();
}

void write_image(qlt::ImageContent* img, const QString& qsFile) {
    std::cout << "saving " << qsFile.toStdString() << std::endl;
    const bool saved = img->writePNG(qsFile.toStdString().c_str());
    VISION_CHECK(saved && "could not write bootstrap image");
}

void save_list(const AnnotationList& list, const QString& qsBootstrapDir) {
    const bool saved =
        list.save((qsBootstrapDir + "/bootstrap_annolist.al").toStdString(), false);
    VISION_CHECK(saved && "could not write bootstrap_annolist.al");
}

ImagePtr load_image(const Annotation& entry) {
    ImagePtr image(qlt::load_convert_gray_image(entry.imageName().c_str()));
    qlt::ImageContent* qltimg = image.get();
    VISION_CHECK(qltimg != 0);
    return image;
}

}  // namespace

// The list is saved only after the loop, so a stop on the way leaves new images beside whatever
// list file was there before. An empty range such as 0 ... -1 passes the check and saves an empty
// list.
void prepare_bootstrap_dataset(const PartExperiment& part_exp, const AnnotationList& annolist,
                               int firstidx, int lastidx) {
    const QString qsBootstrapDir = prepare_dir(part_exp);
    VISION_CHECK(firstidx >= 0 && lastidx < (int)annolist.size());

    AnnotationList bootstrap_annolist;
    for (int imgidx = firstidx; imgidx <= lastidx; ++imgidx) {
        ImagePtr image = load_image(annolist[imgidx]);
        const int W = (int)image->width;
        const int H = (int)image->height;
        for (unsigned ridx = 0; ridx < annolist[imgidx].size(); ++ridx) {
            const AnnoRect& rect = annolist[imgidx][ridx];
            const int xl = std::min(rect.m_x1, rect.m_x2), xh = std::max(rect.m_x1, rect.m_x2);
            const int yl = std::min(rect.m_y1, rect.m_y2), yh = std::max(rect.m_y1, rect.m_y2);
            const int cx = (int)((xl + xh) * 0.5);
            const int cy = (int)((yl + yh) * 0.5);
            // 150 pixels on either side of the centre give 301, fewer at an edge: in an image 640
            // wide, cx = 400 gives columns 250 ... 550, while cx = 100 gives 0 ... 250.
            const int x0 = std::max(0, cx - 150), x1 = std::min(W - 1, cx + 150);
            const int y0 = std::max(0, cy - 150), y1 = std::min(H - 1, cy + 150);
            // Fails only when the centre is more than 150 pixels from the nearest column or row of
            // the image; closer than that, at least one pixel is left to crop.
            VISION_CHECK(x1 >= x0 && y1 >= y0 && "object outside of its image");

            ImagePtr crop(new qlt::ImageContent());
            crop->initFloat((unsigned)(y1 - y0 + 1), (unsigned)(x1 - x0 + 1));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) crop->fel[y - y0][x - x0] = image->fel[y][x];

            const QString qsFile = object_image_name(qsBootstrapDir, imgidx, (int)ridx);
            write_image(crop.get(), qsFile);

            // The copy keeps the remaining annotation fields. Coordinates move by the crop's
            // origin: xl = 380 with x0 = 250 becomes 130. Corners are not clipped, so a rectangle
            // larger than the crop reaches outside it: xl = 200 becomes -50.
            AnnoRect moved = rect;
            moved.m_x1 = xl - x0;
            moved.m_x2 = xh - x0;
            moved.m_y1 = yl - y0;
            moved.m_y2 = yh - y0;
            moved.m_nObjPosX = (int)((moved.m_x1 + moved.m_x2) * 0.5);
            moved.m_nObjPosY = (int)((moved.m_y1 + moved.m_y2) * 0.5);
            for (AnnoPoint& p : moved.m_vAnnoPoints) {
                p.x -= x0;
                p.y -= y0;
            }
            // One entry per rectangle, because ExamplesCounting::init stops on a bootstrap image
            // with two or more.
            Annotation entry(qsFile.toStdString());
            entry.addAnnoRect(moved);
            bootstrap_annolist.addAnnotation(entry);
        }
    }
    save_list(bootstrap_annolist, qsBootstrapDir);
}

void prepare_bootstrap_dataset_object_level(const PartExperiment& part_exp,
                                            const AnnotationList& annolist, int firstidx,
                                            int lastidx) {
    const QString qsBootstrapDir = prepare_dir(part_exp);
    VISION_CHECK(firstidx >= 0 && lastidx < (int)annolist.size());

    AnnotationList bootstrap_annolist;
    for (int imgidx = firstidx; imgidx <= lastidx; ++imgidx) {
        ImagePtr image = load_image(annolist[imgidx]);
        // Index 0 whatever the rectangle: the entries of one source image all name the same file,
        // which the detection run then scans once per entry.
        const QString qsFile = object_image_name(qsBootstrapDir, imgidx, 0);
        // An image without rectangles gets neither file nor entry, yet load_image has already
        // stopped if it was unreadable.
        if (annolist[imgidx].size() > 0) write_image(image.get(), qsFile);
        for (unsigned ridx = 0; ridx < annolist[imgidx].size(); ++ridx) {
            Annotation entry(qsFile.toStdString());
            entry.addAnnoRect(annolist[imgidx][ridx]);
            bootstrap_annolist.addAnnotation(entry);
        }
    }
    save_list(bootstrap_annolist, qsBootstrapDir);
}

void bootstrap_partdetect(const PartExperiment& part_exp, int firstidx, int lastidx) {
    const QString qsBootstrapDir = bootstrap_dir(part_exp);
    VISION_CHECK(filesys::check_dir(qsBootstrapDir));
    std::cout << "loading scores from " << qsBootstrapDir.toStdString() << std::endl;

    const QString qsListFile = qsBootstrapDir + "/bootstrap_annolist.al";
    VISION_CHECK(filesys::check_file(qsListFile) && "bootstrap_annolist.al not found");
    AnnotationList bootstrap_annolist;
    bootstrap_annolist.load(qsListFile.toStdString());

    // part_exp is const, so the changed step ratio goes into a copy. 1 is the largest ratio that
    // computeScoreGrid accepts.
    AbcDetectorParam abc_param(part_exp.m_abc_param);
    abc_param.set_window_desc_step_ratio(1.0);

    std::vector<AdaBoostClassifier> classifiers = load_part_classifiers(part_exp, 0);

    ExpParam exp_param_bootstrap(part_exp.m_exp_param);
    exp_param_bootstrap.set_min_object_scale(0.45f);
    exp_param_bootstrap.set_max_object_scale(1.55f);
    exp_param_bootstrap.set_num_scale_steps(11);
    // The harvest uses this file to turn grid indices back into scales and rotations, so it must
    // hold the very parameters handed to the detection run below.
    print_message_to_text_file(qsBootstrapDir + "/exp_param_bootstrap.txt", exp_param_bootstrap);

    partdetect_dense(exp_param_bootstrap, abc_param, part_exp.m_window_param, bootstrap_annolist,
                     classifiers, qsBootstrapDir, firstidx, lastidx, false, false, true);
}

}  // namespace part_detect
