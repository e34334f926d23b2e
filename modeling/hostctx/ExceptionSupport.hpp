// Conversion between family exceptions and host errors, the host form of a family stack, and
// pmc::Exception, the host-context library's older error object thrown by pointer.
#ifndef PMC_EXCEPTIONSUPPORT_HPP
#define PMC_EXCEPTIONSUPPORT_HPP

#include "coreutil/Exception.hpp"
#include "coreutil/StackFrame.hpp"
#include "coreutil/String.hpp"
#include "corvex/KqException.hpp"
#include "corvex/cx.h"
#include "hostctx/HostCtxExport.hpp"

namespace pmc {

// Created on the heap by create and always thrown and passed as a pointer; kqReport raises its
// host error and deletes it.
class HOSTCTX_EXPORT Exception : public ErrorIdException {
public:
    static Exception* create(pmu::string const& id, pmu::string const& text);
    // The catalogue text of id formatted with the four arguments.
    static Exception* create(char const* id, pmu::string const& a1, pmu::string const& a2,
                             pmu::string const& a3, pmu::string const& a4);
    // Raises the host error of e (its text shown literally) and deletes e.
    [[noreturn]] static void kqReport(Exception* e);

    ~Exception() override;
    // The id equals the given one, byte for byte (null is the empty text).
    bool isId(char const* id) const;

private:
    Exception(pmu::string const& id, pmu::string const& text);
};

class HOSTCTX_EXPORT ExceptionSupport {
public:
    // Throws the host error envelope of e: its id, text, stack and causes at any depth.
    [[noreturn]] static void rethrow(pmu::Exception const& e);
    // Throws a pmu::MessageException of the envelope: its id, text, stack and causes.
    [[noreturn]] static void rethrow(Vantrell::KqException::KqExceptionEnvelope const& env);

    ExceptionSupport() = delete;
};

// An n x 1 struct with the fields "file", "name" and "line" (the frame's line + 1, a double);
// the caller owns it.
HOSTCTX_EXPORT cxArray* stack_to_cxarray(pmu::vector<pmu::StackFrame> const& frames);
// The frames of such a struct (line - 1; a host line below 1 or NaN gives 0). A null array,
// or one without the three fields, gives no frames.
HOSTCTX_EXPORT pmu::vector<pmu::StackFrame> cxarray_to_stack(cxArray const* stack);

// Raises the host error for the exception being handled; call it inside a catch block. A host
// error passes unchanged, a family exception (pmu::Exception, or pmc::Exception by pointer) is
// converted, and any other exception becomes "pmc:gateway:UnexpectedException" with its
// description, so that no C++ exception but the host's own leaves a host entry point.
[[noreturn]] HOSTCTX_EXPORT void rethrow_as_host_error();

}  // namespace pmc

#endif
