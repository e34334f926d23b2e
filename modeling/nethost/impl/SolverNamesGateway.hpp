// Row 19 of the function table: the parameter names of a host solver that the engine knows.
#ifndef NETWORK_ENGINE_SOLVERNAMESGATEWAY_HPP
#define NETWORK_ENGINE_SOLVERNAMESGATEWAY_HPP

#include "corvex/cx.h"

namespace network_engine {
namespace impl {

// (name) -> an n x 1 cell of the solver's parameter names found in the engine's list of 19, in
// the solver's order.
void solver_parameter_info_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);

}  // namespace impl
}  // namespace network_engine

#endif
