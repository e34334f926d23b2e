/*
 * Trains a boosted two-class classifier for one body part and saves it together with a log and an
 * evaluation of its scores on the training data. Labelled part windows go straight into the
 * training set, while detector-derived negatives, jittered positives and random negatives first
 * collect in shared pools, from which a random subset is drawn. The pools and counters are static
 * members of ExamplesCounting, so they outlive a call and have to be cleared and then initialised
 * before collection starts. Control runs from bootstrap examples through positives with their
 * jitter to random negatives, then to training, scoring and saving. A visualising run ends after
 * the positives and trains nothing.
 */
#include "partdetect/partscan/ClassifierTraining.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include "annotation/AnnotationList.hpp"
#include "common/Check.hpp"
#include "common/fsaux/Filesys.hpp"
#include "common/gridio/CorvexIo.hpp"
#include "edgefeat/ImageContent.hpp"
#include "partdetect/common/PartBBox.hpp"
#include "partdetect/common/PartDetectAux.hpp"
#include "partdetect/common/proto/AbcDetectorParam.pb.h"
#include "partdetect/common/proto/ExpParam.pb.h"
#include "partdetect/common/proto/PartConfig.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"
#include "partdetect/partexp/PartExperiment.hpp"
#include "partdetect/partscan/BootstrapDataset.hpp"
#include "partdetect/partscan/BootstrapHarvest.hpp"
#include "partdetect/partscan/TrainingExamples.hpp"
#include "stumpboost/AdaBoostClassifier.hpp"
#include "stumpboost/Data.hpp"
#include "stumpboost/FeatureVector.hpp"

#include "RandomPermutation.hpp"

namespace part_detect {

namespace {

// The counters and pools reached through this alias are static, so the helpers below and the
// training function all work on the same state.
typedef ExamplesCounting EC;

typedef std::unique_ptr<qlt::ImageContent> ImagePtr;

// Normal variates from an MT19937 engine, produced in pairs by the Box-Muller transform on
// uniform variates u = output / 2^32: the first of a pair is rho cos(2 pi u1), the second
// rho sin(2 pi u1) from the same draws, rho = sqrt(-2 ln(1 - u2)), u1 drawn before u2.
class BoxMullerNormal {
public:
    BoxMullerNormal(std::uint32_t seed, double mean, double sigma)
        : engine_(seed), mean_(mean), sigma_(sigma) {}

    double operator()() {
        // The second value of a pair reuses u1_ and rho_ and draws nothing from the engine, so two
        // calls consume exactly two engine outputs.
        if (have_second_) {
            have_second_ = false;
            return rho_ * std::sin(2.0 * M_PI * u1_) * sigma_ + mean_;
        }
        u1_ = uniform();
        const double u2 = uniform();
        // u2 can be 0 but not 1, so 1 - u2 lies in (0, 1] and the logarithm stays finite. Its
        // smallest value, 2^-32, gives rho = sqrt(64 ln 2), about 6.66, so a result never strays
        // more than about 6.66 sigma from the mean.
        rho_ = std::sqrt(-2.0 * std::log(1.0 - u2));
        have_second_ = true;
        return rho_ * std::cos(2.0 * M_PI * u1_) * sigma_ + mean_;
    }

private:
    // The engine yields 0 to 2^32 - 1, so the quotient lies in [0, 1) and never reaches 1, which
    // the logarithm in operator() relies on.
    double uniform() { return (double)engine_() / 4294967296.0; }

