// The plain-text samples and labels files a forest is trained from (format in README.md).
#ifndef TREEVOTE_TRAININGFILES_HPP
#define TREEVOTE_TRAININGFILES_HPP

#include <string>
#include <vector>

#include <boost/numeric/ublas/matrix.hpp>

#include "treevote/TreeVoteExport.hpp"

namespace treevote {

// Both readers throw std::runtime_error naming the file and, for bad contents, the line.
TREEVOTE_EXPORT boost::numeric::ublas::matrix<float> readSamples(const std::string& path);
TREEVOTE_EXPORT std::vector<int> readLabels(const std::string& path);

// Both writers throw std::runtime_error naming the file when it cannot be written. Values
// are written with enough digits to be read back exactly.
TREEVOTE_EXPORT void writeSamples(const std::string& path,
                                  const boost::numeric::ublas::matrix<float>& samples);
TREEVOTE_EXPORT void writeLabels(const std::string& path, const std::vector<int>& labels);

}  // namespace treevote

#endif
