// Row 19: the names of a host solver's parameters that the simulate gateway may pass on.
#include "nethost/impl/SolverNamesGateway.hpp"

#include <cstring>

#include "corvex/slvr.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/FunctionTable.hpp"

namespace network_engine {
namespace impl {

namespace {

// Answers which of a host solver's parameters the engine recognises. The gateway turns the solver
// name into an id, walks the parameter records the host reports for that id, and keeps each name
// that exactly matches an entry of this table, case included. The matches go back as one string
// array.
char const* const kKnownParameterNames[] = {
    "RelTol",
    "MinStepSize",
    "MaxConsecutiveMinStep",
    "MaxStepSize",
    "AbsTol",
    "AutoAbsTol",
    "MaxOrder",
    "ConsecutiveZCsStepRelTol",
    "MaxConsecutiveZCs",
    "ExtrapolationOrder",
    "NumberNewtonIterations",
    "FixedStepSize",
    "InitialStepSize",
    "Refine",
    "Projections",
    "ConsistencyChecking",
    "AdvancedZeroCrossDetection",
    "RobustResetMethod",
    "MassMatrixType",
};

}  // namespace

void solver_parameter_info_gateway(int, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(1, 1, nrhs, [&] {
        pmu::string const name = pmc::cxarray_to_string(prhs[0]);
        pmu::vector<pmu::string> selected;
        int const id = slvrSolverPkg::getSolverId(name.c_str());
        // The solver's records drive the outer loop, so the table's own order has no effect on the
        // result. A record with a null name is skipped before strcmp could read it.
        for (slvrParamInfo const* info : slvrSolverPkg::getSolverParamInfoVector(id)) {
            char const* paramName = info->getName();
            for (char const* known : kKnownParameterNames)
                if (paramName && std::strcmp(paramName, known) == 0) selected.push_back(paramName);
        }
        plhs[0] = pmc::string_vector_to_cxarray(selected, 1);
    });
}

}  // namespace impl
}  // namespace network_engine
