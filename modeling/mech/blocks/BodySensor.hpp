// The Body Sensor block: the position, velocity, acceleration, angular velocity, angular
// acceleration and orientation of one working frame of a body, each chosen by a check box, in
// the dialog's units, in World axes or in the frame's own.
#ifndef MECH_BLOCKS_BODYSENSOR_HPP
#define MECH_BLOCKS_BODYSENSOR_HPP

#include "mech/blocks/IO.hpp"

class CBody;
class WFrame;

// Whether a "ReferenceFrame" text names World axes: it begins with "Absolute".
MECHBUILD_EXPORT bool isAbsoluteReference(const pmu::string& referenceFrame);

class MECHBUILD_EXPORT CBodySensor : public CIO {
public:
    CBodySensor(MechObjKernelInterface* kernel, std::size_t index);
    ~CBodySensor() override;

    MechClass getMechClass() const override { return BODYSENSOR; }
    // Chooses the quantities, their codes and scales (1 / the SI factor of the unit).
    void compile(RuntimeDataManipulator* manipulator) override;
    uint64_t getIOCount() const override { return fCount; }
    const int32_t* getIOCodes() const override { return fCodes; }
    bool isActuator() const override { return false; }

    // The body's frame the sensor is attached at; null is the assertion "frame != NULL".
    void setFrame(CBody* body, WFrame* frame);
    WFrame* getFrame() const { return fFrame; }
    // One scale per quantity, null while there are none.
    const double* getScales() const { return fScales; }
    bool isAbsolute() const { return fAbsolute; }

private:
    void release();
    uint64_t fCount = 0;
    int32_t* fCodes = nullptr;
    WFrame* fFrame = nullptr;
    double* fScales = nullptr;
    bool fAbsolute = false;
};

#endif
