// Row 18 of the function table: a "Dae" host object simulated by a solver of the host's solver
// package, chosen by name, through the implicit-ODE wrapper NeSysOde.
#include "nethost/SimulateGateway.hpp"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "coreutil/Exception.hpp"
#include "corvex/obd.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/FunctionTable.hpp"
#include "nethost/DaeObc.hpp"
#include "nethost/NetworkDiagnosis.hpp"
#include "nethost/SystemRecordInfos.hpp"

namespace network_engine {

namespace {

std::string number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

[[noreturn]] void fail(char const* id, std::string const& a1 = "", std::string const& a2 = "") {
    throw pmu::MessageException(id, a1.c_str(), a2.c_str(), "", "");
}

// Raises the solver's error (which is destroyed) as a message exception without a stack.
[[noreturn]] void raise(slvrError* error) {
    pmu::string const id = solver_error_id(error->getMessageMnemonic());
    pmu::string const text = error->getMessage();
    error->destroy();
    throw pmu::MessageException(id, text, {});
}

void check(slvrError* error) {
    if (error) raise(error);
}

// The first element of the solver's parameter, or false when the solver has none.
bool parameter(slvrDynEqnSolver& solver, char const* name, double& value) {
    cxArray* a = solver.getParameter(name);
    if (!a) return false;
    bool const usable = cxIsNumeric(a) && !cxIsEmpty(a);
    value = usable ? cxGetScalar(a) : std::nan("");
    cxDestroyArray(a);
    return true;
}

// The parameter pairs of the fields of the first element of a structure; the values are
// copies that the pairs own and destroy whole, read by the solver or not.
class ParameterPairs {
public:
    explicit ParameterPairs(cxArray const* parameters) {
        if (cxIsEmpty(parameters)) return;
        if (!cxIsStruct(parameters)) fail("network_engine:simulate:InvalidSolverParameters");
        int const n = cxGetNumberOfFields(parameters);
        names_.reserve(static_cast<std::size_t>(n));
        pairs_.reserve(static_cast<std::size_t>(n));
        for (int f = 0; f < n; ++f) {
            names_.push_back(cxGetFieldNameByNumber(parameters, f));
            cxArray const* value = cxGetFieldByNumber(parameters, 0, f);
            cxArray* copy = value ? cxDuplicateArray(value) : cxCreateDoubleMatrix(0, 0, cxREAL);
            // A copy kept beyond the host call until the solver is gone.
            cxSetArrayScope(copy, 0);
            pairs_.push_back(slvrParamPair{nullptr, copy, 0});
        }
        for (std::size_t k = 0; k < pairs_.size(); ++k) pairs_[k].name = names_[k].c_str();
    }
    ~ParameterPairs() {
        for (slvrParamPair& p : pairs_) cxDestroyArray(p.value);
    }
    ParameterPairs(ParameterPairs const&) = delete;
    ParameterPairs& operator=(ParameterPairs const&) = delete;

