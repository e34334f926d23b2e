// Score-grid files as carfit reads them: the cell of part-scale grids and the two transform
// stacks of one part, resampled into a small image. Two part scales of one rotation, the
// shape the seeds have.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "FuzzSupport.hpp"
#include "carfit/FitError.hpp"
#include "carfit/Parameters.hpp"
#include "carfit/ScoreMaps.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Model vertex 0 of the car is score-grid part 0.
    pmfuzz::TempFile file(data, size, "imgidx0-pidx0-o0-scoregrid.cxd");
    Parameters params = Parameters();
    params.NO_OF_SCALES = 2;
    params.NO_OF_PART_SCALES_TO_LOAD = 2;
    params.NO_OF_ROTATIONS = 1;
    std::snprintf(params.SCOREMAP_LOCATION, sizeof params.SCOREMAP_LOCATION, "%s/",
                  pmfuzz::scratchDir().c_str());
    int pidx_table[64];
    make_pidx_table(0, pidx_table);
    const std::vector<edge_ends> parts(1);
    std::vector<SCALES> score_maps;
    pmfuzz::tolerate<FitError>(
        [&] { load_score_maps(params, 0, parts, pidx_table, 0, 16, 12, score_maps); });
    return 0;
}
