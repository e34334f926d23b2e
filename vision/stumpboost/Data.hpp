// The store of training samples: pointers to feature vectors that the store does not own.
#ifndef STUMPBOOST_DATA_HPP
#define STUMPBOOST_DATA_HPP

#include "stumpboost/FeatureVector.hpp"
#include "stumpboost/StumpBoostExport.hpp"

#include <vector>

class STUMPBOOST_EXPORT Data {
public:
    // numClasses + 1 class lists, the last for unlabelled samples (target class -1); none when
    // numClasses is -1, and such a store takes no samples.
    Data(int dimensionality, int numClasses);
    virtual ~Data();

    // The sample must have exactly getDimensionality() dimensions and a target class from -1 to
    // getNumClasses() - 1; it must stay alive and in place while the store is used.
    virtual void addSample(FeatureVector* s);
    // Adds the address of every element: the vector must neither change its size nor go away
    // while the store is used. All elements are checked before any is added.
    virtual void addSampleVector(std::vector<FeatureVector>& samples);
    virtual const std::vector<FeatureVector*>* getAllSamples() const;
    // c from -1 (the unlabelled samples) to getNumClasses() - 1.
    virtual const std::vector<FeatureVector*>* getSamplesOfClass(int c) const;

    // Forgets the list of all samples; the class lists are left as they are.
    void clear();

    int getDimensionality() const { return m_D; }
    int getNumSamples() const { return (int)m_vAllSamples.size(); }
    int getNumClasses() const { return m_C; }

private:
    void checkSample(const FeatureVector* s) const;

    int m_D;
    int m_C;
    std::vector<FeatureVector*> m_vAllSamples;
    std::vector<std::vector<FeatureVector*> > m_vClassSamples;
};

#endif
