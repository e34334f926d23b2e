// The two text files of a fit's parameters: the configuration file of key-and-value lines and
// the image list with its object hypotheses. ObjectAlignment::LoadParameters reads both.
#ifndef CARFIT_PARAMETERFILES_HPP
#define CARFIT_PARAMETERFILES_HPP

#include "carfit/Parameters.hpp"

#include <string>
#include <vector>

// The fifteen keys in the order every line is tested for them. "NO_OF_PART_SCALES:" keeps its
// colon, so it does not occur in a "NO_OF_PART_SCALES_TO_LOAD" line.
const std::vector<std::string>& configuration_keys();

// Sets the field of every key that occurs in a line (the value being the line's second token;
// a later line wins) and echoes each line framed by stars. Returns the keys met, each once, in
// the order first met. Throws FitError naming the file, and the line for a key without a value,
// a value that is not a number, or a location longer than 499 characters.
std::vector<std::string> read_configuration_file(const std::string& path, Parameters& params);

// Fills the box, viewpoint and poselets of hypothesis hypo_no of image image_no (both from 0)
// and returns that image's path. Throws FitError naming the file and line when the list ends
// early, a count or box line is malformed, the image has no such hypothesis, or it has more
// poselet boxes than the record holds.
std::string read_image_list(const std::string& path, int image_no, int hypo_no,
                            Parameters& params);

#endif
