#include "treevote/Forest.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

#include "ClassifierFile.hpp"
#include "corvex/ut_output_file.hpp"
#include "treevote/TrainingFiles.hpp"

namespace {

[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

// A view of a row-major uBLAS matrix for OpenCV; OpenCV only reads it.
cv::Mat asMat(const boost::numeric::ublas::matrix<float>& m) {
    return cv::Mat(static_cast<int>(m.size1()), static_cast<int>(m.size2()), CV_32F,
                   const_cast<float*>(m.data().begin()));
}

// Rows evaluated together: a batch of rows of thousands of features fits the inner caches.
const int kBatchRows = 8;

// Reads one float of every cache line of the n floats at p, so that they are in the cache.
void warm(const float* p, std::size_t n) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; i += 16) sum += p[i];
    // Keeps the reads: the sum is used.
    asm volatile("" : : "x"(sum));
}

}  // namespace

// A member class takes the visibility of the exported Forest unless it says otherwise.
struct __attribute__((visibility("hidden"))) Forest::Impl {
    cv::Ptr<cv::ml::RTrees> trees;
    // columnOf[k]: confidences column of the forest's k-th class, which is its label.
    std::vector<int> columnOf;
    int numFeatures = 0;
    int numClasses = 0;
    int numTrees = 0;
    boost::numeric::ublas::matrix<float> confidences;

    void train(const HyperParameters& hp, const std::string& path);
    void load(const HyperParameters& hp, const std::string& path);
    void learnClasses(const HyperParameters& hp, const std::string& source);
    void votes(const cv::Mat& samples, cv::Mat& out) const;
};

