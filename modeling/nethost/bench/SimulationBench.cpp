// The simulate gateway (row 18 of "ne_kqi", solver "ida") against SUNDIALS IDA called directly
// on the same DAE's callbacks: the spring-mass-damper test system of row 21, and the chain of
// 100 mass-spring-damper cells built from library items, each made a DAE by "dae", run with the
// same tolerances, one internal IDA step per sample, to the same stop time. The direct side
// sets IDA up as the solver package does (the Jacobian cj·M - dF/dx dense for the test system,
// on the union of the two patterns through KLU for the chains, as the gateway is told; the
// residual M·x' - F, the initial conditions by IC_MODE and the derivatives the package starts
// from, those of the algebraic states consistent with their equations) and records the same
// samples; both must take the same steps to the same states. Then chains of growing length
// simulated both ways, per cell and simulated second, with the peak memory of each run; the
// network build and "dae" of such chains, per element, with the diagnosis of a singular network
// on their dynamic systems; and the same chains from language files through the runner.
#include "SimulationBench.hpp"

#include <ida/ida.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunlinsol/sunlinsol_klu.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/slvr.hpp"
#include "nethost/NeSysOde.hpp"
#include "nethost/NetworkDiagnosis.hpp"
#include "nethost/SystemRecordInfos.hpp"
#include "nethost/demo/DemoUnits.hpp"
#include "nethost/testsupport/HostRoad.hpp"
#include "nethost/testsupport/OscillatorRoad.hpp"
#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netutil/NeSystemInput.h"
#include "tests/BenchSupport.hpp"
#include "tests/ProgramRun.hpp"

namespace nethost_bench {

// Each size's figure as a multiple of the figure at the reference size: 100 when measured,
// else the smallest; one line "label: N = n1 / n2 / ...: r1 / r2 / ... against N = ref", and a
// row of each size's figure in `unit` with that multiple, whose goal at N = goalAt (against
// N = 100) is `goal`.
void printGrowth(char const* label, std::vector<uint32_t> const& sizes, std::vector<double> const& figures,
                 char const* unit, uint32_t goalAt, double goal) {
    if (sizes.empty()) return;
    auto const hundred = std::find(sizes.begin(), sizes.end(), 100u);
    std::size_t const ref = hundred != sizes.end() ? static_cast<std::size_t>(hundred - sizes.begin())
                                                   : static_cast<std::size_t>(std::min_element(sizes.begin(), sizes.end()) -
                                                                              sizes.begin());
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        bool const other = k != ref && sizes.size() > 1;
        pm_bench::rows::row(std::string(label) + ", N = " + std::to_string(sizes[k]), figures[k], unit,
                            other ? figures[k] / figures[ref] : NAN,
                            other ? "N = " + std::to_string(sizes[ref]) : "",
                            other && sizes[k] == goalAt && sizes[ref] == 100 ? goal : NAN);
    }
    if (sizes.size() < 2) return;
    std::string ns, ratios;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        if (k == ref) continue;
        char text[64];
        std::snprintf(text, sizeof text, "%s%.2fx", ratios.empty() ? "" : " / ", figures[k] / figures[ref]);
        ratios += text;
        ns += (ns.empty() ? "" : " / ") + std::to_string(sizes[k]);
    }
    std::printf("%s at N = %s: %s its figure at N = %u\n", label, ns.c_str(), ratios.c_str(), sizes[ref]);
}

namespace {

namespace cxe = corvex_standin::cxe;
using namespace nethost_road;
namespace road = nethost_road;
using Clock = std::chrono::steady_clock;

// The runner's road is timed on chains up to this many cells; from this many on with at most
// kLongLanguageRuns runs (a run of 10 000 cells takes seconds).
constexpr uint32_t kLanguageChainLimit = 10000;
constexpr uint32_t kLongLanguageChain = 10000;
constexpr int kLongLanguageRuns = 3;
// Each sample of reads of the table of variables reads about this many entries, so that a
// sample of a short chain's table is not one disturbed read of a fraction of a millisecond.
constexpr double kTableEntriesPerSample = 40000;

// The samples of one run: times, then the states column-major with one row per sample (or
// those of the last sample only).
struct Samples {
    std::vector<double> t, x;
};

// The union of the patterns of M and dF/dx in SUNDIALS' index type, with the place in it of
// each entry of either.
struct UnionPattern {
    std::vector<sunindextype> starts, rows;
    std::vector<std::size_t> massAt, jacAt;

