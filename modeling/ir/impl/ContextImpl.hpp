// The IR context that the library registers at load.
#ifndef PMIR_IMPL_CONTEXTIMPL_HPP
#define PMIR_IMPL_CONTEXTIMPL_HPP

#include "ir/Context.hpp"

namespace pmir {

class ScopeImpl;

class ContextImpl : public Context {
public:
    explicit ContextImpl(RuntimeEnvironment const& env);
    ~ContextImpl() override;

    // The registered factory.
    static Context* createContext(RuntimeEnvironment const& env);

    RuntimeEnvironment const& getRuntimeEnvironment() const override { return *fEnv; }
    BuiltinType const& getBuiltinType(pmu::DataTypeId::Type type) const override;
    Scope& getGlobalScope() override;
    Scope const& getGlobalScope() const override;

private:
    RuntimeEnvironment const* fEnv;
    BuiltinType* fBuiltins[5];  // owned, by element type id
    ScopeImpl* fGlobalScope;    // owned
};

}  // namespace pmir

#endif
