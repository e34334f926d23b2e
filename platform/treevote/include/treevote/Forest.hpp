// A multi-class random forest: trained from the files its hyper-parameters name or loaded
// from a classifier file, then evaluated on a matrix of feature rows.
#ifndef TREEVOTE_FOREST_HPP
#define TREEVOTE_FOREST_HPP

#include <memory>
#include <string>

#include <boost/numeric/ublas/matrix.hpp>

#include "treevote/HyperParameters.hpp"
#include "treevote/TreeVoteExport.hpp"

class TREEVOTE_EXPORT Forest {
public:
    // train false: loads the classifier file at path. train true: trains on the samples and
    // labels files of hp, and writes the forest to path when hp.saveForest is non-zero.
    // Any failure throws std::runtime_error naming the file concerned.
    Forest(const HyperParameters& hp, const std::string& path, bool train);
    ~Forest();
    Forest(const Forest&) = delete;
    Forest& operator=(const Forest&) = delete;

    // Evaluates every row; the row length must be the forest's feature count.
    void evalByCPU(const boost::numeric::ublas::matrix<float>& features);

    // The last evaluation's result, rows x numClasses(): the share of the trees that voted
    // for each class, so every row sums to 1.
    const boost::numeric::ublas::matrix<float>& confidences() const;

    // Feature count of the rows the forest was trained on.
    int numFeatures() const;
    // Column count of confidences(): the larger of Data.numClasses and the highest class
    // label the forest knows plus one.
    int numClasses() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

#endif
