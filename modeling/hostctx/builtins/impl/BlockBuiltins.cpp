// libblockbuiltins, host function table "pmzf_builtins": the engine parameters of a block
// evaluated by the block-diagram environment.
#include "corvex/cxe.h"
#include "flowmara/flowmara.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/FunctionTable.hpp"

namespace {

// Row 1: (block handle).
void builtin_evaluate_block_parameters(int, cxArray**, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(1, 1, nrhs, [&] {
        pmEvaluateEngineBlockParams(pmc::cxarray_to_scalar_double(prhs[0]));
    });
}

}  // namespace

CXE_FUNCTION_TABLE(pmzf_builtins, 0x0722u, builtin_evaluate_block_parameters)
