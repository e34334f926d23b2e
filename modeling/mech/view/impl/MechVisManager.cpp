// The visualization manager: records by model, message delivery, the pending edits and the
// command distributor's two requests, the features of the manager, the messages and their
// host classes "UpdateEnvironmentMessage" and "CloseMessage".
#include "mech/view/MechVisManager.hpp"

#include <algorithm>
#include <memory>

#include "corvex/cmddistributor.hpp"
#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "corvex/ut.h"
#include "flowmara/flowmara.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/MechApplication.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/ModelEnvironment.hpp"
#include "mech/kernel/MechObj.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/view/MechVisRec.hpp"

namespace {

// The model's settings for a message; the record's model handle.
std::unique_ptr<ModelEnvironment> environmentOf(MechVisRec& record) {
    // Fetched anew for each message, so a message sees the settings as they are now. The caller
    // owns the result, which lives until its process() ends.
    return std::unique_ptr<ModelEnvironment>(fetchModelEnvironment(record.getHandle()));
}

// The text is never freed. Each getName() keeps it in a static reference, so a returned name stays
// valid for the rest of the run.
const pmu::string& constantName(const char* text) {
    // Made on first use, per message class.
    return *new pmu::string(text);
}

// A request's work: errors have nowhere to go, assertions are reported.
template <class Work>
void runRequest(const char* source, Work&& work) {
    // Errors are thrown as pointers, so whoever catches one must delete it. Exceptions of other
    // types pass through.
    try {
        work();
    } catch (PRAderuzide* error) {
        delete error;
    } catch (PMAssertion* assertion) {
        delete assertion;
        reportAssertionToHost(" Forced Assertion: ", source, __LINE__, "Torvanic Assertion");
    }
}

// Processes the pending edits.
class CMechVisCmdRequest : public cmddistributor::CmdRequest {
public:
    CMechVisCmdRequest() : CmdRequest(-1, nullptr) {}
    void doPreInterpretOperation() override {
        CmdRequest::doPreInterpretOperation();
        // The request carries no data: the work is whatever the manager's pending list holds when
        // the request runs.
        runRequest("mechvismanager", [] { MechVisManager::instance().processPendingEdits(); });
    }
    bool isInterruptible() const override { return false; }
};

// Has the host update a model ("mech_update").
class CMechVisMessageCmdRequest : public cmddistributor::CmdRequest {
public:
    explicit CMechVisMessageCmdRequest(double model) : CmdRequest(-1, nullptr), fModel(model) {}
    void doPreInterpretOperation() override {
        CmdRequest::doPreInterpretOperation();
        runRequest("mechvismessage", [this] {
            // Holds the argument array for the length of the call, including when the call throws.
            CxArrayCleaner cleaner;
            cxArray* ins[1] = {cleaner.createScalarDouble(fModel)};
            callFunctionWithTrap(0, nullptr, 1, ins, "mech_update", false);
        });
    }
    bool isInterruptible() const override { return false; }

private:
    double fModel;
};

// A missing, empty or non-double argument leaves the handle at -1 and raises no error.
void visualizationIdGateway(int nlhs, cxArray** plhs, int nrhs, const cxArray** prhs) {
    runHostGateway("mechvismanager", __LINE__, [&] {
        double handle = -1.0;
        if (nrhs > 0 && prhs[0] && cxIsDouble(prhs[0]) && cxGetNumberOfElements(prhs[0]) > 0)
            handle = cxGetPr(prhs[0])[0];
        cxArray* id = MechVisManager::instance().getVisualizationId(handle);
        // The manager's array is shared between calls, so the host is given a copy of its own.
        if (nlhs >= 1) plhs[0] = cxDuplicateArray(id);
    });
}

void visualizationDequeueGateway(int, cxArray**, int, const cxArray**) {
    // Lets the host process the edits at once. The request already posted then finds an empty list
    // and has nothing left to do.
    runHostGateway("mechvismanager", __LINE__, [] { MechVisManager::instance().processPendingEdits(); });
}

// Registration runs as a side effect of initializing this constant, before anyone asks for the
// manager.
const bool featuresRegistered = [] {
    svRegisterFeature("KinetraGetVisualizationId", 0, nullptr, visualizationIdGateway);
    svRegisterFeature("KinetraVisualizationDequeue", 0, nullptr, visualizationDequeueGateway);
    return true;
}();

// ---- Host classes of the messages

using MessageFactory = MechVisMessage* (*)(const double* arguments);

// Lets the host create and destroy messages as objects. The factory makes the message, and the
// wrapping OBInterface carries it until destroyObject deletes it.
class MechVisMessageOBC : public OBClass {
public:
    MechVisMessageOBC(MessageFactory factory, int argumentCount)
        : fFactory(factory), fArgumentCount(argumentCount) {}
    OBInterface* createObject(OBDatabaseClient* client) override {
        return createObject(client, nullptr, 0, nullptr);
    }
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature*, int nrhs, void** in) override {
        // Surplus arguments are ignored. With none to pass, the factory gets a null pointer, which
        // both factories registered below accept because they don't read it.
        const int n = std::min(nrhs, fArgumentCount);
        double* arguments = nullptr;
        MechVisMessage* message = nullptr;
        try {
            if (n > 0) {
                // The buffer only lives for the factory call, and each way out below frees it. A
                // factory must copy the values it wants to keep.
                arguments = static_cast<double*>(utCalloc(static_cast<std::size_t>(n), sizeof(double)));
                if (!arguments) throwMallocError();
                for (int k = 0; k < n; ++k) arguments[k] = in[k] ? *static_cast<const double*>(in[k]) : 0.0;
            }
            message = fFactory(arguments);
        } catch (PRAderuzide* error) {
            utFree(arguments);
            // The host side gets a GenericException in place of the internal error. The text has
            // to be taken before the error is deleted.
            auto* e = new GenericException(error->getMessage());
            delete error;
            throw e;
        } catch (PMAssertion* assertion) {
            utFree(arguments);
            delete assertion;
            reportAssertionToHost(" Forced Assertion: ", "mechvismessage", __LINE__, "Torvanic Assertion");
            // After an assertion the host gets no object, only the report.
            return nullptr;
        }
        utFree(arguments);
        return new OBInterface(message, this, client);
    }
    void destroyObject(OBInterface* object) override { delete static_cast<MechVisMessage*>(object->getObject()); }

private:
    MessageFactory fFactory;
    int fArgumentCount;
};

