/*
 * Sets up a part detection experiment from its text file and then gives access to the files the
 * experiment reads and writes. init must run first: it parses the configurations, writes default
 * folders back into m_exp_param, loads the annotation lists, obtains the window parameters and
 * finds the root part. The load and save methods build their file names from those filled-in
 * parameters plus image, part, scale and flip indices. loadScoreGrid also needs the test list,
 * because the size of the image decides the size of its result. Failures stop through the check
 * macros instead of being returned.
 */
#include "partdetect/partexp/PartExperiment.hpp"

#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "common/Check.hpp"
#include "common/InputFile.hpp"
#include "common/OutputFolder.hpp"
#include "common/fsaux/Filesys.hpp"
#include "common/gridio/CorvexIo.hpp"
#include "edgefeat/ImageContent.hpp"
#include "partdetect/common/CorvexCellIo.hpp"
#include "partdetect/common/MultiArrayTransform.hpp"
#include "partdetect/common/PartDetectAux.hpp"
#include "partdetect/common/ProtobufAux.hpp"
#include "partdetect/partexp/PartExpAux.hpp"
#include "partdetect/partexp/ScoreGridFile.hpp"
#include "stumpboost/AdaBoostClassifier.hpp"

const char* const PartExperiment::WINDOW_PARAM_FILE = "config/window_param.txt";

namespace {

// Paths keep their bytes both ways; the experiment's files hold them as bytes.
std::string str(const QString& s) { return filesys::path_bytes(s); }
QString qstr(const std::string& s) { return filesys::path_from_bytes(s); }

// The reason of a stop on an output folder of the experiment that cannot be made or written.
std::string folder_problem(const char* what, const std::string& dir) {
    return std::string(what) + " " + dir + " " + vision::output_folder_problem(dir);
}

// A file opened for reading that is closed on every way out.
struct ReadFile {
    // If the check stops the construction, the destructor does not run, so cxd_close gets only a
    // file that was opened. The struct owns the handle; a copy would close it twice.
    explicit ReadFile(const QString& file) : f(corvex_io::cxd_open(file, "r")) {
        VISION_CHECK(f != 0);
    }
    ~ReadFile() { corvex_io::cxd_close(f); }
    CXDFile* f;
};

// True when every stored window entry that names a part id names the id of the configured
// part at its index; a file of another configuration with the same count is not taken.
// The reason of a stop on an annotation list of the experiment that cannot be read.
std::string list_problem(const char* kind, const std::string& list) {
    return std::string(kind) + " list " + list + " " + vision::input_file_problem(list);
}

// The reason of a stop on test lists that hold no image between them.
std::string empty_lists(const ExpParam& exp_param) {
    std::string names;
    for (int i = 0; i < exp_param.test_dataset_size(); ++i)
        names += (i ? ", " : "") + exp_param.test_dataset(i);
    return "no test image in " + names +
           ": an .al list holds <annotation> elements with an <image><name>, an .idl list one "
           "line per image";
}

// Ids are compared only where both sides give one, so an entry without part_id is accepted by its
// position. Parameters that were never loaded have no entries and fail the count test, because
// init has already made sure that at least one part is configured. That makes a missing file and a
// file of other parts take the same way to the recomputation.
bool window_param_matches(const PartWindowParam& window_param, const PartConfig& part_conf) {
    if (window_param.part_size() != part_conf.part_size()) return false;
    for (int pidx = 0; pidx < part_conf.part_size(); ++pidx) {
        const PartWindowParam_PartParam& entry = window_param.part(pidx);
        const PartDef& partdef = part_conf.part(pidx);
        if (entry.has_part_id() && partdef.has_part_id() &&
            entry.part_id() != partdef.part_id()) {
            std::cout << "window parameters of part " << pidx << " belong to part id "
                      << entry.part_id() << ", the part configuration has part id "
                      << partdef.part_id() << std::endl;
            return false;
        }
    }
    return true;
}

}  // namespace

