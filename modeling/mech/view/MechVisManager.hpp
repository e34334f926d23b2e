// The routing of visualization messages: one visualization record per block-diagram model,
// created and destroyed as the messages ask, the queue of models whose block edits wait for the
// host's command distributor, and the messages the compile side and host code send.
#ifndef MECH_VIEW_MECHVISMANAGER_HPP
#define MECH_VIEW_MECHVISMANAGER_HPP

#include <cstddef>

#include "corvex/cx.h"
#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"
#include "vis/visdata/Options.hpp"

class Machine;
class MechVisRec;
class ModelEnvironment;

// A message to the visualization record of a model.
class MECHBUILD_EXPORT MechVisMessage {
public:
    virtual ~MechVisMessage();
    // Whether a record is made for a model that has none.
    virtual bool createsRecord() = 0;
    virtual void process(MechVisRec& record) = 0;
    // Whether the record is destroyed after process.
    virtual bool removesRecord() = 0;
    // Whether the model's edits are queued for the command distributor.
    virtual bool queuesEdit() = 0;
    virtual const pmu::string& getName() = 0;

    // Messages made for the host: zero-filled host memory; out of memory throws
    // PMMallocError.
    static void* operator new(std::size_t size);
    static void operator delete(void* block);
};

// A message to a record that exists: it makes none, keeps it and queues no edits.
class MECHBUILD_EXPORT ExistingRecordMessage : public MechVisMessage {
public:
    bool createsRecord() override { return false; }
    bool removesRecord() override { return false; }
    bool queuesEdit() override { return false; }
};

class MECHBUILD_EXPORT StopModelMessage : public ExistingRecordMessage {
public:
    void process(MechVisRec& record) override;
    const pmu::string& getName() override;
};

class MECHBUILD_EXPORT StartModelMessage : public ExistingRecordMessage {
public:
    void process(MechVisRec& record) override;
    const pmu::string& getName() override;
};

class MECHBUILD_EXPORT UpdateModelMessage : public ExistingRecordMessage {
public:
    void process(MechVisRec& record) override;
    const pmu::string& getName() override;
};

class MECHBUILD_EXPORT InitializeModelMessage : public ExistingRecordMessage {
public:
    void process(MechVisRec& record) override;
    const pmu::string& getName() override;
};

class MECHBUILD_EXPORT CloseMessage : public ExistingRecordMessage {
public:
    void process(MechVisRec& record) override;
    bool removesRecord() override { return true; }
    const pmu::string& getName() override;
};

// Closes and removes the record when the model visualizes neither on update nor during
// simulation.
class MECHBUILD_EXPORT UpdateEnvironmentMessage : public MechVisMessage {
public:
    bool createsRecord() override { return true; }
    void process(MechVisRec& record) override;
    bool removesRecord() override { return fRemove; }
    bool queuesEdit() override { return false; }
    const pmu::string& getName() override;

private:
    bool fRemove = false;
};

// One compiled machine for the view; machine and environment stay the sender's.
class MECHBUILD_EXPORT CompileMachineMessage : public MechVisMessage {
public:
    CompileMachineMessage(Machine* machine, const ModelEnvironment* environment, bool updateDiagram)
        : fMachine(machine), fEnvironment(environment), fUpdateDiagram(updateDiagram) {}
    bool createsRecord() override { return applies(); }
    void process(MechVisRec& record) override;
    bool removesRecord() override { return false; }
    bool queuesEdit() override { return false; }
    // "CompileMachineMessage:" and the root block's full name, made on the first call.
    const pmu::string& getName() override;

private:
    bool applies() const;
    Machine* fMachine;
    const ModelEnvironment* fEnvironment;
    bool fUpdateDiagram;
    pmu::string fName;
};

class MECHBUILD_EXPORT MechVisManager {
public:
    static MechVisManager& instance();

    // Delivers the message to the record of the model that holds the block (or model) handle.
    void sendMessage(MechVisMessage& message, double handle);
    // Each queued model once, in ascending handle order: its record's processEdits.
    void processPendingEdits();
    // The model's current options when it has a record with a view model; otherwise options
    // stay as given.
    void getModelOptions(pm_vis::MechModelOptions& options, double handle);
    // Empties the machine list of the model's record.
    void clearMachines(double handle);
    // Every record drops what it holds of the machine (before the machine is destroyed).
    void releaseMachine(Machine* machine);
    // The array naming the model's window: the record's (see MechVisRec::getVisualizationId),
    // else a persistent empty array; never the caller's.
    cxArray* getVisualizationId(double handle);

    // The record of a model handle, null when it has none (tests and diagnostics).
    MechVisRec* findRecord(double modelHandle) const;
    std::size_t getNumRecords() const { return fRecords.size(); }
    const pmu::vector<double>& getPending() const { return fPending; }

private:
    MechVisManager() = default;
    struct Entry {
        MechVisRec* record;
        bool busy;
    };
    pmu::map<double, Entry> fRecords;
    pmu::vector<double> fPending;
};

// Posts a request that calls the host's "mech_update" for the model.
MECHBUILD_EXPORT void postModelUpdateRequest(double modelHandle);

#endif
