/*
 * Holds a list of floats with a target class and an instance weight, and gives it arithmetic,
 * distances, normalisations and text input and output. setNumDims makes a vector usable: it
 * allocates the values and resets class and weight, so those two are set after it. The arithmetic
 * and the measures check validity and matching sizes before they touch the values. There are two
 * text forms: save and load use key words and go through readHeader and then readData, while the
 * stream operators use a bare run of count, values and class, without the weight.
 */
#include "stumpboost/FeatureVector.hpp"

#include "common/Check.hpp"
#include "common/OutputFile.hpp"

#include "PrecisionGuard.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// The normalisation threshold is the single-precision constant.
const float kMinSpread = 1e-5f;

// Bytes between the stream's position and its end, or -1 when the stream cannot tell.
long long bytesLeft(std::istream& in) {
    // Measures by seeking to the end and back, so the caller can go on reading from the same
    // place.
    const std::streampos here = in.tellg();
    if (here == std::streampos(-1)) return -1;
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    // A failed seek to the end would leave failbit set, and seekg does nothing on a failed stream,
    // so the state is cleared before going back.
    in.clear();
    in.seekg(here);
    return end == std::streampos(-1) ? -1 : static_cast<long long>(end - here);
}

// A value in text takes at least a digit and a blank: a dimension count that the rest of the
// stream cannot hold is refused before its values are allocated. False after a message.
bool roomForValues(std::istream& in, long long n, const char* where) {
    const long long left = bytesLeft(in);
    // n values need n digits and n - 1 blanks between them: three values such as "1 2 3" take 5
    // bytes. A stream that cannot tell its length is let through, and the reading of the values
    // then has to find the shortage.
    if (n == 0 || left < 0 || 2 * n - 1 <= left) return true;
    std::cerr << "Error in " << where << ": Number of dimensions " << n << " needs at least "
              << 2 * n - 1 << " bytes of values, " << left << " are left." << std::endl;
    return false;
}

}  // namespace

FeatureVector::FeatureVector() = default;

FeatureVector::FeatureVector(int n) { setNumDims(n); }

// The argument is a copy made before anything here changes, so assigning a vector to itself works,
// and a copy that fails to allocate leaves the target as it was. The old values leave with the
// swapped argument.
FeatureVector& FeatureVector::operator=(FeatureVector other) {
    m_nDims = other.m_nDims;
    m_bSizeDefined = other.m_bSizeDefined;
    m_vData.swap(other.m_vData);
    m_nTargetClass = other.m_nTargetClass;
    m_fInstanceWeight = other.m_fInstanceWeight;
    return *this;
}

// The length comes from the values, whatever it was before. Because setNumDims runs first, the old
// class and weight are lost too and go back to -1 and 1.
FeatureVector& FeatureVector::operator=(const std::vector<float>& values) {
    setNumDims((int)values.size());
    m_vData = values;
    return *this;
}

FeatureVector& FeatureVector::operator=(const std::vector<double>& values) {
    setNumDims((int)values.size());
    for (size_t i = 0; i < values.size(); ++i) m_vData[i] = (float)values[i];
    return *this;
}

void FeatureVector::copyFromOther(const FeatureVector& other) { *this = other; }

// Does not resize: the vector must already have its dimensions, and a list of another length fails
// the check before anything is changed. Class and weight are replaced together with the values.
void FeatureVector::setData(const std::vector<float>& data, int targetClass, float weight) {
    int nTotalBins = calcTotalNumBins();
    VISION_CHECK(nTotalBins == (int)data.size());
    m_vData = data;
    m_nTargetClass = targetClass;
    m_fInstanceWeight = weight;
}

void FeatureVector::setData(const std::vector<double>& data, int targetClass, float weight) {
    int nTotalBins = calcTotalNumBins();
    VISION_CHECK(nTotalBins == (int)data.size());
    for (int i = 0; i < nTotalBins; ++i) m_vData[i] = (float)data[i];
    m_nTargetClass = targetClass;
    m_fInstanceWeight = weight;
}

