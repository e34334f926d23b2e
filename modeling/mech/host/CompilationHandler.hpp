// What differs between the kinds of model compile: updating the diagram, simulating it in the
// normal or the accelerated mode, running it in the external modes, and finishing a failed
// compile. A handler says whether machines are post-compiled and holds what is done when the
// compile starts, for every machine added and at its end: activation and the messages that
// prepare, start or update the machine view. The model record makes one at each compile start
// and deletes it at compile end.
#ifndef MECH_HOST_COMPILATIONHANDLER_HPP
#define MECH_HOST_COMPILATIONHANDLER_HPP

#include "coreutil/Allocate.hpp"
#include "mech/MechBuildExport.hpp"

class Machine;
class ModelEnvironment;

class MECHBUILD_EXPORT CompilationHandler : public pmu::AllocatorBase {
public:
    // The handler of a model; the model environment is taken over and deleted with it.
    CompilationHandler(unsigned long modelId, double modelHandle, ModelEnvironment* environment);
    virtual ~CompilationHandler();
    CompilationHandler(const CompilationHandler&) = delete;
    CompilationHandler& operator=(const CompilationHandler&) = delete;

    virtual bool needsPostCompile() = 0;
    virtual void onStart() = 0;
    // Every machine added to the compile, new or reused, after it was compiled or refreshed.
    virtual void onMachine(Machine* machine) = 0;
    // The model's machines, in order, once the compile is complete.
    virtual void onCompileEnd(pmu::vector<Machine*>& machines) = 0;

    unsigned long getModelId() const { return fModelId; }
    double getModelHandle() const { return fModelHandle; }
    const ModelEnvironment& getModelEnvironment() const { return *fModelEnvironment; }

protected:
    // Machine i activated with the model id and i.
    void activateMachines(pmu::vector<Machine*>& machines);

private:
    unsigned long fModelId;
    double fModelHandle;
    ModelEnvironment* fModelEnvironment;
};

// A diagram update: machines post-compiled, the view initialised, every machine shown with the
// update flag set, then activated, and the view updated.
class MECHBUILD_EXPORT UpdateHandler : public CompilationHandler {
public:
    using CompilationHandler::CompilationHandler;
    bool needsPostCompile() override { return true; }
    void onStart() override;
    void onMachine(Machine* machine) override;
    void onCompileEnd(pmu::vector<Machine*>& machines) override;
};

// A simulation: as an update, but each machine's animation hook is switched off before it is
// shown (without the update flag), and the view is started once every machine is activated.
class MECHBUILD_EXPORT SimulationHandler : public CompilationHandler {
public:
    using CompilationHandler::CompilationHandler;
    bool needsPostCompile() override { return true; }
    void onStart() override;
    void onMachine(Machine* machine) override;
    void onCompileEnd(pmu::vector<Machine*>& machines) override;
};

class MECHBUILD_EXPORT NormalSimulationHandler : public SimulationHandler {
public:
    using SimulationHandler::SimulationHandler;
};

class MECHBUILD_EXPORT AcceleratorSimulationHandler : public SimulationHandler {
public:
    using SimulationHandler::SimulationHandler;
};

// The external and rapid-accelerator modes: machines post-compiled and activated, nothing shown.
class MECHBUILD_EXPORT ExternalSimulationHandler : public CompilationHandler {
public:
    using CompilationHandler::CompilationHandler;
    bool needsPostCompile() override { return true; }
    void onStart() override {}
    void onMachine(Machine*) override {}
    void onCompileEnd(pmu::vector<Machine*>& machines) override { activateMachines(machines); }
};

// The end of a failed compile: nothing post-compiled or activated; the machines kept have their
// ids reset.
class MECHBUILD_EXPORT FailingCompilationHandler : public CompilationHandler {
public:
    using CompilationHandler::CompilationHandler;
    bool needsPostCompile() override { return false; }
    void onStart() override {}
    void onMachine(Machine*) override {}
    void onCompileEnd(pmu::vector<Machine*>& machines) override;
};

// The handler of the model's "SimulationStatus" ("updating" in any case: an update) and,
// otherwise, "SimulationMode" ("normal", "accelerator", "external" or "rapid-accelerator"),
// with the model environment of the handle. Another mode is the assertion "unknown simulation
// mode"; host errors raise PMCorvexError. The caller owns the handler.
MECHBUILD_EXPORT CompilationHandler* createHandler(unsigned long modelId, double modelHandle);

#endif
