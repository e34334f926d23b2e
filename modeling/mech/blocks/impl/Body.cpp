/*
 * Registers the body class and turns one block's dialog data into the mass, sensor and actuator
 * records of the engine. The constructor builds the frames and the map from port handles to
 * frames, through which addActuator and addSensor attach objects. compile makes the records and
 * converts mass and inertia to the engine's units. postCompile finds the frame towards ground in
 * the tree, and completeRecords refers offsets and inertia to it, so compile must come first. The
 * body owns its frames, sensors, actuators and records; colour and view output are read from the
 * same data.
 */
#include "mech/blocks/Body.hpp"

#include <cstring>
#include <memory>
#include <string>

#include "corvex/ut.h"
#include "mech/blocks/BodyActuator.hpp"
#include "mech/blocks/BodySensor.hpp"
#include "mech/blocks/Edge.hpp"
#include "mech/data/BodyStaticOutput.hpp"
#include "mech/data/MachineEnvironment.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/MechUnits.hpp"
#include "mech/data/ModelEnvironment.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/Serialize.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "HostMemory.hpp"

namespace {

const char* const kSource = "body";

enum StaticField : std::size_t {
    MASS_UNITS_FIELD = 2,
    INERTIA_UNITS_FIELD = 3,
    WORKING_FRAMES_FIELD = 4,
    CG_FIELD = 5,
    GRAPHICS_MODE_FIELD = 6,
    COLOR_MODE_FIELD = 7,
    COLOR_FIELD = 8,
    ATTACHED_TO_CS_FIELD = 9,
    GRAPHICS_FILE_FIELD = 10
};
// Run-time fields are numbered apart from the static ones: "WorkingFrames" is static field 4 but
// run-time field 3, and "CG" is 5 and 4. An index must be used only with the data of its own kind.
enum RuntimeField : std::size_t {
    MASS_FIELD = 1,
    INERTIA_FIELD = 2,
    RT_WORKING_FRAMES = 3,
    RT_CG = 4
};
// The machine environment block's colour mode.
const std::size_t kEnvironmentColorModeField = 21;

class CBodyFactory : public MechObjFactory {
public:
    CBodyFactory() {
        addStaticField("MassUnits", MASS_UNITS_FIELD, StringParameter::getInstance(),
                       CC_GenericError, nullptr);
        addStaticField("InertiaUnits", INERTIA_UNITS_FIELD, StringParameter::getInstance(),
                       CC_GenericError, nullptr);
        addStaticField("WorkingFrames", WORKING_FRAMES_FIELD, WFrame::getStaticSchema(),
                       CC_GenericError, nullptr);
        addStaticField("CG", CG_FIELD, WFrame::getStaticSchema(), CC_GenericError, nullptr);
        addStaticField("GraphicsMode", GRAPHICS_MODE_FIELD, StringParameter::getInstance(),
                       CC_GenericError, nullptr);
        addStaticField("BodyColorSelMode", COLOR_MODE_FIELD, StringParameter::getInstance(),
                       CC_GenericError, nullptr);
        addStaticField("BodyColor", COLOR_FIELD, DoubleArrayParameter::create(3), CC_GenericError,
                       nullptr);
        addStaticField("AttachedToCS", ATTACHED_TO_CS_FIELD, StringParameter::getInstance(),
                       CC_GenericError, nullptr);
        addStaticField("GraphicsFileName", GRAPHICS_FILE_FIELD, StringParameter::getInstance(),
                       CC_GenericError, nullptr);
        addRuntimeField("Mass", MASS_FIELD, BasicRuntimeDataParameter::get(0), CC_InvalidMass,
                        nullptr);
        addRuntimeField("Inertia", INERTIA_FIELD, BasicRuntimeDataParameter::get(3),
                        CC_InvalidInertiaTensor, nullptr);
        // The factory keeps ownership of the two frame schemas and hands out plain pointers.
        // Member initialisers run before the constructor's body, so both exist by now.
        addRuntimeField("WorkingFrames", RT_WORKING_FRAMES, fWorkingFrames.get(), CC_GenericError,
                        nullptr);
        addRuntimeField("CG", RT_CG, fCenterOfGravity.get(), CC_GenericError, nullptr);
    }
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index,
                    const pmu::vector<double>& ports) override {
        return new CBody(ports, kernel, index);
    }

private:
    // The run-time schemas of the two frame lists, each reading its static field's records.
    std::unique_ptr<PMSerializeRuntimeParameter> fWorkingFrames{
        WFrame::createRuntimeSchema(WORKING_FRAMES_FIELD)};
    std::unique_ptr<PMSerializeRuntimeParameter> fCenterOfGravity{WFrame::createRuntimeSchema(CG_FIELD)};
};

