// carfit's image list with its object hypotheses, read for the first hypothesis of the first
// image and for a later one, as --image-no and --hypo-no choose; then the viewpoint goes
// through what carfit derives from it before the search, for each --invert-vp.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "carfit/FitError.hpp"
#include "carfit/FitSetup.hpp"
#include "carfit/ParameterFiles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pmfuzz::TempFile file(data, size, "images.txt");
    for (const int chosen : {0, 1}) {
        Parameters params = Parameters();
        bool read = false;
        pmfuzz::tolerate<FitError>([&] {
            read_image_list(file.path(), chosen, chosen, params);
            read = true;
        });
        if (!read) continue;
        params.AZIMUTH_RANGE = 60;
        for (int invert_vp = 0; invert_vp < 4; ++invert_vp) {
            const int viewpoint = adjust_viewpoint(params.VIEWPOINT, invert_vp);
            set_azimuth_window(params, viewpoint);
            int candidates[9];
            int base = 0;
            make_azimuth_candidates(viewpoint, candidates, base);
            pmfuzz::keep(reference_height(viewpoint, 0) + params.AZIMUTH_MIN +
                         convert_appearance_angle_to_geometric_angle(
                             static_cast<float>(candidates[0])));
        }
    }
    return 0;
}
