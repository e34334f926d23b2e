// Row 1: the prototype build path for authoring, which hands a text to the host's private
// function "ne_buildimpl". The feature switch "DynavoAuthoringPrototype" guards it; the library
// registers the switch off when it loads.
#include "coreutil/Exception.hpp"
#include "coreutil/Warning.hpp"
#include "flowmara/flowmara.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/ExceptionSupport.hpp"
#include "nethost/KqContext.hpp"
#include "nethost/impl/NetHostInternal.hpp"

namespace network_engine {
namespace impl {

namespace {

char const kFeature[] = "DynavoAuthoringPrototype";

bool registerFeature() {
    svRegisterFeature(kFeature, 0, nullptr, nullptr);
    return true;
}

bool const gFeatureRegistered = registerFeature();

}  // namespace

void authoring_build_gateway(int, cxArray**, int nrhs, cxArray const** prhs) {
    try {
        // Fetched before any check and kept for the process; a failed fetch is tried again on
        // the next call.
        static cxArray* const buildImpl = get_private_function("ne_buildimpl");
        pmc::check_num_inputs(1, 1, nrhs);
        pmu::string const text = pmc::cxarray_to_string(prhs[0]);
        pmc::CxCleaner cleaner;
        if (!svIsFeatureEnabled(kFeature))
            throw pmu::MessageException("network_engine:ne_build:NotSupported", "", "", "", "");
        pmu::Warning::issueWarning("network_engine:ne_build:UsingPrototype", "", "", "", "");
        cxArray* inputs[] = {buildImpl, cleaner.createString(text)};
        pmc::call_corvex(0, nullptr, 2, inputs, "feval");
    } catch (...) {
        pmc::rethrow_as_host_error();
    }
}

}  // namespace impl
}  // namespace network_engine
