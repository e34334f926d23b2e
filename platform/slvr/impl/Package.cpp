// The solver package: errors, the defaults of the system classes, the solver registry with its
// parameter descriptions, solver creation and the control of the stand-in.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "corvex/cx.h"
#include "corvex_standin/slvr.hpp"
#include "corvex_standin/ut.hpp"
#include "impl/SlvrInternal.hpp"

namespace corvex_standin {
namespace slvr {
namespace impl {

// Keeps one process-wide registry of solver definitions and creates solvers from it by name:
// defaults first, then the caller's pairs checked against their ranges, then an environment
// setting, then the system's sparsity pattern, and last the definition's maker. The common step
// logic counts steps, raises injected errors and checks consistency on a restart before the
// concrete solver advances. Errors pass through the system, which may clear them. The registry,
// injections, step counter and pattern switch are shared by all solvers, and a reset returns them
// to their initial state. Default implementations of the system and error classes stand at the
// end.
const char* mnemonicTail(unsigned code) {
    switch (code) {
    case SLVR_NON_FINITE: return "eval:NonFiniteValues";
    case SLVR_INCONSISTENT_STATES: return "consistency:InconsistentStates";
    case SLVR_INCONSISTENT_DERIVATIVES: return "consistency:InconsistentDerivatives";
    case SLVR_MIN_STEP: return "step:MinStepFailure";
    case SLVR_MIN_STEP_CONVERGENCE: return "step:MinStepConvergenceFailure";
    case SLVR_NEWTON_FAILURE: return "newton:ConvergenceFailure";
    case SLVR_CALLBACK_FAILURE: return "eval:CallbackFailure";
    case SLVR_INCONSISTENT_ZC: return "zc:InconsistentSignals";
    case SLVR_TOO_MANY_ZCS: return "zc:TooManyConsecutiveCrossings";
    case kUnknownSolver: return "package:UnknownSolver";
    case kUnsupportedSystem: return "package:UnsupportedSystem";
    case kBadParameter: return "package:InvalidParameterValue";
    case kIntegrationFailure: return "step:IntegrationFailure";
    case kPatternMissesEntry: return "jacobian:PatternMissesEntry";
    default:
        // Tested only after the exact codes, so a code listed above keeps its own name and the
        // rest of the range shares one.
        if (code >= SLVR_CIC_FIRST && code <= SLVR_CIC_LAST) return "cic:ConsistentInitFailure";
        return "general:SolverError";
    }
}

namespace {

// Owns its name, so the pointer from getName lasts as long as this object, which the registry
// holds by unique_ptr.
class NamedParamInfo : public slvrParamInfo {
public:
    explicit NamedParamInfo(std::string name) : fName(std::move(name)) {}
    const char* getName() const override { return fName.c_str(); }

private:
    std::string fName;
};

// A solver's id is its index in solvers, and infos runs parallel to it. Built-in definitions take
// the front, so cutting the tail removes only added solvers and leaves the built-in ids unchanged.
struct Registry {
    std::vector<SolverDef> solvers;
    // One description list per solver id, built on first request.
    std::vector<std::vector<std::unique_ptr<NamedParamInfo>>> infos;
    std::size_t builtIns = 0;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// Built on the first call, so it doesn't depend on the order in which static objects of different
// modules are initialised.
Registry& registry() {
    static Registry r = [] {
        Registry reg;
        // These defaults go into a solver without passing inRange; only a caller's values are
        // checked. MaxStepSize needs PositiveOrInf, because Positive would refuse a caller who
        // passes the infinite default back.
        reg.solvers.push_back({"beuler",
                               {{"FixedStepSize", 1e-3, Range::Positive},
                                {"MaxStepSize", kInf, Range::PositiveOrInf},
                                {"MinStepSize", 1e-10, Range::Positive},
                                {"NumberNewtonIterations", 10, Range::Count},
                                {"RelTol", 1e-6, Range::Positive},
                                {"AbsTol", 1e-8, Range::Positive},
                                {"ConsistencyChecking", 1, Range::Flag},
                                {"LinearSolver", kAutomatic, Range::Factorisation}},
                               &makeBackwardEuler});
        reg.solvers.push_back({"ida",
                               {{"AbsTol", 1e-6, Range::Positive},
                                {"RelTol", 1e-3, Range::Positive},
                                {"MaxOrder", 5, Range::Order},
                                {"MaxStepSize", kInf, Range::PositiveOrInf},
                                {"MinStepSize", 0.0, Range::NonNegative},
                                {"InitialStepSize", 0.0, Range::NonNegative},
                                {"ConsistencyChecking", 1, Range::Flag},
                                {"LinearSolver", kAutomatic, Range::Factorisation}},
                               &makeIda});
        // Has to follow the last built-in push_back: resetState cuts the registry back to this
        // count.
        reg.builtIns = reg.solvers.size();
        return reg;
    }();
    return r;
}

// Changed only by the slvrSolver constructor and destructor. A reset leaves it alone, since
// solvers alive at that moment will still decrement it when they are destroyed.
long gLiveSolvers = 0;
long gStepCalls = 0;
bool gCheckPatterns = false;
// atStep is compared with each solver's own step count, which is 1 in its first step. An entry
// stays in the list after it fires, so it can hit several solvers, until a reset clears it.
struct Injection {
    unsigned code;
    long atStep;
};
std::vector<Injection>& injections() {
    static std::vector<Injection> list;
    return list;
}

// NaN is how pairValue reports an unusable value, so it fails for every range. The whole-number
// ranges compare with floor: for Order, 3 passes, 2.5 fails because its floor is 2, and 6 fails
// the upper bound.
bool inRange(double v, Range range) {
    if (std::isnan(v)) return false;
    switch (range) {
    case Range::Positive: return v > 0 && std::isfinite(v);
    case Range::NonNegative: return v >= 0 && std::isfinite(v);
    case Range::PositiveOrInf: return v > 0;
    case Range::NonNegativeOrInf: return v >= 0;
    case Range::Order: return v >= 1 && v <= 5 && v == std::floor(v);
    case Range::Count: return v >= 1 && v <= 1000 && v == std::floor(v);
    case Range::Flag: return v == 0 || v == 1;
    case Range::Factorisation: return v == kAutomatic || v == kDense || v == kSparse;
    }
    return false;
}

// Indexed by the Factorisation numbers, so the order must stay kAutomatic, kDense, kSparse (0, 1,
// 2).
constexpr const char* kFactorisationNames[] = {"auto", "dense", "sparse"};

// The Factorisation of a text, -1 for none.
int factorisationOf(const char* text) {
    // The match is exact and case-sensitive: "sparse" gives 2, while "Sparse" or a null text gives
    // -1.
    for (int i = 0; i < 3; ++i)
        if (text && std::strcmp(text, kFactorisationNames[i]) == 0) return i;
    return -1;
}

// The value of a pair for a parameter of that range; NaN when it has none the range can hold.
double pairValue(const cxArray* v, Range range) {
    if (range == Range::Factorisation) {
        // A value that is not text leaves a null pointer, which factorisationOf turns into -1 and
        // the return into NaN. The text must be compared before it is freed.
        char* text = v && cxIsChar(v) ? cxArrayToString(v) : nullptr;
        const int f = factorisationOf(text);
        cxFree(text);
        return f < 0 ? NAN : f;
    }
    // The null test comes first because the later tests read the array; emptiness is ruled out
    // before a scalar is taken.
    bool usable = v && (cxIsNumeric(v) || cxIsLogical(v)) && !cxIsEmpty(v) && !cxIsComplex(v) &&
                  !cxIsSparse(v);
    return usable ? cxGetScalar(v) : NAN;
}

// Returns null so that a caller can refuse in a single return statement. The error passes to the
// caller through errq; with a null errq none is created, so nothing is left to release.
slvrSolver* refuse(slvrError** errq, unsigned code, const std::string& text) {
    if (errq) *errq = slvrError::create(code, text.c_str());
    return nullptr;
}

void resetState() {
    Registry& r = registry();
    r.solvers.resize(r.builtIns);
    // The list may be shorter than the built-ins if no descriptions were requested, so it is only
    // ever cut here. Keeping the tail would give the next added solver, which reuses the id, the
    // parameter names of the removed one.
    if (r.infos.size() > r.builtIns) r.infos.resize(r.builtIns);
    injections().clear();
    gStepCalls = 0;
    gCheckPatterns = false;
}

// Initialising this constant is what registers resetState; the comma operator drops the call's
// result and yields true.
const bool kRegistered = (corvex_standin::addResetFunction(&resetState), true);

}  // namespace

// ---- DynSolver ------------------------------------------------------------------------------

DynSolver::DynSolver(const char* name, slvrImpSysODE* system, std::map<std::string, double> values)
    : fSystem(system), fName(name), fValues(std::move(values)) {}

DynSolver::~DynSolver() = default;

// The counters advance before anything can fail, so a step that ends in an error is counted too.
// Clearing the event count here keeps a failed step from reporting events of the previous one.
slvrError* DynSolver::step(bool restart) {
    ++fSteps;
    ++gStepCalls;
    fNumEvents = 0;
    for (const Injection& inj : injections()) {
        if (inj.atStep != fSteps) continue;
        // fail returns null when the system clears the error. The loop then goes on to further
        // injections for this step, and if none stands the step runs normally.
        if (slvrError* e = fail(inj.code, "Injected solver error")) return e;
    }
    // Runs before takeStep so that integration does not start from states whose algebraic
    // equations are violated.
    if (restart) {
        if (slvrError* e = checkConsistentConditions()) return e;
    }
    return takeStep(restart);
}

cxArray* DynSolver::getParameter(const char* name) const {
    if (!name) return nullptr;
    // Not a stored parameter: the value is asked of the concrete solver at each call.
    if (std::string(name) == "StepSize") return cxCreateDoubleScalar(currentStepSize());
    // Reports the factorisation in use, not the one requested, so a solver created with "auto"
    // answers "dense" or "sparse". A solver without this parameter falls through to the lookup and
    // gives null.
    if (std::string(name) == "LinearSolver" && fValues.count(name))
        return cxCreateString(kFactorisationNames[sparse() ? kSparse : kDense]);
    auto it = fValues.find(name);
    return it == fValues.end() ? nullptr : cxCreateDoubleScalar(it->second);
}

slvrError* DynSolver::checkJacobianPattern(const double* x, double t) {
    if (!gCheckPatterns) return nullptr;
    return fCheck.check(*fSystem, x, t);
}

bool checkingPatterns() { return gCheckPatterns; }

// g must already have one element per signal, since the system writes through its data pointer. An
// empty g means there are no signals, and the system is not called.
slvrError* DynSolver::signalsAt(double t, std::vector<double>& g) {
    if (g.empty()) return nullptr;
    return handOver(fSystem->computeZcSignals(this, g.data(), t));
}

slvrError* DynSolver::fail(unsigned code, const std::string& text) {
    return handOver(slvrError::create(code, text.c_str()));
}

// The system receives the address of the local pointer and may clear or replace it, so the value
// to return is the one read after the call. Callers must go on as if no error occurred when this
// gives null.
slvrError* DynSolver::handOver(slvrError* error) {
    if (error) fSystem->handleSolverError(this, &error);
    return error;
}

}  // namespace impl

// ---- Control --------------------------------------------------------------------------------

void injectError(unsigned code, long atStep) { impl::injections().push_back({code, atStep}); }

// The null maker makes createSolver return a PlainSolver. A name already registered is still
// appended, but getSolverId finds the earlier entry, so the new one can be reached by id only.
void addSolver(const std::string& name, const std::vector<std::string>& params) {
    impl::SolverDef def{name, {}, nullptr};
    for (const std::string& p : params) {
        // The names live in a list that is never shrunk below this solver's lifetime.
        static std::vector<std::unique_ptr<std::string>> names;
        // ParamDef keeps a bare pointer to the name. Each string is allocated on its own so that
        // its characters stay in place when the vector grows.
        names.push_back(std::make_unique<std::string>(p));
        def.params.push_back({names.back()->c_str(), 0.0, impl::Range::NonNegativeOrInf});
    }
    impl::registry().solvers.push_back(std::move(def));
}

void checkJacobianPatterns(bool on) { impl::gCheckPatterns = on; }

bool newtonMatrices(slvrImpSysODE& system, double a, const double* x, double t,
                    NewtonMatrices& out) {
    impl::NewtonPattern pattern;
    if (!pattern.build(system, out.fault)) return false;
    const int n = pattern.size();
    // A negative count would turn into a huge unsigned size, hence the lower bound of 0.
    std::vector<double> mass(std::max(system.getMassMatrixNnz(), 0));
    std::vector<double> jac(std::max(system.getJacobianNnz(), 0));
    // Evaluates M and then J through member pointers; a matrix without entries is skipped and its
    // callback not called.
    for (auto [values, compute] : {std::pair{&mass, &slvrImpSysODE::computeMassMatrix},
                                   std::pair{&jac, &slvrImpSysODE::computeJacobian}}) {
        if (values->empty()) continue;
        if (slvrError* e = (system.*compute)(values->data(), x, t)) {
            // The message has to be copied before destroy, which deletes the error. This error is
            // consumed here and not handed to the system.
            out.fault = e->getMessage();
            e->destroy();
            return false;
        }
    }
    // Zeroed because addToDense accumulates. The cast comes before the product: for n = 50000, n *
    // n is 2.5e9, beyond a 32-bit int.
    out.dense.assign(static_cast<std::size_t>(n) * n, 0.0);
    impl::addToDense(out.dense.data(), n, a, mass.data(), system.getMassMatrixColumnStarts(),
                     system.getMassMatrixRowIndices());
    impl::addToDense(out.dense.data(), n, -1.0, jac.data(), system.getJacobianColumnStarts(),
                     system.getJacobianRowIndices());
    out.columnStarts = pattern.columnStarts();
    out.rows = pattern.rows();
    out.values.resize(pattern.nnz());
    pattern.assemble(out.values.data(), a, mass.data(), -1.0, jac.data());
    return true;
}

// An empty string means the two forms agree. Otherwise the text describes the first difference
// found, entries on the pattern being compared before those off it.
std::string newtonMatricesDiffer(const NewtonMatrices& m) {
    const std::size_t n = m.columnStarts.empty() ? 0 : m.columnStarts.size() - 1;
    if (m.dense.size() != n * n || m.values.size() != m.rows.size())
        return "the two forms have different sizes";
    std::vector<char> held(m.dense.size(), 0);
    auto entry = [](std::size_t row, std::size_t column) {
        return "(row " + std::to_string(row) + ", column " + std::to_string(column) + ")";
    };
    for (std::size_t j = 0; j < n; ++j)
        for (int32_t k = m.columnStarts[j]; k < m.columnStarts[j + 1]; ++k) {
            // Column-major position: with n = 3, row 1 of column 2 is at 2 * 3 + 1 = 7. The last
            // loop inverts this with 7 % 3 = 1 and 7 / 3 = 2.
            const std::size_t at = j * n + m.rows[k];
            held[at] = 1;
            // The comparison is exact, with no tolerance, so both forms must round alike; a NaN
            // entry counts as a difference.
            if (m.values[k] != m.dense[at])
                return "the entry " + entry(m.rows[k], j) + " is " + std::to_string(m.values[k]) +
                       " sparse and " + std::to_string(m.dense[at]) + " dense";
        }
    // Catches a non-zero that the sparse form cannot represent, which the loop over the pattern's
    // own entries would not see.
    for (std::size_t at = 0; at < held.size(); ++at)
        if (!held[at] && m.dense[at] != 0.0)
            return "the dense entry " + entry(at % n, at / n) + " lies off the union pattern";
    return std::string();
}

long liveSolvers() { return impl::gLiveSolvers; }
long stepCalls() { return impl::gStepCalls; }
void reset() { impl::resetState(); }

}  // namespace slvr
}  // namespace corvex_standin

namespace impl = corvex_standin::slvr::impl;

// ---- Errors ---------------------------------------------------------------------------------

slvrError::slvrError(unsigned code, const char* text)
    : mCode(code),
      mMnemonic(std::string("NESolvr_ERRCODE") + impl::mnemonicTail(code)),
      mMessage(text ? text : "") {}

slvrError* slvrError::create(unsigned code, const char* text) { return new slvrError(code, text); }

// Counterpart of create, which allocates with new. The object must not be used after this call.
void slvrError::destroy() { delete this; }

// ---- System defaults ------------------------------------------------------------------------

slvrSysEqn::~slvrSysEqn() = default;

int slvrSysODE::getNumEquations() const { return getNumStates(); }

// The caller owns the copy and must release it with delete[]. At least one element is allocated,
// even for a system without states.
double* slvrSysODE::createSimState() const {
    int n = getNumStates();
    double* copy = new double[n > 0 ? n : 1];
    // getStates is not const; the cast is only used to read the states.
    const double* x = const_cast<slvrSysODE*>(this)->getStates();
    for (int i = 0; i < n; ++i) copy[i] = x[i];
    return copy;
}

// A null state leaves the system as it is. Otherwise the array must hold at least getNumStates()
// values, as its length cannot be checked here.
void slvrSysODE::setSimState(const double* state) {
    if (!state) return;
    double* x = getStates();
    for (int i = 0, n = getNumStates(); i < n; ++i) x[i] = state[i];
}

void slvrSysODE::addSimState(const double* state) {
    if (!state) return;
    double* x = getStates();
    for (int i = 0, n = getNumStates(); i < n; ++i) x[i] += state[i];
}

slvrError* slvrSysODE::projectStates(double*, double) { return nullptr; }

void slvrSysDynEqn::logData(const char*) {}

// By default the states stay as they are and no error is reported; a solver's check at a restart
// then judges them unchanged.
slvrError* slvrImpSysODE::computeConsistentConditions(double*, double) { return nullptr; }

slvrParamInfo::~slvrParamInfo() = default;

// Every solver of the package is counted, so that a test sees any one left unreleased.
slvrSolver::slvrSolver() { ++impl::gLiveSolvers; }
slvrSolver::~slvrSolver() { --impl::gLiveSolvers; }

// ---- The package ----------------------------------------------------------------------------

namespace {

// A solver that integrates nothing (one a test added).
class PlainSolver : public slvrSolver {
public:
    explicit PlainSolver(std::string name) : fName(std::move(name)) {}
    const char* getName() const override { return fName.c_str(); }

private:
    std::string fName;
};

}  // namespace

// The id is the index of the first entry with exactly this name, or -1 for a null or unknown name.
// The id of an added solver stops being valid at a reset.
int slvrSolverPkg::getSolverId(const char* name) {
    if (!name) return -1;
    const auto& solvers = impl::registry().solvers;
    for (std::size_t i = 0; i < solvers.size(); ++i)
        if (solvers[i].name == name) return static_cast<int>(i);
    return -1;
}

std::vector<const slvrParamInfo*> slvrSolverPkg::getSolverParamInfoVector(int id) {
    auto& reg = impl::registry();
    std::vector<const slvrParamInfo*> out;
    if (id < 0 || static_cast<std::size_t>(id) >= reg.solvers.size()) return out;
    // Solvers may have been added since the last request, so the lists are brought level before
    // indexing by id.
    if (reg.infos.size() < reg.solvers.size()) reg.infos.resize(reg.solvers.size());
    auto& list = reg.infos[id];
    if (list.empty())
        for (const impl::ParamDef& p : reg.solvers[id].params)
            list.push_back(std::make_unique<impl::NamedParamInfo>(p.name));
    // The pointers are borrowed from the registry and must not be deleted. Those of built-in
    // solvers survive a reset; those of added solvers do not.
    for (const auto& info : list) out.push_back(info.get());
    return out;
}

slvrSolver* slvrSolverPkg::createSolver(const char* name, slvrSysEqn* system,
                                        slvrParamPair* pairs, std::size_t numPairs,
                                        slvrError** errq) {
    // Cleared first, so that after a success the caller does not see an old error.
    if (errq) *errq = nullptr;
    int id = getSolverId(name);
    if (id < 0)
        return impl::refuse(errq, impl::kUnknownSolver,
                            std::string("No solver named '") + (name ? name : "") + "'");
    const impl::SolverDef& def = impl::registry().solvers[id];
    std::map<std::string, double> values;
    for (const impl::ParamDef& p : def.params) values[p.name] = p.defaultValue;
    for (std::size_t i = 0; i < numPairs; ++i) {
        slvrParamPair& pair = pairs[i];
        // A name this solver doesn't have is not an error: the pair is skipped with its flag
        // untouched, so the caller can tell it was not taken.
        if (!pair.name || values.find(pair.name) == values.end()) continue;
        const impl::ParamDef* pd = nullptr;
        // Finds an entry whenever the lookup above succeeded, because the keys of values come from
        // these same definitions; pd is therefore not null below.
        for (const impl::ParamDef& p : def.params)
            if (pair.name == std::string(p.name)) pd = &p;
        // Set before the value is checked, so a known name with a bad value is also marked as
        // recognised.
        pair.flag = 1;
        const double d = impl::pairValue(pair.value, pd->range);
        if (!impl::inRange(d, pd->range))
            return impl::refuse(errq, impl::kBadParameter,
                                std::string("Invalid value of the parameter '") + pair.name +
                                    "' of solver '" + def.name + "'");
        // When a name occurs in several pairs, the last one wins, though an earlier invalid one
        // has already ended the creation.
        values[pair.name] = d;
    }
    // Comes before the system is looked at, so a solver without a maker accepts any system, even
    // null. Its pairs have been checked by now, but their values are dropped.
    if (!def.make) return new PlainSolver(def.name);
    // Gives null for a null system as well as for one of another kind, so both end in the same
    // refusal.
    auto* ode = dynamic_cast<slvrImpSysODE*>(system);
    if (!ode)
        return impl::refuse(errq, impl::kUnsupportedSystem,
                            "Solver '" + def.name + "' integrates implicit ODE systems only");
    auto factorisation = values.find("LinearSolver");
    // The environment decides only where the choice is still automatic, by default or by an
    // explicit "auto"; a caller's "dense" or "sparse" takes precedence. An empty setting counts as
    // unset, and an unknown text refuses the creation.
    if (factorisation != values.end() && factorisation->second == impl::kAutomatic) {
        const char* forced = std::getenv(corvex_standin::slvr::kLinearSolverSetting);
        if (forced && *forced) {
            const int f = impl::factorisationOf(forced);
            if (f < 0)
                return impl::refuse(
                    errq, impl::kBadParameter,
                    std::string("Invalid value '") + forced + "' of the environment setting " +
                        corvex_standin::slvr::kLinearSolverSetting + " (auto, dense or sparse)");
            factorisation->second = f;
        }
    }
    impl::NewtonPattern pattern;
    std::string fault;
    // Building the pattern also validates the system's two sparsity patterns, so a malformed one
    // is refused here, before a solver exists. The maker takes over the finished pattern and
    // needn't build it again.
    if (!pattern.build(*ode, fault))
        return impl::refuse(errq, impl::kUnsupportedSystem,
                            "Solver '" + def.name + "' cannot use the system: " + fault);
    return def.make(ode, std::move(values), std::move(pattern));
}
