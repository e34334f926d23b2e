// The host array's method dispatch for objects of the object library: a method looked up by
// name for an object's current class view, and a method handle invoked on an object.
#ifndef CORVEX_OBD_DISPATCH_HPP
#define CORVEX_OBD_DISPATCH_HPP

#include "corvex/obd.hpp"

extern "C" {

// A method handle (a function handle array, owned by the caller) for the method of that name
// as the class view of the object behind the object array sees it (the view's own methods,
// then those of its superclasses); null when the array holds no single object or the view has
// no such method.
OBD_API cxArray* cxLookupObjectMethod(const cxArray* object, const char* name);

// Invokes a method handle on the object with the inputs (the object comes first, then prhs):
// the method's signature that fits them best is used (as corvex_standin::obd::invoke chooses), arguments and results are converted by
// their types, and up to max(nlhs, 1) results are stored into plhs (the caller owns them;
// slots without a result stay as they were). A null or foreign handle raises
// "OBD:method:InvalidMethodHandle"; errors of the method pass unchanged.
OBD_API void cxInvokeObjectMethod(const cxArray* method, const cxArray* object, int nlhs,
                                  cxArray** plhs, int nrhs, const cxArray* const* prhs);

}  // extern "C"

#endif
