// The DAE as an implicit ODE for the host's solver package: buffers, patterns and records made
// once at construction, callbacks that write straight into the solver's arrays, the initial and
// consistent-mode solves, the translation of the package's errors and the recorded samples.
#include "nethost/NeSysOde.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "coreutil/Exception.hpp"
#include "coreutil/pmu.h"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/CxConversions.hpp"

namespace network_engine {

namespace {

char const kAssertionSource[] = "nek_zfsolvermodule/nek_daesysode";
// Only an initial capacity, not a limit: longer runs let the vectors grow.
constexpr std::uint32_t kReservedSamples = 50;
// A block of recorded states holds about this many values, and a multiple of kTile samples.
constexpr std::size_t kBlockValues = std::size_t(1) << 16;
// Samples transposed together: one cache line of doubles of each state column.
constexpr std::size_t kTile = 8;

// For failures that must leave by exception, as in construction and the mode solves. The solver
// callbacks report a failing DAE method through a returned slvrError instead.
[[noreturn]] void fail(char const* id, char const* text) {
    throw pmu::MessageException(pmu::string(id), pmu::string(text), pmu::vector<pmu::StackFrame>());
}

// The pattern a DAE wrote must be one that its value callbacks can fill: starts from 0, never
// falling, at most nzMax entries, rows inside the matrix.
bool valid_pattern(NeSparsityPattern const& p, std::uint32_t n, std::uint32_t nzMax) {
    // The column starts hold n + 1 offsets; for n = 2, {0, 2, 3} means two entries in column 0 and
    // one in column 1. The order of the checks matters: a start of 0 and no falling step make the
    // last offset non-negative, so it can be cast to unsigned and then bound the loop over the
    // rows.
    if (!p.mJc || p.mJc[0] != 0) return false;
    for (std::uint32_t j = 0; j < n; ++j)
        if (p.mJc[j + 1] < p.mJc[j]) return false;
    if (static_cast<std::uint32_t>(p.mJc[n]) > nzMax) return false;
    for (std::int32_t k = 0; k < p.mJc[n]; ++k)
        if (p.mIr[k] < 0 || static_cast<std::uint32_t>(p.mIr[k]) >= n) return false;
    return true;
}

// The first element of a solver parameter, false when the solver has none.
bool solver_parameter(slvrDynEqnSolver const* solver, char const* name, double& value) {
    // The array that getParameter returns is destroyed here, after its scalar has been read. An
    // empty or non-numeric parameter counts as missing, and value then keeps what the caller put
    // in it.
    cxArray* a = solver->getParameter(name);
    if (!a) return false;
    bool ok = !cxIsEmpty(a) && (cxIsNumeric(a) || cxIsLogical(a));
    if (ok) value = cxGetScalar(a);
    cxDestroyArray(a);
    return ok;
}

}  // namespace

// Stops at the first NaN or infinity: {1, NaN, Inf} gives index 1. The index is optional and is
// written only when the result is true; an empty array gives false.
bool find_non_finite(double const* values, std::uint32_t n, std::uint32_t* firstIndex) {
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!std::isfinite(values[i])) {
            if (firstIndex) *firstIndex = i;
            return true;
        }
    }
    return false;
}

