// The kernel's context, through which every kernel object reaches the data manager, the unit
// registry and the client's services, and the runtime environment the client implements.
#ifndef NETWORK_ENGINE_CONTEXT_HPP
#define NETWORK_ENGINE_CONTEXT_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "netkernel/NetKernelExport.hpp"

namespace data_manager {
class Context;
}
namespace unit_manager {
class Context;
class UnitExpression;
}  // namespace unit_manager

namespace network_engine {

class Network;

// A unit of work that the context runs in the client's error regime (resolving data,
// building equations).
class NETKERNEL_EXPORT Functor : public pmu::AllocatorBase {
public:
    virtual ~Functor();
    virtual void run() = 0;
};

// Implemented by the client (the host-facing network library). The operations are const
// because the context keeps the environment by const reference.
class NETKERNEL_EXPORT RuntimeEnvironment : public pmu::AllocatorBase {
public:
    virtual ~RuntimeEnvironment();

    // Reports a failure with a message id ("network_engine:area:Name") and four arguments,
    // empty where unused. Must not return: the client throws.
    virtual void error(char const* id, pmu::string const& a1, pmu::string const& a2,
                       pmu::string const& a3, pmu::string const& a4) const = 0;
    // Text for the user; never read as a format.
    virtual void print(pmu::string const& text) const = 0;
    // The name of a network's reference node, held by the environment.
    virtual pmu::string const& getReferenceNodeName() const = 0;
    // The client's rule for the names of schema items.
    virtual bool isValidName(pmu::string const& name) const = 0;
    virtual data_manager::Context const& getDataManagerContext() const = 0;
    // Calls the functor's run; the client may turn what escapes it into its own exception.
    virtual void run(Functor& functor) const = 0;
};

class NETKERNEL_EXPORT Context : public pmu::AllocatorBase {
public:
    using Factory = Context* (*)(RuntimeEnvironment const& env);

    // A new context bound to env (which must outlive it) from the registered factory; the
    // caller owns it. Null, after an assertion, when no factory is registered (the kernel
    // registers its own when it loads).
    static Context* create(RuntimeEnvironment const& env);
    // Keeps factory unless one is kept already (the first registration wins); always true.
    static bool registerContextFactory(Factory factory);

    using NetworkFactory = Network* (*)(Context const& context, pmu::string const& name);
    // The maker of createNetwork's networks, which the kernel's networks register when the
    // library loads; the first registration wins; always true.
    static bool registerNetworkFactory(NetworkFactory factory);

    virtual ~Context();
    Context(Context const&) = delete;
    Context& operator=(Context const&) = delete;

    virtual data_manager::Context const& getDataManagerContext() const = 0;
    // The unit registry and the time unit, both those of the data-manager context.
    virtual unit_manager::Context const& getUnitContext() const = 0;
    virtual unit_manager::UnitExpression const& getTimeUnit() const = 0;
    virtual pmu::string const& getReferenceNodeName() const = 0;
    // True when the text may be the name of a schema item.
    virtual bool isValidName(pmu::string const& name) const = 0;
    // Reports a user-level failure: an id of colon-separated parts beginning "network_engine"
    // and exactly four arguments, empty where unused. Never returns.
    [[noreturn]] virtual void error(char const* id, pmu::string const& a1, pmu::string const& a2,
                                    pmu::string const& a3, pmu::string const& a4) const = 0;
    virtual void run(Functor& functor) const = 0;
    virtual void print(pmu::string const& text) const = 0;
    // A new, empty network of that name in this context, with one reference, the caller's.
    virtual Network* createNetwork(pmu::string const& name) const = 0;

protected:
    Context() = default;
};

}  // namespace network_engine

#endif