    UnionPattern(NeSparsityPattern const& m, NeSparsityPattern const& d, uint32_t n) {
        std::vector<std::size_t> place(n);
        std::vector<int32_t> column;
        starts.push_back(0);
        for (uint32_t j = 0; j < n; ++j) {
            column.assign(m.mIr + m.mJc[j], m.mIr + m.mJc[j + 1]);
            column.insert(column.end(), d.mIr + d.mJc[j], d.mIr + d.mJc[j + 1]);
            std::sort(column.begin(), column.end());
            column.erase(std::unique(column.begin(), column.end()), column.end());
            for (int32_t r : column) {
                place[r] = rows.size();
                rows.push_back(r);
            }
            starts.push_back(static_cast<sunindextype>(rows.size()));
            for (int32_t k = m.mJc[j]; k < m.mJc[j + 1]; ++k) massAt.push_back(place[m.mIr[k]]);
            for (int32_t k = d.mJc[j]; k < d.mJc[j + 1]; ++k) jacAt.push_back(place[d.mIr[k]]);
        }
    }
};

// IDA on the DAE's callbacks, with nothing between them and IDA but the system input (and,
// when sparse, the assembly of cj·M - dF/dx on the union of their patterns for KLU); only the
// start goes through the gateway's wrapper and the solver package, so that both sides begin
// from the same derivatives.
class DirectIda {
public:
    DirectIda(NeDae* dae, double relTol, double absTol, bool sparse)
        : fDae(dae), fStart(dae, nullptr, false, false), fRelTol(relTol), fAbsTol(absTol), fSparse(sparse) {
        fN = dae->NumStates;
        fInput = neu_create_system_input(ne_default_allocator(),
                                         NeSystemInputSizes{dae->NumMajorModes, dae->NumModes, 1, dae->NumInputs,
                                                            dae->NumInputs, dae->NumStates, dae->NumDiscreteStates});
        fOutput.resize(dae->NumOutputs);
        fF.resize(fN);
        fMassPattern = neu_create_sparsity_pattern(dae->NumMassMatrixNzMax, fN, fN, ne_default_allocator());
        fJacPattern = neu_create_sparsity_pattern(dae->NumDxfNzMax, fN, fN, ne_default_allocator());
        NeDaeMethodOutput out{};
        out.mPattern = *fMassPattern;
        if (dae->mMethods[NE_DAE_METHOD_M_P].mValue(dae, nullptr, &out) != 0)
            throw std::runtime_error("M_P failed");
        out.mPattern = *fJacPattern;
        if (dae->mMethods[NE_DAE_METHOD_DXF_P].mValue(dae, nullptr, &out) != 0)
            throw std::runtime_error("DXF_P failed");
        fMass.resize(fMassPattern->mJc[fN]);
        fJac.resize(fJacPattern->mJc[fN]);
        if (fSparse) fUnion = std::make_unique<UnionPattern>(*fMassPattern, *fJacPattern, fN);
    }
    ~DirectIda() {
        neu_destroy_sparsity_pattern(fMassPattern, ne_default_allocator());
        neu_destroy_sparsity_pattern(fJacPattern, ne_default_allocator());
        neu_destroy_system_input(fInput, ne_default_allocator());
    }

