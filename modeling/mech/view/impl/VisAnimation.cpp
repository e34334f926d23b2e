// The animation of the machine view during simulation: the table of records that take step
// reports, the machines' animation hooks, the engine's step and pause callbacks, and the host
// classes of the animation records.
#include <algorithm>

#include "corvex/obd.hpp"
#include "corvex/ut.h"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/MachineAnimationHook.h"
#include "mech/data/MechApplication.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/RealMatrixDataType.hpp"
#include "mech/kernel/MechObj.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/view/MechVisRec.hpp"
#include "mech/view/VisBodyData.hpp"
#include "mech/view/VisModel.hpp"
#include "vis/visgfx/Viewer.hpp"
#include "ViewInternal.hpp"

namespace {

const char* const kSource = "mechvisrec";

// Hooks store an index into this table rather than a record pointer, so emptying an entry is
// enough to cut off late reports.
MechVisRec* (&table())[kAnimationTableSize] {
    static MechVisRec* entries[kAnimationTableSize] = {};
    return entries;
}

// The record of a hook's slot; null for an empty entry or a disabled hook's slot -1. A slot
// outside the table cannot come from the view: false.
bool recordOfHook(const MachineAnimationHook* hook, MechVisRec*& record) {
    record = nullptr;
    // This is a valid hook with nobody listening: the result is true with a null record, and the
    // callbacks then do nothing and answer 0.
    if (!hook || hook->recordSlot == -1) return true;
    if (hook->recordSlot < 0 || hook->recordSlot >= kAnimationTableSize) return false;
    record = table()[hook->recordSlot];
    return true;
}

// An engine callback's answer to an error: 1 for a reported error or a broken invariant.
template <class Body>
int answerEngine(Body&& body) {
    // The callbacks are called by the engine through C linkage, so each exception is turned into a
    // number here and none passes through engine code.
    try {
        body();
        return 0;
    } catch (PRAderuzide* error) {
        // An error object that carries no error counts as success and gives 0. It has to be asked
        // before it is deleted.
        const int answer = error->getError() != nullptr ? 1 : 0;
        delete error;
        return answer;
    } catch (PMAssertion* assertion) {
        delete assertion;
        reportAssertionToHost(" Forced Assertion: ", kSource, __LINE__, "Torvanic Assertion");
        return 1;
    } catch (...) {
        return 1;
    }
}

void buildAnimationRecords(const pmu::list<MechObj*>& objects, pmu::map<double, AnimationRec>& records, int kind,
                           double** positions, double** rotations) {
    // Counts bodies, not objects, so it stays within the arrays that registerMachine sized by the
    // number of bodies. For body, joint, body the entries 0 and 1 are filled.
    std::size_t k = 0;
    for (MechObj* o : objects) {
        if (o->getMechClass() != BODY) continue;
        // A handle already in the map keeps its record, so a body met twice shares one piece of
        // memory.
        auto inserted = records.emplace(o->getHandle(), AnimationRec());
        AnimationRec& record = inserted.first->second;
        if (inserted.second) {
            // Axis z, angle 0.
            std::fill(record.Pos, record.Pos + 3, 0.0);
            std::fill(record.Rot, record.Rot + 9, 0.0);
            record.Rot[2] = 1.0;
        }
        // Kind 1 stores a 3-by-3 matrix instead of axis and angle. The identity is written for
        // existing records too, replacing the start value set above.
        if (kind == 1) {
            const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            std::copy(identity, identity + 9, record.Rot);
        }
        if (positions && rotations) {
            // The hook gets addresses inside the map's records, so these must stay in place until
            // the hook is disabled. This is why MVS_COMPILING disables hooks before it clears
            // fAnimation.
            positions[k] = record.Pos;
            rotations[k] = record.Rot;
            ++k;
        }
    }
}

// ---- The host classes of the animation records

class OBAnimationDoubleProp : public OBPropInfoTemplate {
public:
    OBAnimationDoubleProp(const char* name, OBDataType* type, std::size_t offset)
        : OBPropInfoTemplate(name, type), fOffset(offset) {
        // Setting is closed to the host because these values are written through the hook's
        // pointers; setValue asserts if it is reached anyway.
        setAccess("PublicSet", false);
        setAccess("PrivateSet", false);
    }
    void* getValue(OBDatabaseClient*, OBInterface* node) override {
        if (!node) throwAssertion(kSource, __LINE__, "node != NULL", nullptr);
        void* ptr = node->getObject();
        if (!ptr) throwAssertion(kSource, __LINE__, "ptr != NULL", nullptr);
        // Returns the address of the field inside the record itself, so a read sees the latest
        // step without any update of the host object.
        return static_cast<char*>(ptr) + fOffset;
    }
    void setValue(OBDatabaseClient*, OBInterface*, void*) override {
        throwAssertion(kSource, __LINE__, "should not get here", nullptr);
    }
    // The value is the record's own memory.
    void releaseValue(OBDatabaseClient*, OBInterface*, void*) override {}

private:
    // Byte distance of the field from the start of an AnimationRec.
    std::size_t fOffset;
};

class OBAnimationClass : public OBClass {
public:
    OBAnimationClass(const char* name, const char* rotationType) {
        registerRealMatrixTypes();
        setName(name, true);
        addProperty(new OBAnimationDoubleProp("Pos", OBTypeRepository::getType("Position3", true), 0));
        // Pos is three doubles of 8 bytes, so Rot starts at byte 24. Both kinds share this offset
        // and differ only in the type that reads the numbers.
        addProperty(new OBAnimationDoubleProp("Rot", OBTypeRepository::getType(rotationType, true), 24));
    }
    // The new object has no record behind it; reading a property asserts until one is set.
    // buildAnimationObjects instead creates its objects directly on a record.
    OBInterface* createObject(OBDatabaseClient* client) override { return new OBInterface(nullptr, this, client); }
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature*, int, void**) override {
        return new OBInterface(nullptr, this, client);
    }
    // The records belong to the visualization record.
    void destroyObject(OBInterface*) override {}
};

