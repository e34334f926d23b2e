// The superclass gateways shared by libcorebuiltins and libauxbuiltins: a method or a property
// of an object as the superclass of a calling class defines it, which host-language code of the
// object library's classes cannot reach otherwise. The two libraries differ only in their
// message ids. Errors are raised with the external-function API (cxeErrMsgIdAndTxt).
#ifndef PM_BUILTINS_SUPERCLASSGATEWAYS_HPP
#define PM_BUILTINS_SUPERCLASSGATEWAYS_HPP

#include "corvex/cx.h"

namespace pm_builtins {

// The message ids of one library; the texts are the same for both.
struct SuperclassMessageIds {
    char const* firstArgNotObject;
    char const* secondArgNotString;
    char const* thirdArgNotString;
    char const* noFourthArg;     // property set only
    char const* noSuchMember;    // the superclass has no method (property) of the name
    char const* notOnClassChain; // the calling class is not a class of the object
    char const* noSuperclass;    // the calling class has no superclass
};

// (object, calling class, method name, arguments...): calls the method as the superclass of the
// calling class on the object's class chain defines it, with the arguments after the third.
void superclass_method(SuperclassMessageIds const& ids, int nlhs, cxArray** plhs, int nrhs,
                       cxArray const** prhs);

// (object, calling class, property name, value): sets the property as that superclass defines
// it.
void superclass_set_property(SuperclassMessageIds const& ids, int nlhs, cxArray** plhs, int nrhs,
                             cxArray const** prhs);

}  // namespace pm_builtins

#endif
