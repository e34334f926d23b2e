// The network engine inside the host: the one kernel context of the library with its runtime
// environment, the IR environment of the IR contexts it makes, handles of the host's private
// functions of the engine, the engine's own clear manager and the names schema items may not
// take.
#ifndef NETWORK_ENGINE_KQCONTEXT_HPP
#define NETWORK_ENGINE_KQCONTEXT_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "corvex/cx.h"
#include "ir/Context.hpp"
#include "netkernel/foundation/Context.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// The kernel's environment in the host.
class NETHOST_EXPORT KQRuntimeEnvironment : public RuntimeEnvironment {
public:
    KQRuntimeEnvironment();
    ~KQRuntimeEnvironment() override;
    // Throws pmu::MessageException with the id and the four arguments; never returns.
    void error(char const* id, pmu::string const& a1, pmu::string const& a2,
               pmu::string const& a3, pmu::string const& a4) const override;
    // Writes the text through the host's output as it stands (never read as a format).
    void print(pmu::string const& text) const override;
    // "nek_reference_node_name_123_XXX".
    pmu::string const& getReferenceNodeName() const override;
    // The host takes the text as a variable name and it is no reserved name.
    bool isValidName(pmu::string const& name) const override;
    // data_manager::get_kq_context().
    data_manager::Context const& getDataManagerContext() const override;
    // Runs the functor; a pmu::Exception inside leaves as a new SingleBuildException (id, text
    // and stack of the exception, in the kernel context) thrown by pointer.
    void run(Functor& functor) const override;
    // The data-manager context's unit context and time unit.
    unit_manager::Context const& getUnitContext() const;
    unit_manager::UnitExpression const& getTimeUnit() const;

private:
    pmu::string fReferenceNodeName;
};

// The IR's environment of the IR contexts the library makes: errors and the identifier test go
// to the kernel context.
class NETHOST_EXPORT IrRuntimeEnvironment : public pmir::RuntimeEnvironment {
public:
    explicit IrRuntimeEnvironment(Context const& context) : fContext(&context) {}
    ~IrRuntimeEnvironment() override;
    void error(char const* id, pmu::string const& a1, pmu::string const& a2,
               pmu::string const& a3, pmu::string const& a4) const override;
    bool isValidIdentifier(pmu::string const& name) const override;

private:
    Context const* fContext;
};

// The process-wide kernel context. The first call makes it over a KQRuntimeEnvironment, stores
// it, registers its clear listener and runs the host's start-up function "ne_runstartup" once:
// a failure of the start-up reaches that first caller, and every later call (start-up code
// asking for the context included) gets the stored context without running it again.
NETHOST_EXPORT Context const* get_kq_context();

// A new IR context on the shared IR environment of the kernel context; the caller owns it.
NETHOST_EXPORT pmir::Context* create_ir_context();

// A handle on the host's private function of the network engine of that name (host
// "ne_private"), kept beyond the current host call; the caller owns it. Callers keep it in a
// function-local static.
NETHOST_EXPORT cxArray* get_private_function(pmu::string const& name);

// Told of a clear of the network engine.
class NETHOST_EXPORT ClearListener : public pmu::AllocatorBase {
public:
    virtual ~ClearListener();
    virtual void clear() = 0;
};

// The network engine's clear manager, apart from the foundation's.
class NETHOST_EXPORT ClearManager : public pmu::AllocatorBase {
public:
    // The process-wide manager, made on first use with no listeners.
    static ClearManager* get();
    virtual ~ClearManager();
    // Appends the listener; the manager neither owns nor ever removes it.
    virtual void addListener(ClearListener* listener) = 0;
    // Calls every listener in order of registration; they stay registered.
    virtual void clearAll() = 0;
};

// The kernel context's listener: a clear leaves the context in place.
class NETHOST_EXPORT LibraryClearListener : public ClearListener {
public:
    explicit LibraryClearListener(Context const& context) : fContext(&context) {}
    ~LibraryClearListener() override;
    void clear() override;

private:
    Context const* fContext;
};

// The names schema items may not take, in byte order (23 names).
NETHOST_EXPORT pmu::vector<pmu::string> get_reserved_names();
NETHOST_EXPORT bool is_reserved_name(pmu::string const& name);

}  // namespace network_engine

#endif