// The -1 means that no root part has been found yet, and init checks for it before storing an
// index. An object can therefore go through init once; a second experiment needs a new object.
PartExperiment::PartExperiment() : m_bExternalClassDir(false), m_rootpart_idx(-1) {}

// The order of the steps matters. The part configuration must be known before the window
// parameters are compared with it, the training list must be loaded before window sizes can be
// estimated from it, and the window parameters must be complete before the part dimensions are
// exported. The folder defaults come before the folders are made.
void PartExperiment::init(const QString& qsExpFile) {
    parse_message_from_text_file(qsExpFile, m_exp_param);
    m_exp_file = qsExpFile;

    const std::string exp_file = str(qsExpFile);
    VISION_CHECK_BECAUSE(m_exp_param.part_conf().length() > 0,
                         exp_file + ": part_conf, the part configuration file, is not given");
    VISION_CHECK_BECAUSE(m_exp_param.abc_param().length() > 0,
                         exp_file + ": abc_param, the detector parameter file, is not given");
    VISION_CHECK_BECAUSE(m_exp_param.log_dir().length() > 0,
                         exp_file + ": log_dir, the folder of the outputs, is not given");
    VISION_CHECK_BECAUSE(m_exp_param.train_dataset_size() > 0,
                         exp_file + ": train_dataset, a training list, is not given");

    // These two files are looked for beside the experiment file. The data lists, log_dir and
    // class_dir are passed on as written, so relative ones among them depend on the working
    // directory.
    const QString qsPartConf = complete_relative_path(qstr(m_exp_param.part_conf()), qsExpFile);
    const QString qsAbcParam = complete_relative_path(qstr(m_exp_param.abc_param()), qsExpFile);
    std::cout << "part configuration: " << str(qsPartConf) << std::endl;
    std::cout << "classifier parameters: " << str(qsAbcParam) << std::endl;

    parse_message_from_text_file(qsPartConf, m_part_conf);
    parse_message_from_text_file(qsAbcParam, m_abc_param);
    m_abc_param_file = qsAbcParam;
    VISION_CHECK_BECAUSE(m_part_conf.part_size() > 0 && "missing part definitions",
                         str(qsPartConf) + ": no part is defined (part { part_id: ... })");

    // Presence is tested, not content: a log_subdir given as an empty string is kept and leads to
    // paths with a double slash. Without the field, run1.exp.txt gives the subfolder run1.
    if (!m_exp_param.has_log_subdir()) {
        QString qsDir, qsBase, qsExt;
        filesys::split_filename_ext(qsExpFile, qsDir, qsBase, qsExt);
        m_exp_param.set_log_subdir(str(qsBase));
    }
    const std::string log_path = m_exp_param.log_dir() + "/" + m_exp_param.log_subdir();

    // The flag has to be decided before set_class_dir is called, since setting a field makes its
    // has_ test true. A folder named in the experiment file counts as external, and saveClassifier
    // refuses to write there.
    if (m_exp_param.has_class_dir()) {
        m_bExternalClassDir = true;
        std::cout << "class_dir: " << m_exp_param.class_dir() << std::endl;
    } else {
        m_bExternalClassDir = false;
        m_exp_param.set_class_dir(log_path + "/class");
        std::cout << "set class_dir to: " << m_exp_param.class_dir() << std::endl;
    }
    // The default is written back into m_exp_param so that the methods building file names need
    // not know whether the folder was given or derived. The score-grid folder is not created here.
    if (m_exp_param.has_scoregrid_dir()) {
        std::cout << "scoregrid_dir: " << m_exp_param.scoregrid_dir() << std::endl;
    } else {
        m_exp_param.set_scoregrid_dir(log_path + "/test_scoregrid");
        std::cout << "set scoregrid_dir to: " << m_exp_param.scoregrid_dir() << std::endl;
    }
    if (m_exp_param.has_partprob_dir()) {
        std::cout << "partprob_dir: " << m_exp_param.partprob_dir() << std::endl;
    } else {
        m_exp_param.set_partprob_dir(log_path + "/test_partprob");
        std::cout << "set partprob_dir to: " << m_exp_param.partprob_dir() << std::endl;
    }

    // The log folder is made before the classifier folder so that a problem with it is reported
    // under its own name. The default classifier folder lies two levels below, as in
    // log/run1/class, and create_dir has to make the level between as well.
    if (!filesys::check_dir(m_exp_param.log_dir().c_str()))
        VISION_CHECK_BECAUSE(filesys::create_dir(m_exp_param.log_dir().c_str()),
                             folder_problem("the log folder", m_exp_param.log_dir()));
    if (!filesys::check_dir(m_exp_param.class_dir().c_str()))
        VISION_CHECK_BECAUSE(filesys::create_dir(m_exp_param.class_dir().c_str()),
                             folder_problem("the classifier folder", m_exp_param.class_dir()));

    // Types are optional, but once one is given there must be exactly one for each training list,
    // because the loop below pairs them by index.
    const bool bTypes = m_exp_param.train_dataset_type_size() > 0;
    if (bTypes)
        VISION_CHECK(m_exp_param.train_dataset_type_size() == m_exp_param.train_dataset_size());

    for (int listidx = 0; listidx < m_exp_param.train_dataset_size(); ++listidx) {
        VISION_CHECK_BECAUSE(filesys::check_file(m_exp_param.train_dataset(listidx).c_str()),
                             list_problem("training", m_exp_param.train_dataset(listidx)));
        std::cout << "\nloading training data from " << m_exp_param.train_dataset(listidx)
                  << std::endl;
        AnnotationList annolist;
        annolist.load(m_exp_param.train_dataset(listidx));
        // The type is set while the list still stands alone; once its entries are appended,
        // nothing here tells which list they came from.
        if (bTypes)
            for (unsigned imgidx = 0; imgidx < annolist.size(); ++imgidx)
                annolist[imgidx].setDatasetType(m_exp_param.train_dataset_type(listidx));
        appendAnnoList(m_train_annolist, annolist);
    }
    std::cout << "loaded " << m_train_annolist.size() << " training images" << std::endl;

    for (int listidx = 0; listidx < m_exp_param.validation_dataset_size(); ++listidx) {
        VISION_CHECK_BECAUSE(
            filesys::check_file(m_exp_param.validation_dataset(listidx).c_str()),
            list_problem("validation", m_exp_param.validation_dataset(listidx)));
        std::cout << "\nloading validataion data from "
                  << m_exp_param.validation_dataset(listidx) << std::endl;
        AnnotationList annolist;
        annolist.load(m_exp_param.validation_dataset(listidx));
        // Both validation lists get the same entries in the same order. Their image names, like
        // those of the training lists, are kept as written.
        appendAnnoList(m_validation_copy_annolist, annolist);
        appendAnnoList(m_validation_annolist, annolist);
    }

    for (int listidx = 0; listidx < m_exp_param.test_dataset_size(); ++listidx) {
        VISION_CHECK_BECAUSE(filesys::check_file(m_exp_param.test_dataset(listidx).c_str()),
                             list_problem("test", m_exp_param.test_dataset(listidx)));
        std::cout << "\nloading test data from " << m_exp_param.test_dataset(listidx)
                  << std::endl;
        AnnotationList annolist;
        annolist.load(m_exp_param.test_dataset(listidx));
        // The conversion has to come before the merge, because image names are relative to the
        // folder of their own list and the joined list no longer knows that folder.
        convertFullPath(qstr(m_exp_param.test_dataset(listidx)), annolist);
        appendAnnoList(m_test_annolist, annolist);
    }
    // An experiment without test lists is accepted. Lists that are given but hold no image between
    // them stop here.
    if (m_exp_param.test_dataset_size() > 0)
        VISION_CHECK_BECAUSE(m_test_annolist.size() > 0, empty_lists(m_exp_param));

    // Beside the experiment's own files, as part_conf and abc_param are: a file of another
    // experiment run from the same folder is never taken for this one's.
    const QString qsWindowParamFile = complete_relative_path(WINDOW_PARAM_FILE, qsExpFile);
    std::cout << "qsWindowParamFile: " << str(qsWindowParamFile) << std::endl;
    if (filesys::check_file(qsWindowParamFile)) {
        std::cout << "\nloading window parameters from " << str(qsWindowParamFile) << std::endl;
        parse_message_from_text_file(qsWindowParamFile, m_window_param);
    } else {
        std::cout << "WARNING: window parameters file not found" << std::endl;
    }
    // When no file was found, m_window_param still has no entries while at least one part is
    // configured, so the comparison fails and the sizes are estimated from the training list.
    if (!window_param_matches(m_window_param, m_part_conf)) {
        std::cout << "\nrecomputing part window size ..." << std::endl;
        part_detect::compute_part_window_param(m_train_annolist, m_part_conf, m_window_param);
        // Later code uses a part's index for both messages, so the estimate must hold one entry
        // for each configured part, undetected ones included.
        VISION_CHECK(m_window_param.part_size() == m_part_conf.part_size());
        std::cout << "saving " << str(qsWindowParamFile) << std::endl;
        QString qsDir, qsName;
        filesys::split_filename(qsWindowParamFile, qsDir, qsName);
        // On a first run the config folder beside the experiment file may not exist yet. The saved
        // file lets the next run skip the estimate as long as the parts still match.
        if (!filesys::check_dir(qsDir)) filesys::create_dir(qsDir);
        print_message_to_text_file(qsWindowParamFile, m_window_param);
    }

    // The search ends at the first part marked as root: with parts 1 and 2 both marked, the index
    // is 1. The check inside the loop guards against an index left from an earlier init.
    for (int pidx = 0; pidx < m_part_conf.part_size(); ++pidx) {
        if (m_part_conf.part(pidx).is_root()) {
            VISION_CHECK(m_rootpart_idx == -1);
            m_rootpart_idx = pidx;
            break;
        }
    }
    VISION_CHECK(m_rootpart_idx >=0 && "missing root part");

    const QString qsParamsDir = qstr(log_path + "/params_cxd");
    if (!filesys::check_dir(qsParamsDir))
        VISION_CHECK_BECAUSE(filesys::create_dir(qsParamsDir),
                             folder_problem("the folder of the visualization parameters",
                                            str(qsParamsDir)));
    std::cout << "saving Corvex visualization parameters in:  " << str(qsParamsDir) << std::endl;

    // The detected parts are counted first because the matrix needs its number of rows when it is
    // made.
    int num_parts = 0;
    for (int pidx = 0; pidx < m_part_conf.part_size(); ++pidx)
        if (m_part_conf.part(pidx).is_detect()) ++num_parts;
    boost_math::double_matrix part_dims(num_parts, 2);
    // Rows are packed: pidx runs over all parts while row moves on only for detected ones. If part
    // 0 is not detected, part 1 fills row 0. The root index saved further down counts all parts,
    // so it is not a row number of this matrix.
    for (int pidx = 0, row = 0; pidx < m_part_conf.part_size(); ++pidx) {
        if (!m_part_conf.part(pidx).is_detect()) continue;
        VISION_CHECK(m_window_param.part_size() > pidx);
        part_dims(row, 0) = m_window_param.part(pidx).window_size_x();
        part_dims(row, 1) = m_window_param.part(pidx).window_size_y();
        ++row;
    }

    // In the lines that follow, the new result stands left of && so that the save still runs after
    // an earlier one has failed. The outcome is checked once, at the end.
    bool bRes = corvex_io::cxd_save_double(qsParamsDir + "/num_parts.cxd", "num_parts", num_parts);
    bRes = corvex_io::cxd_save_double_matrix(qsParamsDir + "/part_dims.cxd", "part_dims",
                                             part_dims) && bRes;
    // The rotation and the scale steps, three variables a file.
    const struct {
        const char* file;
        const char* names[3];
        // The values are kept as double because that is what the files store. The step counts need
        // an explicit cast, since braces do not accept a narrowing conversion from an integer.
        double values[3];
    } ranges[] = {
        {"/rotation_params.cxd",
         {"min_part_rotation", "max_part_rotation", "num_rotation_steps"},
         {m_exp_param.min_part_rotation(), m_exp_param.max_part_rotation(),
          static_cast<double>(m_exp_param.num_rotation_steps())}},
        {"/scale_params.cxd",
         {"min_object_scale", "max_object_scale", "num_scale_steps"},
         {m_exp_param.min_object_scale(), m_exp_param.max_object_scale(),
          static_cast<double>(m_exp_param.num_scale_steps())}},
    };
    for (const auto& range : ranges) {
        // Tells a file that could not be created, which stops at once, from one whose writing
        // failed, which is only noted in bRes.
        bool created = false;
        const std::string failed = corvex_io::cxd_write_file(
            qsParamsDir + range.file, "wz",
            [&](CXDFile* f) {
                // Stops at the first variable that cannot be saved and hands the failure back to
                // cxd_write_file.
                for (int k = 0; k < 3; ++k)
                    if (!corvex_io::cxd_save_double(f, range.names[k], range.values[k])) return false;
                return true;
            },
            &created);
        VISION_CHECK(created);
        bRes = failed.empty() && bRes;
    }
    bRes = corvex_io::cxd_save_double(qsParamsDir + "/rootpart_idx.cxd", "rootpart_idx",
                                      m_rootpart_idx) && bRes;
    VISION_CHECK(bRes && "could not write visualization parameters");
}

