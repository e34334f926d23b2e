// The actuators that act on a body at one of its working frames through an input signal: the
// Body Actuator (a force, a torque or both) and the Variable Mass & Inertia Actuator (the
// body's mass, its inertia or both).
#ifndef MECH_BLOCKS_BODYACTUATOR_HPP
#define MECH_BLOCKS_BODYACTUATOR_HPP

#include "mech/blocks/IO.hpp"
#include "mech/data/EngineRecords.h"

class CBody;
class RuntimeData;
class WFrame;

class MECHBUILD_EXPORT CBodyActuator : public CIO {
public:
    CBodyActuator(MechObjKernelInterface* kernel, std::size_t index);
    ~CBodyActuator() override;

    MechClass getMechClass() const override { return BODYACTUATOR; }
    uint64_t getIOCount() const override { return fCount; }
    const int32_t* getIOCodes() const override { return fCodes; }
    bool isActuator() const override { return true; }

    // The body's frame the actuator acts at; null is the assertion "frame != NULL".
    void setFrame(CBody* body, WFrame* frame);
    WFrame* getFrame() const { return fFrame; }
    // Replaces the codes by copies of count codes (the caller sets the count).
    void setIOCodes(uint64_t count, const int32_t* codes);
    // The offset record: this frame's World position minus the inboard frame's.
    void computeOffset(RuntimeDataManipulator& manipulator, WFrame* inboardFrame);
    pmArrayRead* getOffset() const { return fOffset; }
    // The SI factors of the dialog units (1 or 2 values), null before compile.
    RuntimeData* getUnitFactors() const { return fUnitFactors; }
    bool isAbsolute() const { return fAbsolute; }

protected:
    // Which quantity one compile chose: the code, how the second counter changes (set or
    // added to) and the unit factors in order.
    struct Choice {
        int32_t code;
        bool setWidth;
        uint64_t width;
        unsigned tables[2];
        std::size_t unitFields[2];  // 0 or 1: the first or second units field
        int factors;
    };
    // The common compile of both actuators: the style check, the two flags (static fields 5
    // and 6, named flags), the choice among choices (both on, second only, first only) and the
    // unit factors of static fields 7 and 8. "Motion", and both flags off, are block errors.
    void compileWith(RuntimeDataManipulator& manipulator, const char* style,
                     const char* const flags[2], const Choice choices[3]);
    uint64_t fCount = 0;

private:
    int32_t* fCodes = nullptr;
    WFrame* fFrame = nullptr;
    pmArrayRead* fOffset = nullptr;
    RuntimeData* fUnitFactors = nullptr;
    bool fAbsolute = false;
};

class MECHBUILD_EXPORT CBodyActuatorForceTorque : public CBodyActuator {
public:
    using CBodyActuator::CBodyActuator;
    ~CBodyActuatorForceTorque() override;
    void compile(RuntimeDataManipulator* manipulator) override;
};

class MECHBUILD_EXPORT CBodyActuatorMassInertia : public CBodyActuator {
public:
    using CBodyActuator::CBodyActuator;
    ~CBodyActuatorMassInertia() override;
    void compile(RuntimeDataManipulator* manipulator) override;
};

#endif
