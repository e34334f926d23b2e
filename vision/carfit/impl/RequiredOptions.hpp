// Options the fit cannot do without: a missing one throws FitUsageError
// "missing option --<name>".
#ifndef CARFIT_IMPL_REQUIREDOPTIONS_HPP
#define CARFIT_IMPL_REQUIREDOPTIONS_HPP

#include <string>

#include <boost/program_options/variables_map.hpp>

namespace carfit_required {

void require(const boost::program_options::variables_map& options, const char* name);
int required_int(const boost::program_options::variables_map& options, const char* name);
const std::string& required_string(const boost::program_options::variables_map& options,
                                   const char* name);

}  // namespace carfit_required

#endif