// The method "send" of a message object, in two forms: the model given by name or by handle. Both
// end in MechVisManager::sendMessage.
class SendMI : public OBMethodInfo {
public:
    explicit SendMI(OBClass* cls) : OBMethodInfo(false) {
        setName("send", true);
        // The message itself is the first argument and the model the second, which is why
        // invokeMethod reads in[0] and in[1]. The signatures are kept so that it can tell the two
        // forms apart.
        fText = new OBMethodSignature();
        fText->addArgument(OBInterfaceType::getType(cls), nullptr);
        fText->addArgument(StringType::getType(), nullptr);
        addMethodSignature(fText);
        fHandle = new OBMethodSignature();
        fHandle->addArgument(OBInterfaceType::getType(cls), nullptr);
        fHandle->addArgument(DoubleDataType::getType(), nullptr);
        addMethodSignature(fHandle);
    }
    void invokeMethod(OBMethodSignature* signature, int*, void**, int nrhs, void** in) override {
        // A call with too few arguments or without an object ends quietly.
        if (nrhs < 2 || !in[0]) return;
        auto* message = static_cast<MechVisMessage*>(static_cast<OBInterface*>(in[0])->getObject());
        if (!message) return;
        // The error is carried out of the try block and only then turned into the host's
        // exception, once the cleaner has gone.
        PRAderuzide* failure = nullptr;
        try {
            double handle = -1.0;
            if (signature == fText) {
                // A name is turned into a handle through the "Handle" parameter. If that gives no
                // double value, the handle stays -1.
                cxArray* value = getParam(static_cast<const std::string*>(in[1])->c_str(), "Handle");
                CxArrayCleaner cleaner(value);
                if (value && cxIsDouble(value) && cxGetNumberOfElements(value) > 0) handle = cxGetPr(value)[0];
            } else if (signature == fHandle) {
                handle = *static_cast<const double*>(in[1]);
            }
            MechVisManager::instance().sendMessage(*message, handle);
        } catch (PRAderuzide* error) {
            failure = error;
        } catch (PMAssertion* assertion) {
            delete assertion;
            reportAssertionToHost(" Forced Assertion: ", "mechvismessage", __LINE__, "Torvanic Assertion");
        }
        if (failure) {
            auto* e = new GenericException(failure->getMessage());
            delete failure;
            throw e;
        }
    }

private:
    OBMethodSignature* fText;
    OBMethodSignature* fHandle;
};

// The constructor signature takes as many doubles as the class passes to its factory; a count of 0
// gives a constructor without arguments.
int registerMessageClass(const char* name, MessageFactory factory, int argumentCount) {
    auto* cls = new MechVisMessageOBC(factory, argumentCount);
    auto* constructor = new OBMethodSignature();
    for (int k = 0; k < argumentCount; ++k) constructor->addArgument(DoubleDataType::getType(), nullptr);
    cls->addConstructorSignature(constructor);
    cls->setName(name, true);
    // The class joins "MECH" before its interface type is made: that type takes the full name.
    getMechApplication()->addClass(cls);
    cls->addMethod(new SendMI(cls));
    return 1;
}

