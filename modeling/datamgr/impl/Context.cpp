/*
 * Builds contexts through one process-wide factory slot and wraps the environment's error call so
 * that it cannot return.
 */
#include "datamgr/Context.hpp"

#include "coreutil/Exception.hpp"
#include "coreutil/FactorySlot.hpp"

namespace data_manager {

namespace {

// Registration runs in another file's static initializer, in no fixed order relative to this one,
// so the slot must be usable that early.
pmu::FactorySlot<Context::Factory> gContextFactory;

}  // namespace

bool Context::registerContextFactory(Factory factory) {
    return gContextFactory.keepFirst(factory);
}

Context* Context::create(RuntimeEnvironment const& env) {
    return gContextFactory.create("a data-manager context factory is registered", __FILE__,
                                  __LINE__, env);
}

Context::~Context() = default;

void Context::error(char const* id, pmu::string const& a1, pmu::string const& a2,
                    pmu::string const& a3, pmu::string const& a4) const {
    getRuntimeEnvironment().error(id, a1, a2, a3, a4);
    // The environment returned although it must not; callers rely on not getting here.
    throw pmu::MessageException(id, a1, a2, a3, a4);
}

}  // namespace data_manager