static_assert(offsetof(AnimationRec, Rot) == 24, "the \"Rot\" property reads at byte 24");

}  // namespace

namespace mechview {

int64_t takeSlot(MechVisRec* record) {
    for (int k = 0; k < kAnimationTableSize; ++k)
        if (!table()[k]) {
            table()[k] = record;
            return k;
        }
    return -1;
}

// Clears by comparing pointers, so it works without knowing the index and does nothing for a
// record that has no entry.
void releaseSlot(MechVisRec* record) {
    for (MechVisRec*& entry : table())
        if (entry == record) entry = nullptr;
}

void disableHook(MachineAnimationHook* hook) {
    if (!hook) return;
    hook->enabled = 0;
    // With slot -1 a callback that still arrives finds no record and is ignored.
    hook->recordSlot = -1;
    utFree(hook->rotations);
    utFree(hook->positions);
    utFree(hook->time);
    // The nulls keep a second disableHook from freeing the same arrays again, which happens when a
    // machine is registered anew.
    hook->rotations = nullptr;
    hook->positions = nullptr;
    hook->time = nullptr;
}

}  // namespace mechview

// Makes each class once, on first request, and registers it with the application; later calls
// return the same object.
OBClass* getAnimationClass(int kind) {
    static OBClass* classes[2] = {};
    if (kind != 0 && kind != 1) throwAssertion(kSource, __LINE__, "kind == 0 || kind == 1", nullptr);
    if (!classes[kind]) {
        classes[kind] = kind == 0 ? new OBAnimationClass("VectorAngleAnimationRec", "VectorAngle")
                                  : new OBAnimationClass("Transform3AnimationRec", "Transform3");
        getMechApplication()->addClass(classes[kind]);
    }
    return classes[kind];
}