const bool registered = registerClassAtLoad("Body", CC_BodyName, new CBodyFactory);

using mechblocks::hostArray;

// Frees a record with its tables. Only the force arrays are freed one by one, because
// buildActuatorRecords creates one per entry. The arrays behind pos_0, T and inputScaling come
// from the manipulator and may be shared between entries, so just their pointer tables go.
void freeActuatorRecord(BodyActuator* record) {
    if (!record) return;
    if (record->force)
        for (uint32_t k = 0; k < record->n; ++k) pmFreeArrayRead(record->force[k]);
    utFree(record->actuatorType);
    utFree(record->pos_0);
    utFree(record->force);
    utFree(record->T);
    utFree(record->inputScaling);
    utFree(record);
}

// The caller sets n first. With n at 0 no table is made, which is why freeActuatorRecord tests
// force before it walks it.
void allocateActuatorRecord(BodyActuator* record) {
    if (record->n == 0) return;
    record->actuatorType = hostArray<int32_t>(record->n);
    record->pos_0 = hostArray<pmArrayRead*>(record->n);
    record->force = hostArray<pmArrayRead*>(record->n);
    record->T = hostArray<pmArrayRead*>(record->n);
    record->inputScaling = hostArray<pmArrayRead*>(record->n);
}

bool isMassInertia(int32_t code) { return code == MASS || code == INERTIA || code == MASSINERTIA; }

// Classifies an actuator by its first code alone, so the codes of one actuator must all belong to
// the same record. An object without codes gives 0. The cast is unchecked: the object must be a
// CIO.
int32_t firstCode(const MechObj* object) {
    const auto* io = static_cast<const CIO*>(object);
    const int32_t* codes = io->getIOCodes();
    return codes && io->getIOCount() > 0 ? codes[0] : 0;
}

}  // namespace

// Drops the path up to and including the first slash, not the last: "model/Arm/Body" gives
// "Arm/Body". A path without a slash is returned whole.
pmu::string shortBlockName(const pmu::string& fullPath) {
    const char* text = fullPath.c_str();
    const char* slash = std::strchr(text, '/');
    return slash ? pmu::string(slash + 1) : fullPath;
}

CBody::CBody(const pmu::vector<double>& portHandles, MechObjKernelInterface* kernel,
             std::size_t index)
    : MechObj(kernel, index), fShortName(shortBlockName(kernel->getFullName())) {
    const CompoundStaticData* s = getStaticData();
    const CompoundRuntimeData* r = getRuntimeData();
    MECH_ASSERT(s != NULL && r != NULL, kSource);
    const CompoundStaticData* wfsdata = s->getCompound(WORKING_FRAMES_FIELD);
    const CompoundRuntimeData* wfrdata = r->getCompound(RT_WORKING_FRAMES);
    // Static and run-time data describe the same frames in two halves, matched by position, so the
    // lists must be equally long.
    if (wfsdata->size() != wfrdata->size())
        throwAssertion(kSource, __LINE__, "wfsdata.getSize() == wfrdata.getSize()", nullptr);
    // The CG record (element 0 of its list), then the dialog frames.
    pmu::vector<WFrame*> cg;
    WFrame::createWorkingFrames(portHandles, *s->getCompound(CG_FIELD), *r->getCompound(RT_CG), cg);
    // The vector holds bare pointers, so the records after the first, which the body does not
    // keep, are deleted by hand.
    for (std::size_t k = 1; k < cg.size(); ++k) delete cg[k];
    if (!cg.empty()) fFrames.push_back(cg[0]);
    WFrame::createWorkingFrames(portHandles, *wfsdata, *wfrdata, fFrames);
    for (WFrame* f : fFrames) {
        // The centre of gravity is found by name among all the frames, and the last match is the
        // one kept. A port handle of -1 marks a frame without a port; it stays in fFrames but
        // cannot be looked up by port.
        if (f->getName() == "CG") fCG = f;
        if (f->getPortHandle() != -1.0) fPortMap.insert(std::make_pair(f->getPortHandle(), f));
    }
    if (fCG == NULL) {
        // A constructor that throws does not run its own destructor, so the frames made so far
        // have to be deleted here.
        for (WFrame* f : fFrames) delete f;
        fFrames.clear();
        throwAssertion(kSource, __LINE__, "cg != NULL", nullptr);
    }
}

