// The solver-support record the solver libraries call back through: the diagnoses before a DC
// solve and before a transient simulation, and the linearisation of a solver system, each
// carried out by a private host function of the network engine. Registered when the library
// loads. Also row 20 of the function table, the switch of variable elimination.
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

#include "coreutil/Exception.hpp"
#include "coreutil/StringUtil.hpp"
#include "corvex/KqException.hpp"
#include "corvex/obd.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/FunctionTable.hpp"
#include "nethost/KqContext.hpp"
#include "nethost/SolverSystemObc.hpp"
#include "nethost/SystemInputObc.hpp"
#include "nethost/impl/HostObjectSupport.hpp"
#include "nethost/impl/NetHostInternal.hpp"
#include "netsolver/netsolver/NeSolverErrors.h"
#include "netsolver/netsolver/NeSolverSystem.h"
#include "netsolver/netsolver/NeSupportMethods.h"

namespace network_engine {
namespace impl {

namespace {

constexpr std::size_t kLinearizationBufferSize = 4096;
char gLinearizationId[kLinearizationBufferSize] = "Corvex linearization: uninitialized error message ID.";
char gLinearizationMessage[kLinearizationBufferSize] =
    "Corvex linearization: uninitialized error message. Should not be user-visible.";

// The kept handle of a private function; fetched on the first call that needs it.
cxArray* handle_of(char const* name, cxArray*& slot) {
    if (!slot) slot = get_private_function(name);
    return slot;
}

cxArray* pre_dc_handle() {
    static cxArray* handle = nullptr;
    return handle_of("ne_pre_dc_diagnose", handle);
}

cxArray* pre_transient_handle() {
    static cxArray* handle = nullptr;
    return handle_of("ne_pre_transient_diagnose", handle);
}

cxArray* linearize_handle() {
    static cxArray* handle = nullptr;
    return handle_of("ne_linearize", handle);
}

// A new host handle, owned by the cleaner, on the object that wrap makes of the record; the
// handle holds the object (and so what the object holds of the record) until the cleaner
// destroys it.
template <class Wrap>
cxArray* object_array(pmc::CxCleaner& cleaner, Wrap wrap) {
    return cleaner.addCxArray(handle_holding(wrap()));
}

// The solver system as a "SolverSystem" object, which takes a reference of the record.
cxArray* solver_system_array(pmc::CxCleaner& cleaner, NeSolverSystem* ss) {
    return object_array(cleaner, [ss] { return solver_system_to_obinterface(ss); });
}

// A deep copy of the input as a "SystemInput" object.
cxArray* system_input_array(pmc::CxCleaner& cleaner, NeSystemInput const* input) {
    return object_array(cleaner, [input] { return system_input_to_obinterface(input, true); });
}

// feval(handle, inputs...) into n outputs, which the cleaner takes.
void feval(pmc::CxCleaner& cleaner, cxArray** out, unsigned long n, std::initializer_list<cxArray*> inputs) {
    cxArray* in[4] = {};
    unsigned long k = 0;
    for (cxArray* a : inputs) in[k++] = a;
    for (unsigned long i = 0; i < n; ++i) out[i] = nullptr;
    pmc::call_corvex(n, out, k, in, "feval");
    for (unsigned long i = 0; i < n; ++i) cleaner.addCxArray(out[i]);
}

// The first element of a numeric output, truncated toward zero to a 32-bit integer.
int32_t status_of(cxArray const* a) {
    pmu::vector<double> values;
    pmc::cxarray_to_double_vector(values, a);
    if (values.empty()) throw pmu::MessageException("pmc:cx:ScalarValueExpected", "", "", "", "");
    double const v = std::trunc(values[0]);
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The id and text of the exception being handled.
void describe_current(pmu::string& id, pmu::string& text) {
    try {
        throw;
    } catch (pmu::Exception const& e) {
        id = e.id();
        text = e.message();
    } catch (Vantrell::KqException::KqExceptionEnvelope const& e) {
        id = e.GetIdentifier().c_str();
        text = e.GetMessage().c_str();
    } catch (std::exception const& e) {
        id = "pmc:gateway:UnexpectedException";
        text = e.what();
    } catch (...) {
        id = "pmc:gateway:UnexpectedException";
        text = "unknown exception";
    }
}

int32_t diagnose(NeSolverSystem* ss, uint32_t size, char* buffer, cxArray* (*handle)()) {
    try {
        pmc::CxCleaner cleaner;
        cxArray* fn = handle();
        cxArray* object = solver_system_array(cleaner, ss);
        cxArray* out[3];
        feval(cleaner, out, 3, {fn, object});
        int32_t const status = status_of(out[0]);
        pmu::fill(pmc::cxarray_to_string(out[2]), buffer, size);
        return status;
    } catch (...) {
        pmu::string id, text;
        describe_current(id, text);
        pmu::string message("equations diagnose: unexpected internal error: ");
        message += text;
        pmu::fill(message, buffer, size);
        return -2;
    }
}

int32_t pre_dc_diagnose(NeSolverSystem* ss, uint32_t size, char* buffer) {
    return diagnose(ss, size, buffer, pre_dc_handle);
}

int32_t pre_transient_diagnose(NeSolverSystem* ss, uint32_t size, char* buffer) {
    return diagnose(ss, size, buffer, pre_transient_handle);
}

// Keeps the error in the two buffers and restarts the solver library's error buffer with it.
char const* linearization_error(pmu::string const& id, pmu::string const& text) {
    pmu::fill(id, gLinearizationId, kLinearizationBufferSize - 1);
    pmu::fill(text, gLinearizationMessage, kLinearizationBufferSize - 1);
    // The message is formatted already: passed without an id, it goes into the buffer as it
    // stands, where an id with a catalogue text would have that text filled with it.
    nes_prepareErrorMsg(true, nullptr, gLinearizationMessage);
    return gLinearizationId;
}

char const* linearize(NeSolverSystem* ss, void* inputRecord, void* outputRecord) {
    auto const* input = static_cast<NeSystemInput const*>(inputRecord);
    auto* output = static_cast<NeRealVector*>(outputRecord);
    pmu::string id, text;
    try {
        pmc::CxCleaner cleaner;
        cxArray* fn = linearize_handle();
        cxArray* system = solver_system_array(cleaner, ss);
        cxArray* in = system_input_array(cleaner, input);
        cxArray* out[4];
        feval(cleaner, out, 4, {fn, system, in});
        pmu::vector<double> values;
        pmc::cxarray_to_double_vector(values, out[1]);
        uint32_t const count = output ? output->mN : 0;
        if (values.size() < count)
            throw pmu::MessageException("network_engine:linearization:OutputTooShort",
                                        std::to_string(values.size()).c_str(), std::to_string(count).c_str(), "",
                                        "");
        for (uint32_t k = 0; k < count; ++k) output->mX[k] = values[k];
        if (status_of(out[0]) == 0) return nullptr;
        id = pmc::cxarray_to_string(out[2]);
        text = pmc::cxarray_to_string(out[3]);
    } catch (...) {
        describe_current(id, text);
    }
    return linearization_error(id, text);
}

NeSupportMethods const kSupportMethods = {pre_dc_diagnose, pre_transient_diagnose, linearize};

// The record goes to the solver libraries when this library loads.
bool const registered = [] {
    nes_register_solver_support(&kSupportMethods);
    return true;
}();

}  // namespace

void variable_elimination_gateway(int, cxArray**, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(1, 1, nrhs, [&] { nes_enable_variable_elimination(pmc::cxarray_to_scalar_logical(prhs[0])); });
}

}  // namespace impl
}  // namespace network_engine