// Gives the machine's bodies their animation records and, where possible, connects its hook to
// them, so that the engine writes poses straight into the records. Called between the entries into
// MVS_COMPILING and MVS_SIMULATING.
void MechVisRec::registerMachine(Machine* machine, const pmu::list<MechObj*>& objects) {
    MachineAnimationHook* hook = machine->getAnimationHook();
    // A machine registered in this compile already has its records and arrays.
    if (std::find(fHooked.begin(), fHooked.end(), machine) != fHooked.end()) return;
    // The frame mask has 64 bits, so indexes 0 to 63 are the limit. A further machine, or one
    // without a hook, gets records in their start pose but no step reports.
    if (!hook || fMachineCount > 63) {
        buildAnimationRecords(objects, fAnimation, 1, nullptr, nullptr);
        return;
    }
    const std::size_t n = std::count_if(objects.begin(), objects.end(),
                                        [](const MechObj* o) { return o->getMechClass() == BODY; });
    if (n > 0) {
        // Arrays of an earlier registration go first.
        mechview::disableHook(hook);
        auto** positions = static_cast<double**>(utCalloc(n, sizeof(double*)));
        auto** rotations = static_cast<double**>(utCalloc(n, sizeof(double*)));
        auto* time = static_cast<double*>(utCalloc(1, sizeof(double)));
        if (!positions || !rotations || !time) {
            // The hook was already disabled above and has not been given these pointers, so this
            // is their only owner.
            utFree(positions);
            utFree(rotations);
            utFree(time);
            throwMallocError();
        }
        // The index is the machine's bit in the frame mask, so a number is used up only when the
        // hook really becomes active.
        hook->machineIndex = fMachineCount++;
        hook->enabled = 1;
        hook->step = &animationStepCallback;
        // The slot may be -1 if none was taken; the hook's reports are then ignored.
        hook->recordSlot = static_cast<int32_t>(fSlot);
        hook->rotationFormat = fAnimationKind == 0 ? 1 : 2;
        hook->positions = positions;
        hook->rotations = rotations;
        hook->time = time;
        hook->pauseContinue = &pauseContinueCallback;
        // The pointer is kept to reach the hook again in disableHooks, so the machine must live at
        // least until then.
        fHooked.push_back(machine);
    }
    // Without bodies no arrays were made, but then the loop writes no pointers either.
    buildAnimationRecords(objects, fAnimation, fAnimationKind, hook->positions, hook->rotations);
}

void MechVisRec::disableHooks() {
    for (Machine* machine : fHooked) mechview::disableHook(machine->getAnimationHook());
    fHooked.clear();
}

// Wraps the animation records as host objects for the drawing commands. A viewer takes them in map
// order; the host function gets them in the order of the handles it returned.
void MechVisRec::buildAnimationObjects(cxArray* handleList) {
    OBClass* cls = getAnimationClass(fAnimationKind);
    OBInterfaceCleaner cleaner;
    Vector vector;
    auto wrap = [&](AnimationRec& record) {
        auto* object = new OBInterface(&record, cls, nullptr);
        cleaner.add(object);
        vector.addElement(object);
    };
    if (fViewer) {
        for (auto& entry : fAnimation) wrap(entry.second);
    } else {
        const double* handles = handleList && cxIsDouble(handleList) ? cxGetPr(handleList) : nullptr;
        const std::size_t count = handles ? cxGetNumberOfElements(handleList) : 0;
        for (std::size_t k = 0; k < count; ++k) {
            auto iter = fAnimation.find(handles[k]);
            // A handle that the host names but no registered machine has means that the two sides
            // disagree about the bodies.
            if (iter == fAnimation.end()) throwAssertion(kSource, __LINE__, "iter != aMap.end()", nullptr);
            wrap(iter->second);
        }
    }
    cxArray* objects = OBInterfaceVectorType::getType(cls)->getCorvexConversion()->convertToCorvexArray(&vector);
    cxSetArrayScope(objects, 0);
    // The old array goes only after the new one is complete, so an error in the conversion leaves
    // the member usable.
    if (fAnimationObjects) cxDestroyArray(fAnimationObjects);
    fAnimationObjects = objects;
}

