// The host function "set": properties of objects set by name, through the setter of the
// object system the objects belong to.
#include "InterpInternal.hpp"

namespace {

using corvex_standin::interp::PropertySetter;

PropertySetter& setter() {
    static PropertySetter s;
    return s;
}

void set(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    (void)plhs;
    interpi::checkCounts("set", nlhs, 0, nrhs, 3, nrhs);
    if (nrhs % 2 == 0)
        interpi::raise("Corvex:interp:set:InvalidArguments",
                       "set takes a handle followed by name and value pairs.");
    for (int i = 1; i < nrhs; i += 2) {
        const std::string name = interpi::textInput("set", nrhs, prhs, i);
        if (!setter() || !setter()(prhs[0], name, prhs[i + 1]))
            interpi::raise("Corvex:interp:set:InvalidHandle",
                           "The first input of set must be a handle object.");
    }
}

const bool registered = (corvex_standin::interp::addBuiltin("set", set), true);

}  // namespace

namespace corvex_standin {
namespace interp {

void setPropertySetter(PropertySetter fn) {
    (void)registered;
    setter() = std::move(fn);
}

}  // namespace interp
}  // namespace corvex_standin