    // One whole run from t0 to t1, as the gateway makes it; allStates false keeps the states of
    // the last sample only.
    Samples run(double t0, double t1, bool allStates = true) {
        Samples s;
        s.t.reserve(50);
        std::vector<double> states;
        fAllStates = allStates;
        states.reserve(allStates ? 50 * fN : fN);
        SUNContext context = nullptr;
        SUNContext_Create(nullptr, &context);
        N_Vector y = N_VNew_Serial(fN, context), yp = N_VNew_Serial(fN, context);
        double* x = N_VGetArrayPointer(y);
        // The start as the gateway makes it: IC_MODE from the initial values through the DAE's
        // wrapper, its modes taken, then the derivatives the solver package starts IDA from.
        fStart.setTime(t0);
        fStart.setStopTime(t1);
        fStart.solveInitialConditions(t0);
        NeSystemState const modes = fStart.getSystemState();
        neu_si_equals_ss(fInput, &modes);
        std::copy(fStart.getStates(), fStart.getStates() + fN, x);
        record(s, states, x, t0);
        if (slvrError* e = corvex_standin::slvr::startDerivatives(fStart, x, t0, N_VGetArrayPointer(yp))) {
            std::string const text = e->getMessage();
            e->destroy();
            throw std::runtime_error("the starting derivatives failed: " + text);
        }

        void* mem = IDACreate(context);
        IDAInit(mem, &DirectIda::residual, t0, y, yp);
        IDASetUserData(mem, this);
        IDASStolerances(mem, fRelTol, fAbsTol);
        SUNMatrix J = fSparse ? SUNSparseMatrix(fN, fN, static_cast<sunindextype>(fUnion->rows.size()), CSC_MAT, context)
                              : SUNDenseMatrix(fN, fN, context);
        SUNLinearSolver ls = fSparse ? SUNLinSol_KLU(y, J, context) : SUNLinSol_Dense(y, J, context);
        IDASetLinearSolver(mem, ls, J);
        IDASetJacFn(mem, &DirectIda::jacobian);
        IDASetMaxStep(mem, 0.0);
        IDASetMinStep(mem, 0.0);
        IDASetInitStep(mem, 0.0);
        IDASetMaxOrd(mem, 5);
        double t = t0;
        while (t < t1) {
            IDASetStopTime(mem, t1);
            double tret = t;
            int const flag = IDASolve(mem, t1, &tret, y, yp, IDA_ONE_STEP);
            if (flag < 0) throw std::runtime_error(std::string("IDA: ") + IDAGetReturnFlagName(flag));
            t = tret;
            record(s, states, x, t);
        }
        IDAFree(&mem);
        SUNLinSolFree(ls);
        SUNMatDestroy(J);
        N_VDestroy(y);
        N_VDestroy(yp);
        SUNContext_Free(&context);
        if (!allStates) {
            s.x = std::move(states);
            return s;
        }
        // Column-major, one row per sample.
        std::size_t const n = s.t.size();
        s.x.resize(n * fN);
        for (std::size_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < fN; ++j) s.x[i + j * n] = states[i * fN + j];
        return s;
    }

private:
    void in(double const* x, double t) {
        fInput->mT.mX[0] = t;
        std::copy(x, x + fN, fInput->mX.mX);
    }
    void values(NeDaeMethodIdTag id, double* out, uint32_t count, double const* x, double t, bool solve = false) {
        in(x, t);
        NeDaeMethodOutput o{};
        o.mReal = NeRealVector{count, out};
        bool const ok = solve ? fDae->mMethods[id].mSolve(fDae, fInput, &o) == nullptr
                              : fDae->mMethods[id].mValue(fDae, fInput, &o) == 0;
        if (!ok) throw std::runtime_error("a DAE callback failed");
    }
    // The output at the sample, then the sample.
    void record(Samples& s, std::vector<double>& states, double const* x, double t) {
        values(NE_DAE_METHOD_Y, fOutput.data(), static_cast<uint32_t>(fOutput.size()), x, t);
        s.t.push_back(t);
        if (!fAllStates) states.clear();
        states.insert(states.end(), x, x + fN);
    }

    static int residual(double t, N_Vector y, N_Vector yp, N_Vector r, void* user) {
        auto* self = static_cast<DirectIda*>(user);
        double const* x = N_VGetArrayPointer(y);
        double const* xp = N_VGetArrayPointer(yp);
        double* out = N_VGetArrayPointer(r);
        try {
            self->values(NE_DAE_METHOD_F, self->fF.data(), self->fN, x, t);
            self->values(NE_DAE_METHOD_M, self->fMass.data(), static_cast<uint32_t>(self->fMass.size()), x, t);
        } catch (...) {
            return -1;
        }
        NeSparsityPattern const& m = *self->fMassPattern;
        for (uint32_t i = 0; i < self->fN; ++i) out[i] = -self->fF[i];
        for (uint32_t j = 0; j < self->fN; ++j)
            for (int32_t k = m.mJc[j]; k < m.mJc[j + 1]; ++k) out[m.mIr[k]] += self->fMass[k] * xp[j];
        return 0;
    }