CBody::~CBody() {
    fCG = nullptr;
    for (WFrame* f : fFrames) delete f;
    for (MechObj* s : fSensors) delete s;
    for (MechObj* a : fActuators) delete a;
    if (fExecData) {
        if (BodyEngine* engine = fExecData->compile) {
            if (BodySensor* sensor = engine->sensor) {
                // The tables are freed but not the arrays they point to: those come from the
                // manipulator, and the entries of one sensor share a single pos_0 array.
                utFree(sensor->sensorType);
                utFree(sensor->pos_0);
                utFree(sensor->T);
                utFree(sensor->outputScaling);
                utFree(sensor);
            }
            freeActuatorRecord(engine->input);
            freeActuatorRecord(engine->massinertia);
            utFree(engine);
        }
        utFree(fExecData);
    }
}

void CBody::enterFrame(WFrame* frame) {
    if (frame->getPortHandle() != -1.0)
        fPortMap.insert(std::make_pair(frame->getPortHandle(), frame));
}

// The body stores and owns a copy, so the caller keeps its frame. The ports in alsoAt lead to that
// same copy, which is deleted once, through fFrames, however many ports reach it.
void CBody::addWorkingFrame(const WFrame& frame, const pmu::vector<double>& alsoAt) {
    WFrame* copy = new WFrame(frame);
    fFrames.push_back(copy);
    enterFrame(copy);
    for (double port : alsoAt)
        if (port != -1.0) fPortMap.insert(std::make_pair(port, copy));
}

WFrame* CBody::getWorkingFrame(double portHandle) const {
    auto iter = fPortMap.find(portHandle);
    if (iter == fPortMap.end())
        throwAssertion(kSource, __LINE__, "iter != wfMap.end()",
                       "Could not find the associated working frame");
    return iter->second;
}

// The inboard frame is set in completeRecords; asking for it earlier is an assertion.
WFrame* CBody::getInboardFrame() const {
    if (!fInboardFrame) throwAssertion(kSource, __LINE__, "inboardFrame != 0", nullptr);
    return fInboardFrame;
}

// The frame is looked up first: a port without one leaves the block with its machine.
void CBody::addActuator(CBodyActuator* actuator, double portHandle) {
    WFrame* frame = getWorkingFrame(portHandle);
    // Force and torque actuators go to the front and mass and inertia ones to the back, so the
    // list stays in two unbroken groups, as buildActuatorRecords requires. Adding F1, M1, F2 gives
    // F2, F1, M1. The sorting reads the first code, so the actuator must have its codes by this
    // call.
    if (isMassInertia(firstCode(actuator))) fActuators.push_back(actuator);
    else fActuators.push_front(actuator);
    actuator->setFrame(this, frame);
}

void CBody::addSensor(CBodySensor* sensor, double portHandle) {
    WFrame* frame = getWorkingFrame(portHandle);
    // The order of attachment is kept, and it becomes the order of the entries in the engine's
    // sensor record.
    fSensors.push_back(sensor);
    sensor->setFrame(this, frame);
}