// Clears first, so class and weight fall back to -1 and 1 and must be set after this call. Zero is
// allowed and gives a vector that has a defined size but no values.
void FeatureVector::setNumDims(int n) {
    VISION_CHECK(n >= 0);
    clear();
    m_nDims = n;
    m_bSizeDefined = true;
    m_vData.assign(n, 0.0f);
}

// Goes back to the state without a size, which differs from having zero dimensions: numDims()
// fails its check here but returns 0 after setNumDims(0).
void FeatureVector::clear() {
    m_nDims = 0;
    m_bSizeDefined = false;
    m_vData.clear();
    m_nTargetClass = -1;
    m_fInstanceWeight = 1.0f;
}

// Zeroes the values but keeps the dimensions, class and weight, whereas setNumDims would reset the
// class and weight as well.
void FeatureVector::initBins() {
    VISION_CHECK(m_bSizeDefined);
    m_vData.assign(m_nDims, 0.0f);
}

int FeatureVector::numDims() const {
    VISION_CHECK(m_bSizeDefined);
    return m_nDims;
}

// Also serves as the validity check of its callers, such as setData and compSSD, which make no
// isValid() test of their own.
int FeatureVector::calcTotalNumBins() const {
    VISION_CHECK(isValid());
    return m_nDims;  // one bin per dimension
}

int FeatureVector::idx(int x) const {
    VISION_CHECK(isValid());
    VISION_CHECK(x >= 0);
    VISION_CHECK(x < m_nDims);
    return x;
}

// The pairwise loops index both value lists up to this vector's m_nDims, so equal sizes are what
// keeps them inside the other list.
void FeatureVector::checkPair(const FeatureVector& other) const {
    VISION_CHECK(isValid() && other.isValid());
    VISION_CHECK(m_nDims == other.m_nDims);
}

// ---- arithmetic ----

FeatureVector& FeatureVector::operator+=(float x) {
    VISION_CHECK(isValid());
    for (float& v : m_vData) v += x;
    return *this;
}

FeatureVector& FeatureVector::operator-=(float x) {
    VISION_CHECK(isValid());
    for (float& v : m_vData) v -= x;
    return *this;
}

FeatureVector& FeatureVector::operator*=(float x) {
    VISION_CHECK(isValid());
    for (float& v : m_vData) v *= x;
    return *this;
}

FeatureVector& FeatureVector::operator/=(float x) {
    VISION_CHECK(isValid());
    for (float& v : m_vData) v /= x;
    return *this;
}

void FeatureVector::multFactor(float x) { *this *= x; }

// Each position depends only on itself, so a vector may be added to itself, which doubles it.
FeatureVector& FeatureVector::operator+=(const FeatureVector& other) {
    checkPair(other);
    for (int i = 0; i < m_nDims; ++i) m_vData[i] += other.m_vData[i];
    return *this;
}

FeatureVector& FeatureVector::operator-=(const FeatureVector& other) {
    checkPair(other);
    for (int i = 0; i < m_nDims; ++i) m_vData[i] -= other.m_vData[i];
    return *this;
}

void FeatureVector::addVector(const FeatureVector& other) { *this += other; }

void FeatureVector::subVector(const FeatureVector& other) { *this -= other; }

float FeatureVector::dot(const FeatureVector& other) const {
    checkPair(other);
    float s = 0.0f;
    for (int i = 0; i < m_nDims; ++i) s += m_vData[i] * other.m_vData[i];
    return s;
}

FeatureVector FeatureVector::cross(const FeatureVector& other) const {
    checkPair(other);
    FeatureVector r(m_nDims);
    // A wrong dimension count is reported but is no check failure: the caller gets zeros in the
    // vector's own length. For three dimensions, (1,0,0) with (0,1,0) gives (0,0,1).
    if (m_nDims != 3) {
        std::cerr << "Error in FeatureVector::cross(): "
                  << "Operation only defined for 3 dimensions!" << std::endl;
        return r;
    }
    const std::vector<float>& a = m_vData;
    const std::vector<float>& b = other.m_vData;
    r.m_vData[0] = a[1] * b[2] - a[2] * b[1];
    r.m_vData[1] = a[2] * b[0] - a[0] * b[2];
    r.m_vData[2] = a[0] * b[1] - a[1] * b[0];
    return r;
}