// The variable name has to be the one save_scoregrid_file writes, or loadScoreGrid would not find
// the grid in the file.
void PartExperiment::getScoreGridFileName(int imgidx, int pidx, bool flip, QString& qsFilename,
                                          QString& qsVarName) const {
    qsFilename = scoregrid_file_name(qstr(m_exp_param.scoregrid_dir()), imgidx, pidx, flip);
    qsVarName = "cell_scoregrid";
}

// The grids are indexed by scale and then rotation, and the first two dimensions of both
// transforms must have the same sizes. The null argument leaves the optional image grids out of
// the file, because loadScoreGrid maps the cell grids into the image when they are needed.
void PartExperiment::saveScoreGrid(const std::vector<std::vector<FloatGrid2>>& grids,
                                   const FloatGrid4& Ti2, const FloatGrid4& T2g, int imgidx,
                                   int pidx, bool flip) const {
    std::cout << "PartExperiment::savedScoreGrid" << std::endl;
    QString qsFilename, qsVarName;
    getScoreGridFileName(imgidx, pidx, flip, qsFilename, qsVarName);
    std::cout << "saving scoregrid to " << str(qsFilename) << std::endl;
    // init leaves the score-grid directory to its first writer.
    const QString qsScoreGridDir = qstr(m_exp_param.scoregrid_dir());
    if (!filesys::check_dir(qsScoreGridDir)) {
        std::cout << "creating " << str(qsScoreGridDir) << std::endl;
        VISION_CHECK_BECAUSE(filesys::create_dir(qsScoreGridDir),
                             folder_problem("the score-grid folder", str(qsScoreGridDir)));
    }
    save_scoregrid_file(qsFilename, grids, nullptr, Ti2, T2g);
}