// The destructor does not run for an object whose constructor throws, so each failure after the
// first allocation calls releaseAll before it throws. The input function is checked before
// anything is allocated.
NeSysOde::NeSysOde(NeDae* dae, cxArray const* inputFunction, bool recordOutputs,
                   bool recordStates)
    : fInputFunction(inputFunction), fDae(dae), fRecordOutputs(recordOutputs),
      fRecordStates(recordStates) {
    fAllocator = ne_default_allocator();
    fNumStates = dae->NumStates;
    fNumZcs = dae->NumZcs;
    fNumOutputs = dae->NumOutputs;
    fNumInputs = dae->NumInputs;
    if (fNumInputs >= 1 && !inputFunction)
        fail("NE:NeSysOde:NoInputs", "DAE has inputs but no input function provided");

    auto alloc = [this](std::size_t count, std::size_t size) -> void* {
        // A zero count yields null without an error, so a null buffer means there is nothing to
        // hold. A real allocation failure throws and never reaches the caller as null.
        if (count == 0) return nullptr;
        void* p = fAllocator->mCallocFcn(fAllocator, count, size);
        if (!p) {
            releaseAll();
            fail("NE:NeSysOde:OutOfMemory", "Out of memory for the simulation buffers");
        }
        return p;
    };
    fStates = static_cast<double*>(alloc(fNumStates, sizeof(double)));
    fInput = neu_create_system_input(
        fAllocator, NeSystemInputSizes{dae->NumMajorModes, dae->NumModes, 1, fNumInputs,
                                       fNumInputs, fNumStates, dae->NumDiscreteStates});
    fState = neu_create_system_state(
        fAllocator,
        NeSystemStateSizes{dae->NumMajorModes, dae->NumModes, fNumStates, dae->NumDiscreteStates});
    fOutput = neu_create_real_vector(fNumOutputs, fAllocator);
    fMassPattern = neu_create_sparsity_pattern(dae->NumMassMatrixNzMax, fNumStates, fNumStates,
                                               fAllocator);
    fJacobianPattern =
        neu_create_sparsity_pattern(dae->NumDxfNzMax, fNumStates, fNumStates, fAllocator);
    // Unlike the lambda, the neu_create functions report failure by returning null, so their
    // results are tested together here.
    if (!fInput || !fState || !fOutput || !fMassPattern || !fJacobianPattern) {
        releaseAll();
        fail("NE:NeSysOde:OutOfMemory", "Out of memory for the simulation buffers");
    }
    fMassValues = static_cast<double*>(alloc(dae->NumMassMatrixNzMax, sizeof(double)));
    fJacobianValues = static_cast<double*>(alloc(dae->NumDxfNzMax, sizeof(double)));
    fStateFlags = static_cast<unsigned char*>(alloc(fNumStates, 1));
    fZcCodes = static_cast<unsigned char*>(alloc(fNumZcs, 1));
    // The buffer is null for a DAE without zero crossings, hence the test.
    if (fZcCodes) std::memset(fZcCodes, 0x3F, fNumZcs);

    NeDaeMethodOutput out{};
    // The structure is copied but its index arrays are shared, so the method fills the arrays of
    // fMassPattern itself. It gets no system input: the pattern is fixed before any state or time
    // is known and is kept for the whole run.
    out.mPattern = *fMassPattern;
    NeDaeValueMethodFcn mp = dae->mMethods[NE_DAE_METHOD_M_P].mValue;
    if (!mp || mp(dae, nullptr, &out) != 0 ||
        !valid_pattern(*fMassPattern, fNumStates, dae->NumMassMatrixNzMax)) {
        releaseAll();
        fail("NE:NeSysOde:M_P", "Can not create Mass Matrix Sparsity Pattern");
    }
    out = NeDaeMethodOutput{};
    out.mPattern = *fJacobianPattern;
    NeDaeValueMethodFcn dxfp = dae->mMethods[NE_DAE_METHOD_DXF_P].mValue;
    if (!dxfp || dxfp(dae, nullptr, &out) != 0 ||
        !valid_pattern(*fJacobianPattern, fNumStates, dae->NumDxfNzMax)) {
        releaseAll();
        fail("NE:NeSysOde:DXF_P", "Can not create Jacobian Sparsity Pattern");
    }
    // Recording states has an effect only together with recording outputs. The block size is
    // rounded down to whole tiles: 100 states give 65536 / 100 = 655, hence 648 samples, while
    // 20000 states give 3, which rounds to 0 and is raised to 8.
    if (fRecordOutputs) {
        fTimes.reserve(kReservedSamples);
        if (fRecordStates && fNumStates != 0)
            fSamplesPerBlock = std::max(kTile, kBlockValues / fNumStates / kTile * kTile);
        fRecordedOutputs.reserve(std::size_t(kReservedSamples) * fNumOutputs);
    }
}