FeatureVector operator+(const FeatureVector& a, float x) {
    VISION_CHECK(a.isValid());
    FeatureVector r(a);
    return r += x;
}

FeatureVector operator-(const FeatureVector& a, float x) {
    VISION_CHECK(a.isValid());
    FeatureVector r(a);
    return r -= x;
}

FeatureVector operator*(const FeatureVector& a, float x) {
    VISION_CHECK(a.isValid());
    FeatureVector r(a);
    return r *= x;
}

FeatureVector operator/(const FeatureVector& a, float x) {
    VISION_CHECK(a.isValid());
    FeatureVector r(a);
    return r /= x;
}

// Built on the compound operator, which works on a copy, so neither operand changes.
FeatureVector operator+(const FeatureVector& a, const FeatureVector& b) {
    VISION_CHECK(a.isValid() && b.isValid());
    VISION_CHECK(a.m_nDims == b.m_nDims);
    FeatureVector r(a);
    return r += b;
}

FeatureVector operator-(const FeatureVector& a, const FeatureVector& b) {
    VISION_CHECK(a.isValid() && b.isValid());
    VISION_CHECK(a.m_nDims == b.m_nDims);
    FeatureVector r(a);
    return r -= b;
}

// ---- measures ----

float FeatureVector::getSum() const {
    VISION_CHECK(isValid());
    float s = 0.0f;
    for (float v : m_vData) s += v;
    return s;
}

// The search starts from 1e11 and -1e11. An empty vector leaves these in place, so min greater
// than max tells the caller that there were no values.
void FeatureVector::getMinMax(float& min, float& max) const {
    VISION_CHECK(isValid());
    min = 1e11f;
    max = -1e11f;
    for (float v : m_vData) {
        if (v < min) min = v;
        if (v > max) max = v;
    }
}

// A plain sum of products, neither centred nor scaled. After normalizeZeroMeanUnitStdDev2 on both
// vectors it becomes the usual correlation coefficient between -1 and 1, provided neither was too
// flat to be divided.
float FeatureVector::compCorrelation(const FeatureVector& other) const {
    int nTotalBins = calcTotalNumBins();
    VISION_CHECK(other.calcTotalNumBins() == nTotalBins);
    float s = 0.0f;
    for (int i = 0; i < nTotalBins; ++i) s += m_vData[i] * other.m_vData[i];
    return s;
}

// Sums squared differences without a root or a division by the count: {1,2} against {3,5} gives 4
// + 9 = 13.
float FeatureVector::compSSD(const FeatureVector& other) const {
    int nTotalBins = calcTotalNumBins();
    VISION_CHECK(other.calcTotalNumBins() == nTotalBins);
    float s = 0.0f;
    for (int i = 0; i < nTotalBins; ++i) {
        float d = m_vData[i] - other.m_vData[i];
        s += d * d;
    }
    return s;
}

float FeatureVector::compIntersection(const FeatureVector& other, bool normalise) const {
    int nTotalBins = calcTotalNumBins();
    VISION_CHECK(other.calcTotalNumBins() == nTotalBins);
    float inter = 0.0f;
    for (int i = 0; i < nTotalBins; ++i) inter += std::min(m_vData[i], other.m_vData[i]);
    if (!normalise) return inter;
    // Averages the share of each vector that the overlap covers, so the order of the two does not
    // matter. For {1,3} and {2,6} the overlap is 4, the shares are 4/8 and 4/4, and the result is
    // 0.75.
    return (inter / other.getSum() + inter / getSum()) * 0.5f;
}