    std::mt19937 engine_;
    double mean_;
    double sigma_;
    // While this is true, u1_ and rho_ hold the draws of a half-used pair; otherwise their
    // contents are stale and get overwritten by the next call.
    bool have_second_ = false;
    double u1_ = 0;
    double rho_ = 0;
};

QString pad(int value, int width) { return padZeros(QString::number(value), width); }

// Takes ownership of the loaded image at once, so the caller gets a non-null pointer that frees
// itself.
ImagePtr load_gray(const std::string& name) {
    ImagePtr image(qlt::load_convert_gray_image(name.c_str()));
    qlt::ImageContent* qltimg = image.get();
    VISION_CHECK(qltimg != 0);
    return image;
}

// An existing directory is accepted as it is, so images from an earlier run stay there unless a
// new one has the same name.
void make_debug_dir(const QString& qsDir) {
    if (!filesys::check_dir(qsDir)) {
        const bool created = filesys::create_dir(qsDir);
        VISION_CHECK(created && "could not create debug directory");
    }
}

FeatureVector make_example(const std::vector<float>& features, int target_class) {
    FeatureVector fv((int)features.size());
    fv.setData(features, target_class, 1.0f);
    return fv;
}

void save_crop(qlt::ImageContent* crop, const QString& qsName) {
    std::cout << "saving " << qsName.toStdString() << std::endl;
    const bool saved = crop->writePNG(qsName.toStdString().c_str());
    VISION_CHECK(saved && "could not write example image");
}

// Moves `count` randomly chosen candidates of a pool into trainingdata (saving their crops),
// then releases the pool's crops and names; its feature vectors stay.
void select_from_pool(std::vector<FeatureVector>& vectors, std::vector<QString>& names,
                      EC::Crops& images, int count,
                      std::vector<FeatureVector>& trainingdata, int& added) {
    // Walking a permutation rather than drawing indices independently keeps a candidate from being
    // picked twice. With a pool of 5 and a count of 3, the first three permuted indices are used;
    // a count above the pool size takes the whole pool without complaint, so a caller that needs
    // an exact number must check beforehand.
    const std::vector<int> randperm = random_permutation((int)vectors.size());
    for (int k = 0; k < count && k < (int)randperm.size(); ++k) {
        const int idx = randperm[k];
        trainingdata.push_back(vectors[idx]);
        ++added;
        save_crop(images[idx].get(), names[idx]);
    }
    // After this the vectors are longer than the images and names, so the same pool must not be
    // selected from again until it has been cleared and refilled.
    images.clear();
    names.clear();
}

// The three containers are parallel: index k must mean the same candidate in all of them, because
// select_from_pool uses one index for vector, crop and name. The crop is moved into the pool and
// is written to disk only if its candidate is selected. The features must not be empty, since the
// first one is printed.
void add_candidate(std::vector<FeatureVector>& vectors, std::vector<QString>& names,
                   EC::Crops& images, const std::vector<float>& features, int target_class,
                   const QString& qsName, ImagePtr crop) {
    vectors.push_back(make_example(features, target_class));
    names.push_back(qsName);
    images.push_back(std::move(crop));
    std::cout << features[0] << std::endl;
}

// Tests only the centre point, so a window may still overlap an object. The offset moves the
// rectangles into the coordinates of the bordered image: with x from 10 to 50 and an offset of 20,
// centres from 30 to 70 count as inside, edges included. An image without annotations gives false.
bool centre_in_any_rect(const Annotation& annotation, int offset, double cx, double cy) {
    for (unsigned ridx = 0; ridx < annotation.size(); ++ridx) {
        const AnnoRect& r = annotation[ridx];
        // The corners may be stored in either order, so min and max put them in order before the
        // comparison.
        const double xl = std::min(r.m_x1, r.m_x2) + offset, xh = std::max(r.m_x1, r.m_x2) + offset;
        const double yl = std::min(r.m_y1, r.m_y2) + offset, yh = std::max(r.m_y1, r.m_y2) + offset;
        if (xl <= cx && cx <= xh && yl <= cy && cy <= yh) return true;
    }
    return false;
}

}  // namespace

// Collects the examples for part pidx, trains on them and stores the result. With bBootstrap,
// stored detector output supplies extra negatives and the outputs get names of their own. With
// bVisualize, the function returns once the positive crops are written, leaving any existing
// classifier and log untouched.
void abc_train_class(PartExperiment& part_exp, int pidx, bool bBootstrap, bool bVisualize) {
    const ExpParam& exp_param = part_exp.m_exp_param;
    const AbcDetectorParam& abc_param = part_exp.m_abc_param;
    const PartWindowParam& window_param = part_exp.m_window_param;

    std::cout << "abc_train_class" << std::endl;
    std::cout << "feature type: " << abc_param.feature_type() << std::endl;
    std::cout << "bBootstrap: " << (bBootstrap ? 1 : 0) << std::endl;

    const QString qsLogDir = QString::fromStdString(exp_param.log_dir()) + "/" +
                             QString::fromStdString(exp_param.log_subdir());

    // Stays empty without bootstrapping, and is handed to EC::init in either case.
    AnnotationList bootstrap_annolist;
    if (bBootstrap) {
        const QString qsBootstrapDir = bootstrap_dir(part_exp);
        VISION_CHECK(filesys::check_dir(qsBootstrapDir));
        std::cout << "using boostraping data from " << qsBootstrapDir.toStdString() << std::endl;
        const QString qsListFile = qsBootstrapDir + "/bootstrap_annolist.al";
        VISION_CHECK(filesys::check_file(qsListFile));
        bootstrap_annolist.load(qsListFile.toStdString());
        VISION_CHECK(bootstrap_annolist.size() > 0);
    }

    VISION_CHECK(part_exp.m_abc_param.has_param_version());
    // The jitter and bootstrap counts must be absent from the parameters; the numbers used below
    // come from ExamplesCounting instead.
    VISION_CHECK(!part_exp.m_abc_param.has_num_train_jitter());
    VISION_CHECK(!part_exp.m_abc_param.has_num_train_bootstrap());
    // The part index is checked against both the part configuration and the window parameters,
    // because it selects an entry from each of them just below.
    VISION_CHECK(pidx >= 0 && pidx < part_exp.m_part_conf.part_size());
    VISION_CHECK(pidx < window_param.part_size());
    const PartDef& partdef = part_exp.m_part_conf.part(pidx);
    const PartWindowParam_PartParam& part_window = window_param.part(pidx);

    // A second training in the same process must not see the candidates of the first.
    EC::clear_pools();
    const AnnotationList& pos_annolist = part_exp.m_train_annolist;
    // Negatives come from the same images as the positives, which is why random windows centred on
    // an annotated object have to be rejected later.
    const AnnotationList& neglist = part_exp.m_train_annolist;
    EC::init(abc_param, partdef, pos_annolist, neglist, bootstrap_annolist);

    const int wx = part_window.window_size_x(), wy = part_window.window_size_y();
    // Wide enough for half the window diagonal, so that a window at any rotation fits around its
    // centre, plus the descriptor size with a ten percent margin. For a descriptor size of 32 and
    // a 60 by 80 window this is 35 + 50 + 1 = 86 pixels.
    const int border = (int)(abc_param.desc_size() * 1.1) +
                       (int)std::ceil(0.5 * std::sqrt((double)(wx * wx + wy * wy))) + 1;

    const QString qsPidx = "/pidx" + QString::number(pidx);
    const QString qsPosDir = qsLogDir + "/pos_train" + qsPidx;
    const QString qsNegDir = qsLogDir + "/neg_train" + qsPidx;
    const QString qsJitterDir = qsLogDir + "/jitter_train" + qsPidx;
    const QString qsBootDir = qsLogDir + "/bootstrap_train" + qsPidx;
    make_debug_dir(qsPosDir);
    make_debug_dir(qsNegDir);
    if (abc_param.do_jitter()) make_debug_dir(qsJitterDir);
    if (bBootstrap) make_debug_dir(qsBootDir);

    AdaBoostClassifier classifier;
    std::vector<FeatureVector> trainingdata;
    // Separate engines with fixed seeds make the jitter repeatable, and changing one distribution
    // does not disturb the other three. They live across all images, so the values a positive gets
    // depend on how many jitters were drawn before it. Rotation has a sigma of one degree; scale
    // has a sigma of 0.05 around 1 and, given the bound on the generator, stays between about 0.67
    // and 1.33, hence positive.
    BoxMullerNormal jitter_rot(42, 0.0, M_PI / 180.0);
    BoxMullerNormal jitter_scale(43, 1.0, 0.05);
    BoxMullerNormal jitter_x(44, 0.0, 2.0);
    BoxMullerNormal jitter_y(45, 0.0, 2.0);
    EC::print(std::cout);

    // Reused output buffers of the feature functions. Their contents are used only after a call
    // that returned true, and make_example builds a separate vector from them before the next
    // call.
    std::vector<float> features;
    PartBBox window;

    if (bBootstrap) {
        for (unsigned i = 0; i < bootstrap_annolist.size(); ++i) {
            // These images get no border, unlike those for positives and random negatives, so a
            // window near the edge may fail the feature computation and is then skipped.
            ImagePtr image = load_gray(bootstrap_annolist[i].imageName());
            std::vector<PartBBox> rects;
            std::vector<double> scales;
            bootstrap_get_rects_object_level(part_exp, (int)i, pidx,
                                             3 * EC::num_bootstrap_per_image, -0.1, rects,
                                             scales, true, false);
            // rects and scales run in parallel, and the scale is needed both for the features and
            // for the crop size. A descriptor size of 32 at scale 1.1 gives 35.2, cut to 35.
            // Skipped rectangles leave gaps in the _ridx numbers of the file names.
            for (std::size_t k = 0; k < rects.size(); ++k) {
                if (!compute_part_bbox_features_scale(abc_param, window_param, rects[k],
                                                      image.get(), pidx, scales[k], features,
                                                      window, false, QString()))
                    continue;
                const QString qsName = qsBootDir + "/bootstrap_imgidx" + pad((int)i, 5) +
                                       "_ridx" + QString::number(k) + ".png";
                // Class 0 makes these windows negatives, alongside the random ones added later.
                add_candidate(EC::all_bootstrap, EC::all_bootstrap_image_names,
                              EC::all_bootstrap_images, features, 0, qsName,
                              ImagePtr(crop_part_region(
                                  image.get(), window, (int)(abc_param.desc_size() * scales[k]))));
            }
        }
        // A shortage is tolerated here: whatever was found is used. Random negatives are stricter
        // and must reach their full number.
        const int count = std::min(EC::num_bootstrap_req, (int)EC::all_bootstrap.size());
        select_from_pool(EC::all_bootstrap, EC::all_bootstrap_image_names,
                         EC::all_bootstrap_images, count, trainingdata, EC::added_bootstrap);
    }
    EC::done_collect_bootstrap();
    EC::print(std::cout);

    for (unsigned i = 0; i < pos_annolist.size(); ++i) {
        std::cout << "computing positive features, image: " << i << std::endl;
        int used = 0;
        ImagePtr image;
        {
            // The inner scope frees the unbordered image as soon as the bordered copy exists. The
            // offset actually added comes back in used, and annotation coordinates have to be
            // shifted by it.
            ImagePtr plain = load_gray(pos_annolist[i].imageName());
            image.reset(add_image_border2(plain.get(), border, used));
        }
        VISION_CHECK(image != nullptr);
        std::cout << "added offset: " << used << std::endl;

        for (unsigned r = 0; r < pos_annolist[i].size(); ++r) {
            const AnnoRect& rect = pos_annolist[i][r];
            if (!annorect_has_part(rect, partdef)) continue;
            PartBBox box;
            get_part_bbox(rect, partdef, box, 1.0);
            // The annotation refers to the image without its border, so the centre moves by the
            // added offset; the axes are directions and need no shift.
            box.part_pos(0) += used;
            box.part_pos(1) += used;

            const QString qsPrefix = qsPosDir + "/pos_imgidx" + pad((int)i, 5) + "_ridx" +
                                     QString::number(r);
            if (compute_part_bbox_features(abc_param, window_param, box, image.get(), pidx,
                                           features, window, true, qsPrefix)) {
                ImagePtr crop(crop_part_region(image.get(), window, abc_param.desc_size()));
                save_crop(crop.get(), qsPrefix + ".png");
                // Positives bypass the pools: each one whose window fits is used, without random
                // selection.
                trainingdata.push_back(make_example(features, 1));
                std::cout << features[0] << std::endl;
                ++EC::added_pos;
            } else {
                std::cout << "warning: positive bounding box outside of the image" << std::endl;
            }

            // There is no early exit when the unjittered window failed, so jittered copies of that
            // box are still tried and may succeed.
            if (bVisualize) continue;
            for (int j = 0; j < EC::num_jitter_per_pos && EC::added_pos_jitter < EC::num_jitter_pos;
                 ++j) {
                // All four values are drawn before the window is tested, so a rejected jitter
                // still advances the four sequences by one step and they stay aligned.
                const double s = jitter_scale();
                const double a = jitter_rot();
                const double dx = jitter_x();
                const double dy = jitter_y();
                std::cout << "jitidx: " << j << ", scale: " << s << ", rot: " << a
                          << ", x: " << dx << ", y: " << dy << std::endl;
                if (a < -2 * M_PI || a > 2 * M_PI)
                    std::cerr << "get_rotation_matrix: " << a << ", radians?" << std::endl;
                const double c = std::cos(a), sn = std::sin(a);
                PartBBox jittered = box;
                // Rotates both axes by a, leaving the centre alone. With a at 90 degrees the axis
                // (1, 0) becomes (0, 1). The right-hand sides read from box, not from jittered,
                // because the first assignment would otherwise spoil the input of the second.
                jittered.part_x_axis(0) = c * box.part_x_axis(0) - sn * box.part_x_axis(1);
                jittered.part_x_axis(1) = sn * box.part_x_axis(0) + c * box.part_x_axis(1);
                jittered.part_y_axis(0) = c * box.part_y_axis(0) - sn * box.part_y_axis(1);
                jittered.part_y_axis(1) = sn * box.part_y_axis(0) + c * box.part_y_axis(1);
                jittered.part_pos(0) += dx;
                jittered.part_pos(1) += dy;
                // The scale is passed separately rather than applied to the box, and the crop
                // below is sized with the same factor.
                if (!compute_part_bbox_features_scale(abc_param, window_param, jittered,
                                                      image.get(), pidx, s, features, window,
                                                      false, QString()))
                    continue;
                const QString qsName = qsJitterDir + "/pos_imgidx" + pad((int)i, 5) + "_ridx" +
                                       QString::number(r) + "_jitidx" + QString::number(j) +
                                       ".png";
                add_candidate(EC::all_jitter, EC::all_jitter_image_names, EC::all_jitter_images,
                              features, 1, qsName,
                              ImagePtr(crop_part_region(image.get(), window,
                                                        (int)(abc_param.desc_size() * s))));
            }
        }
    }

    if (bVisualize) {
        // The local training data is dropped on return, but the pools are static and would keep
        // their contents, so they are emptied explicitly.
        EC::clear_pools();
        return;
    }

    // The limits are configured in degrees, while the sampler's results are used in radians like
    // the jitter angles above.
    const double min_rot = exp_param.min_part_rotation() * M_PI / 180.0;
    const double max_rot = exp_param.max_part_rotation() * M_PI / 180.0;
    int ctr = 0;
    for (unsigned i = 0; i < neglist.size(); ++i) {
        // Counts within one image: it bounds the sampling loop below and numbers the file names,
        // so it has to restart here.
        EC::added_neg_curimg = 0;
        int used = 0;
        ImagePtr image;
        {
            ImagePtr plain = load_gray(neglist[i].imageName());
            image.reset(add_image_border2(plain.get(), border, used));
        }
        VISION_CHECK(image != nullptr);
        std::cout << "extracting negatives from image " << i << std::endl;

        // A fresh generator seeded from the image index makes the draws for an image repeatable,
        // whatever happened in the images before it.
        UniformGenerator gen(boost::mt19937(42u * i), boost::uniform_real<double>(0, 1));
        const int W = (int)image->width, H = (int)image->height;
        // Centres at least the full border away from the edges keep every window inside,
        // also where the border service had to add less.
        const double min_pos_x = border, max_pos_x = W - border - 1;
        const double min_pos_y = border, max_pos_y = H - border - 1;
        // Equality also warns, but only an inverted range leads to the skip below. With a border
        // of 86, a width of 173 gives 86 for both limits: a warning, yet sampling goes on with a
        // single possible x. A width of 172 gives 86 and 85, and the image is skipped. ctr counts
        // warnings, so one image can add two.
        if (!(min_pos_x < max_pos_x)) {
            ++ctr;
            std::cerr << "WARNING: !(min_pos_x < max_pos_x), ctr = " << ctr << std::endl
                      << neglist[i].imageName() << std::endl;
        }
        if (!(min_pos_y < max_pos_y)) {
            ++ctr;
            std::cerr << "WARNING: !(min_pos_y < max_pos_y), ctr = " << ctr << std::endl
                      << neglist[i].imageName() << std::endl;
        }
        if (min_pos_x > max_pos_x || min_pos_y > max_pos_y) {
            std::cerr << "WARNING: image too small for negative windows, skipped" << std::endl;
            continue;
        }

        const Annotation& annotation = neglist[i];
        // Passes on used so that the rectangles are compared in the same bordered coordinates as
        // the sampled centre.
        auto reject = [&](const PartBBox& b) {
            return centre_in_any_rect(annotation, used, b.part_pos(0), b.part_pos(1));
        };
        // Ends when the image has its quota or when the sampler gives up, for instance because
        // annotated objects cover nearly all permitted centres. The image then contributes fewer
        // negatives, and the total is checked after all images are done.
        while (EC::added_neg_curimg < EC::num_neg_random_per_image) {
            PartBBox sample;
            double sample_scale = 0, sample_rot = 0;
            if (!sample_random_partrect_bounded(gen, 1.0, 1.0, min_rot, max_rot, min_pos_x,
                                                max_pos_x, min_pos_y, max_pos_y, wx, wy, reject,
                                                MAX_RANDOM_PARTRECT_ATTEMPTS, sample,
                                                sample_scale, sample_rot)) {
                std::cerr << "WARNING: no window outside the annotated objects found in image "
                          << i << " after " << MAX_RANDOM_PARTRECT_ATTEMPTS << " draws"
                          << std::endl;
                break;
            }
            // The centre limits already keep the window inside, so a failure here means that
            // border and window size no longer agree. It is treated as fatal rather than skipped,
            // with the geometry printed first.
            if (!compute_part_bbox_features(abc_param, window_param, sample, image.get(), pidx,
                                            features, window, false, QString())) {
                std::cout << "part_image_offset: " << border << std::endl
                          << "sample_rect.part_pos: " << sample.part_pos(0) << " "
                          << sample.part_pos(1) << std::endl
                          << "image_width: " << W << ", image_height: " << H << std::endl;
                VISION_CHECK(false && "random rectangle outside of the image");
            }
            const QString qsName = qsNegDir + "/neg_imgidx" + pad((int)i, 5) + "_" +
                                   pad(EC::added_neg_curimg, 3) + ".png";
            // Only a candidate at this point; the crop stays in memory until the final selection,
            // so memory use grows with the images times the negatives per image.
            add_candidate(EC::all_negatives, EC::all_negatives_image_names,
                          EC::all_negatives_images, features, 0, qsName,
                          ImagePtr(crop_part_region(image.get(), window, abc_param.desc_size())));
            ++EC::added_neg_curimg;
        }
    }

    if (abc_param.do_jitter()) {
        const int count = std::min(EC::num_jitter_pos, (int)EC::all_jitter.size());
        select_from_pool(EC::all_jitter, EC::all_jitter_image_names, EC::all_jitter_images,
                         count, trainingdata, EC::added_pos_jitter);
    }
    // Has to come before the selection, which would quietly accept a smaller pool. Images that
    // were skipped or gave up early can be made up for by others, as only the total matters.
    VISION_CHECK((int)ExamplesCounting::all_negatives.size() >=
                     ExamplesCounting::num_neg_random &&
                 "not enough random negatives");
    select_from_pool(EC::all_negatives, EC::all_negatives_image_names, EC::all_negatives_images,
                     EC::num_neg_random, trainingdata, EC::added_neg);

    VISION_CHECK(!trainingdata.empty() && "no training examples");
    // The first vector sets the dimension that all the others must match, so the check for an
    // empty set has to precede this access.
    const int nD = trainingdata[0].numDims();
    for (const FeatureVector& fv : trainingdata)
        VISION_CHECK(fv.isValid() && fv.numDims() == nD);

    // The suffix keeps the two training stages apart: part 3 writes part3.trainlog without
    // bootstrapping and part3-bootstrap.trainlog with it. The evaluation file shares this base
    // name.
    const QString qsBase = QString::fromStdString(exp_param.class_dir()) + "/part" +
                           QString::number(pidx) + (bBootstrap ? "-bootstrap" : "");
    EC::print(std::cout);
    const QString qsLogFile = qsBase + ".trainlog";
    // An existing log of the same name is truncated, so it describes only the latest run.
    std::ofstream log(qsLogFile.toStdString().c_str(), std::ios::out | std::ios::trunc);
    VISION_CHECK(log.is_open() && "could not create training log");
    std::cout << "saving log to: " << qsLogFile.toStdString() << std::endl;
    EC::print(log);

    const int N = (int)trainingdata.size();
    std::cout << "total number of training points: " << N << std::endl;
    std::cout << "point dimension: " << nD << std::endl;

    // The two classes are the labels given above: 0 for bootstrap and random negatives, 1 for
    // positives and their jittered copies.
    Data data(nD, 2);
    data.addSampleVector(trainingdata);
    std::cout << data.getNumClasses() << std::endl;
    std::cout << data.getNumSamples() << std::endl;
    std::cout << data.getDimensionality() << std::endl;

    std::cout << "training classifier for " << abc_param.boosting_rounds() << " rounds ..."
              << std::endl;
    const bool trained =
        classifier.trainClassifier(&data, (unsigned)std::max(0, abc_param.boosting_rounds()),
                                   &std::cout);
    VISION_CHECK(trained && "training failed");

    boost_math::double_vector gt_labels(N), none_scores(N), ratio_scores(N), ratio_predictions(N),
        sigmoid_scores(N), sigmoid_predictions(N);
    int correct_ratio = 0, correct_sigmoid = 0;
    // Scores the same examples the classifier was trained on, so the rates printed below say how
    // well it fits them, not how it does on new images.
    for (int k = 0; k < N; ++k) {
        const FeatureVector& fv = trainingdata[k];
        const int label = fv.getTargetClass();
        gt_labels(k) = label;
        none_scores(k) = classifier.evaluateFeaturePoint(fv, BOOSTING_RAW, 0);
        ratio_scores(k) = classifier.evaluateFeaturePoint(fv, BOOSTING_RATIO, 0);
        sigmoid_scores(k) = classifier.evaluateFeaturePoint(fv, BOOSTING_SIGMOID, 0);
        // The ratio score is cut at 0 and the sigmoid score at 0.5, and a score exactly on its
        // threshold counts as class 0. With 190 of 200 labels matched, the printed rate is 0.05.
        ratio_predictions(k) = ratio_scores(k) > 0 ? 1 : 0;
        sigmoid_predictions(k) = sigmoid_scores(k) > 0.5 ? 1 : 0;
        if ((int)ratio_predictions(k) == label) ++correct_ratio;
        if ((int)sigmoid_predictions(k) == label) ++correct_sigmoid;
    }
    std::cout << "misclassification rate 'ratio':" << 1.0f - (float)correct_ratio / (float)N
              << std::endl;
    std::cout << "misclassification rate 'sigmoid':" << 1.0f - (float)correct_sigmoid / (float)N
              << std::endl;

    const QString qsEvalFile = qsBase + "_normlog.cxd";
    bool created = false;
    const std::string failed = corvex_io::cxd_write_file(
        qsEvalFile, "w",
        [&](CXDFile* f) {
            // The chain stops at the first write that fails, so later entries are not attempted,
            // and the result is reported through the returned message.
            return corvex_io::cxd_save_double_vector(f, "gt_labels", gt_labels) &&
                   corvex_io::cxd_save_double_vector(f, "none_scores", none_scores) &&
                   corvex_io::cxd_save_double_vector(f, "ratio_scores", ratio_scores) &&
                   corvex_io::cxd_save_double_vector(f, "ratio_predictions", ratio_predictions) &&
                   corvex_io::cxd_save_double_vector(f, "sigmoid_scores", sigmoid_scores) &&
                   corvex_io::cxd_save_double_vector(f, "sigmoid_predictions", sigmoid_predictions) &&
                   corvex_io::cxd_save_double(f, "sigmoid_A", classifier.getA()) &&
                   corvex_io::cxd_save_double(f, "sigmoid_B", classifier.getB());
        },
        &created);
    VISION_CHECK(created);
    VISION_CHECK_BECAUSE(failed.empty() && "could not write the evaluation file", failed);

    // The last argument separates the bootstrapped classifier from the plain one, as the suffix
    // does for the log and evaluation files.
    part_exp.saveClassifier(classifier, pidx, bBootstrap ? 1 : 0);
}

}  // namespace part_detect