NeSysOde::~NeSysOde() { releaseAll(); }

// Serves both the destructor and the failing constructor. The buffers go back to the allocator
// they came from, and the pointers are nulled so that none refers to freed memory.
void NeSysOde::releaseAll() {
    auto release = [this](void* p) {
        if (p) fAllocator->mFreeFcn(fAllocator, p);
    };
    release(fStates);
    release(fMassValues);
    release(fJacobianValues);
    release(fStateFlags);
    release(fZcCodes);
    fStates = fMassValues = fJacobianValues = nullptr;
    fStateFlags = fZcCodes = nullptr;
    neu_destroy_system_input(fInput, fAllocator);
    neu_destroy_system_state(fState, fAllocator);
    neu_destroy_real_vector(fOutput, fAllocator);
    neu_destroy_sparsity_pattern(fMassPattern, fAllocator);
    neu_destroy_sparsity_pattern(fJacobianPattern, fAllocator);
    fInput = nullptr;
    fState = nullptr;
    fOutput = nullptr;
    fMassPattern = fJacobianPattern = nullptr;
}

// ---- Slots ------------------------------------------------------------------------------------

void NeSysOde::setTime(double t) { mTime = t; }
// Returns what setTime last stored. The callbacks take their time as an argument and do not update
// it, and handleSolverError prints this value.
double NeSysOde::getTime() const { return mTime; }
double NeSysOde::getStopTime() const { return mStopTime; }
int NeSysOde::getNumZcSignals() const { return static_cast<int>(fNumZcs); }
const unsigned char* NeSysOde::getZcSignalCodes() const { return fZcCodes; }
bool NeSysOde::zcQuery() const { return true; }

// Refreshes fStates with the solver's states at t when the solver is a dynamic equation solver;
// otherwise the signals are computed from whatever fStates holds. The DAE writes its fNumZcs
// values directly into out.
slvrError* NeSysOde::computeZcSignals(slvrSolver* solver, double* out, double t) {
    if (auto* dyn = dynamic_cast<slvrDynEqnSolver*>(solver)) dyn->statesAt(t, fStates);
    NeSystemInput const* in = makeSystemInput(fStates, t);
    NeDaeMethodOutput o{};
    o.mReal = NeRealVector{fNumZcs, out};
    NeDaeValueMethodFcn zc = fDae->mMethods[NE_DAE_METHOD_ZC].mValue;
    if (!zc || zc(fDae, in, &o) != 0)
        return slvrError::create(SLVR_CALLBACK_FAILURE, "Error in computing zc signal");
    return nullptr;
}

const char* NeSysOde::getZcSignalName(int) const { return "zc signal names not available"; }