float FeatureVector::compBhattacharyya(const FeatureVector& other, bool normalise) const {
    int nTotalBins = calcTotalNumBins();
    VISION_CHECK(other.calcTotalNumBins() == nTotalBins);
    // Scaling each product by both sums has the same effect as first dividing each vector by its
    // own sum. {1,3} with itself has k = 1/16, so the roots are 0.25 and 0.75, s is 1 and the
    // distance is 0.
    float k = normalise ? 1.0f / (other.getSum() * getSum()) : 1.0f;
    float s = 0.0f;
    for (int i = 0; i < nTotalBins; ++i) s += std::sqrt(m_vData[i] * other.m_vData[i] * k);
    // Vectors without any overlap have s = 0, whose logarithm is not finite, so the largest float
    // stands for that distance. A NaN sum also fails the comparison and ends up here.
    return s > 0.0f ? -std::log(s) : FLT_MAX;
}

// ---- normalisations ----

namespace {

// The normalisations add up in double, unlike getSum, so that long vectors lose less to rounding
// before the result is narrowed to float.
double sumOf(const std::vector<float>& v) {
    double s = 0.0;
    for (float x : v) s += x;
    return s;
}

double sumOfSquares(const std::vector<float>& v) {
    double s = 0.0;
    // The cast makes the product itself double; squaring in float would round before the sum sees
    // it.
    for (float x : v) s += (double)x * x;
    return s;
}

void divideAll(std::vector<float>& v, double d) {
    for (float& x : v) x = (float)(x / d);
}

}  // namespace

void FeatureVector::subtractMean() {
    VISION_CHECK(isValid());
    double mean = sumOf(m_vData) / (double)m_vData.size();
    for (float& x : m_vData) x = (float)(x - mean);
}

void FeatureVector::normalizeZeroMeanUnitVar() {
    subtractMean();
    double var = sumOfSquares(m_vData) / ((double)m_vData.size() - 1.0);
    if (var >= kMinSpread) divideAll(m_vData, var);
}

// Divides by the sample deviation, with n - 1 below the line. {2,4,6} becomes {-2,0,2}, the
// deviation is sqrt(8/2) = 2, and the result is {-1,0,1}.
void FeatureVector::normalizeZeroMeanUnitStdDev() {
    subtractMean();
    double sd = std::sqrt(sumOfSquares(m_vData) / ((double)m_vData.size() - 1.0));
    // A nearly constant vector is left centred but unscaled, as dividing by a tiny deviation would
    // only blow up rounding noise. With one dimension the deviation is 0/0, a NaN, so the
    // comparison is false and the value stays 0.
    if (sd >= kMinSpread) divideAll(m_vData, sd);
}

// Leaves the count out of the root, so the centred vector gets length 1 and not deviation 1:
// {2,4,6} becomes about {-0.707,0,0.707}.
void FeatureVector::normalizeZeroMeanUnitStdDev2() {
    subtractMean();
    double sd = std::sqrt(sumOfSquares(m_vData));
    if (sd >= kMinSpread) divideAll(m_vData, sd);
}

void FeatureVector::normalizeEnergy() {
    VISION_CHECK(isValid());
    divideAll(m_vData, sumOfSquares(m_vData) / (double)m_vData.size());
}

// Scales to length 1 without centring: {3,4} has length 5 and becomes {0.6,0.8}.
void FeatureVector::normalizeEnergy2() {
    VISION_CHECK(isValid());
    divideAll(m_vData, std::sqrt(sumOfSquares(m_vData)));
}

void FeatureVector::normalizeEntries(const std::vector<float>& vBinFactors) {
    int nTotalBins = calcTotalNumBins();
    VISION_CHECK((int)vBinFactors.size() == nTotalBins);
    for (int i = 0; i < nTotalBins; ++i) m_vData[i] /= vBinFactors[i];
}

