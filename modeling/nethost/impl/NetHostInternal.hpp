// Declarations shared by the modules of libnethost.
#ifndef NETWORK_ENGINE_NETHOSTINTERNAL_HPP
#define NETWORK_ENGINE_NETHOSTINTERNAL_HPP

#include "corvex/cx.h"

namespace network_engine {
namespace impl {

// Rows 3 (clear all) and 6 (reserved names) of the function table.
void clear_all_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);
void reserved_names_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);

// Rows 4 (DAE registry) and 5 (schema registry).
void dae_registry_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);
void schema_registry_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);

}  // namespace impl
}  // namespace network_engine

#endif
