// The joint sensor: measures one primitive of the joint it is wired to (angle or position,
// their rates, the computed force or torque, the quaternion of a spherical primitive and its
// derivatives) and the reaction moment and force the joint transmits. The joint gives it the
// type of the sensed primitive; the outputs, their codes, widths and unit factors follow.
#ifndef MECH_BLOCKS_JOINTSENSOR_HPP
#define MECH_BLOCKS_JOINTSENSOR_HPP

#include <cstddef>
#include <cstdint>

#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/blocks/IO.hpp"

// Registered as "JointSensor".
class MECHBUILD_EXPORT CJointSensor : public CIO {
public:
    enum StaticField : std::size_t {
        PRIMITIVE = 2,
        ANGLE = 3,
        ARC_VELOCITY = 4,
        ARC_ACCELERATION = 5,
        COORD_POSITION = 6,
        VELOCITY = 7,
        ACCELERATION = 8,
        QUATERNION = 9,
        QUATERNION_DT = 10,
        QUATERNION_DDT = 11,
        FORCE = 12,
        TORQUE = 13,
        REACTION_SENSED_SIDE = 14,
        REACTION_FORCE = 15,
        REACTION_MOMENT = 16,
        REACTION_REFERENCE_FRAME = 17,
        ANGLE_UNITS = 18,
        ARC_VELOCITY_UNITS = 19,
        ARC_ACCELERATION_UNITS = 20,
        COORD_POSITION_UNITS = 21,
        VELOCITY_UNITS = 22,
        ACCELERATION_UNITS = 23,
        FORCE_UNITS = 24,
        TORQUE_UNITS = 25,
        REACTION_FORCE_UNITS = 26,
        REACTION_MOMENT_UNITS = 27
    };
    // At most four primitive outputs and the two reactions.
    static constexpr std::size_t kMaxOutputs = 6;

    CJointSensor(MechObjKernelInterface* kernel, std::size_t index);
    // Frees the codes and factors.
    ~CJointSensor() override;

    MechClass getMechClass() const override { return JOINTSENSOR; }
    uint64_t getIOCount() const override { return fCount; }
    const int32_t* getIOCodes() const override { return fCodes; }
    bool isActuator() const override { return false; }
    // Reads whether reactions are resolved in World axes ("ReactionReferenceFrame" begins
    // with "Absolute").
    void compile(RuntimeDataManipulator* manipulator) override;

    // The outputs of the checked boxes that the primitive's type has, in table order, then
    // the reaction moment and force; the widths go to output block 1 (positions and
    // velocities) and 2 (the rest). Called once by the joint that takes the sensor.
    void setPrimitiveType(int type);
    int getPrimitiveType() const { return fPrimitiveType; }
    // Dialog field 2, "Primitive".
    const pmu::string& getPrimitiveName() const;
    // 0 base, 1 follower ("ReactionSensedSide").
    int getSensedSide() const;
    bool isAbsolute() const { return fAbsolute; }
    // One factor per output: the SI value times the factor is the value in the dialog's unit.
    const double* getScales() const { return fScales; }

private:
    int32_t fPrimitiveType = 1;
    uint64_t fCount = 0;
    int32_t* fCodes = nullptr;
    double* fScales = nullptr;
    bool fAbsolute = false;
};

#endif
