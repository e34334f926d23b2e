// The object library's host functions "get" (the properties of an object) and "disp" (a value
// printed through the host's output).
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

// One line's worth of a value: a text as it stands, a real numeric or logical array of at most
// one row as its numbers, anything else as its size and class.
std::string brief(const cxArray* a) {
    if (!a) return "[]";
    if (cxIsChar(a)) return obdi::textOf(a);
    const std::size_t n = cxGetNumberOfElements(a);
    if ((cxIsNumeric(a) || cxIsLogical(a)) && !cxIsComplex(a) && !cxIsSparse(a) && cxGetM(a) <= 1) {
        if (n == 0) return "[]";
        std::vector<double> values(n);
        cxConvertBufferToType(values.data(), cxDOUBLE_CLASS, cxGetData(a), cxGetClassID(a), n);
        std::string text = n > 1 ? "[" : "";
        char buffer[32];
        for (std::size_t k = 0; k < n; ++k) {
            std::snprintf(buffer, sizeof buffer, "%s%.6g", k ? " " : "", values[k]);
            text += buffer;
        }
        return n > 1 ? text + "]" : text;
    }
    return "[" + std::to_string(cxGetM(a)) + "x" + std::to_string(cxGetN(a)) + " " +
           cxGetClassName(a) + "]";
}

// disp(value): a 1 x 1 struct one "    field: value" line per field, anything else one line.
void disp(int, cxArray**, int nrhs, cxArray** prhs) {
    if (nrhs != 1) obdi::raise("Corvex:interp:InvalidInput", "disp takes one input.");
    const cxArray* a = prhs[0];
    if (a && cxIsStruct(a) && cxGetNumberOfElements(a) == 1) {
        for (int f = 0; f < cxGetNumberOfFields(a); ++f)
            utPrintf("    %s: %s\n", cxGetFieldNameByNumber(a, f),
                     brief(cxGetFieldByNumber(a, 0, f)).c_str());
        return;
    }
    utPrintf("%s\n", brief(a).c_str());
}

const bool registered = (corvex_standin::interp::addBuiltin("get", get),
                         corvex_standin::interp::addBuiltin("disp", disp), true);

}  // namespace
