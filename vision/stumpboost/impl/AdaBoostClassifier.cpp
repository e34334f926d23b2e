/*
 * Trains, scores, saves and loads an ensemble of weighted one-feature thresholds. Training gives
 * both classes equal total weight, then each round normalises the weights, searches all features
 * for the stump with the lowest weighted error and reweights the samples for the next round.
 * Afterwards the training samples are scored with the finished ensemble and a sigmoid is fitted to
 * those scores. The sample weights and the data pointer persist between calls, so rounds can be
 * added later as long as the two still match in size. Loading replaces the model in one go after
 * the whole text has been read.
 */
#include "stumpboost/AdaBoostClassifier.hpp"

#include "common/Check.hpp"
#include "common/OutputFile.hpp"

#include "PrecisionGuard.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// What the stump search sorts: a sample's index in the list of all samples and its value.
struct singleDimensionDataOrder {
    // Leads back to the sample's weight and class once sorting has moved the entry.
    int index;
    float value;
};

const int kMaxFileStumps = 1 << 24;

// Alpha given to a stump without training error, in place of an infinite weight.
const float kPerfectAlpha = 100000.0f;

// An error of 0.2 gives ln 4 = 1.386, 0.5 gives 0 and anything above 0.5 a negative weight. An
// error of 0 gives infinity and a negative one NaN, which performRounds replaces by kPerfectAlpha.
float stumpAlpha(float J) { return std::log((1.0f - J) / J); }

// The comparison is strict, so x equal to theta votes negative under either parity. With p = -1
// and theta = 5, x = 7 votes positive because -7 < -5.
bool votesPositive(const DecisionStump& s, float x) { return s.p * x < s.p * s.theta; }

float sumOfAlphas(const std::vector<DecisionStump>& stumps) {
    float sum = 0.0f;
    for (const DecisionStump& s : stumps) sum += s.alpha;
    return sum;
}

}  // namespace

AdaBoostClassifier::AdaBoostClassifier() = default;

AdaBoostClassifier::~AdaBoostClassifier() = default;

bool AdaBoostClassifier::trainClassifier(Data* data, unsigned rounds, std::ostream* log) {
    VISION_CHECK(data != 0);
    const std::vector<FeatureVector*>* samples = data->getAllSamples();
    VISION_CHECK(samples->size() > 0);
    const int C = data->getNumClasses();
    // Tested before the lists of classes 0 and 1 are requested, and before any member changes, so
    // a refusal keeps the old ensemble.
    if (C != 2) {
        (log ? *log : std::cerr)
            << "ERROR: Discrete AdaBoost only supports two class classification problems!"
            << std::endl;
        return false;
    }
    // Each class starts with a total weight of one half, so neither may be empty.
    VISION_CHECK(data->getSamplesOfClass(0)->size() > 0 && data->getSamplesOfClass(1)->size() > 0);

    m_pData = data;
    m_nDims = (*samples)[0]->numDims();
    if (log) {
        const std::string rule(59, '=');
        *log << rule << std::endl
             << "Starting to learn an ensemble classifier..." << std::endl
             << "Boosting rounds: " << rounds << std::endl
             << "Number of classes: " << C << std::endl
             << "Data dimensionality: " << data->getDimensionality() << std::endl;
        for (int k = 0; k < C; ++k)
            *log << "# Training instances for class " << k << ": "
                 << data->getSamplesOfClass(k)->size() << std::endl;
        *log << rule << std::endl;
    }
    // With 10 samples of class 0 and 40 of class 1 the weights are 0.05 and 0.0125: each class
    // sums to 0.5, so the larger one does not dominate the first stump.
    const float w0 = 0.5f / (float)data->getSamplesOfClass(0)->size();
    const float w1 = 0.5f / (float)data->getSamplesOfClass(1)->size();
    m_vWeights.resize(samples->size());
    for (size_t i = 0; i < samples->size(); ++i)
        m_vWeights[i] = (*samples)[i]->getTargetClass() == 0 ? w0 : w1;

    m_vStumps.clear();
    // Needs the new pointer and weights in place and the old stumps gone, because it appends. The
    // sigmoid comes after it, as it is fitted to the scores of the complete ensemble.
    performRounds(rounds, nullptr, log);
    computeSigmoidParams(data, log);
    return true;
}

