// The base of every sensor and actuator block (CIO): its tag, derived from the block's full
// path, three width counters that the machine adds up into the engine's input and output block
// sizes, and the quantities the block reads or applies. The same tag is offered to the host by
// the feature "KinetraTagManager".
#ifndef MECH_BLOCKS_IO_HPP
#define MECH_BLOCKS_IO_HPP

#include <cstddef>
#include <cstdint>

#include "corvex/cx.h"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/blocks/PlainMechObj.hpp"

// The quantity codes of the body sensor and the body actuators, as the engine reads them in
// the sensorType and actuatorType fields of a body's records.
enum BodyIOCode : int32_t {
    IO_ORIENTATION = 1,           // 9 values
    IO_FORCE = 2,                 // 3
    IO_TORQUE = 3,                // 3
    IO_FORCE_TORQUE = 4,          // 6
    MASS = 5,                     // 1
    INERTIA = 6,                  // 9
    MASSINERTIA = 7,              // 10
    IO_POSITION = 8,              // 3
    IO_VELOCITY = 9,              // 3
    IO_ACCELERATION = 11,         // 3
    IO_ANGULAR_VELOCITY = 12,     // 3
    IO_ANGULAR_ACCELERATION = 13  // 3
};

class MECHBUILD_EXPORT CIO : public PlainMechObj {
public:
    // The tag is made from the kernel's full path; the width counters start at 0.
    CIO(MechObjKernelInterface* kernel, std::size_t index);
    ~CIO() override;

    // A sensor or actuator is absorbed by its owner and never post-compiled: a forced
    // assertion "Should not be post compiling io blcoks".
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;

    // The number of quantities the block reads or applies, their codes (null when none) and
    // whether the block is an actuator.
    virtual uint64_t getIOCount() const = 0;
    virtual const int32_t* getIOCodes() const = 0;
    virtual bool isActuator() const = 0;

    const pmu::string& getTag() const { return fTag; }
    // Counter k (0, 1 or 2).
    uint64_t getWidth(int k) const { return fWidths[k]; }
    uint64_t getTotalWidth() const { return fWidths[0] + fWidths[1] + fWidths[2]; }

protected:
    uint64_t fWidths[3] = {0, 0, 0};

private:
    pmu::string fTag;
};

// The factory base of sensors and actuators; it adds no field.
class MECHBUILD_EXPORT CIOFactory : public MechObjFactory {};

// out becomes "kinetra_tag" followed by the hash of path and the hash of path reversed, each
// in lower-case hexadecimal.
MECHBUILD_EXPORT void makeIOTag(const pmu::string& path, pmu::string& out);
// Appends the 32-bit byte-wise hash of text in "%x" form.
MECHBUILD_EXPORT void appendPathHash(const pmu::string& text, pmu::string& out);
// The gateway of the feature "KinetraTagManager": with one input (a block), the tag of the
// block's full path; with any other number of inputs nothing.
MECHBUILD_EXPORT void tagManagerGateway(int nlhs, cxArray** plhs, int nrhs, const cxArray** prhs);
// Whether the feature was registered when the library loaded.
MECHBUILD_EXPORT bool isTagManagerRegistered();

#endif
