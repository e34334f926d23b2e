// The Body block: a rigid body's mass, inertia tensor about its centre of gravity and working
// frames, with the body sensors and actuators attached at its frames, and the engine records
// Body and BodyEngine (with the BodySensor and BodyActuator records of what is attached) that
// the outside engine reads.
#ifndef MECH_BLOCKS_BODY_HPP
#define MECH_BLOCKS_BODY_HPP

#include <cstddef>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/data/EngineRecords.h"
#include "mech/kernel/MechObj.hpp"

class CBodyActuator;
class CBodySensor;
class MachineEnvironment;
class ModelEnvironment;
class RuntimeData;
class WFrame;

class MECHBUILD_EXPORT CBody : public MechObj {
public:
    // The frames of the dialog ("CG" first, then "WorkingFrames"), each at the port whose
    // "Tag" is its name. Without a frame named "CG" the assertion "cg != NULL".
    CBody(const pmu::vector<double>& portHandles, MechObjKernelInterface* kernel,
          std::size_t index);
    ~CBody() override;

    MechClass getMechClass() const override { return BODY; }
    void* getExecData() override { return fExecData; }
    pmu::list<MechObj*>* getSensors() override { return &fSensors; }
    pmu::list<MechObj*>* getActuators() override { return &fActuators; }
    unsigned int getEngineDimension() const override { return 0; }
    pmu::list<BlockStateMgr*>* createStateMgrs() override { return nullptr; }
    bool hasStaticOutput() const override { return true; }
    MechObjEventData* getEventData() override { return nullptr; }
    // Compiles the frames (every faulty frame reported in one error), converts mass and
    // inertia to SI, requires a positive mass (CC_InvalidMass, checked at once, on every
    // parameter update and in generated code) and binds them as outputs.
    void compile(RuntimeDataManipulator* manipulator) override;
    // Finds in the kinematic tree the edge before the body (its frame on the body is the
    // inboard frame) and the body before that edge (pred), then completeRecords. A tree whose
    // grandparent of the body is no body is the assertion "Invalid canonical tree".
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;
    // A new "BodyStaticOutput" object: "Name", "Mass", "Inertia" (as entered, in SI), "Handle"
    // and "Frames".
    OBInterface* getStaticOutput() override;

    // The frame at a port: the assertion "iter != wfMap.end()" ("Could not find the associated
    // working frame") when none is there.
    virtual WFrame* getWorkingFrame(double portHandle) const;
    // The assertion "inboardFrame != 0" before it is known.
    virtual WFrame* getInboardFrame() const;
    virtual const pmu::string& getShortName() const { return fShortName; }
    // False for a body that no block stands for and that carries no mass of its own.
    virtual bool hasOwnMass() const { return true; }

    std::size_t getNumWorkingFrames() const { return fFrames.size(); }
    const pmu::vector<WFrame*>& getWorkingFrames() const { return fFrames; }
    WFrame* getCGFrame() const { return fCG; }
    // Appends a copy of the frame; its port handle, when other than -1.0, and each port of
    // alsoAt enter the copy in the port map unless the port has a frame already.
    void addWorkingFrame(const WFrame& frame, const pmu::vector<double>& alsoAt = pmu::vector<double>());
    // Attaches an actuator at a port: mass and inertia actuators at the end, others in front.
    void addActuator(CBodyActuator* actuator, double portHandle);
    void addSensor(CBodySensor* sensor, double portHandle);
    bool hasVelocitySensors() const;
    bool hasAccelerationSensors() const;

    // The colour: the body's own, or the machine's or the model's default. machineEnvironment
    // is the machine's environment block's dialog data (null without one), the two records the
    // machine's and the model's settings.
    void getColor(float* rgb, const CompoundStaticData* machineEnvironmentBlock,
                  const MachineEnvironment* machineEnvironment,
                  const ModelEnvironment& modelEnvironment) const;
    // The same with the body's machine's environment block and settings (the model's default
    // colour for a body without a machine).
    void getColor(float* rgb) const;

    // The post-compile's work once the inboard frame is known: pred, the CG offset, the inertia
    // about the inboard frame origin in World axes, the sensor and actuator records and the
    // BodyEngine arrays.
    void completeRecords(RuntimeDataManipulator& manipulator, WFrame* inboardFrame, Body* pred);

    // The bound values of the mass (kg) and of the inertia as entered (kg m^2 about the CG);
    // null before compile.
    const double* getMassValues() const { return fMassValues; }
    const double* getInertiaValues() const { return fInertiaValues; }
    RuntimeData* getMass() const { return fMass; }
    RuntimeData* getInertia() const { return fInertia; }
    RuntimeData* getCGOffset() const { return fCGOffset; }

private:
    void computeCGOffset(RuntimeDataManipulator& manipulator);
    void computeInboardInertia(RuntimeDataManipulator& manipulator);
    void buildSensorRecord(RuntimeDataManipulator& manipulator);
    void buildActuatorRecords(RuntimeDataManipulator& manipulator);
    void enterFrame(WFrame* frame);

    Body* fExecData = nullptr;
    pmu::vector<WFrame*> fFrames;
    pmu::map<double, WFrame*> fPortMap;
    WFrame* fCG = nullptr;
    WFrame* fInboardFrame = nullptr;
    pmu::list<MechObj*> fActuators;  // CBodyActuator objects, owned
    pmu::list<MechObj*> fSensors;    // CBodySensor objects, owned
    pmu::string fShortName;
    RuntimeData* fMass = nullptr;
    RuntimeData* fInertiaEntered = nullptr;
    RuntimeData* fInertia = nullptr;
    RuntimeData* fCGOffset = nullptr;
    double* fMassValues = nullptr;
    double* fInertiaValues = nullptr;
};

// The block path after its first '/' (the whole path when it has none).
MECHBUILD_EXPORT pmu::string shortBlockName(const pmu::string& fullPath);

#endif