// The error is passed by reference to its pointer. On return it is null if the run may go on,
// replaced by one with the same code and a message with the time, or untouched for codes not
// handled here.
void NeSysOde::handleSolverError(slvrSolver* solver, slvrError** error) {
    if (!error || !*error) return;
    unsigned code = (*error)->getCode();
    char const* pattern = nullptr;
    char text[1024];
    switch (code) {
    // The error is dropped while the step can still shrink: StepSize 1e-3 with MinStepSize 1e-6
    // clears it, equal values keep it. This covers the errors that computeDerivatives and
    // computeForcingFunction return for non-finite values.
    case SLVR_NON_FINITE: {
        auto* dyn = dynamic_cast<slvrDynEqnSolver*>(solver);
        double step = 0.0, minStep = 0.0;
        // Without both parameters the error stays.
        if (dyn && solver_parameter(dyn, "StepSize", step) &&
            solver_parameter(dyn, "MinStepSize", minStep) && minStep < step) {
            (*error)->destroy();
            *error = nullptr;
        }
        return;
    }
    case SLVR_INCONSISTENT_STATES:
        pattern = "Consistency check failure (inconsistent states) at t: %.6f";
        break;
    case SLVR_INCONSISTENT_DERIVATIVES:
        pattern = "Consistency check failure (inconsistent derivatives) at t: %.6f";
        break;
    case SLVR_MIN_STEP:
    case SLVR_MIN_STEP_CONVERGENCE: pattern = "Minimum step size failure at t: %.6f"; break;
    case SLVR_NEWTON_FAILURE: pattern = "Newton Iteration failed to converge at t: %.6f"; break;
    case SLVR_INCONSISTENT_ZC:
        pattern = "Consistency check failure (inconsistent zero crossing signals) at t: %.6f";
        break;
    case SLVR_TOO_MANY_ZCS:
        pattern = "Too many consecutive zero crossings detected at t: %.6f";
        break;
    default:
        if (code >= SLVR_CIC_FIRST && code <= SLVR_CIC_LAST) {
            // States that break the constraints would be reported as a solution: the run
            // goes on only when the solver is told not to check consistency.
            auto* dyn = dynamic_cast<slvrDynEqnSolver*>(solver);
            // A missing parameter counts as checking being on, so the failure is then reported.
            double checking = 1.0;
            if (dyn && solver_parameter(dyn, "ConsistencyChecking", checking) && checking == 0.0) {
                (*error)->destroy();
                *error = nullptr;
                pmu_printf("Warning: CIC failure at t: %.6f\n", getTime());
                return;
            }
            // The old message is copied into text here because the old error is destroyed before
            // the new one is made.
            std::snprintf(text, sizeof text, "Consistent initial conditions failure at t: %.6f (%s)",
                          getTime(), (*error)->getMessage());
            break;
        }
        return;
    }
    // The pattern is null only for a consistent initial conditions failure, whose text is already
    // complete.
    if (pattern) std::snprintf(text, sizeof text, pattern, getTime());
    (*error)->destroy();
    *error = slvrError::create(code, text);
}

int NeSysOde::getNumStates() const { return static_cast<int>(fNumStates); }
double* NeSysOde::getStates() { return fStates; }

// Never returns null: an index out of range, missing variable data and a missing path all give an
// empty string.
const char* NeSysOde::getStateName(int i) const {
    if (i < 0 || static_cast<std::uint32_t>(i) >= fNumStates || !fDae->mVariableData) return "";
    char const* name = fDae->mVariableData[i].mFullPath;
    return name ? name : "";
}

const unsigned char* NeSysOde::getStateFlags() const { return fStateFlags; }

// A null x stands for the object's own states. Solve methods such as this one signal success by
// returning null, whereas value methods return 0. The values are already in out when they are
// tested for being finite.
slvrError* NeSysOde::computeDerivatives(double* out, const double* x, double t) {
    NeSystemInput const* in = makeSystemInput(x ? x : fStates, t);
    NeDaeMethodOutput o{};
    o.mReal = NeRealVector{fNumStates, out};
    NeDaeSolveMethodFcn xp0 = fDae->mMethods[NE_DAE_METHOD_XP0].mSolve;
    if (!xp0 || xp0(fDae, in, &o) != nullptr)
        return slvrError::create(SLVR_CALLBACK_FAILURE, "Error in computing derivatives");
    if (find_non_finite(out, fNumStates))
        return slvrError::create(SLVR_NON_FINITE, "Non finite derivatives.");
    return nullptr;
}

int NeSysOde::explicitSolverEntry() {
    pmu_assertion("Should not get here. Used by explicit solvers only.", kAssertionSource,
                  __LINE__);
    return 0;
}

bool NeSysOde::forcingQuery() const { return true; }