    static int jacobian(double t, double cj, N_Vector y, N_Vector, N_Vector, SUNMatrix J, void* user, N_Vector,
                        N_Vector, N_Vector) {
        auto* self = static_cast<DirectIda*>(user);
        double const* x = N_VGetArrayPointer(y);
        try {
            self->values(NE_DAE_METHOD_M, self->fMass.data(), static_cast<uint32_t>(self->fMass.size()), x, t);
            self->values(NE_DAE_METHOD_DXF, self->fJac.data(), static_cast<uint32_t>(self->fJac.size()), x, t);
        } catch (...) {
            return -1;
        }
        if (self->fSparse) {
            // IDA has cleared the matrix, its pattern too.
            UnionPattern const& u = *self->fUnion;
            std::copy(u.starts.begin(), u.starts.end(), SUNSparseMatrix_IndexPointers(J));
            std::copy(u.rows.begin(), u.rows.end(), SUNSparseMatrix_IndexValues(J));
            double* values = SUNSparseMatrix_Data(J);
            std::fill(values, values + u.rows.size(), 0.0);
            for (std::size_t k = 0; k < u.massAt.size(); ++k) values[u.massAt[k]] += cj * self->fMass[k];
            for (std::size_t k = 0; k < u.jacAt.size(); ++k) values[u.jacAt[k]] += -1.0 * self->fJac[k];
            return 0;
        }
        SUNMatZero(J);
        NeSparsityPattern const& m = *self->fMassPattern;
        NeSparsityPattern const& d = *self->fJacPattern;
        for (uint32_t j = 0; j < self->fN; ++j) {
            for (int32_t k = m.mJc[j]; k < m.mJc[j + 1]; ++k) SM_ELEMENT_D(J, m.mIr[k], j) += cj * self->fMass[k];
            for (int32_t k = d.mJc[j]; k < d.mJc[j + 1]; ++k) SM_ELEMENT_D(J, d.mIr[k], j) -= self->fJac[k];
        }
        return 0;
    }

    NeDae* fDae;
    network_engine::NeSysOde fStart;  // the wrapper of the gateway, for the start only
    double fRelTol, fAbsTol;
    bool fSparse;
    bool fAllStates = true;
    std::unique_ptr<UnionPattern> fUnion;
    uint32_t fN = 0;
    NeSystemInput* fInput = nullptr;
    std::vector<double> fOutput, fF, fMass, fJac;
    NeSparsityPattern* fMassPattern = nullptr;
    NeSparsityPattern* fJacPattern = nullptr;
};

std::vector<double> valuesOf(cxArray const* a) {
    double const* p = cxGetPr(a);
    return p ? std::vector<double>(p, p + cxGetNumberOfElements(a)) : std::vector<double>();
}

}  // namespace

