// The object library's host function "get" (the properties of an object).
#include <cstdio>
#include <string>

#include "ObdInternal.hpp"
#include "corvex/ut.h"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/obd.hpp"

namespace {

// get(object): a 1 x 1 struct of its properties; get(object, name): that property's value.
void get(int, cxArray** plhs, int nrhs, cxArray** prhs) {
    if (nrhs < 1 || nrhs > 2) obdi::raise("Corvex:interp:InvalidInput", "get takes an object and an optional property name.");
    OBInterface* object = obdi::interfaceOf(prhs[0]);
    if (!object) obdi::raise("OBD:get:InvalidHandle", "get needs an object of the object library.");
    if (nrhs == 1) {
        plhs[0] = obdi::propertyStruct(object);
        return;
    }
    if (!cxIsChar(prhs[1])) obdi::raise("Corvex:interp:InvalidInput", "A property name must be a text.");
    plhs[0] = corvex_standin::obd::get(object, obdi::textOf(prhs[1]));
}

const bool registered = (corvex_standin::interp::addBuiltin("get", get), true);

}  // namespace
