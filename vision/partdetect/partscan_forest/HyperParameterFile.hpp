// The forest's hyper-parameter file: a libconfig file whose groups Data, Tree, Forest and
// Output hold the 21 settings of a HyperParameters record, all required, e.g.
//   Forest: { numTrees = 30; useSoftVoting = 1; saveForest = 0; };
//   Tree:   { maxDepth = 15; bagRatio = 0.5; ... };
// Integers are written without a decimal point, Tree.bagRatio with one, strings in quotes.
#ifndef PARTDETECT_PARTSCAN_FOREST_HYPERPARAMETERFILE_HPP
#define PARTDETECT_PARTSCAN_FOREST_HYPERPARAMETERFILE_HPP

#include <string>

#include "partdetect/partscan_forest/PartScanForestExport.hpp"
#include "treevote/HyperParameters.hpp"

// Reads the settings in the order Data.trainData, Data.trainLabels, Data.testData,
// Data.testLabels, Data.numLabeled, Data.numClasses, Tree.maxDepth, Tree.bagRatio,
// Tree.numRandomFeatures, Tree.numProjFeatures, Tree.useRandProj, Tree.useGPU,
// Tree.subSampleWR, Tree.verbose, Tree.useInfoGain, Forest.numTrees, Forest.useSoftVoting,
// Forest.saveForest, Output.saveName, Output.savePath, Output.loadName. A file that cannot be
// read or parsed, a missing setting or one of the wrong type throws std::runtime_error naming
// the file and the line or the setting; nothing partial is returned.
PARTSCAN_FOREST_EXPORT HyperParameters parseHyperParameters(const std::string& path);

#endif
