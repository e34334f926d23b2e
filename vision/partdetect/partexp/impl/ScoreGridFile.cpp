/*
 * Builds the name of a score-grid file and writes such a file: the cell grids, optionally the
 * grids mapped into the image, and the two transforms. Everything is checked for matching sizes
 * before the file is opened, so a mismatch leaves nothing on disk.
 */
#include "partdetect/partexp/ScoreGridFile.hpp"

#include <iostream>

#include "common/Check.hpp"
#include "common/fsaux/Filesys.hpp"
#include "common/gridio/CorvexIo.hpp"
#include "partdetect/common/CorvexCellIo.hpp"

// Image 0, part 1 without flip gives imgidx0-pidx1-o0-scoregrid.cxd. Saving and loading both rely
// on this name.
QString scoregrid_file_name(const QString& scoregrid_dir, int imgidx, int pidx, bool flip) {
    return scoregrid_dir + "/imgidx" + QString::number(imgidx) + "-pidx" +
           QString::number(pidx) + "-o" + QString::number(flip ? 1 : 0) + "-scoregrid.cxd";
}

void save_scoregrid_file(const QString& file, const std::vector<std::vector<FloatGrid2>>& grids,
                         const std::vector<std::vector<FloatGrid2>>* img_grids,
                         const FloatGrid4& Ti2, const FloatGrid4& T2g) {
    const int S = (int)grids.size();
    VISION_CHECK(S > 0);
    // The number of rotations is taken from the first scale, which is why there must be at least
    // one.
    const int R = (int)grids[0].size();
    VISION_CHECK((int)Ti2.shape()[0] == S && (int)Ti2.shape()[1] == R &&
                 Ti2.shape()[2] == 3 && Ti2.shape()[3] == 3);
    VISION_CHECK((int)T2g.shape()[0] == S && (int)T2g.shape()[1] == R &&
                 T2g.shape()[2] == 3 && T2g.shape()[3] == 3);
    if (img_grids) VISION_CHECK((int)img_grids->size() == S);

    bool created = false;
    const std::string failed = corvex_io::cxd_write_file(
        file, "wz",
        [&](CXDFile* f) {
            // The chain stops at the first variable that fails. Without image grids the second
            // variable is left out of the file.
            return corvex_io::cxd_save_multi_array_vec2(f, "cell_scoregrid", grids) &&
                   (!img_grids || corvex_io::cxd_save_multi_array_vec2(f, "cell_img_scoregrid", *img_grids)) &&
                   corvex_io::cxd_save_multi_array(f, "transform_Ti2", Ti2) &&
                   corvex_io::cxd_save_multi_array(f, "transform_T2g", T2g);
        },
        &created);
    VISION_CHECK_BECAUSE(created, filesys::path_bytes(file) + " cannot be created" +
                                      failed.substr(failed.rfind(": ")));
    if (!failed.empty()) std::cerr << "error writing " << filesys::path_bytes(file) << std::endl;
    VISION_CHECK_BECAUSE(failed.empty() && "error while writing score grid file", failed);
}