void AdaBoostClassifier::performRounds(unsigned rounds, Data* data, std::ostream* log) {
    // A new store replaces the pointer but not the weights, so it must hold as many samples as the
    // old one, in the matching order.
    if (data) m_pData = data;
    if (!m_pData || m_vWeights.empty() || m_vWeights.size() != m_pData->getAllSamples()->size()) {
        std::cout << "No training data available or invalid weights!" << std::endl;
        return;
    }
    const std::vector<FeatureVector*>& samples = *m_pData->getAllSamples();
    const int D = m_pData->getDimensionality();
    for (unsigned r = 0; r < rounds; ++r) {
        if (log) *log << "Performing boosting round number: " << r << std::endl;
        // Reweighting changes the total, and the search reads its sums as error rates, which
        // requires weights that add up to 1.
        float sum = 0.0f;
        for (float w : m_vWeights) sum += w;
        for (float& w : m_vWeights) w /= sum;

        // Feature 0 provides the first candidate, so the data needs at least one dimension. The
        // strict comparison below keeps the lowest feature number on a tie.
        DecisionStump best = getBestWeakLearner(0);
        for (int j = 1; j < D; ++j) {
            DecisionStump s = getBestWeakLearner(j);
            if (s.J_wse < best.J_wse) best = s;
        }
        // The sums of the search may round a perfect split to a tiny negative error.
        if (best.J_wse <= 0.0f) {
            // The search left an infinite or NaN alpha here; a finite one keeps later sums usable.
            // Stopping now means the ensemble can end up with fewer stumps than rounds asked for.
            best.J_wse = 0.0f;
            best.alpha = kPerfectAlpha;
            m_vStumps.push_back(best);
            break;  // nothing left to learn; the weights stay as they are
        }
        const float e = best.J_wse;
        // Equals 1 / exp(alpha). For e = 0.2 it is 0.25: mode 0 shrinks the correct weight from
        // 0.8 to 0.2, while mode 1 grows the misclassified weight from 0.2 to 0.8. Either way both
        // groups end up equal, so after normalisation the modes agree up to rounding.
        const float beta = e / (1.0f - e);
        const float boost = std::exp(best.alpha);
        for (size_t i = 0; i < samples.size(); ++i) {
            const FeatureVector& s = *samples[i];
            int h = votesPositive(best, s[best.featureNumber]) ? 1 : 0;
            // The vote is compared with the class number itself, which is why the classes must be
            // 0 and 1.
            bool misclassified = h != s.getTargetClass();
            if (m_nUpdateMode == 0 && !misclassified) m_vWeights[i] *= beta;
            else if (m_nUpdateMode == 1 && misclassified) m_vWeights[i] *= boost;
        }
        m_vStumps.push_back(best);
    }
    // Summed over the whole ensemble, since stumps from earlier calls count as well.
    m_fNormalizer = sumOfAlphas(m_vStumps);
}

// Sorts the samples by this feature and sweeps the threshold upwards once. Running weight sums
// give the error of both parities at each position without another pass over the samples. An empty
// store returns the initial stump, with alpha 0 and error 1.
DecisionStump AdaBoostClassifier::getBestWeakLearner(int feature) const {
    VISION_CHECK(m_pData != 0);
    const std::vector<FeatureVector*>& samples = *m_pData->getAllSamples();
    VISION_CHECK(m_vWeights.size() == samples.size());
    const std::vector<float>& w = m_vWeights;

    DecisionStump best;
    best.featureNumber = feature;
    best.J_wse = 1.0f;

    std::vector<singleDimensionDataOrder> order(samples.size());
    float Tpos = 0.0f, Tneg = 0.0f;
    for (size_t i = 0; i < samples.size(); ++i) {
        const FeatureVector& s = *samples[i];
        order[i].index = (int)i;
        order[i].value = s[feature];
        if (s.getTargetClass() == 1) Tpos += w[i];
        else Tneg += w[i];
    }
    std::sort(order.begin(), order.end(),
              [](const singleDimensionDataOrder& a, const singleDimensionDataOrder& b) {
                  return a.value < b.value;
              });

    // Weights of the positive and negative samples that lie below the current threshold.
    float Spos = 0.0f, Sneg = 0.0f;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0) {
            const singleDimensionDataOrder& prev = order[i - 1];
            if (samples[prev.index]->getTargetClass() == 1) Spos += w[prev.index];
            else Sneg += w[prev.index];
            // No threshold can separate equal values. The previous sample has already been added
            // to the sums, so a run of equal values is counted completely before the next
            // candidate.
            if (prev.value == order[i].value) continue;
        }
        // Neighbours 2 and 4 give 3. At the first position theta is the smallest value, so with p
        // = +1 no sample votes positive and the error is Tpos.
        const float theta = i > 0 ? (order[i - 1].value + order[i].value) / 2.0f : order[0].value;
        // For p = +1 the errors are the positives above theta and the negatives below it. With
        // Tpos = Tneg = 0.5, Spos = 0.4 and Sneg = 0.1 this is 0.2, and errNeg for the opposite
        // parity is 0.8; together they make the total weight.
        const float errPos = Tpos + Sneg - Spos;
        // The first position is accepted unconditionally, so that theta always comes from the
        // data.
        if (i == 0 || errPos < best.J_wse) {
            best.p = 1.0f;
            best.theta = theta;
            best.J_wse = errPos;
            best.alpha = stumpAlpha(errPos);
        }
        const float errNeg = Spos + Tneg - Sneg;
        if (errNeg < best.J_wse) {
            best.p = -1.0f;
            best.theta = theta;
            best.J_wse = errNeg;
            best.alpha = stumpAlpha(errNeg);
        }
    }
    return best;
}