void Forest::Impl::train(const HyperParameters& hp, const std::string& path) {
    if (hp.numTrees <= 0) fail("forest hyper-parameters: Forest.numTrees must be positive");
    if (hp.maxDepth <= 0) fail("forest hyper-parameters: Tree.maxDepth must be positive");
    if (hp.numRandomFeatures < 0)
        fail("forest hyper-parameters: Tree.numRandomFeatures must not be negative");
    if (hp.saveForest != 0 && path.empty())
        fail("forest hyper-parameters: Forest.saveForest is set but no classifier file is given");
    const boost::numeric::ublas::matrix<float> samples = treevote::readSamples(hp.trainData);
    const std::vector<int> labels = treevote::readLabels(hp.trainLabels);
    if (labels.size() != samples.size1())
        fail("labels file " + hp.trainLabels + " holds " + std::to_string(labels.size()) +
             " labels for the " + std::to_string(samples.size1()) + " samples of " +
             hp.trainData);
    const int maxLabel = *std::max_element(labels.begin(), labels.end());
    if (maxLabel > treevote_file::kMaxClassLabel)
        fail("labels file " + hp.trainLabels + " holds the label " + std::to_string(maxLabel) +
             ", above the largest class label " + std::to_string(treevote_file::kMaxClassLabel));
    if (hp.numClasses > 0 && maxLabel >= hp.numClasses)
        fail("labels file " + hp.trainLabels + " holds the label " + std::to_string(maxLabel) +
             " but Data.numClasses is " + std::to_string(hp.numClasses));

    trees = cv::ml::RTrees::create();
    trees->setMaxDepth(hp.maxDepth);
    trees->setMinSampleCount(2);
    trees->setActiveVarCount(hp.numRandomFeatures);
    trees->setCVFolds(0);
    trees->setUseSurrogates(false);
    trees->setCalculateVarImportance(false);
    trees->setTermCriteria(cv::TermCriteria(cv::TermCriteria::MAX_ITER, hp.numTrees, 0.0));
    if (hp.verbose != 0)
        std::cout << "treevote: training " << hp.numTrees << " trees of depth " << hp.maxDepth
                  << " on " << samples.size1() << " samples of " << samples.size2()
                  << " features" << std::endl;
    try {
        cv::Mat responses(static_cast<int>(labels.size()), 1, CV_32S,
                          const_cast<int*>(labels.data()));
        auto data = cv::ml::TrainData::create(asMat(samples), cv::ml::ROW_SAMPLE, responses);
        if (!trees->train(data)) fail("forest training on " + hp.trainData + " failed");
    } catch (const cv::Exception& e) {
        fail("forest training on " + hp.trainData + " failed: " + e.err);
    }
    learnClasses(hp, hp.trainData);
    if (hp.saveForest != 0) {
        // Made in memory as OpenCV's save makes the file (its name's extension chooses the
        // format), then written whole: an earlier file stays unless the new one is complete.
        std::string text;
        try {
            cv::FileStorage file(path, cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
            file << trees->getDefaultName() << "{";
            trees->write(file);
            file << "}";
            text = file.releaseAndGetString();
        } catch (const cv::Exception& e) {
            fail("classifier file " + path + " cannot be written: " + e.err);
        }
        utio::OutputFile out(path);
        if (!out.write(text) || !out.commit())
            fail("classifier file " + path + " cannot be written: " + std::strerror(out.errorNumber()));
    }
}

void Forest::Impl::load(const HyperParameters& hp, const std::string& path) {
    const std::string bytes = treevote_file::readWhole(path);
    const int format = treevote_file::checkWellFormed(path, bytes);
    try {
        const cv::FileStorage file(bytes, cv::FileStorage::READ | cv::FileStorage::MEMORY | format);
        const cv::FileNode model = file["opencv_ml_rtrees"];
        treevote_file::checkForest(path, model);
        trees = cv::ml::RTrees::create();
        trees->read(model);
    } catch (const cv::Exception& e) {
        fail("classifier file " + path + " is not a forest model: " + e.err);
    } catch (const std::runtime_error&) {
        throw;
    } catch (const std::exception& e) {
        // Whatever else OpenCV's reader throws is still a file it cannot read.
        fail("classifier file " + path + " is not a forest model: " + e.what());
    }
    if (trees.empty() || !trees->isTrained() || !trees->isClassifier())
        fail("classifier file " + path + " is not a trained classification forest");
    learnClasses(hp, path);
}

// Reads the forest's class labels from the header row of a vote on one probe sample.
void Forest::Impl::learnClasses(const HyperParameters& hp, const std::string& source) {
    numFeatures = trees->getVarCount();
    numTrees = static_cast<int>(trees->getRoots().size());
    if (numFeatures <= 0 || numTrees <= 0)
        fail("forest of " + source + " has no trees or no features");
    cv::Mat out;
    votes(cv::Mat::zeros(1, numFeatures, CV_32F), out);
    columnOf.assign(out.cols, 0);
    numClasses = std::max(hp.numClasses, 0);
    for (int k = 0; k < out.cols; ++k) {
        const int label = out.at<int>(0, k);
        if (label < 0 || label > treevote_file::kMaxClassLabel)
            fail("forest of " + source + " has the class label " + std::to_string(label) +
                 ", outside 0 to " + std::to_string(treevote_file::kMaxClassLabel));
        columnOf[k] = label;
        numClasses = std::max(numClasses, label + 1);
    }
}

void Forest::Impl::votes(const cv::Mat& samples, cv::Mat& out) const {
    try {
        trees->getVotes(samples, out, 0);
    } catch (const cv::Exception& e) {
        fail(std::string("forest evaluation failed: ") + e.err);
    }
}

Forest::Forest(const HyperParameters& hp, const std::string& path, bool train)
    : impl_(std::make_unique<Impl>()) {
    // The confidences have a column for every class.
    if (hp.numClasses > treevote_file::kMaxClassLabel + 1)
        fail("forest hyper-parameters: Data.numClasses is " + std::to_string(hp.numClasses) +
             "; a forest has at most " + std::to_string(treevote_file::kMaxClassLabel + 1) +
             " classes");
    if (train)
        impl_->train(hp, path);
    else
        impl_->load(hp, path);
}

Forest::~Forest() = default;

void Forest::evalByCPU(const boost::numeric::ublas::matrix<float>& features) {
    Impl& f = *impl_;
    if (features.size2() != static_cast<std::size_t>(f.numFeatures))
        fail("forest evaluation: rows of " + std::to_string(features.size2()) +
             " features given to a forest of " + std::to_string(f.numFeatures) + " features");
    f.confidences.resize(features.size1(), f.numClasses, false);
    std::fill(f.confidences.data().begin(), f.confidences.data().end(), 0.0f);
    if (features.size1() == 0) return;
    // A tree reads a few scattered features of a row, and a matrix of many rows lies far
    // outside the caches: the rows go to the forest a few at a time, each batch read through
    // once in address order first, which the processor streams, so that the trees then find
    // their features in the cache. Every row's votes are its own, so the batches change
    // nothing in the result.
    const cv::Mat all = asMat(features);
    const float share = 1.0f / static_cast<float>(f.numTrees);
    const int rows = all.rows;
    cv::Mat out;
    for (int r0 = 0; r0 < rows; r0 += kBatchRows) {
        const int r1 = std::min(rows, r0 + kBatchRows);
        warm(all.ptr<float>(r0), std::size_t(r1 - r0) * std::size_t(all.cols));
        f.votes(all.rowRange(r0, r1), out);
        for (int r = r0; r < r1; ++r) {
            const int* row = out.ptr<int>(r - r0 + 1);
            for (int k = 0; k < out.cols; ++k)
                f.confidences(r, f.columnOf[k]) = static_cast<float>(row[k]) * share;
        }
    }
}

const boost::numeric::ublas::matrix<float>& Forest::confidences() const {
    return impl_->confidences;
}

int Forest::numFeatures() const { return impl_->numFeatures; }

int Forest::numClasses() const { return impl_->numClasses; }
