// The host function table "ne_kqi" of the network engine: 21 rows bound by position.
#include "corvex/cxe.h"
#include "nethost/SimulateGateway.hpp"
#include "nethost/impl/NetHostInternal.hpp"
#include "nethost/impl/SolverNamesGateway.hpp"

// Publishes the gateways to the host as a single table in which a row's place is its identity: the
// build gateway is the first row, the sparse matrix operations take rows 7 to 17, the simulation
// gateway is row 18 and the test gateway closes the table. Inserting, removing or swapping a row
// would make the host reach a different gateway under the same position, so the order has to stay
// in step with the callers. A further row disturbs nobody if it goes at the end.
CXE_FUNCTION_TABLE(ne_kqi, 0x0901u,
                   network_engine::impl::authoring_build_gateway,
                   network_engine::impl::network_registry_gateway,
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