float AdaBoostClassifier::evaluateFeaturePoint(const FeatureVector& v, Boosting_Normalization mode,
                                               unsigned n) const {
    VISION_CHECK(n <= m_vStumps.size());
    const size_t count = n == 0 ? m_vStumps.size() : n;
    float sum = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        const DecisionStump& s = m_vStumps[i];
        if (votesPositive(s, v[s.featureNumber])) sum += s.alpha;
        else sum -= s.alpha;
    }
    if (mode == BOOSTING_SIGMOID) {
        // Both forms equal 1 / (1 + exp(z)); each keeps its exponential from overflowing.
        float z = (float)(sum * m_A + m_B);
        // A score with z = -2 gives 0.881 and one with z = 2 gives 0.119, so the probability rises
        // with the score only when m_A is negative.
        if (z >= 0.0f) {
            float e = std::exp(-z);
            return e / (1.0f + e);
        }
        return 1.0f / (1.0f + std::exp(z));
    }
    // The divisor covers all stumps even when n limits the sum, and it must not be zero. Alphas
    // 1.5 and 0.5 with opposite votes give 1 / 2 = 0.5.
    if (mode == BOOSTING_RATIO) return sum / m_fNormalizer;
    return sum;
}

void AdaBoostClassifier::computeSigmoidParams(const Data* data, std::ostream* log) {
    VISION_CHECK(data != 0);
    if (log) *log << "Computing sigmoid parameters..." << std::endl;
    const std::vector<FeatureVector*>& samples = *data->getAllSamples();
    std::vector<double> dec(samples.size()), labels(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        dec[i] = evaluateFeaturePoint(*samples[i], BOOSTING_RAW, 0);
        labels[i] = samples[i]->getTargetClass() == 1 ? 1.0 : -1.0;
    }
    sigmoid_train(dec, labels, m_A, m_B);
    if (log) *log << " A: " << m_A << " B: " << m_B << std::endl;
}