// Reads the cell grids and their transforms, takes the size of the test image, and maps each scale
// and rotation into a grid of that size. The image index must belong to the test list of this
// experiment. The caller's grids are replaced only by the swap at the end, so a stop on the way
// leaves them as they were.
void PartExperiment::loadScoreGrid(std::vector<std::vector<FloatGrid2>>& grids, int imgidx,
                                   int pidx, bool flip, bool interpolate) const {
    std::cout << "PartExperiment::loadScoreGrid" << std::endl;
    QString qsFilename, qsVarName;
    getScoreGridFileName(imgidx, pidx, flip, qsFilename, qsVarName);
    std::cout << "loading scoregrid from " << str(qsFilename) << std::endl;

    // Each variable is searched from the start of the file, so each gets its own opening.
    std::vector<std::vector<FloatGrid2>> score_grid;
    {
        ReadFile file(qsFilename);
        corvex_io::cxd_load_multi_array_vec2(file.f, qsVarName, score_grid);
    }
    const FloatGrid4 Ti2 = corvex_io::cxd_load_multi_array<FloatGrid4>(qsFilename, "transform_Ti2");
    const FloatGrid4 T2g = corvex_io::cxd_load_multi_array<FloatGrid4>(qsFilename, "transform_T2g");

    VISION_CHECK(imgidx >= 0 && imgidx < (int)m_test_annolist.size());
    // The image is loaded for its width and height alone. The returned object belongs to this
    // method and is deleted as soon as both are copied.
    qlt::ImageContent* qltimg =
        qlt::load_convert_gray_image(m_test_annolist[imgidx].imageName().c_str());
    VISION_CHECK(qltimg != 0);
    const int width = qltimg->width;
    const int height = qltimg->height;
    delete qltimg;

    const int nScales = m_exp_param.num_scale_steps();
    const int nRotations = m_exp_param.num_rotation_steps();
    // The file may come from a run with other step counts. Its sizes are compared with the present
    // parameters before the loops index the grids and transforms by them.
    VISION_CHECK((int)score_grid.size() == nScales);
    for (int s = 0; s < nScales; ++s) VISION_CHECK((int)score_grid[s].size() == nRotations);
    VISION_CHECK((int)Ti2.shape()[0] == nScales && (int)Ti2.shape()[1] == nRotations &&
                 Ti2.shape()[2] == 3 && Ti2.shape()[3] == 3);
    VISION_CHECK((int)T2g.shape()[0] == nScales && (int)T2g.shape()[1] == nRotations &&
                 T2g.shape()[2] == 3 && T2g.shape()[3] == 3);

    std::vector<std::vector<FloatGrid2>> result(nScales);
    for (int s = 0; s < nScales; ++s) {
        for (int r = 0; r < nRotations; ++r) {
            boost_math::double_matrix mTi2, mT2g;
            multi_array_op::array_to_matrix(Ti2[s][r], mTi2);
            multi_array_op::array_to_matrix(T2g[s][r], mT2g);
            // A cell position goes through T2g first and Ti2 second. If T2g doubles and Ti2 shifts
            // by (5, 3), cell (1, 0) becomes (2, 0) and then lands on image point (7, 3). Swapping
            // the factors would double the shift too.
            const boost_math::double_matrix T = boost::numeric::ublas::prod(mTi2, mT2g);
            // Every node is written: the fill where nothing maps.
            FloatGrid2 img_grid(boost::extents[height][width]);
            // The two modes differ in their fill as well. Bilinear mode blends neighbouring cells
            // and gives 0 where the grid does not reach. Forward mode puts each cell on the image
            // point it maps to and leaves -1 on the points in between, so a score of -1 cannot be
            // told from an empty point there.
            if (interpolate)
                multi_array_op::transform_grid_fixed_size(score_grid[s][r], img_grid, T, 0,
                                                          multi_array_op::TM_BILINEAR);
            else
                multi_array_op::transform_grid_fixed_size(score_grid[s][r], img_grid, T, -1,
                                                          multi_array_op::TM_FORWARD);
            result[s].push_back(std::move(img_grid));
        }
    }
    grids.swap(result);
}

