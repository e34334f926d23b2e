// The library's own context, registered when the library loads.
#include "datamgr/Context.hpp"

namespace data_manager {

namespace {

class ContextImpl : public Context {
public:
    explicit ContextImpl(RuntimeEnvironment const& env) : fEnv(&env) {}

    RuntimeEnvironment const& getRuntimeEnvironment() const override { return *fEnv; }
    unit_manager::Context const& getUnitContext() const override {
        return fEnv->getUnitContext();
    }
    // Asked of the environment at each call; no copy is kept here that could go stale.
    unit_manager::UnitExpression const& getTimeUnit() const override {
        return fEnv->getTimeUnit();
    }
    void print(pmu::string const& text) const override { fEnv->print(text); }

private:
    RuntimeEnvironment const* fEnv;
};

Context* createContextImpl(RuntimeEnvironment const& env) { return new ContextImpl(env); }

// Initialising this constant is what performs the registration, at load time. Nothing reads the
// value, hence maybe_unused.
[[maybe_unused]] bool const registered = Context::registerContextFactory(&createContextImpl);

}  // namespace

}  // namespace data_manager