// Minimises the cross-entropy between the sigmoid and softened labels by Newton steps with a
// halving line search. If the lengths differ, the surplus entries are ignored.
void AdaBoostClassifier::sigmoid_train(const std::vector<double>& f,
                                       const std::vector<double>& y, double& A,
                                       double& B) const {
    const size_t L = std::min(f.size(), y.size());
    double prior1 = 0, prior0 = 0;
    for (size_t i = 0; i < L; ++i) (y[i] > 0 ? prior1 : prior0) += 1;

    const int maxIter = 100;
    const double minStep = 1e-10;
    const double sigma = 0.001;  // Hessian offset that keeps it positive definite
    const double eps = 1e-5;
    // With 8 positives and 3 negatives the targets are 9/10 and 1/5 rather than 1 and 0. This
    // keeps the best A finite even when the scores separate the classes perfectly.
    const double hiTarget = (prior1 + 1.0) / (prior1 + 2.0);
    const double loTarget = 1.0 / (prior0 + 2.0);
    std::vector<double> t(L);
    for (size_t i = 0; i < L; ++i) t[i] = y[i] > 0 ? hiTarget : loTarget;

    auto objective = [&](double a, double b) {
        double F = 0.0;
        for (size_t i = 0; i < L; ++i) {
            double z = f[i] * a + b;
            // Both branches are the same cross-entropy, rearranged so that exp never gets a
            // positive argument and cannot overflow.
            if (z >= 0) F += t[i] * z + std::log(1.0 + std::exp(-z));
            else F += (t[i] - 1.0) * z + std::log(1.0 + std::exp(z));
        }
        return F;
    };

    A = 0.0;
    // With A = 0 every sample starts at the smoothed share of positives: for 8 and 3, B = ln(4/9)
    // = -0.811 and the probability is 9/13.
    B = std::log((prior0 + 1.0) / (prior1 + 1.0));
    double fval = objective(A, B);
    int iter = 0;
    for (; iter < maxIter; ++iter) {
        double h11 = sigma, h22 = sigma, h21 = 0.0, g1 = 0.0, g2 = 0.0;
        for (size_t i = 0; i < L; ++i) {
            double z = f[i] * A + B;
            double p, q;
            // p is the modelled probability and q is 1 - p, computed directly because subtracting
            // would lose digits when p is close to 1.
            if (z >= 0) {
                p = std::exp(-z) / (1.0 + std::exp(-z));
                q = 1.0 / (1.0 + std::exp(-z));
            } else {
                p = 1.0 / (1.0 + std::exp(z));
                q = std::exp(z) / (1.0 + std::exp(z));
            }
            double d2 = p * q;
            h11 += f[i] * f[i] * d2;
            h22 += d2;
            h21 += f[i] * d2;
            // The derivative of the objective with respect to z; g1 and g2 sum it into the
            // gradient for A and B.
            double d1 = t[i] - p;
            g1 += f[i] * d1;
            g2 += d1;
        }
        if (std::fabs(g1) < eps && std::fabs(g2) < eps) break;

        // Solves the 2 x 2 Newton system directly. The sigma on the diagonal keeps det above zero,
        // and gd, the slope along the step, is negative for a descent direction.
        double det = h11 * h22 - h21 * h21;
        double dA = -(h22 * g1 - h21 * g2) / det;
        double dB = -(-h21 * g1 + h11 * g2) / det;
        double gd = g1 * dA + g2 * dB;

        double step = 1.0;
        while (step >= minStep) {
            double newA = A + step * dA, newB = B + step * dB;
            double newf = objective(newA, newB);
            // Accepts a step only if the objective falls by at least a small fraction of what the
            // slope predicts; otherwise the step is halved.
            if (newf < fval + 0.0001 * step * gd) {
                A = newA;
                B = newB;
                fval = newf;
                break;
            }
            step /= 2.0;
        }
        // True only when no trial step was accepted; A and B then keep their last accepted values.
        if (step < minStep) {
            std::cout << "Line search fails in two-class probability estimates\n";
            break;
        }
    }
    if (iter >= maxIter) std::cout << "Reaching maximal iterations in two-class probability estimates\n";
}

void AdaBoostClassifier::printEnsemble() const {
    for (const DecisionStump& s : m_vStumps) {
        std::cout << "Feature number: " << s.featureNumber << std::endl
                  << "Theta: " << s.theta << std::endl
                  << "p: " << s.p << std::endl
                  << "alpha: " << s.alpha << std::endl
                  << "J_wse: " << s.J_wse << std::endl
                  << std::string(45, '-') << std::endl;
    }
    std::cout << std::string(64, '=') << std::endl;
}

std::vector<DecisionStump> AdaBoostClassifier::getAllStumps() const { return m_vStumps; }

bool AdaBoostClassifier::validModel() const { return !m_vStumps.empty(); }

// Scoring is unaffected, but performRounds declines to run until trainClassifier sets new weights.
void AdaBoostClassifier::clearTrainingWeights() { m_vWeights.clear(); }

// Reordering changes which stumps a non-zero n selects in evaluateFeaturePoint; the score over all
// stumps changes by rounding at most.
void AdaBoostClassifier::sortModel() {
    std::sort(m_vStumps.begin(), m_vStumps.end(),
              [](const DecisionStump& a, const DecisionStump& b) {
                  return a.featureNumber < b.featureNumber;
              });
}

void AdaBoostClassifier::setUpdateMode(unsigned mode) { m_nUpdateMode = mode; }

unsigned AdaBoostClassifier::getNumberOfRounds() const { return (unsigned)m_vStumps.size(); }

