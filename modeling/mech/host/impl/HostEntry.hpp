// The boundaries of the library's entries from the host and the block-diagram environment:
// whatever a body throws is converted there, so that no C++ exception crosses the host's frames.
#ifndef MECH_HOST_IMPL_HOSTENTRY_HPP
#define MECH_HOST_IMPL_HOSTENTRY_HPP

#include <utility>

#include "hostctx/ExceptionSupport.hpp"
#include "mech/data/MechErrors.hpp"

namespace mechhost {

// A host gateway: the library's errors become host errors as runHostGateway makes them, every
// other exception the host error the host-context library makes of it.
template <class Body>
void runGateway(const char* source, int line, Body&& body) {
    try {
        runHostGateway(source, line, std::forward<Body>(body));
    } catch (...) {
        pmc::rethrow_as_host_error();
    }
}

// A domain callback: null, or the error record of what the body threw (an internal failure's
// record for an assertion or anything that is none of the library's errors).
template <class Body>
void* runCallback(const char* source, int line, Body&& body) {
    try {
        return runBlockDiagramEntry(source, line, std::forward<Body>(body));
    } catch (...) {
        return internalErrorRecord(source, line);
    }
}

}  // namespace mechhost

#endif