// Scales so that the entries add up to total: {1,3} with total 8 has the sum 4, the factor 2 and
// the result {2,6}. The validity check happens inside getSum.
void FeatureVector::normalizeVector(float total) {
    float f = total / getSum();
    for (float& x : m_vData) x *= f;
}

// Works bin by bin over all vectors, in one pass for the means and a second for the squared
// deviations. The first vector sets the size that the others must match, which is why an empty
// list is refused. Whatever the two output lists held before is replaced.
void computeFeatureStatistics(std::vector<FeatureVector> vFeatureVectors, std::vector<float>& mean,
                              std::vector<float>& variance) {
    VISION_CHECK(vFeatureVectors.size() >= 1);
    VISION_CHECK(vFeatureVectors[0].isValid());
    const int nDims = vFeatureVectors[0].numDims();
    const int nTotalBins = vFeatureVectors[0].calcTotalNumBins();
    for (size_t i = 0; i < vFeatureVectors.size(); ++i) {
        VISION_CHECK(vFeatureVectors[i].isValid());
        VISION_CHECK(vFeatureVectors[i].numDims() == nDims);
        VISION_CHECK(vFeatureVectors[i].calcTotalNumBins() == nTotalBins);
    }
    const double n = (double)vFeatureVectors.size();
    std::vector<double> sum(nTotalBins, 0.0), sq(nTotalBins, 0.0);
    for (const FeatureVector& fv : vFeatureVectors)
        for (int j = 0; j < nTotalBins; ++j) sum[j] += fv.getData()[j];
    mean.assign(nTotalBins, 0.0f);
    for (int j = 0; j < nTotalBins; ++j) mean[j] = (float)(sum[j] / n);
    for (const FeatureVector& fv : vFeatureVectors)
        for (int j = 0; j < nTotalBins; ++j) {
            // Deviations are taken from the mean already rounded to float, the same value the
            // caller receives.
            double d = fv.getData()[j] - (double)mean[j];
            sq[j] += d * d;
        }
    variance.assign(nTotalBins, 0.0f);
    // Divides by n and not n - 1, so a single vector gives variance 0. The values 1 and 3 give
    // mean 2 and variance 1.
    for (int j = 0; j < nTotalBins; ++j) variance[j] = (float)(sq[j] / n);
}

// ---- files and streams ----

std::vector<std::string> extractWords(const std::string& text) {
    std::vector<std::string> words;
    std::string::size_type pos = 0;
    for (;;) {
        std::string::size_type end = text.find(' ', pos);
        if (end == std::string::npos) {
            words.push_back(text.substr(pos));
            break;
        }
        words.push_back(text.substr(pos, end - pos));
        pos = text.find_first_not_of(' ', end);
        if (pos == std::string::npos) {
            words.push_back(std::string());
            break;
        }
    }
    return words;
}

namespace {

// The key list holds the accepted spellings of one word, separated by blanks. The comparison is
// exact, and the message names only the first spelling, so the preferred one belongs at the front.
bool matchKeyWord(const std::string& word, const std::string& keys) {
    std::vector<std::string> vWords = extractWords(keys);
    VISION_CHECK(vWords.size() > 0);
    for (const std::string& k : vWords)
        if (k == word) return true;
    std::cerr << "Error loading file: Expected key word '" << vWords[0] << "', found '" << word
              << "' instead!" << std::endl;
    return false;
}

}  // namespace

// The word is taken from the stream even when it does not match. At the end of the stream it stays
// empty, which matches none of the spellings used here and is reported like any wrong word.
bool readKeyWord(std::istream& in, const std::string& keys) {
    std::string word;
    in >> word;
    return matchKeyWord(word, keys);
}

bool readKeyWord(const char* text, const std::string& keys) {
    // A null text counts as empty, because constructing a string from a null pointer is undefined.
    std::istringstream in(text ? text : "");
    std::string word;
    in >> word;
    return matchKeyWord(word, keys);
}

