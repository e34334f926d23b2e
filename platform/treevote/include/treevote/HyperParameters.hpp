// The settings of one forest, as read from a hyper-parameter file. The members keep the order
// of the file's documented key table; which of them the forest uses is told in README.md.
#ifndef TREEVOTE_HYPERPARAMETERS_HPP
#define TREEVOTE_HYPERPARAMETERS_HPP

#include <string>

#include "treevote/TreeVoteExport.hpp"

struct TREEVOTE_EXPORT HyperParameters {
    int numTrees = 0;           // Forest.numTrees
    int maxDepth = 0;           // Tree.maxDepth
    float bagRatio = 0.0f;      // Tree.bagRatio
    int numRandomFeatures = 0;  // Tree.numRandomFeatures: features tried per split, 0 = sqrt(dims)
    int numProjFeatures = 0;    // Tree.numProjFeatures
    int useRandProj = 0;        // Tree.useRandProj
    int useGPU = 0;             // Tree.useGPU
    int subSampleWR = 0;        // Tree.subSampleWR
    int useSoftVoting = 0;      // Forest.useSoftVoting
    int useInfoGain = 0;        // Tree.useInfoGain
    int numClasses = 0;         // Data.numClasses
    int verbose = 0;            // Tree.verbose
    int saveForest = 0;         // Forest.saveForest: a trained forest is written to its file
    int numLabeled = 0;         // Data.numLabeled
    std::string saveName;       // Output.saveName
    std::string savePath;       // Output.savePath
    std::string loadName;       // Output.loadName
    std::string trainData;      // Data.trainData: samples file of a forest that is trained
    std::string trainLabels;    // Data.trainLabels: labels file of a forest that is trained
    std::string testData;       // Data.testData
    std::string testLabels;     // Data.testLabels
};

#endif
