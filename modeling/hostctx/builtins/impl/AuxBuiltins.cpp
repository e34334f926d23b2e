// libauxbuiltins, host function table "power_builtins" of the electrical sibling line of
// products: the superclass method call.
#include "corvex/cxe.h"
#include "impl/SuperclassGateways.hpp"

namespace {

pm_builtins::SuperclassMessageIds const kMethodIds = {
    "power_builtin:power_superclassmethod:FirstArgNotObject",
    "power_builtin:power_superclassmethod:SecondArgNotString",
    "power_builtin:power_superclassmethod:ThirdArgNotString",
    nullptr,
    "power_builtin:power_superclassmethod:NoSuchMethod",
    "power_builtin:power_superclassmethod:NotOnClassChain",
    "power_builtin:power_superclassmethod:NoSuperclass",
};

// Row 1.
void builtin_superclass_method(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pm_builtins::superclass_method(kMethodIds, nlhs, plhs, nrhs, prhs);
}

}  // namespace

CXE_FUNCTION_TABLE(power_builtins, 0x0721u, builtin_superclass_method)
