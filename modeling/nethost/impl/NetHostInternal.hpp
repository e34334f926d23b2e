// Declarations shared by the modules of libnethost.
#ifndef NETWORK_ENGINE_NETHOSTINTERNAL_HPP
#define NETWORK_ENGINE_NETHOSTINTERNAL_HPP

#include "corvex/cx.h"

namespace network_engine {
namespace impl {

// Row 1: the authoring build.
void authoring_build_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);
// Row 2 (network registry).
void network_registry_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);

// Rows 3 (clear all) and 6 (reserved names) of the function table.
void clear_all_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);
void reserved_names_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);

// Rows 7 to 17: the sparsity tests.
void sparse_sum_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);
void sparse_product_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);
void sparse_transpose_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);
void sparse_times_vector_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);
void sparse_times_vector_work_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);
void sparse_section_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);
void sparse_window_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);
void sparse_submatrix_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);
void sparse_restriction_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);
void sparse_squeeze_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);
void sparse_times_vector_array_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);

// Rows 20 (variable elimination) and 21 (test system).
void variable_elimination_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);
void test_system_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);
// Rows 4 (DAE registry) and 5 (schema registry).
void dae_registry_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);
void schema_registry_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);

}  // namespace impl
}  // namespace network_engine

#endif
