// libcorebuiltins, host function table "pm_builtins": the product name, the superclass method
// call and the superclass property set.
#include "corvex/cxe.h"
#include "impl/SuperclassGateways.hpp"

namespace {

// The values are positional, so their order must follow the fields of SuperclassMessageIds. The
// null stands in the noFourthArg place: superclass_method checks its arguments with property
// false, so that id is not read here.
pm_builtins::SuperclassMessageIds const kMethodIds = {
    "pm_builtin:pm_superclassmethod:FirstArgNotObject",
    "pm_builtin:pm_superclassmethod:SecondArgNotString",
    "pm_builtin:pm_superclassmethod:ThirdArgNotString",
    nullptr,
    "pm_builtin:pm_superclassmethod:NoSuchMethod",
    "pm_builtin:pm_superclassmethod:NotOnClassChain",
    "pm_builtin:pm_superclassmethod:NoSuperclass",
};

// Here the fourth id is needed, because a set without a value is refused before the names are
// looked up.
pm_builtins::SuperclassMessageIds const kPropertyIds = {
    "pm_builtin:pm_superclasssetprop:FirstArgNotObject",
    "pm_builtin:pm_superclasssetprop:SecondArgNotString",
    "pm_builtin:pm_superclasssetprop:ThirdArgNotString",
    "pm_builtin:pm_superclasssetprop:NoFourthArg",
    "pm_builtin:pm_superclasssetprop:NoSuchProperty",
    "pm_builtin:pm_superclasssetprop:NotOnClassChain",
    "pm_builtin:pm_superclasssetprop:NoSuperclass",
};

// Row 1: the product name.
void builtin_product_name(int, cxArray** plhs, int, cxArray const**) {
    // Neither count is looked at: extra inputs are ignored, and the output is stored even when
    // nlhs is 0.
    plhs[0] = cxCreateString("Dynavo");
}

// Row 2.
void builtin_superclass_method(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pm_builtins::superclass_method(kMethodIds, nlhs, plhs, nrhs, prhs);
}

// Row 3.
void builtin_superclass_set_property(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pm_builtins::superclass_set_property(kPropertyIds, nlhs, plhs, nrhs, prhs);
}

}  // namespace

// The position in this list is the row number callers use, so a new function belongs at the end;
// putting one earlier would shift the rows after it.
CXE_FUNCTION_TABLE(pm_builtins, 0x0720u, builtin_product_name, builtin_superclass_method,
                   builtin_superclass_set_property)
