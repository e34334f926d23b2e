// Block and variable names made host variable names by the family's host-language helpers
// "pmzf_blocknametovarname" and "pm_genvarname". The list forms append to result.
#ifndef PMC_VARNAMES_HPP
#define PMC_VARNAMES_HPP

#include "coreutil/String.hpp"
#include "hostctx/HostCtxExport.hpp"

namespace pmc {

HOSTCTX_EXPORT void blocknametovarname(pmu::vector<pmu::string>& result,
                                       pmu::vector<pmu::string> const& names,
                                       pmu::vector<pmu::string> const& others);
HOSTCTX_EXPORT pmu::string blocknametovarname(pmu::string name,
                                              pmu::vector<pmu::string> const& others);
// As blocknametovarname, each name first losing everything up to its first "/" (the model).
HOSTCTX_EXPORT void fullblocknametovarname(pmu::vector<pmu::string>& result,
                                           pmu::vector<pmu::string> const& names,
                                           pmu::vector<pmu::string> const& others);
HOSTCTX_EXPORT pmu::string fullblocknametovarname(pmu::string name,
                                                  pmu::vector<pmu::string> const& others);
HOSTCTX_EXPORT void genvarname(pmu::vector<pmu::string>& result,
                               pmu::vector<pmu::string> const& names,
                               pmu::vector<pmu::string> const& others);
HOSTCTX_EXPORT pmu::string genvarname(pmu::string name, pmu::vector<pmu::string> const& others);

}  // namespace pmc

#endif