bool AdaBoostClassifier::saveClassifier(const std::string& file) const {
    if (m_vStumps.empty()) return false;
    vision::OutputFile out(file);
    if (!out.ok()) {
        std::cerr << "Error in AdaBoostClassifier::saveClassifier(): could not create file '"
                  << file << "'" << std::endl;
        return false;
    }
    std::ostringstream text;
    text << *this;
    // The commit is attempted only after a successful write, and success is reported only when
    // both succeed.
    if (!out.write(text.str()) || !out.commit()) {
        std::cerr << "Error in AdaBoostClassifier::saveClassifier(): could not write file '"
                  << file << "'" << std::endl;
        return false;
    }
    return true;
}

bool AdaBoostClassifier::loadClassifier(const std::string& file) {
    std::ifstream in(file.c_str());
    if (!in.is_open()) {
        std::cerr << "Error in AdaBoostClassifier::loadClassifier(): could not open file '"
                  << file << "'" << std::endl;
        return false;
    }
    in >> *this;
    // Tests fail() rather than good(), because reading B at the very end of the file may set the
    // end-of-file bit on a valid text.
    if (in.fail()) {
        std::cerr << "Error in AdaBoostClassifier::loadClassifier(): '" << file
                  << "' is not a classifier file; nothing loaded" << std::endl;
        return false;
    }
    return true;
}

std::ostream& operator<<(std::ostream& out, const AdaBoostClassifier& c) {
    try {
        out << c.m_nDims << std::endl;
        stumpboost_detail::PrecisionGuard guard(out, 15);
        out << c.m_vStumps.size() << "\t" << std::endl;
        // The field order differs from that of the struct and must match operator>>. Fifteen
        // digits are enough to restore a float exactly.
        for (const DecisionStump& s : c.m_vStumps)
            out << s.featureNumber << "\t" << (double)s.p << "\t" << (double)s.alpha << "\t"
                << (double)s.J_wse << "\t" << (double)s.theta << "\t" << std::endl;
        out << c.m_A << "\t" << c.m_B << std::endl;
    } catch (const std::ios_base::failure&) {
        std::cerr << "Could not write to stream...";
        throw;
    }
    return out;
}

namespace {

// Marks the stream failed after saying why; rethrows where the stream throws on failure.
std::istream& refuse(std::istream& in, const std::string& why) {
    std::cerr << "Error reading an AdaBoost classifier: " << why << std::endl;
    // Throws if the stream has exceptions enabled for failbit, hence the message comes first.
    in.setstate(std::ios::failbit);
    return in;
}

}  // namespace

std::istream& operator>>(std::istream& in, AdaBoostClassifier& c) {
    try {
        // Wider than int, so that a count such as 3000000000 is read and rejected with its value.
        long long dims = 0, n = 0;
        if (!(in >> dims >> n)) return refuse(in, "the dimensions and stump count are missing");
        if (dims < 0 || dims > FeatureVector::kMaxFileDims)
            return refuse(in, "dimensions " + std::to_string(dims) + " out of range");
        if (n < 0 || n > kMaxFileStumps)
            return refuse(in, "stump count " + std::to_string(n) + " out of range");
        // Collected locally so that a failure leaves c untouched. The vector grows as stumps
        // arrive, so a large announced count alone reserves no memory.
        std::vector<DecisionStump> stumps;
        for (long long i = 0; i < n; ++i) {
            DecisionStump s;
            if (!(in >> s.featureNumber >> s.p >> s.alpha >> s.J_wse >> s.theta))
                return refuse(in, "the text ends before stump " + std::to_string(i) + " of " +
                                      std::to_string(n));
            // Scoring indexes the sample with this number, so a bad one is refused here.
            if (s.featureNumber < 0 || s.featureNumber >= dims)
                return refuse(in, "stump " + std::to_string(i) + " has feature number " +
                                      std::to_string(s.featureNumber) + " outside the " +
                                      std::to_string(dims) + " dimensions");
            stumps.push_back(s);
        }
        double A = 0.0, B = 0.0;
        if (!(in >> A >> B)) return refuse(in, "the sigmoid parameters A and B are missing");

        // Everything has been read, so the members change together. The normaliser is not in the
        // text and is recomputed. Old training weights stay, but without a data pointer
        // performRounds does nothing until it is given a store.
        c.m_pData = nullptr;
        c.m_vStumps.swap(stumps);
        c.m_nDims = (int)dims;
        c.m_A = A;
        c.m_B = B;
        c.m_fNormalizer = sumOfAlphas(c.m_vStumps);
    } catch (const std::ios_base::failure&) {
        std::cerr << "Could not read from stream..." << std::endl;
        throw;
    }
    return in;
}
