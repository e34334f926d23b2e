/*
 * Implements a context that owns one builtin type object per element type id and the global scope.
 * Its factory is registered during static initialisation, which is how Context::create reaches it.
 */
#include "ir/impl/ContextImpl.hpp"

#include "coreutil/pmu.h"
#include "ir/impl/ScopeImpl.hpp"
#include "ir/Type.hpp"

namespace pmir {

namespace {
[[maybe_unused]] bool const gRegistered =
    Context::registerContextFactory(&ContextImpl::createContext);
}  // namespace

ContextImpl::ContextImpl(RuntimeEnvironment const& env)
    : fEnv(&env), fBuiltins(), fGlobalScope(nullptr) {
    for (int id = 0; id < 5; ++id)
        fBuiltins[id] = new BuiltinType(*this, static_cast<pmu::DataTypeId::Type>(id));
    fGlobalScope = new ScopeImpl(*this, nullptr);
}

ContextImpl::~ContextImpl() {
    // The scope goes first, while the builtin types its contents may refer to still exist.
    delete fGlobalScope;
    for (BuiltinType* type : fBuiltins) delete type;
}

Context* ContextImpl::createContext(RuntimeEnvironment const& env) { return new ContextImpl(env); }

BuiltinType const& ContextImpl::getBuiltinType(pmu::DataTypeId::Type type) const {
    if (type < pmu::DataTypeId::LOGICAL || type > pmu::DataTypeId::STRING) {
        pmu_assertion("invalid element type id", __FILE__, __LINE__);
        // Reached only if the assertion returns; the fallback keeps an invalid id from indexing
        // the array.
        return *fBuiltins[pmu::DataTypeId::LOGICAL];
    }
    return *fBuiltins[type];
}

Scope& ContextImpl::getGlobalScope() { return *fGlobalScope; }
Scope const& ContextImpl::getGlobalScope() const { return *fGlobalScope; }

}  // namespace pmir
