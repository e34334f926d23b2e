/*
 * Looks up program options by name and turns an absent one into a FitUsageError; the typed getters
 * call require first, so they convert only entries that exist.
 */
#include "RequiredOptions.hpp"

#include "carfit/FitError.hpp"

namespace carfit_required {

void require(const boost::program_options::variables_map& options, const char* name) {
    if (!options.count(name)) throw FitUsageError(std::string("missing option --") + name);
}

int required_int(const boost::program_options::variables_map& options, const char* name) {
    require(options, name);
    return options[name].as<int>();
}

// The reference points into the options map and is valid only as long as that map keeps the entry.
const std::string& required_string(const boost::program_options::variables_map& options,
                                   const char* name) {
    require(options, name);
    return options[name].as<std::string>();
}

}  // namespace carfit_required
