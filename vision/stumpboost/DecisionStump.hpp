// One weak learner of the AdaBoost classifier: a threshold on one feature.
#ifndef STUMPBOOST_DECISIONSTUMP_HPP
#define STUMPBOOST_DECISIONSTUMP_HPP

#include "stumpboost/StumpBoostExport.hpp"

// Votes for the positive class when p * x < p * theta, x being the sample's value of feature
// featureNumber: with p = +1 for values below theta, with p = -1 for values above it.
struct STUMPBOOST_EXPORT DecisionStump {
    int featureNumber = 0;
    float p = 1.0f;      // parity, +1 or -1
    float theta = 0.0f;  // threshold
    float alpha = 0.0f;  // weight of the stump's vote
    float J_wse = 1.0f;  // weighted training error
};

#endif
