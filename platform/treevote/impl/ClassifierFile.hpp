// The checks a classifier file passes before OpenCV's model reader trusts any of its values:
// OpenCV's reader and its voting index their tables with the file's numbers unchecked.
#ifndef TREEVOTE_IMPL_CLASSIFIERFILE_HPP
#define TREEVOTE_IMPL_CLASSIFIERFILE_HPP

#include <string>
#include <vector>

#include <opencv2/core/persistence.hpp>

namespace treevote_file {

// Class labels are confidences columns: a label above this claims memory no file justifies.
const int kMaxClassLabel = 65535;

// The whole file; throws std::runtime_error naming it when it cannot be read.
std::string readWhole(const std::string& path);

// Throws std::runtime_error naming the file, line and column unless the bytes are one
// well-formed XML document or one well-formed YAML document of OpenCV's kind ("%YAML:1.0"),
// nested no deeper than a forest file is. Returns the cv::FileStorage format flag to read it
// with.
int checkWellFormed(const std::string& path, const std::string& bytes);

// What the checks found of the forest.
struct ForestShape {
    int numFeatures = 0;
    int numTrees = 0;
    std::vector<int> classLabels;  // ascending
};

// Checks the model map "opencv_ml_rtrees" of a parsed file as OpenCV's classification forest
// of format 3: every value OpenCV's reader takes has its type, every count matches what the
// file holds, every split's variable is below the feature count, every node's class index
// below the class count, and every tree's nodes form one binary tree whose splits have both
// children. Throws std::runtime_error naming the file and the setting, tree or node at fault.
ForestShape checkForest(const std::string& path, const cv::FileNode& model);

}  // namespace treevote_file

#endif
