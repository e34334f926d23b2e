// The kernel context and its environments, private-function handles, the clear manager, the
// reserved names and the two rows built on them.
#include "nethost/KqContext.hpp"

#include <set>

#include "coreutil/Exception.hpp"
#include "corvex/interp.h"
#include "datamgr/Context.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/FunctionTable.hpp"
#include "hostctx/datahost/HostContext.hpp"
#include "netkernel/network/BuildException.hpp"
#include "nethost/impl/NetHostInternal.hpp"

namespace network_engine {

// ---- reserved names

namespace {

using NameSet = std::set<pmu::string>;

// Made on first use from the fixed list (which names "element", "input" and "output" twice).
NameSet const& reserved() {
    // The static pointer is filled once, by the lambda, and the set is not deleted, so lookups
    // still work while the process shuts down.
    static NameSet const* names = [] {
        static char const* const list[] = {
            "item_type", "description", "name", "setup", "equation", "descriptor", "build",
            "element", "domain", "terminal", "parameter", "across_variable", "through_variable",
            "local_variable", "input", "output", "variable", "element", "node", "signal",
            "input", "output", "interface_node", "interface_input", "interface_output", "source"};
        auto* set = new NameSet;
        // Repeated names collapse in the set: the 26 entries leave 23 names.
        for (char const* n : list) set->insert(n);
        return set;
    }();
    return *names;
}

}  // namespace

pmu::vector<pmu::string> get_reserved_names() {
    // The copy follows the set's order, not that of the list, and holds no name twice.
    NameSet const& names = reserved();
    return pmu::vector<pmu::string>(names.begin(), names.end());
}

bool is_reserved_name(pmu::string const& name) { return reserved().count(name) != 0; }

// ---- the kernel's environment

KQRuntimeEnvironment::KQRuntimeEnvironment() : fReferenceNodeName("nek_reference_node_name_123_XXX") {}
KQRuntimeEnvironment::~KQRuntimeEnvironment() = default;

void KQRuntimeEnvironment::error(char const* id, pmu::string const& a1, pmu::string const& a2,
                                 pmu::string const& a3, pmu::string const& a4) const {
    // Leaves by an exception, so kernel code after a call to error is not reached.
    throw pmu::MessageException(id, a1, a2, a3, a4);
}

void KQRuntimeEnvironment::print(pmu::string const& text) const { pmc::print_string(text); }

pmu::string const& KQRuntimeEnvironment::getReferenceNodeName() const { return fReferenceNodeName; }

bool KQRuntimeEnvironment::isValidName(pmu::string const& name) const {
    // Both tests must pass: "signal" is well formed as a variable name but is still refused,
    // because it is reserved.
    return inIsValidVariableName(name.c_str()) && !is_reserved_name(name);
}

data_manager::Context const& KQRuntimeEnvironment::getDataManagerContext() const {
    return *data_manager::get_kq_context();
}

void KQRuntimeEnvironment::run(Functor& functor) const {
    try {
        // Runs kernel work so that a pmu::Exception leaves as a build exception carrying the same
        // id, message and stack. Exceptions of other types pass through unchanged.
        functor.run();
    } catch (pmu::Exception const& e) {
        // During start-up this call returns the context at once, because kqStarting is set, so a
        // failure inside start-up code can be converted too.
        throw SingleBuildException::create(*get_kq_context(), pmu::string(e.id()),
                                           pmu::string(e.message()), e.stack());
    }
}

unit_manager::Context const& KQRuntimeEnvironment::getUnitContext() const {
    return getDataManagerContext().getUnitContext();
}

unit_manager::UnitExpression const& KQRuntimeEnvironment::getTimeUnit() const {
    return getDataManagerContext().getTimeUnit();
}

// ---- the IR's environment

IrRuntimeEnvironment::~IrRuntimeEnvironment() = default;

void IrRuntimeEnvironment::error(char const* id, pmu::string const& a1, pmu::string const& a2,
                                 pmu::string const& a3, pmu::string const& a4) const {
    // IR errors take the kernel context's route, and names are checked by the same context below,
    // so both layers refuse the same reserved words.
    fContext->error(id, a1, a2, a3, a4);
}

bool IrRuntimeEnvironment::isValidIdentifier(pmu::string const& name) const {
    return fContext->isValidName(name);
}

// ---- clear manager

ClearListener::~ClearListener() = default;
ClearManager::~ClearManager() = default;
LibraryClearListener::~LibraryClearListener() = default;
// The kernel context is registered with the clear manager, yet clearing leaves it as it is:
// references to it stay good after clearAll.
void LibraryClearListener::clear() {}

namespace impl {

class ClearManagerImpl : public ClearManager {
public:
    // The pointer is kept without a check for duplicates and is not deleted here: a listener added
    // twice is cleared twice, and it must stay alive as long as the manager can run it.
    void addListener(ClearListener* listener) override { fListeners.push_back(listener); }
    void clearAll() override {
        // By index: a listener may register another one while it runs.
        for (std::size_t k = 0; k < fListeners.size(); ++k) fListeners[k]->clear();
    }

private:
    pmu::vector<ClearListener*> fListeners;
};

}  // namespace impl

ClearManager* ClearManager::get() {
    static ClearManager* manager = new impl::ClearManagerImpl;
    return manager;
}

// ---- private functions and the kernel context

cxArray* get_private_function(pmu::string const& name) {
    // Asks the host function "ne_private" for a handle to the named function. The caller gets the
    // array and decides how long it lives: get_kq_context gives it to a cleaner, while the
    // equation manager keeps its handles in statics.
    cxArray* in[1] = {pmc::string_to_cxarray(name)};
    cxArray* out[1] = {nullptr};
    pmc::CxCleaner cleaner;
    // The name array is released when the function is left, also when the call throws. The result
    // is not given to this cleaner, since it is returned.
    cleaner.addCxArray(in[0]);
    pmc::call_corvex(1, out, 1, in, "ne_private");
    cxSetArrayScope(out[0], 0);
    return out[0];
}

namespace {

// Set once and kept after a failed start-up, so a retry works with the same context.
Context const* kqContext = nullptr;
// The context is handed out only once a start-up has succeeded: a failed one is run again by
// the next caller, who hears of its failure too. Start-up code itself gets the context.
bool kqStarted = false;
// True only while the start-up function runs; it lets code called from there reach the context
// before kqStarted is set.
bool kqStarting = false;

}  // namespace

Context const* get_kq_context() {
    // Without the kqStarting test, start-up code that asks for the context would begin another
    // start-up and recurse.
    if (kqStarted || kqStarting) return kqContext;
    pmc::CxCleaner cleaner;
    // Fetched before anything is changed: if this throws, both flags are still false and the next
    // caller begins again.
    cxArray* startup = cleaner.addCxArray(get_private_function("ne_runstartup"));
    // Skipped on a retry after a failed start-up. A second context would leave references to the
    // first one stale in meaning and would register a second listener.
    if (!kqContext) {
        Context* context = Context::create(*new KQRuntimeEnvironment);
        kqContext = context;
        // The listener holds a reference to the context; neither is deleted here, so the reference
        // stays valid for the manager.
        ClearManager::get()->addListener(new LibraryClearListener(*context));
    }
    cxArray* in[1] = {startup};
    kqStarting = true;
    try {
        pmc::call_corvex(0, nullptr, 1, in, "feval");
    } catch (...) {
        // Must be reset before the exception goes on; left true, the test at the top would hand
        // the context to later callers as if start-up had succeeded.
        kqStarting = false;
        throw;
    }
    kqStarting = false;
    kqStarted = true;
    return kqContext;
}

pmir::Context* create_ir_context() {
    // Built by the first call, which therefore also starts the kernel context. If that throws, the
    // static stays uninitialised and the next call tries again. The IR contexts made below share
    // this one environment, which outlives them until process exit.
    static IrRuntimeEnvironment const environment(*get_kq_context());
    return pmir::Context::create(environment);
}

// ---- rows 3 and 6

namespace impl {

void clear_all_gateway(int, cxArray**, int nrhs, cxArray const**) {
    pmc::gateway_frame(0, 0, nrhs, [] { ClearManager::get()->clearAll(); });
}

void reserved_names_gateway(int, cxArray** plhs, int nrhs, cxArray const**) {
    pmc::gateway_frame(0, 0, nrhs, [plhs] { plhs[0] = pmc::string_vector_to_cxarray(get_reserved_names(), 1); });
}

}  // namespace impl

}  // namespace network_engine
