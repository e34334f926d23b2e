// AdaBoost classifier files as the part detector loads its classifiers; a classifier that loads
// scores a vector of its dimensions, as detection does next.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "stumpboost/AdaBoostClassifier.hpp"
#include "stumpboost/FeatureVector.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pmfuzz::TempFile file(data, size, "classifier.txt");
    AdaBoostClassifier classifier;
    // Vectors beyond this size cost time without reaching other code.
    if (!classifier.loadClassifier(file.path()) || classifier.getDimensions() > (1 << 16))
        return 0;
    const FeatureVector vector(classifier.getDimensions());
    pmfuzz::keep(classifier.evaluateFeaturePoint(vector, BOOSTING_SIGMOID));
    return 0;
}
