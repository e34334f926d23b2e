/*
 * Creates contexts and networks through registered factories and forwards a context's services to
 * the client's runtime environment. Context::create uses the slot that the static initialiser here
 * fills with makeContextImpl, and the ContextImpl it yields passes each request on to the
 * environment it was given. Networks come from a second slot, which registerNetworkFactory must
 * have filled before createNetwork is called.
 */
#include "netkernel/foundation/Context.hpp"

#include "coreutil/Exception.hpp"
#include "coreutil/FactorySlot.hpp"
#include "datamgr/Context.hpp"
#include "netkernel/foundation/impl/ContextImpl.hpp"

namespace network_engine {

namespace {

pmu::FactorySlot<Context::Factory> gContextFactory;
pmu::FactorySlot<Context::NetworkFactory> gNetworkFactory;

Context* makeContextImpl(RuntimeEnvironment const& env) { return new ContextImpl(env); }

// Must stay below the slots: initialisation within one file follows declaration order, so
// gContextFactory exists before the factory is stored in it.
bool const gContextImplRegistered = Context::registerContextFactory(&makeContextImpl);

}  // namespace

Functor::~Functor() = default;

RuntimeEnvironment::~RuntimeEnvironment() = default;

Context::~Context() = default;

Context* Context::create(RuntimeEnvironment const& env) {
    return gContextFactory.create("a kernel context factory is registered", __FILE__, __LINE__,
                                  env);
}

// The result is true whatever the slot already held; it only gives a static initialiser a value to
// store.
bool Context::registerContextFactory(Factory factory) {
    gContextFactory.keepFirst(factory);
    return true;
}

bool Context::registerNetworkFactory(NetworkFactory factory) {
    gNetworkFactory.keepFirst(factory);
    return true;
}

ContextImpl::~ContextImpl() = default;

data_manager::Context const& ContextImpl::getDataManagerContext() const {
    return fEnv.getDataManagerContext();
}

unit_manager::Context const& ContextImpl::getUnitContext() const {
    return getDataManagerContext().getUnitContext();
}

unit_manager::UnitExpression const& ContextImpl::getTimeUnit() const {
    return getDataManagerContext().getTimeUnit();
}

pmu::string const& ContextImpl::getReferenceNodeName() const { return fEnv.getReferenceNodeName(); }

bool ContextImpl::isValidName(pmu::string const& name) const { return fEnv.isValidName(name); }

void ContextImpl::error(char const* id, pmu::string const& a1, pmu::string const& a2,
                        pmu::string const& a3, pmu::string const& a4) const {
    fEnv.error(id, a1, a2, a3, a4);
    // Reached only when the environment's error returns; without it a [[noreturn]] function would
    // return, which is undefined behaviour.
    throw pmu::MessageException(id, a1, a2, a3, a4);
}

void ContextImpl::run(Functor& functor) const { fEnv.run(functor); }

void ContextImpl::print(pmu::string const& text) const { fEnv.print(text); }

Network* ContextImpl::createNetwork(pmu::string const& name) const {
    return gNetworkFactory.create("a network factory is registered", __FILE__, __LINE__, *this, name);
}

}  // namespace network_engine