namespace {

bool anySensorCode(const pmu::list<MechObj*>& sensors, int32_t a, int32_t b) {
    for (MechObj* s : sensors) {
        const auto* io = static_cast<const CIO*>(s);
        for (uint64_t k = 0; k < io->getIOCount(); ++k)
            if (io->getIOCodes()[k] == a || io->getIOCodes()[k] == b) return true;
    }
    return false;
}

}  // namespace

bool CBody::hasVelocitySensors() const {
    return anySensorCode(fSensors, IO_VELOCITY, IO_ANGULAR_VELOCITY);
}

bool CBody::hasAccelerationSensors() const {
    return anySensorCode(fSensors, IO_ACCELERATION, IO_ANGULAR_ACCELERATION);
}

// The records are hung on fExecData before anything that can raise a dialog error, so the
// destructor can reach them if compile stops early. Afterwards the mass and inertia are in the
// engine's units, but the inertia still refers to the centre of gravity and its axes.
void CBody::compile(RuntimeDataManipulator* manipulator) {
    fExecData = hostArray<Body>(1);
    // The name is borrowed, not copied: the record points into the object's own string, and the
    // destructor does not free it.
    fExecData->blockName = const_cast<char*>(getFullName().c_str());
    BodyEngine* engine = hostArray<BodyEngine>(1);
    fExecData->compile = engine;
    engine->input = hostArray<BodyActuator>(1);
    engine->massinertia = hostArray<BodyActuator>(1);
    engine->sensor = hostArray<BodySensor>(1);

    // Errors of the frames are gathered and thrown together after the loop, so one bad frame does
    // not hide the others. An exception of another type ends the loop at once, and the gathered
    // error is deleted because nothing else would own it.
    ErrExcept* gathered = nullptr;
    for (WFrame* f : fFrames) {
        try {
            f->compile(*manipulator);
        } catch (ErrExcept* e) {
            ErrExcept::accumulate(gathered, e);
        } catch (...) {
            delete gathered;
            throw;
        }
    }
    if (gathered) throw gathered;

    const UnitTables* tables = getUnitTables();
    const CompoundStaticData* s = getStaticData();
    const CompoundRuntimeData* r = getRuntimeData();
    RuntimeData* mass = r->getData(MASS_FIELD);
    const pmu::string& massUnits = s->getString(MASS_UNITS_FIELD);
    fMass = manipulator->createWork(mass->count);
    scaleByUnit(tables, MASS_UNITS, massUnits.c_str(), *manipulator, mass, fMass);
    // The engine divides by the mass: a block's body without positive mass has no motion.
    if (hasOwnMass()) manipulator->requirePositive(fMass, CC_InvalidMass, nullptr, nullptr, nullptr, nullptr);
    RuntimeData* inertia = r->getData(INERTIA_FIELD);
    const pmu::string& inertiaUnits = s->getString(INERTIA_UNITS_FIELD);
    fInertia = manipulator->createWork(inertia->count);
    scaleByUnit(tables, INERTIA_UNITS, inertiaUnits.c_str(), *manipulator, inertia, fInertia);
    manipulator->bindOutput(fMass, &fMassValues);
    // computeInboardInertia later overwrites fInertia with the tensor about the inboard frame.
    // This copy, taken first, keeps the tensor as entered for getStaticOutput.
    fInertiaEntered = manipulator->createWork(9);
    manipulator->copy(fInertia, fInertiaEntered);
    manipulator->bindOutput(fInertiaEntered, &fInertiaValues);
}

// Climbs two steps from this body: its parent in the tree must be an edge, and the parent of that
// edge a body, whose record becomes the predecessor. Any other shape is an assertion.
void CBody::postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) {
    MECH_ASSERT(tree != NULL && objects != NULL, kSource);
    // The tree runs ground ... body (grandparent), edge (parent), this body.
    const std::size_t parent = tree->getParent(getIndex());
    auto* grandparent = dynamic_cast<CBody*>(objects[tree->getParent(parent)]);
    if (!grandparent) throwAssertion(kSource, __LINE__, nullptr, "Invalid canonical tree");
    auto* ie = dynamic_cast<CEdge*>(objects[parent]);
    if (ie == NULL) throwAssertion(kSource, __LINE__, "ie != NULL", nullptr);
    WFrame* inboard = nullptr;
    // The edge may have been drawn either way round, so this body can be its base or its follower.
    // The inboard frame is the edge's frame on this body's side in both cases.
    if (ie->getBaseBody() == this) inboard = ie->getBaseFrame();
    else if (ie->getFollowerBody() == this) inboard = ie->getFollowerFrame();
    else throwAssertion(kSource, __LINE__, nullptr, "can't find body");
    completeRecords(*manipulator, inboard, static_cast<Body*>(grandparent->getExecData()));
}