namespace {

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

NeDae* recordOf(cxArray const* dae) {
    NeDae* record = network_engine::wrapped_record<network_engine::NeDaeTag>(objectOf(dae));
    if (!record) throw std::runtime_error("the Dae object has no record");
    return record;
}

double const kTolerance = 1e-8;

// "ida" with RelTol = AbsTol = kTolerance and the factorisation given.
Owned idaParameters(bool sparse) {
    return withText(solverParameters({{"RelTol", kTolerance}, {"AbsTol", kTolerance}}), "LinearSolver",
                    sparse ? "sparse" : "dense");
}

// The gateway against the direct IDA run on the DAE, for each stop time; true when their
// samples agree.
bool compareWithIda(cxe::Host& host, cxArray const* dae, char const* name, std::vector<double> const& spans, int runs,
                    double budget, bool sparse) {
    NeDae* record = recordOf(dae);
    Owned tolerances = idaParameters(sparse);
    Owned solver = own(cxCreateString("ida"));
    DirectIda direct(record, kTolerance, kTolerance, sparse);

    bool ok = true;
    for (double span : spans) {
        Owned times = own(cxCreateDoubleMatrix(1, 2, cxREAL));
        cxGetPr(times.get())[1] = span;
        Samples viaGateway, viaIda;
        double bestGateway = 1e300, bestDirect = 1e300, totalGateway = 0, totalDirect = 0;
        for (int k = 0; k < runs || (std::min(totalGateway, totalDirect) < budget && k < 5000); ++k) {
            auto start = Clock::now();
            {
                cxe::CallResult r = host.call(17, 3, {dae, solver.get(), times.get(), tolerances.get()});
                check(r);
                if (k == 0) viaGateway = Samples{valuesOf(r.output(0)), valuesOf(r.output(2))};
            }
            double t = seconds(start);
            bestGateway = std::min(bestGateway, t);
            totalGateway += t;
            start = Clock::now();
            Samples s = direct.run(0, span);
            t = seconds(start);
            bestDirect = std::min(bestDirect, t);
            totalDirect += t;
            if (k == 0) viaIda = std::move(s);
        }
        double difference = viaGateway.t.size() == viaIda.t.size() ? 0 : INFINITY;
        for (std::size_t i = 0; std::isfinite(difference) && i < viaIda.x.size(); ++i)
            difference = std::max(difference, std::abs(viaGateway.x[i] - viaIda.x[i]));
        for (std::size_t i = 0; std::isfinite(difference) && i < viaIda.t.size(); ++i)
            difference = std::max(difference, std::abs(viaGateway.t[i] - viaIda.t[i]));
        bool const same = difference <= 1e-12;
        std::printf("simulate %s, ida (%s), tolerances 1e-8, [0, %g] s: %u states, %zu samples  "
                    "gateway %.3e s / direct IDA %.3e s = %.3f   largest difference %.1e%s\n",
                    name, sparse ? "sparse" : "dense", span, record->NumStates, viaGateway.t.size(), bestGateway,
                    bestDirect, bestGateway / bestDirect, difference, same ? "" : "  RUNS DIFFER");
        char work[160];
        std::snprintf(work, sizeof work, "simulate gateway (row 18, \"ida\", %s), %s to %g s", sparse ? "KLU" : "dense",
                      name, span);
        pm_bench::rows::row(work, bestGateway, "s per run", bestGateway / bestDirect,
                            "SUNDIALS IDA called directly on the same DAE");
        ok = ok && same;
    }
    return ok;
}

using pm_bench::Memory;

// The growth of the process's peak resident memory over what it held before, in one call.
template <class F>
double peakGrowth(F work) {
    Memory::restart();
    double const held = Memory::resident();
    work();
    return Memory::peak() - held;
}

// The chain of n cells simulated over [0, span] by the gateway (sparse, the times recorded)
// and by direct sparse IDA, the least of at least `runs` runs of each taken in turn (more until
// each has run `budget` seconds); each side's first run also gives the growth of the peak
// resident memory over what the process held before it. Then one run of each that returns the
// states of every sample too ([t, ~, x]), for its memory and its states. Gives the gateway's
// time per cell and simulated second, or a negative number when the two sides differ.
double simulateChain(cxe::Host& host, road::OscillatorSchemas const& schemas, uint32_t n, double span, int runs,
                     double budget) {
    Owned net = road::oscillatorChain(schemas, n);
    Owned system = invoke(net.get(), "build");
    net.reset();
    Owned dae = daeOf(system.get(), "sparse");
    NeDae* record = recordOf(dae.get());
    Owned parameters = idaParameters(true);
    Owned solver = own(cxCreateString("ida"));
    Owned times = own(cxCreateDoubleMatrix(1, 2, cxREAL));
    cxGetPr(times.get())[1] = span;
    DirectIda direct(record, kTolerance, kTolerance, true);

    double bestGateway = 1e300, bestDirect = 1e300, totalGateway = 0, totalDirect = 0;
    double memoryGateway = 0, memoryDirect = 0;
    std::vector<double> gatewayTimes, directTimes;
    for (int k = 0; k < std::max(runs, 1) || (std::min(totalGateway, totalDirect) < budget && k < 1000); ++k) {
        double t = 0;
        auto gateway = [&] {
            auto start = Clock::now();
            cxe::CallResult r = host.call(17, 1, {dae.get(), solver.get(), times.get(), parameters.get()});
            check(r);
            if (k == 0) gatewayTimes = valuesOf(r.output(0));
            t = seconds(start);
        };
        if (k == 0)
            memoryGateway = peakGrowth(gateway);
        else
            gateway();
        bestGateway = std::min(bestGateway, t);
        totalGateway += t;
        Samples s;
        auto directRun = [&] {
            auto start = Clock::now();
            s = direct.run(0, span, false);
            t = seconds(start);
        };
        if (k == 0) {
            memoryDirect = peakGrowth(directRun);
            directTimes = std::move(s.t);
        } else {
            directRun();
        }
        bestDirect = std::min(bestDirect, t);
        totalDirect += t;
    }
    // The states of every sample as well, once each side.
    Samples withStates, directStates;
    double const memoryGatewayStates = peakGrowth([&] {
        cxe::CallResult r = host.call(17, 3, {dae.get(), solver.get(), times.get(), parameters.get()});
        check(r);
        withStates = Samples{valuesOf(r.output(0)), valuesOf(r.output(2))};
    });
    double const memoryDirectStates = peakGrowth([&] { directStates = direct.run(0, span, true); });
    // The same steps to the same states, as on the chain of 100 cells.
    bool same = gatewayTimes == directTimes && withStates.t == directStates.t &&
                withStates.x.size() == directStates.x.size();
    for (std::size_t i = 0; same && i < withStates.x.size(); ++i)
        same = std::abs(withStates.x[i] - directStates.x[i]) <= 1e-12;
    double const perCell = 1.0 / (n * span);
    std::printf("simulate the chain of %u cells, ida (sparse), tolerances 1e-8, [0, %g] s: %u states, %zu samples  "
                "gateway %.3e s / direct IDA %.3e s = %.3f   per cell and simulated second %.3e s / %.3e s   "
                "peak memory, times only: %.1f MB / %.1f MB (%.0f / %.0f bytes per cell); with the states of "
                "every sample: %.1f MB / %.1f MB (%.0f / %.0f bytes per cell)%s\n",
                n, span, record->NumStates, gatewayTimes.size(), bestGateway, bestDirect, bestGateway / bestDirect,
                bestGateway * perCell, bestDirect * perCell, memoryGateway / 1e6, memoryDirect / 1e6,
                memoryGateway / n, memoryDirect / n, memoryGatewayStates / 1e6, memoryDirectStates / 1e6,
                memoryGatewayStates / n, memoryDirectStates / n, same ? "" : "  RUNS DIFFER");
    std::string const chain = "chain of " + std::to_string(n) + " cells simulated to " + pm_bench::rows::number(span) + " s";
    pm_bench::rows::row("simulate gateway (KLU), " + chain, bestGateway * perCell, "s per cell and simulated second",
                        bestGateway / bestDirect, "SUNDIALS IDA called directly on KLU");
    pm_bench::rows::row("peak memory of the gateway's run, times only, " + chain, memoryGateway / 1e6, "MB",
                        memoryGateway / memoryDirect, "the direct run");
    pm_bench::rows::row("peak memory of the gateway's run with the states of every sample, " + chain,
                        memoryGatewayStates / 1e6, "MB", memoryGatewayStates / memoryDirectStates,
                        "the direct run returning the same states");
    return same ? bestGateway * perCell : -1.0;
}

// The least times of one chain's stages.
struct ChainTimes {
    double total;       // assembly, build and dae together
    double perElement;  // build and dae, per element
};

// The network assembly, "build" and "dae" of the chain of n cells (3n elements), the least
// of runs runs (one at least, more until budget seconds have passed), and the diagnosis of a
// singular network on it.
ChainTimes timeChain(road::OscillatorSchemas const& schemas, uint32_t n, int runs, double budget) {
    double bestAssembly = 1e300, bestBuild = 1e300, bestDae = 1e300, bestTotal = 1e300, total = 0;
    double bestDiagnosis = 1e300;
    bool sound = true;
    for (int k = 0; k < std::max(runs, 1) && (k == 0 || total < budget || k < 3); ++k) {
        auto start = Clock::now();
        Owned net = road::oscillatorChain(schemas, n);
        double const assembly = seconds(start);
        start = Clock::now();
        Owned system = invoke(net.get(), "build");
        double const build = seconds(start);
        start = Clock::now();
        Owned dae = daeOf(system.get(), "sparse");
        double const made = seconds(start);
        // What a refused run of the chain would spend on naming the cause.
        NeDae* record = recordOf(dae.get());
        start = Clock::now();
        sound = network_engine::diagnose_singular_network(record->mDynamicSystem(record)).empty() && sound;
        bestDiagnosis = std::min(bestDiagnosis, seconds(start));
        bestAssembly = std::min(bestAssembly, assembly);
        bestBuild = std::min(bestBuild, build);
        bestDae = std::min(bestDae, made);
        bestTotal = std::min(bestTotal, assembly + build + made);
        total += build + made;
    }
    double const elements = 3.0 * n;
    std::printf("chain of %u mass-spring-damper cells of library items (%u elements): build %.3e s, dae %.3e s; "
                "per element %.3e s + %.3e s = %.3e s (assembly %.3e s more)\n",
                n, 3 * n, bestBuild, bestDae, bestBuild / elements, bestDae / elements, (bestBuild + bestDae) / elements,
                bestAssembly / elements);
    std::printf("  its diagnosis of a singular network: %.3e s, per element %.3e s (%.3f of build and dae)%s\n",
                bestDiagnosis, bestDiagnosis / elements, bestDiagnosis / (bestBuild + bestDae),
                sound ? "" : "  A SOUND CHAIN IS DIAGNOSED");
    return ChainTimes{bestTotal, (bestBuild + bestDae) / elements};
}

// The same chains from the library's language files, assembled by host-language code and
// built through the runner (its script chain_bench.m, which times itself), against the C++
// road's assembly, "build" and "dae" of the same chains; one invocation of the runner per
// chain, whose peak resident memory is the road's. Then, in another invocation, the DAE's
// table of variables read by a script (chain_table_bench.m). False when the runner fails.
bool timeLanguageChains(std::vector<uint32_t> const& chains, std::vector<double> const& cxx, int runs) {
    std::vector<double> perElement, perEntry;
    bool ok = true;
    for (std::size_t c = 0; c < chains.size(); ++c) {
        uint32_t const n = chains[c];
        int const count = std::max(n >= kLongLanguageChain ? std::min(runs, kLongLanguageRuns) : runs, 1);
        // The road in a runner of its own, whose peak memory is the road's; the table read by
        // another, which holds the table besides.
        pm_test::ProgramRun const r = pm_test::run_program(
            PMHOST_PATH, {PMHOST_CHAIN_BENCH, std::to_string(count), std::to_string(n)}, "", true);
        // Every sample reads as many entries at every size (4 per cell), the least of as many
        // samples at every size, so that the load of other programs meets each size alike.
        int const reads = std::max(1, static_cast<int>(std::ceil(kTableEntriesPerSample / (4.0 * n))));
        pm_test::ProgramRun const t = pm_test::run_program(
            PMHOST_PATH, {PMHOST_CHAIN_TABLE_BENCH, std::to_string(std::max(runs, 1)), std::to_string(reads),
                          std::to_string(n)});
        double first = 0, best = 0, table = 0;
        unsigned entries = 0;
        bool found = false, read = false;
        for (std::string const& out : {r.out, t.out})
            for (std::size_t at = 0, end; at < out.size(); at = end + 1) {
                end = out.find('\n', at);
                if (end == std::string::npos) end = out.size();
                std::string const line = out.substr(at, end - at);
                unsigned m = 0;
                if (std::sscanf(line.c_str(), "first run %lf", &first) == 1) continue;
                if (std::sscanf(line.c_str(), "chain %u best %lf", &m, &best) == 2 && m == n) found = true;
                if (std::sscanf(line.c_str(), "variabledata %u best %lf entries %u", &m, &table, &entries) == 3 &&
                    m == n)
                    read = true;
            }
        if (r.status != 0 || t.status != 0 || !found || !read || entries == 0) {
            std::printf("pmhost failed on %u cells (status %d, %d): %s%s", n, r.status, t.status, r.err.c_str(),
                        t.err.c_str());
            ok = false;
            perElement.push_back(NAN);
            perEntry.push_back(NAN);
            continue;
        }
        double const elements = 3.0 * n, bytes = 1024.0 * static_cast<double>(r.maxResidentKb);
        std::printf("chain of %u cells from language files through pmhost: assembly, build and dae %.3e s, per element "
                    "%.3e s = %.2f x the C++ road's %.3e s; peak memory of the runner %.0f MB (%.1f KB per cell); "
                    "dae.VariableData %.3e s, %.3e s per entry (%u entries); the first run, translating the files and "
                    "building the equation libraries, %.3e s\n",
                    n, best, best / elements, best / cxx[c], cxx[c] / elements, bytes / 1e6, bytes / n / 1e3, table,
                    table / entries, entries, first);
        perElement.push_back(best / elements);
        perEntry.push_back(table / entries);
        pm_bench::rows::row("chain of " + std::to_string(n) + " cells from language files through pmhost: assembly, "
                            "build and dae",
                            best / elements, "s per element", best / cxx[c],
                            "the C++ road's assembly, build and dae of the same chain");
        pm_bench::rows::row("peak memory of pmhost, chain of " + std::to_string(n) + " cells", bytes / 1e6, "MB");
    }
    printGrowth("language road, assembly, build and dae per element", chains, perElement, "s per element");
    // The goal: a read of the table costs per entry at 10 000 cells at most 1.5 times what it costs at 100.
    printGrowth("dae.VariableData read by a script, per entry", chains, perEntry, "s per entry",
                10000, 1.5);
    return ok;
}

}  // namespace