// Common path of the forcing function, mass matrix and Jacobian callbacks. The DAE fills the
// solver's array directly, and count must match what the method writes. Finiteness is not tested
// here; only computeForcingFunction adds that test.
slvrError* NeSysOde::callValues(NeDaeMethodIdTag id, double* out, std::uint32_t count,
                                double const* x, double t) {
    NeSystemInput const* in = makeSystemInput(x ? x : fStates, t);
    NeDaeMethodOutput o{};
    o.mReal = NeRealVector{count, count ? out : nullptr};
    NeDaeValueMethodFcn fn = fDae->mMethods[id].mValue;
    if (!fn || fn(fDae, in, &o) != 0) {
        char const* text = id == NE_DAE_METHOD_F   ? "Error in computing forcing function"
                           : id == NE_DAE_METHOD_M ? "Error in computing mass matrix"
                                                   : "Error in computing jacobian";
        return slvrError::create(SLVR_CALLBACK_FAILURE, text);
    }
    return nullptr;
}

slvrError* NeSysOde::computeForcingFunction(double* out, const double* x, double t) {
    if (slvrError* e = callValues(NE_DAE_METHOD_F, out, fNumStates, x, t)) return e;
    if (find_non_finite(out, fNumStates))
        return slvrError::create(SLVR_NON_FINITE, "Non finite forcing function.");
    return nullptr;
}

// The output holds one value per pattern entry, column by column, not a full matrix. The count
// comes from the pattern, which the constructor checked against the DAE's maximum, so buffers of
// that maximum size suffice.
slvrError* NeSysOde::computeMassMatrix(double* out, const double* x, double t) {
    return callValues(NE_DAE_METHOD_M, out, static_cast<std::uint32_t>(getMassMatrixNnz()), x, t);
}

// The last column start is the total number of entries: {0, 2, 3} for two states gives 3.
int NeSysOde::getMassMatrixNnz() const { return fMassPattern->mJc[fNumStates]; }
const int32_t* NeSysOde::getMassMatrixRowIndices() const { return fMassPattern->mIr; }
const int32_t* NeSysOde::getMassMatrixColumnStarts() const { return fMassPattern->mJc; }
double* NeSysOde::getMassMatrixValues() { return fMassValues; }

slvrError* NeSysOde::evaluateDerivatives(double* out, const double* x, double t) {
    return computeDerivatives(out, x, t);
}

// Laid out like the mass matrix, but following the Jacobian's own pattern.
slvrError* NeSysOde::computeJacobian(double* out, const double* x, double t) {
    return callValues(NE_DAE_METHOD_DXF, out, static_cast<std::uint32_t>(getJacobianNnz()), x, t);
}

int NeSysOde::getJacobianNnz() const { return fJacobianPattern->mJc[fNumStates]; }
const int32_t* NeSysOde::getJacobianRowIndices() const { return fJacobianPattern->mIr; }
const int32_t* NeSysOde::getJacobianColumnStarts() const { return fJacobianPattern->mJc; }
double* NeSysOde::getJacobianValues() { return fJacobianValues; }

int NeSysOde::computeDmxJacobian() {
    pmu_assertion("Sparse J-DMx is not yet supported", kAssertionSource, __LINE__);
    return 0;
}

void NeSysOde::ignoredNotification() {}

// ---- The run driver's operations ----------------------------------------------------------------

NeSystemInput const* NeSysOde::makeSystemInput(double const* x, double t) {
    // Sets the time, the inputs and the states and nothing else. Modes and discrete states in
    // fInput stay as the last successful solveModes left them, so each evaluation depends on that
    // earlier solve.
    fetchInputs(t);
    fInput->mT.mX[0] = t;
    // The caller may pass the input's own state buffer, and memcpy must not be given overlapping
    // ranges.
    if (fNumStates && x != fInput->mX.mX) std::memcpy(fInput->mX.mX, x, fNumStates * sizeof(double));
    // The copy is shallow: its vectors still point into the buffers of fInput. The returned
    // pointer is therefore good only until the next call, which overwrites both.
    fInputCopy = *fInput;
    return &fInputCopy;
}