// The order of the entries is a contract with readHeader, which reads them one after another and
// does not search for them.
void FeatureVector::writeHeader(std::ostream& out) const {
    out << "Dimensions:\n" << m_nDims << "\n";
    out << "Format:\nAscii\n";
    out << "TargetClass:\n" << m_nTargetClass << "\n";
    out << "InstanceWeight:\n" << m_fInstanceWeight << "\n";
}

void FeatureVector::writeData(std::ostream& out) const {
    for (float v : m_vData) out << v << " ";
    out << "\n";
}

bool FeatureVector::save(const std::string& path) const {
    vision::OutputFile file(path);
    if (!file.ok()) {
        std::cerr << "Error in FeatureVector::save(): Couldn't open file '" << path << "'!"
                  << std::endl;
        return false;
    }
    // The whole text is built in memory first, so the file gets it in a single write.
    std::ostringstream out;
    out << "FeatureVector\n";
    writeHeader(out);
    out << "Data:\n";
    writeData(out);
    // Saving counts as done only when both the write and the commit succeed.
    if (!file.write(out.str()) || !file.commit()) {
        std::cerr << "Error in FeatureVector::save(): Couldn't write file '" << path << "'!"
                  << std::endl;
        return false;
    }
    return true;
}

bool FeatureVector::load(const std::string& path, bool verbose) {
    // Clearing comes before the file is opened, so a missing or foreign file also leaves the
    // vector empty. This differs from operator>>, which keeps the old contents on failure.
    clear();
    std::ifstream in(path.c_str());
    if (!in.is_open()) {
        std::cerr << "Error in FeatureVector::load(): Couldn't open file '" << path << "'!"
                  << std::endl;
        return false;
    }
    if (!readKeyWord(in, "FeatureVector featurevector FEATUREVECTOR")) {
        std::cerr << "Error in FeatureVector::load(): Not a FeatureVector file!" << std::endl;
        return false;
    }
    if (verbose) std::cout << "  Loading feature vector..." << std::endl;
    bool ascii = true;
    // The header must come first: it sets the number of dimensions and allocates the values that
    // readData fills.
    if (readHeader(in, ascii, verbose) && readData(in, ascii)) return true;
    clear();  // nothing of a file that failed half way stays in the vector
    std::cerr << "Error in FeatureVector::load(): '" << path << "' is not a valid feature-vector "
              << "file; nothing loaded" << std::endl;
    return false;
}

bool FeatureVector::readHeader(std::istream& in, bool& ascii, bool verbose) {
    if (!readKeyWord(in, "Dimensions: dimensions:")) return false;
    // Read in a wide type so that a count such as 4000000000 reaches the range check and is
    // reported with its value, where a 32-bit int would only fail to read.
    long long n = 0;
    if (!(in >> n)) {
        std::cerr << "Error in FeatureVector::readHeader(): Could not read the number of "
                     "dimensions."
                  << std::endl;
        return false;
    }
    if (n < 0 || n > kMaxFileDims) {
        std::cerr << "Error in FeatureVector::readHeader(): Number of dimensions " << n
                  << " outside 0.." << kMaxFileDims << "." << std::endl;
        return false;
    }
    // Comes after the range check and before setNumDims, so a short file with a huge count is
    // refused without the memory being requested.
    if (!roomForValues(in, n, "FeatureVector::readHeader()")) return false;
    if (verbose) std::cout << "    Dimensions: " << n << std::endl;
    setNumDims((int)n);

    if (!readKeyWord(in, "Format: format:")) return false;
    std::string format;
    in >> format;
    if (format == "ascii" || format == "Ascii" || format == "ASCII") {
        ascii = true;
        if (verbose) std::cout << "    Reading data in ASCII format..." << std::endl;
    } else if (format == "binary" || format == "Binary" || format == "BINARY") {
        ascii = false;
        if (verbose) std::cout << "    Reading data in binary format..." << std::endl;
    } else {
        std::cerr << "Error in FeatureVector::readHeader(): "
                  << "Expected key word 'Ascii' or 'Binary'." << std::endl;
        return false;
    }

    m_nTargetClass = -1;
    if (readKeyWord(in, "TargetClass: targetclass:") && !(in >> m_nTargetClass)) {
        std::cerr << "Error in FeatureVector::readHeader(): Could not read the target class."
                  << std::endl;
        return false;
    }
    m_fInstanceWeight = 1.0f;
    if (readKeyWord(in, "InstanceWeight: instanceweight:") && !(in >> m_fInstanceWeight)) {
        std::cerr << "Error in FeatureVector::readHeader(): Could not read the instance weight."
                  << std::endl;
        return false;
    }
    return true;
}