// The order matters. fInboardFrame is set first because the offset, the sensors and the actuators
// are all measured from it, and the offset comes before the inertia, whose shift uses it.
void CBody::completeRecords(RuntimeDataManipulator& manipulator, WFrame* inboardFrame, Body* pred) {
    MECH_ASSERT(fExecData != NULL, kSource);
    MECH_ASSERT(inboardFrame != NULL, kSource);
    fExecData->pred = pred;
    fInboardFrame = inboardFrame;
    computeCGOffset(manipulator);
    computeInboardInertia(manipulator);
    if (hasSensors()) buildSensorRecord(manipulator);
    if (hasActuators()) buildActuatorRecords(manipulator);
    BodyEngine* engine = fExecData->compile;
    engine->mass = manipulator.getArrayRead(fMass);
    engine->J_0 = manipulator.getArrayRead(fInertia);
    engine->pos_0 = manipulator.getArrayRead(fCGOffset);
    // The transform starts as the identity in a work block of this body's own, so the shared
    // identity data is not handed to the engine.
    RuntimeData* transform = manipulator.createWork(9, manipulator.identity->values);
    engine->transform2D = manipulator.getArrayRead(transform);
}

// The vector runs from the inboard frame to the centre of gravity. With the centre at (1, 2, 0)
// and the inboard frame at (1, 0, 0) it is (0, 2, 0).
void CBody::computeCGOffset(RuntimeDataManipulator& manipulator) {
    fCGOffset = manipulator.createWork(3);
    manipulator.subtract(fCG->getActPosition(), fInboardFrame->getActPosition(), fCGOffset);
}

// Turns the tensor by the centre's orientation, R I R', then applies the parallel-axis theorem by
// adding m ((r . r) E - r r'). For a mass of 2 and r = (0, 3, 0), s is 9, A - B has the diagonal
// (9, 0, 9), and (18, 0, 18) is added to the diagonal. fInertia is changed in place, so a second
// call would turn and shift it again.
void CBody::computeInboardInertia(RuntimeDataManipulator& m) {
    RuntimeData* R = fCG->getActOrientation();
    RuntimeData* I = fInertia;
    RuntimeData* r = fCGOffset;
    RuntimeData* A = m.createWork(9);
    RuntimeData* B = m.createWork(9);
    RuntimeData* s = m.createWork(1);
    // The last argument is 2 where the second factor enters transposed and 1 where it does not. A
    // serves as scratch space, so neither of these two products writes into one of its own
    // operands.
    m.multiply(I, R, A, 3, 3, 3, 3, 2);    // A = I R'
    m.multiply(R, A, I, 3, 3, 3, 3, 1);    // I = R A
    m.dot(r, r, s);                        // s = r . r
    m.multiplyByScalar(m.identity, s, A);  // A = s E
    m.multiply(r, r, B, 3, 1, 3, 1, 2);    // B = r r'
    m.subtract(A, B, A);                   // A = A - B
    m.multiplyByScalar(A, fMass, A);       // A = m A
    m.add(I, A, I);                        // I = I + A
}