bool benchSimulation(char const* libraryPath, std::vector<double> const& spans, std::vector<uint32_t> const& chains,
                     std::vector<uint32_t> const& simulated, double span, int runs, double budget) {
    nethost_demo::DemoUnits units("nethost_bench", nethost_demo::defineNewton);
    cxe::Host host(libraryPath, "ne_kqi");
    bool ok = true;
    {
        Owned system = testSystem(host);
        Owned dae = daeOf(system.get(), "sparse");
        ok = compareWithIda(host, dae.get(), "spring-mass-damper", spans, runs, budget, false);
    }

    road::OscillatorLibrary const library(units.folder() + "/");
    {
        // The chain of 100 cells; its build also generates and builds the three libraries.
        Owned net = road::oscillatorChain(library.schemas(), 100);
        Owned system = invoke(net.get(), "build");
        Owned dae = daeOf(system.get(), "sparse");
        ok = compareWithIda(host, dae.get(), "the chain of 100 cells", {spans.front()}, runs, budget, true) && ok;
    }
    std::vector<double> perCell;
    for (uint32_t n : simulated) {
        perCell.push_back(simulateChain(host, library.schemas(), n, span, runs, budget));
        ok = perCell.back() >= 0 && ok;
    }
    printGrowth("simulated chains, gateway's time per cell and simulated second", simulated, perCell,
                "s per cell and simulated second");
    std::vector<double> totals, perElement;
    for (uint32_t n : chains) {
        ChainTimes const t = timeChain(library.schemas(), n, runs, budget);
        totals.push_back(t.total);
        perElement.push_back(t.perElement);
    }
    printGrowth("\"build\" plus \"dae\" per element", chains, perElement, "s per element");
    // The runner's road, for the chains it is measured on.
    std::vector<uint32_t> small;
    std::vector<double> reference;
    for (std::size_t k = 0; k < chains.size(); ++k)
        if (chains[k] <= kLanguageChainLimit) small.push_back(chains[k]), reference.push_back(totals[k]);
    if (!small.empty()) ok = timeLanguageChains(small, reference, runs) && ok;
    return ok;
}

}  // namespace nethost_bench