// Collects one report per machine and shows a frame when the last of them is in. The host function
// then gets each full frame, while the viewer's path also applies the sample time and the skipped
// frames.
void MechVisRec::animationStep(int machineIndex, double time) {
    if (machineIndex < 0 || machineIndex > 63)
        throwAssertion(kSource, __LINE__, "machineIndex >= 0 && machineIndex < 64", nullptr);
    // With two machines the mask starts as all ones except bits 0 and 1. The report of machine 0
    // sets bit 0 and returns below; that of machine 1 fills the mask and goes on.
    fFrameMask |= uint64_t(1) << machineIndex;
    if (fFrameMask != ~uint64_t(0)) return;
    if (!fViewer) {
        sendCommand(MVC_ANIMATION, fAnimationObjects, 0, nullptr);
        fFrameMask = fFrameMaskReset;
        return;
    }
    pm_vis::MechModelOptions options;
    fViewModel->getOptions(options, false);
    // The next frame is due after visSampleTime times fFrameCounter + 1. With 0.1 and the counter
    // at 0, a report at 0.05 returns and one at 0.12 goes on. A sample time of about zero turns
    // the test off.
    if (options.visSampleTime > 1e-12 &&
        time - options.visSampleTime * static_cast<double>(fFrameCounter + 1) < 1e-12)
        return;
    ++fFrameCounter;
    // The options keep the count of skipped frames non-negative; a divisor of 1 at least.
    const int64_t period = static_cast<int64_t>(std::max(options.framesToBeSkipped, 0)) + 1;
    // With 2 frames to be skipped the period is 3, so frames 0, 3 and 6 are drawn and those
    // between are only counted.
    if (fFrameCounter % period != 0) return;
    for (auto& entry : fAnimation) {
        // A body may have several nodes under its handle, or none, in which case it is passed
        // over.
        auto range = fNodes.equal_range(entry.first);
        for (auto it = range.first; it != range.second; ++it) {
            auto* bodyNode = dynamic_cast<mech::VisBodyData*>(it->second);
            if (!bodyNode) continue;
            // The pose is handed over as a 3-by-3 matrix, so records holding axis and angle must
            // not get here.
            if (fAnimationKind != 1) throwAssertion(kSource, __LINE__, "false", nullptr);
            bodyNode->setBodyPose(entry.second.Rot, entry.second.Pos);
        }
    }
    fViewModel->timeStep.fire(time);
    fViewer->redraw();
    // The factor 0.001 turns a delay of 50 into 0.05; a delay of about zero skips the sleep.
    const double delay = options.animationDelay * 0.001;
    if (delay > 1e-12) svSleep(1, delay);
    fFrameMask = fFrameMaskReset;
}

// Passes on 0 as pause and 1 as continue, to the view model's events or as a command with the
// animation objects. Other values do nothing.
void MechVisRec::pauseOrContinue(int which) {
    if (which == 0) {
        if (fViewer)
            fViewModel->paused.fire();
        else
            sendCommand(MVC_PAUSESIMULATION, fAnimationObjects, 0, nullptr);
    } else if (which == 1) {
        if (fViewer)
            fViewModel->continued.fire();
        else
            sendCommand(MVC_CONTINUESIMULATION, fAnimationObjects, 0, nullptr);
    }
}

extern "C" int animationStepCallback(MachineAnimationHook* hook) {
    return answerEngine([hook] {
        MechVisRec* record = nullptr;
        if (!recordOfHook(hook, record)) throwAssertion(kSource, __LINE__, "recordSlot < 128", nullptr);
        // A missing time array gives time 0 instead of a null read.
        if (record) record->animationStep(hook->machineIndex, hook->time ? *hook->time : 0.0);
    });
}

extern "C" int pauseContinueCallback(MachineAnimationHook* hook, int which) {
    return answerEngine([hook, which] {
        MechVisRec* record = nullptr;
        if (!recordOfHook(hook, record)) throwAssertion(kSource, __LINE__, "recordSlot < 128", nullptr);
        // Each hooked machine has this callback, so only the one with index 0 is heard and the
        // view gets a pause once, not once per machine.
        if (record && hook->machineIndex == 0 && which != -1) record->pauseOrContinue(which);
    });
}