// Flattens the sensors into parallel tables with one entry per code: a sensor with two codes
// followed by one with a single code fills entries 0, 1 and 2. If there are no codes, the record
// keeps its state from compile.
void CBody::buildSensorRecord(RuntimeDataManipulator& manipulator) {
    uint64_t total = 0;
    for (MechObj* s : fSensors) total += static_cast<CIO*>(s)->getIOCount();
    if (total == 0) return;
    BodySensor* engSensor = fExecData->compile->sensor;
    MECH_ASSERT(engSensor != NULL, kSource);
    engSensor->n = static_cast<uint32_t>(total);
    engSensor->sensorType = hostArray<int32_t>(total);
    engSensor->pos_0 = hostArray<pmArrayRead*>(total);
    engSensor->T = hostArray<pmArrayRead*>(total);
    engSensor->outputScaling = hostArray<double>(total);
    std::size_t entry = 0;
    RuntimeData* inboard = fInboardFrame->getActPosition();
    for (MechObj* object : fSensors) {
        auto* sensor = static_cast<CBodySensor*>(object);
        WFrame* frame = sensor->getFrame();
        // The offset belongs to the frame, not to the code, so it is computed once per sensor and
        // shared by its entries.
        RuntimeData* d = manipulator.createWork(3);
        manipulator.subtract(frame->getActPosition(), inboard, d);
        pmArrayRead* offset = manipulator.getArrayRead(d);
        for (uint64_t j = 0; j < sensor->getIOCount(); ++j, ++entry) {
            const int32_t code = sensor->getIOCodes()[j];
            engSensor->pos_0[entry] = offset;
            engSensor->sensorType[entry] = code;
            engSensor->outputScaling[entry] = sensor->getScales()[j];
            // Orientation reads the frame's orientation in World axes; the others are turned
            // into the frame's axes unless they are read in World axes.
            const bool useOrientation =
                code == IO_ORIENTATION ? sensor->isAbsolute() : !sensor->isAbsolute();
            engSensor->T[entry] =
                manipulator.getArrayRead(useOrientation ? frame->getActOrientation() : nullptr);
        }
    }
}

// Works in two passes: the first counts the entries of each record and computes the offsets, the
// second fills the tables. The tables can be allocated only in between, when the counts are known.
void CBody::buildActuatorRecords(RuntimeDataManipulator& manipulator) {
    BodyActuator* engForceTorque = fExecData->compile->input;
    BodyActuator* engMassInertia = fExecData->compile->massinertia;
    MECH_ASSERT(engForceTorque != NULL, kSource);
    MECH_ASSERT(engMassInertia != NULL, kSource);
    engForceTorque->n = 0;
    engMassInertia->n = 0;
    for (MechObj* object : fActuators) {
        auto* actuator = static_cast<CBodyActuator*>(object);
        const auto count = static_cast<uint32_t>(actuator->getIOCount());
        (isMassInertia(firstCode(actuator)) ? engMassInertia : engForceTorque)->n += count;
        // Must precede the second pass, which reads the result through getOffset.
        actuator->computeOffset(manipulator, fInboardFrame);
    }
    allocateActuatorRecord(engForceTorque);
    allocateActuatorRecord(engMassInertia);
    BodyActuator* record = engForceTorque;
    // Buffers are sized for the widest signal of their record: 6 for force and torque together, 10
    // for a mass with nine inertia values. An actuator with a narrower signal gets the same size.
    uint64_t bufferSize = 6;
    std::size_t entry = 0;
    for (MechObj* object : fActuators) {
        auto* actuator = static_cast<CBodyActuator*>(object);
        const int32_t* baType = actuator->getIOCodes();
        // The switch happens once, at the first mass or inertia actuator. The entry count restarts
        // at 0 because the second record has tables of its own.
        if (record == engForceTorque && baType && isMassInertia(*baType)) {
            record = engMassInertia;
            bufferSize = 10;
            entry = 0;
        }
        // After the switch, a force actuator would be written into the mass and inertia tables,
        // which were not counted for it.
        if (record == engMassInertia && !(baType && isMassInertia(*baType)))
            throwAssertion(kSource, __LINE__,
                           "*baType == MASS || *baType == INERTIA || *baType == MASSINERTIA",
                           "Mass/inertia actuator out of order");
        pmArrayRead* T = manipulator.getArrayRead(
            actuator->isAbsolute() ? nullptr : actuator->getFrame()->getActOrientation());
        for (uint64_t j = 0; j < actuator->getIOCount(); ++j, ++entry) {
            record->pos_0[entry] = actuator->getOffset();
            record->actuatorType[entry] = baType[j];
            record->inputScaling[entry] = manipulator.getArrayRead(actuator->getUnitFactors());
            record->T[entry] = T;
            // Each entry has a buffer of its own, owned by the record and released in
            // freeActuatorRecord.
            record->force[entry] = pmCreateArrayRead(bufferSize, 1, 0, 1);
        }
    }
}

