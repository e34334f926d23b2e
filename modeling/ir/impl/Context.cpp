/*
 * Tracks one process-wide current context and holds the shared base behaviour of IR objects.
 * Constructing a context, or constructing or copying an IR object, makes that object's context
 * current, and destroying the current context clears the pointer. New contexts come from the
 * registered factory, and errors go to the runtime environment before an exception is thrown.
 */
#include "ir/Context.hpp"

#include "coreutil/Exception.hpp"
#include "coreutil/FactorySlot.hpp"

namespace pmir {

namespace {

// Constant-initialised, so it is valid before any static initialiser runs.
Context const* gCurrentContext = nullptr;

pmu::FactorySlot<Context::Factory> gContextFactory;

}  // namespace

RuntimeEnvironment::~RuntimeEnvironment() = default;

Context* Context::create(RuntimeEnvironment const& env) {
    Factory factory = gContextFactory.get();
    if (factory == nullptr) {
        // The environment is told first; the throw covers one whose error() returns, as there is
        // no factory to call.
        env.error("pmir:context:NoContextFactory", "", "", "", "");
        throw pmu::MessageException("pmir:context:NoContextFactory", "", "", "", "");
    }
    return factory(env);
}

bool Context::registerContextFactory(Factory factory) {
    return gContextFactory.keepLast(factory);
}

Context const* Context::getCurrentContext() { return gCurrentContext; }

Context::Context() { gCurrentContext = this; }

Context::~Context() {
    // Another context may have become current meanwhile and has to stay so.
    if (gCurrentContext == this) gCurrentContext = nullptr;
}

void Context::error(char const* id, pmu::string const& a1, pmu::string const& a2,
                    pmu::string const& a3, pmu::string const& a4) const {
    getRuntimeEnvironment().error(id, a1, a2, a3, a4);
    // An environment that returns would let the failed operation carry on with bad data.
    throw pmu::MessageException(id, a1, a2, a3, a4);
}

bool Context::isValidIdentifier(pmu::string const& name) const {
    return getRuntimeEnvironment().isValidIdentifier(name);
}

Base::Base(Context const& context) : fContext(&context) { gCurrentContext = fContext; }

Base::Base(Base const& other) : pmu::AllocatorBase(other), fContext(other.fContext) {
    gCurrentContext = fContext;
}

Base& Base::operator=(Base const& other) {
    // Unlike copy construction, assignment does not change the current context.
    fContext = other.fContext;
    return *this;
}

Base::~Base() = default;

void Base::destroy(Base* object) { delete object; }

}  // namespace pmir