void NeSysOde::fetchInputs(double t) {
    // The solver evaluates several functions at one time, and this exact comparison lets them
    // share one host call. The flag is needed because no stored time is meaningful before the
    // first fetch.
    if (fHaveFetchTime && t == fLastFetchTime) return;
    fHaveFetchTime = true;
    fLastFetchTime = t;
    if (fNumInputs < 1) return;
    pmc::CxCleaner cleaner;
    cxArray* result = nullptr;
    // The function is handed to feval with the time as its only argument, so it may be anything
    // feval accepts.
    cxArray* args[2] = {const_cast<cxArray*>(fInputFunction), cleaner.createScalarDouble(t)};
    pmc::call_corvex(1, &result, 2, args, "feval");
    cleaner.addCxArray(result);
    pmu::vector<double> values;
    pmc::cxarray_to_double_vector(values, result);
    if (values.size() < fNumInputs) {
        // The next evaluation at this time asks again.
        fHaveFetchTime = false;
        fail("NE:NeSysOde:InputSize",
             ("The input function returned " + std::to_string(values.size()) +
              " values; the DAE has " + std::to_string(fNumInputs) + " inputs")
                 .c_str());
    }
    // Surplus values are ignored: with 3 inputs and 5 returned values, the first 3 are used.
    std::memcpy(fInput->mU.mX, values.data(), fNumInputs * sizeof(double));
}

// Common to the initial and the consistent-mode solve. The incoming x is the starting point and is
// overwritten with the solution; when the method fails, the exception leaves x as it was.
void NeSysOde::solveModes(NeDaeMethodIdTag id, double* x, double t, char const* failId,
                          char const* failText) {
    NeSystemInput const* in = makeSystemInput(x, t);
    NeDaeMethodOutput o{};
    // Only the structure is copied, so the method's results land in the buffers of fState, where
    // the lines after the call read them.
    o.mState = *fState;
    NeDaeSolveMethodFcn fn = fDae->mMethods[id].mSolve;
    if (!fn || fn(fDae, in, &o) != nullptr) fail(failId, failText);
    // Carries the solved state over into fInput, so that later evaluations run with the new modes
    // and not with those from before the solve.
    neu_si_equals_ss(fInput, fState);
    if (fNumStates) std::memcpy(x, fState->mX.mX, fNumStates * sizeof(double));
}

// The values already in fStates serve as the initial guess, so a caller sets them first.
void NeSysOde::solveInitialConditions(double t) {
    solveModes(NE_DAE_METHOD_IC_MODE, fStates, t, "NE:NeSysOde:IC",
               "Can not solve for initial condition");
}

// With a solver, x is first overwritten by the solver's states at t; without one, the solve starts
// from x as given. Setting the time first makes a later error message name this moment.
void NeSysOde::solveConsistentMode(slvrDynEqnSolver* solver, double* x, double t) {
    if (!x) x = fStates;
    setTime(t);
    if (solver) solver->statesAt(t, x);
    solveModes(NE_DAE_METHOD_CIC_MODE, x, t, "NE:NeSysOde:CIC_MODE", "Can not solve for CIC mode");
}