    slvrParamPair* data() { return pairs_.empty() ? nullptr : pairs_.data(); }
    std::size_t size() const { return pairs_.size(); }

private:
    pmu::vector<pmu::string> names_;
    pmu::vector<slvrParamPair> pairs_;
};

struct SolverRelease {
    void operator()(slvrSolver* s) const { s->release(); }
};

}  // namespace

pmu::string solver_error_id(char const* mnemonic) {
    pmu::string const m = mnemonic ? mnemonic : "";
    if (m.size() < 15) return m;
    pmu::string id(m.c_str(), 7);
    id += ":";
    id += m.c_str() + 15;
    return id;
}

void runSimulation(pmu::vector<double> const& times, NeSysOde& ode, slvrDynEqnSolver& solver) {
    double bound = 0;
    if (!parameter(solver, "MaxStepSize", bound) && !parameter(solver, "FixedStepSize", bound))
        fail("network_engine:simulate:NoStepBound");
    // Written so that NaN is refused too: a bound that is not positive would never end the run.
    if (!(bound > 0)) fail("network_engine:simulate:InvalidStepBound", number(bound));
    double const start = times[0], stop = times[1];

    ode.setTime(start);
    ode.solveInitialConditions(start);
    check(ode.computeAndRecordOutput(ode.getStates(), start));

    bool restart = true;
    while (ode.getTime() < stop) {
        double const from = ode.getTime();
        double const next = from + bound;
        ode.setStopTime(next < stop ? next : stop);
        check(solver.step(restart));
        if (!(ode.getTime() > from)) fail("network_engine:simulate:NoProgress", number(from));
        check(ode.computeAndRecordOutput(ode.getStates(), ode.getTime()));
        if (ode.getNumZcSignals() > 0 && solver.getNumZcEvents() > 0) {
            ode.solveConsistentMode(&solver, ode.getStates(), solver.getEventTime());
            check(ode.computeAndRecordOutput(ode.getStates(), ode.getTime()));
            restart = true;
        } else {
            restart = false;
        }
    }
}

extern "C" void simulateGateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(4, 5, nrhs, [&] {
        pmu::string const solverName = pmc::cxarray_to_string(prhs[1]);
        pmu::vector<double> times;
        pmc::cxarray_to_double_vector(times, prhs[2]);
        if (times.size() < 2) fail("network_engine:simulate:InvalidTimeVector", std::to_string(times.size()));
        // A run towards an infinite or undefined time would never end.
        if (!std::isfinite(times[0]) || !std::isfinite(times[1]))
            fail("network_engine:simulate:NonFiniteTime", number(times[0]), number(times[1]));
        cxArray const* inputFunction = nrhs == 5 ? prhs[4] : nullptr;
        bool const recordOutputs = nlhs >= 1;
        bool const recordStates = nlhs == 3;

        OBDataType* daeType = OBInterfaceType::getType(NeDaeObc::get());
        void* converted = daeType->getCorvexConversion()->convertFromCorvexArray(prhs[0]);
        struct Converted {
            OBDataType* type;
            void* value;
            ~Converted() { type->freeValue(value); }
        } heldObject{daeType, converted};
        NeDae* dae = wrapped_record<NeDaeTag>(static_cast<OBInterface*>(converted));
        if (!dae) fail("network_engine:system:NoRecord", "simulate");

        auto ode = std::make_unique<NeSysOde>(dae, inputFunction, recordOutputs, recordStates);
        ode->setTime(times[0]);
        ParameterPairs pairs(prhs[3]);

        if (slvrSolverPkg::getSolverId(solverName.c_str()) < 0)
            fail("network_engine:simulate:UnknownSolver", solverName.c_str());
        slvrError* errq = nullptr;
        std::unique_ptr<slvrSolver, SolverRelease> solver(
            slvrSolverPkg::createSolver(solverName.c_str(), ode.get(), pairs.data(), pairs.size(), &errq));
        if (!solver) {
            if (errq) raise(errq);
            fail("network_engine:simulate:SolverNotCreated", solverName.c_str());
        }
        if (errq) errq->destroy();
        auto* dynamic = dynamic_cast<slvrDynEqnSolver*>(solver.get());
        if (!dynamic) fail("network_engine:simulate:NotDynamicSolver", solverName.c_str());

        try {
            runSimulation(times, *ode, *dynamic);
        } catch (pmu::Exception const& e) {
            // A singular network's run ends in a solver's refusal, which its cause then leads;
            // the cause is read from the structure, solving nothing. A start that is not
            // consistent is told by the equations its initial values break, and a failure of
            // the solver or of the wrapper's solves on a network whose equations fix
            // differential states outright by those equations.
            pmu::string diagnosis = dae->mDynamicSystem
                                        ? diagnose_singular_network(dae->mDynamicSystem(dae))
                                        : pmu::string();
            pmu::string const id = e.id();
            if (diagnosis.empty() && id == "NE:NeSysOde:IC")
                diagnosis = diagnose_inconsistent_start(
                    dae, *ode->makeSystemInput(ode->getStates(), times[0]));
            if (diagnosis.empty() &&
                (id.rfind("NESolvr:", 0) == 0 || id.rfind("NE:NeSysOde:", 0) == 0))
                diagnosis = diagnose_higher_index(dae);
            if (diagnosis.empty()) throw;
            throw with_diagnosis(e, diagnosis);
        }

        // The solver goes before the pairs and the wrapper it reads.
        solver.reset();

        if (recordOutputs) {
            // The samples go straight from the recording into the results, which is then
            // freed: no copy of them is held in between.
            std::size_t const n = ode->getNumSamples();
            auto matrix = [n](unsigned long width) {
                pmu::Dimension const d = pmc::compute_matrix_dimension(n * width, width);
                return cxCreateDoubleMatrix(d.m(), d.n(), cxREAL);
            };
            plhs[0] = matrix(1);
            if (nlhs >= 2) plhs[1] = matrix(dae->NumOutputs);
            if (recordStates) plhs[2] = matrix(dae->NumStates);
            ode->takeResults(cxGetPr(plhs[0]), recordStates ? cxGetPr(plhs[2]) : nullptr,
                             nlhs >= 2 ? cxGetPr(plhs[1]) : nullptr);
        }
    });
}

}  // namespace network_engine
