// A sample of the classifier: single-precision values with a target class and an instance
// weight, its arithmetic, measures and normalisations, and its own text file.
#ifndef STUMPBOOST_FEATUREVECTOR_HPP
#define STUMPBOOST_FEATUREVECTOR_HPP

#include <iosfwd>
#include <string>
#include <vector>

#include "stumpboost/StumpBoostExport.hpp"

// Operations on an invalid vector, indices out of range and size mismatches fail with
// vision::CheckFailure carrying the condition's text ("isValid()", "x < m_nDims", ...).
class STUMPBOOST_EXPORT FeatureVector {
public:
    // Largest dimension count that a file or stream may announce.
    static const int kMaxFileDims = 1 << 24;

    FeatureVector();
    explicit FeatureVector(int n);
    FeatureVector(const FeatureVector& other) = default;
    FeatureVector& operator=(FeatureVector other);
    FeatureVector& operator=(const std::vector<float>& values);
    FeatureVector& operator=(const std::vector<double>& values);
    void copyFromOther(const FeatureVector& other);

    // Requires as many values as bins.
    void setData(const std::vector<float>& data, int targetClass, float weight);
    void setData(const std::vector<double>& data, int targetClass, float weight);
    void setNumDims(int n);
    void clear();
    void initBins();

    bool isValid() const { return m_bSizeDefined; }
    int numDims() const;
    int calcTotalNumBins() const;
    // x itself, after checking the vector is valid and 0 <= x < numDims().
    int idx(int x) const;
    int getTargetClass() const { return m_nTargetClass; }
    float getInstanceWeight() const { return m_fInstanceWeight; }
    const std::vector<float>& getData() const { return m_vData; }
    float operator[](int x) const { return m_vData[idx(x)]; }
    float& operator[](int x) { return m_vData[idx(x)]; }

    FeatureVector& operator+=(float x);
    FeatureVector& operator-=(float x);
    FeatureVector& operator*=(float x);
    FeatureVector& operator/=(float x);
    void multFactor(float x);
    FeatureVector& operator+=(const FeatureVector& other);
    FeatureVector& operator-=(const FeatureVector& other);
    void addVector(const FeatureVector& other);
    void subVector(const FeatureVector& other);
    float dot(const FeatureVector& other) const;
    // Defined for 3 dimensions; other equal dimensions give zeros and a message.
    FeatureVector cross(const FeatureVector& other) const;

    float getSum() const;
    // Both start at 1e11 and -1e11, so a vector without values returns these.
    void getMinMax(float& min, float& max) const;
    float compCorrelation(const FeatureVector& other) const;
    float compSSD(const FeatureVector& other) const;
    float compIntersection(const FeatureVector& other, bool normalise) const;
    // -ln of the coefficient; the largest float when the vectors share no support.
    float compBhattacharyya(const FeatureVector& other, bool normalise) const;

    void subtractMean();
    // Divides by the variance itself (not its square root) when it is at least 1e-5.
    void normalizeZeroMeanUnitVar();
    void normalizeZeroMeanUnitStdDev();
    // As normalizeZeroMeanUnitStdDev without the division by n - 1.
    void normalizeZeroMeanUnitStdDev2();
    void normalizeEnergy();
    void normalizeEnergy2();
    void normalizeEntries(const std::vector<float>& vBinFactors);
    void normalizeVector(float total);

    // The feature-vector text file. False, with a message on standard error naming the file,
    // when the file cannot be opened, is not such a file, announces a dimension count below 0,
    // above kMaxFileDims or beyond what the rest of the file can hold, or holds fewer values
    // than it announces.
    bool save(const std::string& path) const;
    bool load(const std::string& path, bool verbose = false);
    void writeHeader(std::ostream& out) const;
    void writeData(std::ostream& out) const;
    bool readHeader(std::istream& in, bool& ascii, bool verbose);
    bool readData(std::istream& in, bool ascii);

    void print() const;
    void printContent() const;

    friend STUMPBOOST_EXPORT FeatureVector operator+(const FeatureVector& a, float x);
    friend STUMPBOOST_EXPORT FeatureVector operator-(const FeatureVector& a, float x);
    friend STUMPBOOST_EXPORT FeatureVector operator*(const FeatureVector& a, float x);
    friend STUMPBOOST_EXPORT FeatureVector operator/(const FeatureVector& a, float x);
    friend STUMPBOOST_EXPORT FeatureVector operator+(const FeatureVector& a,
                                                     const FeatureVector& b);
    friend STUMPBOOST_EXPORT FeatureVector operator-(const FeatureVector& a,
                                                     const FeatureVector& b);
    friend STUMPBOOST_EXPORT std::ostream& operator<<(std::ostream& out, const FeatureVector& fv);
    friend STUMPBOOST_EXPORT std::istream& operator>>(std::istream& in, FeatureVector& fv);

private:
    void checkPair(const FeatureVector& other) const;

    int m_nDims = 0;
    bool m_bSizeDefined = false;
    std::vector<float> m_vData;
    int m_nTargetClass = -1;
    float m_fInstanceWeight = 1.0f;
};

// One line: the dimension count, a tab, every value and a tab, the target class. Written with
// 15 significant digits; the stream's precision is restored afterwards. Reading a line with a
// dimension count below 0 or above kMaxFileDims, or a short one, sets failbit and leaves the
// vector unchanged.
STUMPBOOST_EXPORT std::ostream& operator<<(std::ostream& out, const FeatureVector& fv);
STUMPBOOST_EXPORT std::istream& operator>>(std::istream& in, FeatureVector& fv);

// Population mean and variance of every bin over a non-empty set of vectors of one size.
STUMPBOOST_EXPORT void computeFeatureStatistics(std::vector<FeatureVector> vFeatureVectors,
                                                std::vector<float>& mean,
                                                std::vector<float>& variance);

// Reads one word and tells whether it is one of the space-separated keys (a message on
// standard error when not). The text form takes the first white-space-delimited word of text.
STUMPBOOST_EXPORT bool readKeyWord(std::istream& in, const std::string& keys);
STUMPBOOST_EXPORT bool readKeyWord(const char* text, const std::string& keys);
// The words between single or repeated spaces; a leading space gives an empty first word,
// trailing spaces an empty last one.
STUMPBOOST_EXPORT std::vector<std::string> extractWords(const std::string& text);

#endif
