/*
 * Publishes a host's rows as one interpreter function: the first input is a row number counted
 * from 1, the remaining inputs go to that row, and its results come back through plhs. An error
 * the host reports is thrown as an envelope that carries its causes as well; other failures become
 * an interpreter error.
 */
#include <cmath>

#include "InterpInternal.hpp"
#include "corvex/KqException.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/script.hpp"

namespace corvex_standin {
namespace interp {

namespace {

using Vantrell::KqException::KqExceptionEnvelope;

KqExceptionEnvelope envelopeOf(const cxe::HostError& e) {
    KqExceptionEnvelope envelope(e.id, e.message, e.stack.get(), true);
    for (const cxe::HostError& cause : e.causes) {
        const KqExceptionEnvelope c = envelopeOf(cause);
        envelope.AddCause(&c);
    }
    return envelope;
}

}  // namespace

void defineModuleRows(const std::string& name, std::shared_ptr<cxe::Host> host) {
    define(name, [name, host](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
        double row = 0;
        // The scalar is read only after the earlier tests have passed; NaN is refused because it
        // differs from its own floor.
        if (nrhs < 1 || !prhs[0] || !cxIsNumeric(prhs[0]) || cxGetNumberOfElements(prhs[0]) != 1 ||
            (row = cxGetScalar(prhs[0])) < 1 || row != std::floor(row) || row > static_cast<double>(host->rowCount()))
            interpi::raise("Corvex:interp:InvalidRow", "The first input of " + name + " must be a row from 1 to " +
                                                           std::to_string(host->rowCount()) + ".");
        const std::vector<const cxArray*> inputs(prhs + 1, prhs + nrhs);
        cxe::CallResult r = host->call(static_cast<std::size_t>(row) - 1, nlhs, inputs);
        if (r.outcome() == cxe::CallResult::Outcome::HostError) throw envelopeOf(r.error());
        if (!r.ok()) interpi::raise("Corvex:interp:ForeignException", r.foreign());
        // One output is handed over even when nlhs is 0.
        for (std::size_t k = 0; k < r.outputCount() && k < static_cast<std::size_t>(nlhs > 1 ? nlhs : 1); ++k)
            plhs[k] = r.release(k);
    });
}

}  // namespace interp
}  // namespace corvex_standin