// The folder is not made by init, so the marginals must have been written before this is called.
// The order of the indices in the file name differs from that of the arguments: image 2, part 1,
// scale 0 with flip gives log_part_posterior_final_imgidx2_scaleidx0_o1_pidx1.cxd.
FloatGrid3 PartExperiment::loadPartMarginal(int imgidx, int pidx, int scaleidx,
                                            bool flip) const {
    const QString qsPartMarginalsDir =
        qstr(m_exp_param.log_dir() + "/" + m_exp_param.log_subdir() + "/part_marginals");
    VISION_CHECK(filesys::check_dir(qsPartMarginalsDir));
    const QString qsFilename = qsPartMarginalsDir + "/log_part_posterior_final" + "_imgidx" +
                               QString::number(imgidx) + "_scaleidx" +
                               QString::number(scaleidx) + "_o" +
                               QString::number(flip ? 1 : 0) + "_pidx" + QString::number(pidx) +
                               ".cxd";
    std::cout << "loading " << str(qsFilename) << std::endl;
    return corvex_io::cxd_load_multi_array<FloatGrid3>(qsFilename, "log_prob_grid");
}

// Type 0 names the plain classifier and type 1 the bootstrap one, whether or not the file exists.
// For another value the bootstrap file is chosen if bootstrapping is switched on and the file is
// there; if it is on but the file is missing, a warning is printed and the plain name returned.
QString PartExperiment::getClassFilename(int pidx, int type) const {
    const QString qsBase = qstr(m_exp_param.class_dir()) + "/part" + QString::number(pidx);
    const QString qsPlain = qsBase + ".class";
    const QString qsBootstrap = qsBase + "-bootstrap.class";
    if (type == 0) return qsPlain;
    if (type == 1) return qsBootstrap;
    // Either setting alone switches bootstrapping on.
    if (m_abc_param.bootstrap_fraction() > 0 || m_abc_param.num_train_bootstrap() > 0) {
        if (filesys::check_file(qsBootstrap)) return qsBootstrap;
        std::cout << "warning: bootstrap classifier not found!!!" << std::endl;
    }
    return qsPlain;
}

