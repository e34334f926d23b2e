#include "datamgr/Context.hpp"

#include "coreutil/Exception.hpp"
#include "coreutil/pmu.h"

namespace data_manager {

namespace {

// Constant-initialised, so registrations from any static initialiser find it ready.
Context::Factory gContextFactory = nullptr;

}  // namespace

bool Context::registerContextFactory(Factory factory) {
    if (!factory || gContextFactory) return false;
    gContextFactory = factory;
    return true;
}

Context* Context::create(RuntimeEnvironment const& env) {
    if (!gContextFactory) {
        pmu_assertion("a data-manager context factory is registered", __FILE__, __LINE__);
        return nullptr;
    }
    return gContextFactory(env);
}

Context::~Context() = default;

void Context::error(char const* id, pmu::string const& a1, pmu::string const& a2,
                    pmu::string const& a3, pmu::string const& a4) const {
    getRuntimeEnvironment().error(id, a1, a2, a3, a4);
    // The environment returned although it must not; callers rely on not getting here.
    throw pmu::MessageException(id, a1, a2, a3, a4);
}

}  // namespace data_manager