// A sample is recorded only after the output method has succeeded. Time, states and outputs are
// then appended together, so sample k has the same position in all three records.
slvrError* NeSysOde::computeAndRecordOutput(const double* x, double t) {
    if (!x) x = fStates;
    NeSystemInput const* in = makeSystemInput(x, t);
    NeDaeMethodOutput o{};
    o.mReal = *fOutput;
    NeDaeValueMethodFcn y = fDae->mMethods[NE_DAE_METHOD_Y].mValue;
    if (!y || y(fDae, in, &o) != 0)
        return slvrError::create(SLVR_CALLBACK_FAILURE, "Error in computing output");
    if (fRecordOutputs) {
        fTimes.push_back(t);
        if (fRecordStates) {
            // A full block is never extended; a new one is opened with its whole capacity
            // reserved, so recorded states are not copied as the run grows. With 100 states a
            // block takes 648 samples, and sample 649 starts the next.
            std::size_t const block = fSamplesPerBlock * fNumStates;
            if (fStateBlocks.empty() || fStateBlocks.back().size() == block) {
                fStateBlocks.emplace_back();
                fStateBlocks.back().reserve(block);
            }
            fStateBlocks.back().insert(fStateBlocks.back().end(), x, x + fNumStates);
        }
        fRecordedOutputs.insert(fRecordedOutputs.end(), fOutput->mX, fOutput->mX + fNumOutputs);
    }
    return nullptr;
}

namespace {

// Rows of `width` values, one per sample, into column-major out of n rows from row `first` on.
void transpose(double const* rows, std::size_t count, std::uint32_t width, double* out,
               std::size_t n, std::size_t first) {
    // The last tile may be short: 20 samples go as 8, 8 and 4. With width 2, n = 10 and first = 8,
    // the value in row 1, column 1 is read from rows[3] and written to out[9 + 10] = out[19].
    for (std::size_t i0 = 0; i0 < count; i0 += kTile) {
        std::size_t const m = std::min(kTile, count - i0);
        for (std::uint32_t j = 0; j < width; ++j)
            for (std::size_t k = 0; k < m; ++k)
                out[first + i0 + k + j * n] = rows[(i0 + k) * width + j];
    }
}

}  // namespace

// X must have room for the number of samples times fNumStates values. Blocks are placed one below
// the other: after a block of 648 samples, the next starts at row 648 of each column. The row
// count comes from fTimes, which must still be filled.
void NeSysOde::writeStates(double* X) const {
    std::size_t const n = fTimes.size();
    std::size_t first = 0;
    for (pmu::vector<double> const& block : fStateBlocks) {
        std::size_t const count = fNumStates ? block.size() / fNumStates : 0;
        transpose(block.data(), count, fNumStates, X, n, first);
        first += count;
    }
}

// Copies the records and leaves them in place, so it can be called repeatedly. X comes back empty
// when states were not recorded.
void NeSysOde::getResults(pmu::vector<double>& T, pmu::vector<double>& X,
                          pmu::vector<double>& Y) const {
    std::size_t const n = fTimes.size();
    T.assign(fTimes.begin(), fTimes.end());
    Y.assign(n * fNumOutputs, 0.0);
    transpose(fRecordedOutputs.data(), n, fNumOutputs, Y.data(), n, 0);
    X.clear();
    if (!fRecordStates) return;
    X.assign(n * fNumStates, 0.0);
    writeStates(X.data());
}

// Copies into the caller's arrays and gives up the records. A null destination skips the copy, but
// the record is discarded all the same.
void NeSysOde::takeResults(double* T, double* X, double* Y) {
    std::size_t const n = fTimes.size();
    if (T) std::copy(fTimes.begin(), fTimes.end(), T);
    if (Y) transpose(fRecordedOutputs.data(), n, fNumOutputs, Y, n, 0);
    // Swapping with an empty vector frees the memory, which clear would keep. The outputs are
    // freed before the states are written, to lower the peak use. The times go last because
    // writeStates takes its row count from them.
    pmu::vector<double>().swap(fRecordedOutputs);
    if (X && fRecordStates) writeStates(X);
    pmu::vector<pmu::vector<double>>().swap(fStateBlocks);
    pmu::vector<double>().swap(fTimes);
}

// Returned by value, but its vectors still refer to the buffers of fState: they change with the
// next solve and end with this object.
NeSystemState NeSysOde::getSystemState() const { return *fState; }

}  // namespace network_engine
