// Host functions the mechanics library calls: "feature" (a diagnostic feature's gateway),
// "mech_register_enum" (an enumerated type of the object library from its texts) and
// "mech_machine_environment" / "mech_model_environment" (a default settings object of the
// application "MECH"; tests script other records by defining the names themselves).
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/obd.hpp"

namespace {

using corvex_standin::cx::textOf;

// feature(name, inputs...): the named feature's gateway with the further inputs.
void feature(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    if (nrhs < 1 || !cxIsChar(prhs[0]))
        cxErrMsgIdAndTxt("Corvex:interp:InvalidInput", "feature takes a feature name first.");
    const std::string name = textOf(prhs[0]);
    svFeatureGateway gateway = corvex_standin::flowmara::featureGateway(name);
    if (!gateway)
        cxErrMsgIdAndTxt("Flowmara:feature:NoGateway", "The feature '%s' has no query.", name.c_str());
    gateway(nlhs, plhs, nrhs - 1, const_cast<const cxArray**>(prhs + 1));
}

// mech_register_enum(name, {texts}): registers the enumeration with values 0 .. n-1; a name
// already known keeps its type.
void registerEnum(int, cxArray**, int nrhs, cxArray** prhs) {
    if (nrhs != 2 || !cxIsChar(prhs[0]) || !cxIsCell(prhs[1]))
        cxErrMsgIdAndTxt("Corvex:interp:InvalidInput",
                         "mech_register_enum takes a name and a cell array of texts.");
    const std::string name = textOf(prhs[0]);
    if (OBTypeRepository::getType(name.c_str(), false)) return;
    auto* type = new EnumStringType(name.c_str());
    for (std::size_t k = 0; k < cxGetNumberOfElements(prhs[1]); ++k) {
        const cxArray* text = cxGetCell(prhs[1], k);
        if (!text || !cxIsChar(text)) {
            delete type;
            cxErrMsgIdAndTxt("Corvex:interp:InvalidInput", "Enumeration texts must be texts.");
        }
        type->addEnumValue(textOf(text).c_str(), static_cast<int>(k));
    }
    OBTypeRepository::addType(type);
}

// A new default object of a class of the application "MECH", as its host handle.
void defaultObject(const char* fullName, int, cxArray** plhs) {
    OBInterface* object = corvex_standin::obd::construct(fullName, {});
    plhs[0] = corvex_standin::obd::handleOf(object);
    OBInterface::dispose(object);
}

void machineEnvironment(int nlhs, cxArray** plhs, int, cxArray**) {
    defaultObject("MECH.MachineEnvironment", nlhs, plhs);
}

void modelEnvironment(int nlhs, cxArray** plhs, int, cxArray**) {
    defaultObject("MECH.ModelEnvironment", nlhs, plhs);
}

const bool registered = (corvex_standin::interp::addBuiltin("feature", feature),
                         corvex_standin::interp::addBuiltin("mech_register_enum", registerEnum),
                         corvex_standin::interp::addBuiltin("mech_machine_environment", machineEnvironment),
                         corvex_standin::interp::addBuiltin("mech_model_environment", modelEnvironment),
                         true);

}  // namespace
