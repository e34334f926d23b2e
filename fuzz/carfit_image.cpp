// carfit's input image as cv::imread reads it in colour, then the canvas the fit draws on.
#include <cstddef>
#include <cstdint>

#include <opencv2/core/mat.hpp>

#include "FuzzSupport.hpp"
#include "carfit/FitError.hpp"
#include "carfit/FitSetup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pmfuzz::TempFile file(data, size, "image");
    pmfuzz::tolerate<FitError>(
        [&] { pmfuzz::keep(make_canvas(load_fit_image(file.path())).rows); });
    return 0;
}