bool FeatureVector::readData(std::istream& in, bool ascii) {
    if (!readKeyWord(in, "Data: data:")) return false;
    if (!ascii) {
        std::cerr << "    Sorry! Not implemented yet!" << std::endl;
        return false;
    }
    // Writes straight into the vector, so a failure leaves it partly filled; load clears it
    // afterwards.
    for (int i = 0; i < m_nDims; ++i) {
        if (!(in >> m_vData[i])) {
            // A short file is an error, not a vector padded with zeros.
            std::cerr << "Error in FeatureVector::readData(): Expected " << m_nDims
                      << " values, found " << i << "." << std::endl;
            return false;
        }
    }
    return true;
}

// Writes count, values and class separated by tabs, so {1,2} of class 1 becomes 2, 1, 2, 1. The
// instance weight is not part of this form.
std::ostream& operator<<(std::ostream& out, const FeatureVector& fv) {
    VISION_CHECK(fv.m_bSizeDefined);
    // Fifteen digits are more than the nine a float needs to come back unchanged. The guard puts
    // the caller's precision back on return.
    stumpboost_detail::PrecisionGuard guard(out, 15);
    out << fv.m_nDims << "\t";
    for (float v : fv.m_vData) out << v << "\t";
    out << fv.m_nTargetClass << std::endl;
    return out;
}

// Reads into a local vector and assigns it only once the class has been read, so a failure at any
// point leaves fv as it was. The weight is not in the text and becomes 1.
std::istream& operator>>(std::istream& in, FeatureVector& fv) {
    long long n = 0;
    if (!(in >> n)) return in;
    if (n < 0 || n > FeatureVector::kMaxFileDims) {
        std::cerr << "Error in FeatureVector operator>>: Number of dimensions " << n
                  << " outside 0.." << FeatureVector::kMaxFileDims << "." << std::endl;
        // Reading the count itself succeeded, so failbit has to be set by hand for the caller's
        // stream test to notice the refusal.
        in.setstate(std::ios::failbit);
        return in;
    }
    if (!roomForValues(in, n, "FeatureVector operator>>")) {
        in.setstate(std::ios::failbit);
        return in;
    }
    FeatureVector read((int)n);
    for (float& v : read.m_vData)
        if (!(in >> v)) return in;
    if (!(in >> read.m_nTargetClass)) return in;
    fv = read;
    return in;
}

void FeatureVector::print() const {
    std::cout << "  FeatureVector description:" << std::endl;
    // Reads the members directly because numDims() would fail its check on a vector without a
    // size, and this output should work for that state too.
    if (m_bSizeDefined)
        std::cout << "    #Dimensions: " << m_nDims << std::endl;
    else
        std::cout << "    #Dimensions: not defined!" << std::endl;
    std::cout << "Target class: " << m_nTargetClass << std::endl;
    std::cout << "Instance weight: " << m_fInstanceWeight << std::endl;
    std::cout << "  -----------------------------------" << std::endl;
}

void FeatureVector::printContent() const {
    std::cout << "\t";
    for (float v : m_vData) std::cout << v << "\t";
    // Class and weight appear only when they differ from their defaults, that is for a class of 0
    // or higher and a weight other than 1.
    if (m_nTargetClass >= 0) std::cout << m_nTargetClass;
    if (m_fInstanceWeight != 1.0f) std::cout << m_fInstanceWeight;
    std::cout << std::endl;
}