// Chooses the colour in three steps: the body's own unless its mode is "MACHINE_DEFAULT", then the
// machine's default, then the model's. Without an environment block, or without machine
// environment data, the model's default applies.
void CBody::getColor(float* rgb, const CompoundStaticData* environmentBlock,
                     const MachineEnvironment* machineEnvironment,
                     const ModelEnvironment& modelEnvironment) const {
    const CompoundStaticData* s = getStaticData();
    if (s->getString(COLOR_MODE_FIELD) != "MACHINE_DEFAULT") {
        const pmu::vector<double>& colorArray = s->getDoubleArray(COLOR_FIELD);
        if (colorArray.size() != 3)
            throwAssertion(kSource, __LINE__, "colorArray.second == 3", nullptr);
        for (int k = 0; k < 3; ++k) rgb[k] = static_cast<float>(colorArray[k]);
        return;
    }
    const pmu::string mode = environmentBlock
                                 ? environmentBlock->getString(kEnvironmentColorModeField)
                                 : pmu::string("Use model default");
    const pmu::vector<double>* color = &modelEnvironment.DefaultBodyColor;
    if (mode != "Use model default" && machineEnvironment)
        color = &machineEnvironment->DefaultBodyColor;
    // A default colour with fewer than three components is filled up with 0: (0.5, 0.2) becomes
    // (0.5, 0.2, 0). The body's own colour, in contrast, must have exactly three.
    for (std::size_t k = 0; k < 3; ++k)
        rgb[k] = k < color->size() ? static_cast<float>((*color)[k]) : 0.0f;
}

void CBody::getColor(float* rgb) const {
    const OwningMachine* machine = getMachine();
    // A body outside a machine takes a default-constructed model environment; the temporary lives
    // until the call returns.
    if (!machine) {
        getColor(rgb, nullptr, nullptr, ModelEnvironment());
        return;
    }
    getColor(rgb, machine->getEnvironmentData(), machine->getMachineEnvironment(),
             machine->getModelEnvironment());
}

OBInterface* CBody::getStaticOutput() {
    OBClass* cls = getBodyStaticOutputClass();
    OBInterface* object = cls->createObject(nullptr);
    MECH_ASSERT(object != nullptr, kSource);
    // The frame objects live until the operation ends; the body's object keeps copies.
    struct FrameOutputs {
        Vector vector;
        // Runs on the normal return and also when a missing property throws below, so the frame
        // objects are disposed of on both ways out.
        ~FrameOutputs() {
            for (int k = 0; k < vector.getNumberOfElements(); ++k)
                OBInterface::dispose(static_cast<OBInterface*>(vector.getElement(k)));
        }
    } frames;
    for (WFrame* f : fFrames) frames.vector.addElement(f->createStaticOutput());
    std::string name(getFullName().c_str(), getFullName().size());
    // Stands in for values that compile has not yet bound. Nine zeros cover the inertia tensor;
    // the mass reads just the first.
    double zero[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    double handle = getHandle();
    // values and properties are matched by position, so a property must be added to both at the
    // same place and the loop's bound of 5 raised.
    void* values[] = {&name, fMassValues ? fMassValues : zero,
                      fInertiaValues ? fInertiaValues : zero, &handle, &frames.vector};
    const char* const properties[] = {"Name", "Mass", "Inertia", "Handle", "Frames"};
    for (int k = 0; k < 5; ++k) {
        OBPropInfo* property = cls->getProperty(properties[k]);
        if (!property) {
            // The guard above covers only the frame objects, so the body's object is disposed of
            // here before the throw.
            OBInterface::dispose(object);
            throwAssertion(kSource, __LINE__, "error->getNumberOfErrors() == 0", properties[k]);
        }
        object->set(nullptr, property, values[k]);
    }
    return object;
}