// Type should be 0 or 1 here, since with another value the files already on disk decide which one
// is written. The folder is not created at this point; init has done that.
void PartExperiment::saveClassifier(AdaBoostClassifier& classifier, int pidx, int type) const {
    VISION_CHECK(!m_bExternalClassDir && "can not update external parameters");
    VISION_CHECK(m_exp_param.class_dir().length() > 0);
    VISION_CHECK(filesys::check_dir(m_exp_param.class_dir().c_str()));
    const QString qsClassFilename = getClassFilename(pidx, type);
    std::cout << "saving classifier to " << str(qsClassFilename) << std::endl;
    const bool bRes = classifier.saveClassifier(str(qsClassFilename));
    VISION_CHECK(bRes && "could not save classifier");
}

// Loading is allowed from an external folder, unlike saving. With a type other than 0 or 1 the
// better available file is taken: bootstrap if enabled and present, plain otherwise.
void PartExperiment::loadClassifier(AdaBoostClassifier& classifier, int pidx, int type) const {
    VISION_CHECK(m_exp_param.class_dir().length() > 0);
    VISION_CHECK(filesys::check_dir(m_exp_param.class_dir().c_str()));
    const QString qsClassFilename = getClassFilename(pidx, type);
    std::cout << "loading classifier from " << str(qsClassFilename) << std::endl;
    // getClassFilename may return the name of a file that does not exist, so this is tested before
    // the classifier tries to read it.
    VISION_CHECK(filesys::check_file(qsClassFilename));
    const bool bRes = classifier.loadClassifier(str(qsClassFilename));
    VISION_CHECK(bRes && "could not load classifier");
}
