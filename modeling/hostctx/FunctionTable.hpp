// The frame of the family's host gateways and the feature registry behind the host-context
// library's feature row. The table record and the gateway signature are the host's
// (corvex/cxe.h); each host-loadable library defines its table with CXE_FUNCTION_TABLE.
#ifndef PMC_FUNCTIONTABLE_HPP
#define PMC_FUNCTIONTABLE_HPP

#include "coreutil/String.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/ExceptionSupport.hpp"

namespace pmc {

// Runs a gateway's work: first the input count check, then body (which converts the inputs,
// runs the operation and stores its result in plhs[0]). Every failure leaves as a host error
// (rethrow_as_host_error); the body's locals are gone by then. nlhs is not checked.
template <class Body>
void gateway_frame(int min, int max, int nrhs, Body&& body) {
    try {
        check_num_inputs(min, max, nrhs);
        body();
    } catch (...) {
        rethrow_as_host_error();
    }
}

// A process-wide map from feature name to an unsigned 32-bit value, made on first use.
// register_feature adds a name (keeping an existing value) and returns true; set changes only a
// registered name; get gives 0 for an unknown one.
HOSTCTX_EXPORT bool register_feature(pmu::string const& name, unsigned int value);
HOSTCTX_EXPORT unsigned int get_feature_value(pmu::string const& name);
HOSTCTX_EXPORT void set_feature_value(pmu::string const& name, unsigned int value);

// The value row 4 stores for a host number: truncated toward zero to a signed 64-bit integer
// (saturating at its range; NaN gives 0), of which the low 32 bits are kept.
HOSTCTX_EXPORT unsigned int feature_value_of(double v);

}  // namespace pmc

#endif
