// The forest's classifier file as partrun loads it (XML or YAML), then the votes of the loaded
// forest on rows that send every split both ways and through its missing-value road: each row
// of confidences must sum to 1, every tree voting for one of the forest's classes.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <boost/numeric/ublas/matrix.hpp>

#include "FuzzSupport.hpp"
#include "treevote/Forest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pmfuzz::TempFile file(data, size, "classifier.xml");
    std::unique_ptr<Forest> forest;
    pmfuzz::tolerate<std::runtime_error>(
        [&] { forest = std::make_unique<Forest>(HyperParameters(), file.path(), false); });
    if (!forest) return 0;

    const float values[] = {0.0f, -1e30f, 1e30f, FLT_MAX, NAN, 0.5f};
    const std::size_t rows = sizeof values / sizeof values[0];
    boost::numeric::ublas::matrix<float> features(rows, forest->numFeatures());
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < features.size2(); ++c) features(r, c) = values[r];
    forest->evalByCPU(features);
    const boost::numeric::ublas::matrix<float>& votes = forest->confidences();
    for (std::size_t r = 0; r < rows; ++r) {
        double sum = 0.0;
        for (std::size_t k = 0; k < votes.size2(); ++k) sum += votes(r, k);
        if (std::fabs(sum - 1.0) > 1e-4) std::abort();
    }
    return 0;
}
