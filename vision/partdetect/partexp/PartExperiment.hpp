// The experiment object of the part detector: the experiment parameters, the part
// configuration and detector parameters they name, the part window parameters, and the
// training, validation and test annotation lists. Built once by init; the detection runs,
// the training and the bootstrapping read the members directly.
#ifndef PARTDETECT_PARTEXP_PARTEXPERIMENT_HPP
#define PARTDETECT_PARTEXP_PARTEXPERIMENT_HPP

#include <vector>

#include <QString>

#include "annotation/AnnotationList.hpp"
#include "partdetect/common/FloatGrid.hpp"
#include "partdetect/common/proto/AbcDetectorParam.pb.h"
#include "partdetect/common/proto/ExpParam.pb.h"
#include "partdetect/common/proto/PartConfig.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"
#include "partdetect/partexp/PartExpExport.hpp"

class AdaBoostClassifier;

class PARTEXP_EXPORT PartExperiment {
public:
    // Relative to the experiment file, like its part configuration and detector parameters.
    static const char* const WINDOW_PARAM_FILE;  // "config/window_param.txt"

    PartExperiment();

    // Loads the experiment file: resolves part_conf and abc_param against it (keeping the
    // file's name and the resolved abc_param in m_exp_file and m_abc_param_file), fills in the
    // default output directories (log_dir/log_subdir/{class,test_scoregrid,test_partprob}),
    // creates log_dir and class_dir, loads the annotation lists, loads or estimates and
    // saves the window parameters (WINDOW_PARAM_FILE), finds the root part and writes the
    // visualisation files under log_dir/log_subdir/params_cxd. Called once on a new object;
    // every failed requirement stops with a vision::CheckFailure, whose reason names the file
    // and key, or the folder, at fault. Paths are taken as their bytes (filesys::path_bytes).
    void init(const QString& qsExpFile);

    // ---- Score grids (see partdetect/partexp/ScoreGridFile.hpp for the file)
    // var is "cell_scoregrid".
    void getScoreGridFileName(int imgidx, int pidx, bool flip, QString& qsFilename,
                              QString& qsVarName) const;
    // Writes a complete score-grid file for test image imgidx and part pidx: grids indexed
    // [scale][rotation] and the transforms of extents [scale][rotation][3][3]; creates
    // scoregrid_dir when missing (stops on "filesys::create_dir(qsScoreGridDir)").
    void saveScoreGrid(const std::vector<std::vector<FloatGrid2>>& grids, const FloatGrid4& Ti2,
                       const FloatGrid4& T2g, int imgidx, int pidx, bool flip) const;
    // The file's grids mapped into the frame of test image imgidx (its height x width),
    // indexed [scale][rotation]: with interpolate bilinearly with fill 0, otherwise forward
    // with fill -1. Stops on "f != 0", "(int)score_grid.size() == nScales",
    // "(int)score_grid[s].size() == nRotations" for every scale, "qltimg != 0" and the checks
    // of the loaders.
    void loadScoreGrid(std::vector<std::vector<FloatGrid2>>& grids, int imgidx, int pidx,
                       bool flip, bool interpolate) const;
    // "log_prob_grid" of log_dir/log_subdir/part_marginals/log_part_posterior_final_imgidx<i>
    // _scaleidx<s>_o<f>_pidx<p>.cxd. Stops on "filesys::check_dir(qsPartMarginalsDir)".
    FloatGrid3 loadPartMarginal(int imgidx, int pidx, int scaleidx, bool flip) const;

    // ---- Classifiers
    // type 0: class_dir/part<pidx>.class; 1: class_dir/part<pidx>-bootstrap.class; other:
    // the bootstrap file when the detector parameters ask for bootstrapping and it exists,
    // else the plain one (with a warning when bootstrapping was asked for).
    QString getClassFilename(int pidx, int type) const;
    // Stop on `!m_bExternalClassDir && "can not update external parameters"` (save only),
    // "m_exp_param.class_dir().length() > 0", "filesys::check_dir(m_exp_param.class_dir()
    // .c_str())", "filesys::check_file(qsClassFilename)" (load only), and on a classifier
    // file that cannot be written or read (`bRes && "..."`).
    void saveClassifier(AdaBoostClassifier& classifier, int pidx, int type) const;
    void loadClassifier(AdaBoostClassifier& classifier, int pidx, int type) const;

    QString m_exp_file;        // the file init read, and its abc_param resolved against it: the
    QString m_abc_param_file;  // runs name them in their messages
    bool m_bExternalClassDir;  // class_dir set by the experiment file: classifiers read-only
    int m_rootpart_idx;        // -1 until init
    ExpParam m_exp_param;
    PartConfig m_part_conf;
    AbcDetectorParam m_abc_param;
    PartWindowParam m_window_param;
    AnnotationList m_train_annolist;
    AnnotationList m_validation_annolist;
    AnnotationList m_validation_copy_annolist;
    AnnotationList m_test_annolist;  // image names made usable by convertFullPath

    PartExperiment(const PartExperiment&) = delete;
    PartExperiment& operator=(const PartExperiment&) = delete;
};

#endif
