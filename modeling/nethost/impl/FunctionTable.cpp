// The host function table "ne_kqi" of the network engine: 21 rows bound by position. Rows
// whose work is not built yet raise a host error that names them.
#include "corvex/cxe.h"
#include "coreutil/Exception.hpp"
#include "hostctx/FunctionTable.hpp"
#include "nethost/SimulateGateway.hpp"
#include "nethost/impl/NetHostInternal.hpp"
#include "nethost/impl/SolverNamesGateway.hpp"

namespace network_engine {
namespace impl {

namespace {

// What each row does, by row number (from 1).
char const* const kRowNames[] = {
    "",
    "authoring build",
    "network registry",
    "clear all",
    "DAE registry",
    "schema registry",
    "reserved names",
    "sparse sum",
    "sparse product",
    "sparse transpose",
    "sparse matrix-vector product",
    "sparse matrix-vector product with a work vector",
    "sparse section",
    "sparse window",
    "sparse submatrix",
    "sparse restriction",
    "sparse squeeze",
    "sparse matrix-vector product of arrays",
    "simulate",
    "solver parameter information",
    "variable elimination",
    "test system",
};

// "network_engine:function_table:RowNotBuilt" (the row's number and name), whatever the inputs.
template <int Row>
void not_built(int, cxArray**, int nrhs, cxArray const**) {
    pmc::gateway_frame(0, nrhs, nrhs, [] {
        throw pmu::MessageException("network_engine:function_table:RowNotBuilt",
                                    pmu::string(std::to_string(Row).c_str()), kRowNames[Row], "", "");
    });
}

}  // namespace

}  // namespace impl
}  // namespace network_engine

#define NE_NOT_BUILT(row) network_engine::impl::not_built<row>

CXE_FUNCTION_TABLE(ne_kqi, 0x0901u,
                   NE_NOT_BUILT(1), network_engine::impl::network_registry_gateway,
                   network_engine::impl::clear_all_gateway,
                   network_engine::impl::dae_registry_gateway,
                   network_engine::impl::schema_registry_gateway,
                   network_engine::impl::reserved_names_gateway,
                   network_engine::impl::sparse_sum_gateway,
                   network_engine::impl::sparse_product_gateway,
                   network_engine::impl::sparse_transpose_gateway,
                   network_engine::impl::sparse_times_vector_gateway,
                   network_engine::impl::sparse_times_vector_work_gateway,
                   network_engine::impl::sparse_section_gateway,
                   network_engine::impl::sparse_window_gateway,
                   network_engine::impl::sparse_submatrix_gateway,
                   network_engine::impl::sparse_restriction_gateway,
                   network_engine::impl::sparse_squeeze_gateway,
                   network_engine::impl::sparse_times_vector_array_gateway,
                   network_engine::simulateGateway,
                   network_engine::impl::solver_parameter_info_gateway,
                   network_engine::impl::variable_elimination_gateway,
                   network_engine::impl::test_system_gateway)