const bool classesRegistered = [] {
    registerMessageClass("UpdateEnvironmentMessage", [](const double*) -> MechVisMessage* {
        return new UpdateEnvironmentMessage();
    }, 0);
    registerMessageClass("CloseMessage", [](const double*) -> MechVisMessage* { return new CloseMessage(); }, 0);
    return true;
}();

}  // namespace

// ---- Messages

MechVisMessage::~MechVisMessage() = default;

// Messages come from the host's allocator, zero-filled, and must go back through the matching
// operator delete below. Running out of memory throws and never returns null.
void* MechVisMessage::operator new(std::size_t size) {
    // An object has at least one byte.
    void* block = utCalloc(size ? size : 1, 1);
    if (!block) throwMallocError();
    return block;
}

void MechVisMessage::operator delete(void* block) { utFree(block); }

void StopModelMessage::process(MechVisRec& record) {
    auto environment = environmentOf(record);
    record.setState(MVS_EDITING, environment.get());
}

const pmu::string& StopModelMessage::getName() {
    static const pmu::string& name = constantName("StopModelMessage");
    return name;
}

void StartModelMessage::process(MechVisRec& record) {
    auto environment = environmentOf(record);
    // With visualization during simulation off, the record simply stays in its present state.
    if (environment->VisDuringSimulation) record.setState(MVS_SIMULATING, environment.get());
}

const pmu::string& StartModelMessage::getName() {
    static const pmu::string& name = constantName("StartModelMessage");
    return name;
}

void UpdateModelMessage::process(MechVisRec& record) {
    auto environment = environmentOf(record);
    if (!environment->VisOnUpdateDiagram) return;
    // The record passes through the updating state and ends in editing, both with the same
    // settings.
    record.setState(MVS_UPDATING, environment.get());
    record.setState(MVS_EDITING, environment.get());
}

const pmu::string& UpdateModelMessage::getName() {
    static const pmu::string& name = constantName("UpdateModelMessage");
    return name;
}

void InitializeModelMessage::process(MechVisRec& record) {
    auto environment = environmentOf(record);
    record.setState(MVS_EDITING, environment.get());
}

const pmu::string& InitializeModelMessage::getName() {
    static const pmu::string& name = constantName("InitializeModelMessage");
    return name;
}

// Only closes the record. Whether its entry goes too is settled by sendMessage, which asks
// removesRecord() after this returns.
void CloseMessage::process(MechVisRec& record) {
    auto environment = environmentOf(record);
    record.setState(MVS_CLOSED, environment.get());
}

const pmu::string& CloseMessage::getName() {
    static const pmu::string& name = constantName("CloseMessage");
    return name;
}

void UpdateEnvironmentMessage::process(MechVisRec& record) {
    auto environment = environmentOf(record);
    // With both kinds of visualization off there is nothing left to show. The record is closed and
    // marked, not deleted, because sendMessage still uses it after process() returns.
    if (!environment->VisOnUpdateDiagram && !environment->VisDuringSimulation) {
        record.setState(MVS_CLOSED, environment.get());
        fRemove = true;
    } else {
        record.setState(MVS_EDITING, environment.get());
    }
}

const pmu::string& UpdateEnvironmentMessage::getName() {
    static const pmu::string& name = constantName("UpdateEnvironmentMessage");
    return name;
}

// The update flag limits only the first setting. With VisDuringSimulation on, the message applies
// whether or not this is a diagram update; without settings it never does.
bool CompileMachineMessage::applies() const {
    if (!fEnvironment) return false;
    return (fUpdateDiagram && fEnvironment->VisOnUpdateDiagram) || fEnvironment->VisDuringSimulation;
}

void CompileMachineMessage::process(MechVisRec& record) {
    if (!applies()) return;
    // The state changes first, so addMachine works with the slot and viewer the record has while
    // compiling. The settings are those the message was given, not freshly fetched ones.
    record.setState(MVS_COMPILING, fEnvironment);
    record.addMachine(fMachine);
}

const pmu::string& CompileMachineMessage::getName() {
    // Built on the first call and then kept, so a later change of the root's name does not show.
    // Without a machine or root the prefix stands alone.
    if (fName.empty()) {
        fName = "CompileMachineMessage:";
        if (fMachine && fMachine->getRoot()) fName += fMachine->getRoot()->getFullName();
    }
    return fName;
}

// ---- The manager

MechVisManager& MechVisManager::instance() {
    (void)featuresRegistered;
    (void)classesRegistered;
    static MechVisManager* manager = new MechVisManager;  // never destroyed
    return *manager;
}

