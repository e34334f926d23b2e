/*
 * Sorts samples into one list of everything and one list per target class, holding only pointers,
 * so the caller must keep the samples alive and unmoved.
 */
#include "stumpboost/Data.hpp"

#include "common/Check.hpp"

Data::Data(int dimensionality, int numClasses) : m_D(dimensionality), m_C(numClasses) {
    VISION_CHECK(numClasses >= -1);
    // The extra last list takes unlabelled samples: with two classes, class -1 maps to slot 2.
    m_vClassSamples.resize(numClasses + 1);
}

Data::~Data() = default;

void Data::checkSample(const FeatureVector* s) const {
    VISION_CHECK(s != 0);
    VISION_CHECK(s->numDims() == m_D);
    VISION_CHECK(s->getTargetClass() < m_C);
    VISION_CHECK(s->getTargetClass() >= -1);
}

void Data::addSample(FeatureVector* s) {
    checkSample(s);
    m_vAllSamples.push_back(s);
    int c = s->getTargetClass();
    m_vClassSamples[c == -1 ? m_C : c].push_back(s);
}

void Data::addSampleVector(std::vector<FeatureVector>& samples) {
    // A separate pass checks all samples first, so one bad sample leaves the store unchanged.
    for (const FeatureVector& s : samples) checkSample(&s);
    for (FeatureVector& s : samples) addSample(&s);
}

const std::vector<FeatureVector*>* Data::getAllSamples() const { return &m_vAllSamples; }

const std::vector<FeatureVector*>* Data::getSamplesOfClass(int c) const {
    VISION_CHECK(c >= -1 && c < m_C);
    return &m_vClassSamples[c == -1 ? m_C : c];
}

void Data::clear() {
    m_vAllSamples.clear();
}
