// A DAE of the solver libraries shown to the host's solver package as the implicit ODE
// M(t, x)·x' = F(t, x, u). The simulate gateway makes one per run: the package's solver calls
// back through the virtual operations below (in the package's slot order) for derivatives,
// the forcing function, the mass matrix, the Jacobian, their patterns and the zero-crossing
// signals; the run driver calls the initial-condition and mode solves and records the
// trajectories that the gateway returns.
#ifndef NETWORK_ENGINE_NESYSODE_HPP
#define NETWORK_ENGINE_NESYSODE_HPP

#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "corvex/cx.h"
#include "corvex/slvr.hpp"
#include "netsolver/netsolver/NeDae.h"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// True when any of the n values is infinite or NaN; firstIndex, when given, receives the index
// of the first such value.
NETHOST_EXPORT bool find_non_finite(double const* values, std::uint32_t n,
                                    std::uint32_t* firstIndex = nullptr);

class NETHOST_EXPORT NeSysOde : public slvrImpSysODE {
public:
    // Raises "NE:NeSysOde:NoInputs" when the DAE has inputs and inputFunction is null (before
    // any callback), "NE:NeSysOde:M_P" or "NE:NeSysOde:DXF_P" when a pattern cannot be made.
    // The DAE and the input function stay the caller's and must outlive the wrapper.
    NeSysOde(NeDae* dae, cxArray const* inputFunction, bool recordOutputs, bool recordStates);

    // Slot order of slvrImpSysODE; getNumEquations is inherited.
    ~NeSysOde() override;
    void setTime(double t) override;
    double getTime() const override;
    double getStopTime() const override;
    int getNumZcSignals() const override;
    const unsigned char* getZcSignalCodes() const override;
    bool zcQuery() const override;
    slvrError* computeZcSignals(slvrSolver* solver, double* out, double t) override;
    const char* getZcSignalName(int i) const override;
    void handleSolverError(slvrSolver* solver, slvrError** error) override;
    int getNumStates() const override;
    double* getStates() override;
    const char* getStateName(int i) const override;
    const unsigned char* getStateFlags() const override;
    slvrError* computeDerivatives(double* out, const double* x, double t) override;
    int explicitSolverEntry() override;
    bool forcingQuery() const override;
    slvrError* computeForcingFunction(double* out, const double* x, double t) override;
    slvrError* computeMassMatrix(double* out, const double* x, double t) override;
    int getMassMatrixNnz() const override;
    const int32_t* getMassMatrixRowIndices() const override;
    const int32_t* getMassMatrixColumnStarts() const override;
    double* getMassMatrixValues() override;
    slvrError* evaluateDerivatives(double* out, const double* x, double t) override;
    slvrError* computeJacobian(double* out, const double* x, double t) override;
    int getJacobianNnz() const override;
    const int32_t* getJacobianRowIndices() const override;
    const int32_t* getJacobianColumnStarts() const override;
    double* getJacobianValues() override;
    int computeDmxJacobian() override;
    void ignoredNotification() override;

    // ---- The run driver's operations
    // IC_MODE at t from the state buffer; raises "NE:NeSysOde:IC" when it fails.
    void solveInitialConditions(double t);
    // CIC_MODE at a zero-crossing event at t, with x (null: the state buffer) first set to the
    // solver's states at t; raises "NE:NeSysOde:CIC_MODE" when it fails.
    void solveConsistentMode(slvrDynEqnSolver* solver, double* x, double t);
    // Y at (x, t) (x null: the state buffer), recorded when recording is on; null or the error.
    slvrError* computeAndRecordOutput(const double* x, double t);
    // The recorded samples, column-major with one row per sample: T the n times, X n x
    // NumStates (when states are recorded, else emptied), Y n x NumOutputs.
    void getResults(pmu::vector<double>& T, pmu::vector<double>& X, pmu::vector<double>& Y) const;
    // The number of recorded samples.
    std::size_t getNumSamples() const { return fTimes.size(); }
    // The same samples written into the caller's arrays of n, n x NumStates and n x NumOutputs
    // elements (each may be null; X is left alone when states are not recorded); the recording
    // is freed then and holds no samples.
    void takeResults(double* T, double* X, double* Y);
    // A copy of the system-state record; it shares the record's value arrays.
    NeSystemState getSystemState() const;
    // The system input at (x, t): the inputs fetched for t, the modes and discrete states of the
    // last solve. It stays valid until the next call.
    NeSystemInput const* makeSystemInput(double const* x, double t);

private:
    void fetchInputs(double t);
    slvrError* callValues(NeDaeMethodIdTag id, double* out, std::uint32_t count,
                          double const* x, double t);
    void solveModes(NeDaeMethodIdTag id, double* x, double t, char const* failId,
                    char const* failText);
    void releaseAll();

    double* fStates = nullptr;
    double* fMassValues = nullptr;
    double* fJacobianValues = nullptr;
    std::uint32_t fNumStates = 0;
    std::uint32_t fNumZcs = 0;
    std::uint32_t fNumOutputs = 0;
    std::uint32_t fNumInputs = 0;
    NeSystemInput* fInput = nullptr;
    NeSystemState* fState = nullptr;
    NeRealVector* fOutput = nullptr;
    cxArray const* fInputFunction = nullptr;
    NeSparsityPattern* fMassPattern = nullptr;
    NeSparsityPattern* fJacobianPattern = nullptr;
    // Writes the recorded states column-major into X (one row per sample).
    void writeStates(double* X) const;

    pmu::vector<double> fTimes;
    // The states in blocks of fSamplesPerBlock samples, one row per sample: a block is never
    // moved once made, so the recording takes no more than its samples and one block.
    pmu::vector<pmu::vector<double>> fStateBlocks;
    std::size_t fSamplesPerBlock = 1;
    pmu::vector<double> fRecordedOutputs;
    NeDae* fDae = nullptr;
    NeAllocator* fAllocator = nullptr;
    unsigned char* fStateFlags = nullptr;
    unsigned char* fZcCodes = nullptr;
    bool fRecordOutputs = false;
    bool fRecordStates = false;
    bool fHaveFetchTime = false;
    double fLastFetchTime = 0.0;
    NeSystemInput fInputCopy{};
};

}  // namespace network_engine

#endif
