// Two-class discrete AdaBoost of decision stumps, with a Platt sigmoid fitted afterwards that
// turns the score into a probability, and its classifier text file.
#ifndef STUMPBOOST_ADABOOSTCLASSIFIER_HPP
#define STUMPBOOST_ADABOOSTCLASSIFIER_HPP

#include "stumpboost/Data.hpp"
#include "stumpboost/DecisionStump.hpp"
#include "stumpboost/FeatureVector.hpp"
#include "stumpboost/StumpBoostExport.hpp"

#include <iosfwd>
#include <string>
#include <vector>

// Output of evaluateFeaturePoint; any other value gives the raw sum of votes as well.
enum Boosting_Normalization {
    BOOSTING_RAW = 0,      // sum of +alpha / -alpha
    BOOSTING_SIGMOID = 1,  // probability of the positive class from the fitted sigmoid
    BOOSTING_RATIO = 2     // sum divided by the sum of all alphas
};

// Samples of target class 1 are positive, 0 negative. The classifier keeps the Data pointer of
// its training (not owned): the store and its vectors must outlive further performRounds or
// computeSigmoidParams calls.
class STUMPBOOST_EXPORT AdaBoostClassifier {
public:
    AdaBoostClassifier();

    // Replaces the ensemble by up to `rounds` stumps and fits the sigmoid; progress on log
    // (may be null). Fails with vision::CheckFailure, leaving the classifier as it was, on a
    // store without samples ("samples->size() > 0") or with an empty class 0 or 1; returns
    // false, with a message, when the store does not have exactly two classes.
    virtual bool trainClassifier(Data* data, unsigned rounds, std::ostream* log);
    virtual ~AdaBoostClassifier();
    virtual void printEnsemble() const;
    virtual std::vector<DecisionStump> getAllStumps() const;
    // Score from the first n stumps (0: all); n must not exceed the number of stumps.
    virtual float evaluateFeaturePoint(const FeatureVector& v, Boosting_Normalization mode,
                                       unsigned n = 0) const;
    // False, with a message and the classifier unchanged, when the file cannot be opened or
    // its contents are not a classifier (see operator>>).
    virtual bool loadClassifier(const std::string& file);
    // Writes only when there is at least one stump; false when none or the file cannot be
    // created or written (with a message).
    virtual bool saveClassifier(const std::string& file) const;
    // Appends up to `rounds` stumps, continuing from the current weights; data null: the stored one.
    virtual void performRounds(unsigned rounds, Data* data = nullptr, std::ostream* log = nullptr);
    virtual bool validModel() const;
    virtual void clearTrainingWeights();
    // Ascending feature number; the order among stumps of one feature is not fixed.
    virtual void sortModel();
    // 0: correctly classified weights times e / (1 - e); 1: misclassified ones times exp(alpha).
    virtual void setUpdateMode(unsigned mode);
    virtual unsigned getNumberOfRounds() const;
    // Platt's fit of P(positive | f) = 1 / (1 + exp(A f + B)); labels +1 / -1.
    virtual void sigmoid_train(const std::vector<double>& decisionValues,
                               const std::vector<double>& labels, double& A, double& B) const;
    virtual void computeSigmoidParams(const Data* data, std::ostream* log);

    // The best stump on one feature for the current weights of the stored training data.
    DecisionStump getBestWeakLearner(int feature) const;

    const std::vector<DecisionStump>& stumps() const { return m_vStumps; }
    double getA() const { return m_A; }
    double getB() const { return m_B; }
    // The sum of the alphas of all stumps, kept up to date by training and loading.
    float getNormalizer() const { return m_fNormalizer; }
    int getDimensions() const { return m_nDims; }
    // One weight per training sample, in the order of the store's list of all samples.
    const std::vector<float>& getTrainingWeights() const { return m_vWeights; }

    friend STUMPBOOST_EXPORT std::ostream& operator<<(std::ostream& out,
                                                      const AdaBoostClassifier& c);
    friend STUMPBOOST_EXPORT std::istream& operator>>(std::istream& in, AdaBoostClassifier& c);

private:
    double m_A = 0.0;
    double m_B = 0.0;
    std::vector<DecisionStump> m_vStumps;
    int m_nDims = -1;
    Data* m_pData = nullptr;
    std::vector<float> m_vWeights;
    float m_fNormalizer = 0.0f;
    unsigned m_nUpdateMode = 0;
};

// The classifier text: dimensions; stump count and a tab; per stump feature number, p, alpha,
// J_wse and theta, each followed by a tab; A, a tab and B. Floats with 15 significant digits;
// the stream's precision is restored afterwards.
STUMPBOOST_EXPORT std::ostream& operator<<(std::ostream& out, const AdaBoostClassifier& c);
// Reads that text. A negative or huge stump count, a feature number outside the dimensions or a
// text that ends early sets failbit, says why on standard error and leaves the classifier as it
// was; otherwise replaces stumps, dimensions, A, B and the normaliser and forgets the data.
STUMPBOOST_EXPORT std::istream& operator>>(std::istream& in, AdaBoostClassifier& c);

#endif