// Expects the handle of the root model, which is the key of the records; other handles must go
// through getRootHandle first. It never creates a record.
MechVisRec* MechVisManager::findRecord(double modelHandle) const {
    auto it = fRecords.find(modelHandle);
    return it == fRecords.end() ? nullptr : it->second.record;
}

// Finds or creates the record of the model that the handle belongs to, lets the message work on
// it, then queues an edit or removes the record if the message asks for it. A handle without a
// root model is dropped silently.
void MechVisManager::sendMessage(MechVisMessage& message, double handle) {
    const double root = getRootHandle(handle);
    if (root == -1.0) return;
    auto it = fRecords.find(root);
    if (it == fRecords.end()) {
        if (!message.createsRecord()) return;
        it = fRecords.emplace(root, Entry{new MechVisRec(root), false}).first;
    }
    MechVisRec* record = it->second.record;
    const bool diagnostics = visDiagnosticsOn();
    // Processing a message can lead to another one for the same model. That inner message is
    // dropped, not queued, so a record never handles two at once. Other models are not blocked.
    if (it->second.busy) {
        if (diagnostics)
            utPrintf("Ignoring message %s sent to %s\n", message.getName().c_str(), record->getName().c_str());
        return;
    }
    it->second.busy = true;
    bool remove = false;
    try {
        if (diagnostics) utPrintf("Sending message %s to %s\n", message.getName().c_str(), record->getName().c_str());
        message.process(*record);
        if (diagnostics) utPrintf("Sent message %s to %s\n", message.getName().c_str(), record->getName().c_str());
        if (message.queuesEdit()) {
            if (diagnostics)
                utPrintf("Queueing edit for message %s to %s\n", message.getName().c_str(), record->getName().c_str());
            // Only the first entry posts a request, and that one serves all edits queued until it
            // runs: three messages before then give one request and three entries.
            if (fPending.empty())
                cmddistributor::CmdDistributor::instance()->post(std::make_shared<CMechVisCmdRequest>());
            fPending.push_back(root);
        }
        remove = message.removesRecord();
    } catch (...) {
        // Records made or removed meanwhile leave this entry where it was: a busy entry is
        // never erased.
        it->second.busy = false;
        throw;
    }
    it->second.busy = false;
    if (remove) {
        // The entry goes before the record, so a lookup made while the record is being destroyed
        // no longer finds it.
        fRecords.erase(it);
        delete record;
    }
}

void MechVisManager::processPendingEdits() {
    pmu::vector<double> handles;
    // Emptying the list first means that an edit queued during the loop below finds it empty,
    // posts its own request and is not lost.
    handles.swap(fPending);
    // unique only drops equal neighbours, hence the sort: 5, 3, 5 becomes 3, 5, 5 and then 3, 5,
    // and each model is processed once.
    std::sort(handles.begin(), handles.end());
    handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
    if (visDiagnosticsOn()) utPrintf("Dequeueing edits\n");
    // Records are looked up again here because one may have been removed after its edit was
    // queued.
    for (double h : handles)
        if (MechVisRec* record = findRecord(h)) record->processEdits();
}

// Leaves options untouched when there is no root model, record or view model, so the caller should
// fill in its defaults beforehand.
void MechVisManager::getModelOptions(pm_vis::MechModelOptions& options, double handle) {
    const double root = getRootHandle(handle);
    if (root == -1.0) return;
    MechVisRec* record = findRecord(root);
    if (record && record->getViewModel()) record->getModelOptions(options);
}

void MechVisManager::clearMachines(double handle) {
    const double root = getRootHandle(handle);
    if (root == -1.0) return;
    if (MechVisRec* record = findRecord(root)) record->clearMachines();
}

void MechVisManager::releaseMachine(Machine* machine) {
    // Asks all records, as nothing here maps a machine to its model. A record that neither hooked
    // nor holds the machine does nothing.
    for (auto& entry : fRecords) entry.second.record->releaseMachine(machine);
}

cxArray* MechVisManager::getVisualizationId(double handle) {
    // One empty array, made on first use, answers every call without a record. Callers must
    // neither free nor change it; the gateway copies it.
    static cxArray* empty = [] {
        cxArray* a = cxCreateDoubleMatrix(0, 0, cxREAL);
        cxSetArrayScope(a, 0);
        return a;
    }();
    const double root = getRootHandle(handle);
    if (root == -1.0) return empty;
    MechVisRec* record = findRecord(root);
    return record ? record->getVisualizationId() : empty;
}

// Returns before the update happens; the host call is made when the distributor runs the request.
// Unlike edits, repeated calls are not merged: each posts its own request.
void postModelUpdateRequest(double modelHandle) {
    cmddistributor::CmdDistributor::instance()->post(std::make_shared<CMechVisMessageCmdRequest>(modelHandle));
}
