/* The records that the mechanics compiler shares by layout with the outside numerical engine
 * and with generated code (x86-64, little-endian, natural alignment), and the C functions that
 * make and free them. Every size and offset is checked below. Memory comes zero-filled from the
 * host allocator and goes back through utFree. */
#ifndef MECH_DATA_ENGINERECORDS_H
#define MECH_DATA_ENGINERECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "mech/MechBuildExport.hpp"

#ifdef __cplusplus
#define MECH_RECORD_ASSERT(cond, text) static_assert(cond, text)
extern "C" {
#else
#define MECH_RECORD_ASSERT(cond, text) _Static_assert(cond, text)
#endif

/* A numeric array handed to the engine: n doubles, column-major; real is NULL when n is 0.
 * iszero 1 tells the engine that every value is 0. type is 1 (real, double). */
typedef struct pmArrayRead {
    uint8_t iszero;
    int32_t type;
    int32_t n;
    double* real;
} pmArrayRead;

/* A list of arrays. */
typedef struct AxisRead {
    int32_t n;
    pmArrayRead** subaxis;
} AxisRead;

/* The primitive kinds of a joint. */
typedef struct NameArrayRead {
    int32_t n;
    int32_t* type;
} NameArrayRead;

/* A joint's event, powered and initial-condition-powered index lists. */
typedef struct IndexArrayRead {
    int32_t n;
    int32_t* index;
} IndexArrayRead;

/* The engine's mechanism record (its fields come with the machine post-compile). */
struct Mechanism;

/* What the compiler publishes to the engine. */
typedef struct MechCompilerExports {
    /* The engine mechanism record of machine machine of model model, after installing its
     * code-generation hook; NULL when the compiler reports an error. */
    struct Mechanism* (*lookup)(uint32_t model, uint32_t machine);
    /* Stores value in a process-wide flag and returns the flag's address. */
    uint8_t* (*setFlag)(uint8_t value);
    /* The block-diagram environment's warning function: a message id, then its arguments. */
    void (*warning)(unsigned id, ...);
} MechCompilerExports;

/* The services every engine mechanism record carries: allocation, then the compiler exports. */
typedef struct MechanismServices {
    /* Zero-filled host memory of count * size bytes; NULL when either is 0. */
    void* (*allocate)(size_t count, size_t size);
    void (*release)(void* block);
    MechCompilerExports exports;
} MechanismServices;

MECH_RECORD_ASSERT(sizeof(pmArrayRead) == 24, "pmArrayRead is 24 bytes");
MECH_RECORD_ASSERT(offsetof(pmArrayRead, iszero) == 0, "pmArrayRead.iszero at 0");
MECH_RECORD_ASSERT(offsetof(pmArrayRead, type) == 4, "pmArrayRead.type at 4");
MECH_RECORD_ASSERT(offsetof(pmArrayRead, n) == 8, "pmArrayRead.n at 8");
MECH_RECORD_ASSERT(offsetof(pmArrayRead, real) == 16, "pmArrayRead.real at 16");
MECH_RECORD_ASSERT(sizeof(AxisRead) == 16, "AxisRead is 16 bytes");
MECH_RECORD_ASSERT(offsetof(AxisRead, n) == 0, "AxisRead.n at 0");
MECH_RECORD_ASSERT(offsetof(AxisRead, subaxis) == 8, "AxisRead.subaxis at 8");
MECH_RECORD_ASSERT(sizeof(NameArrayRead) == 16, "NameArrayRead is 16 bytes");
MECH_RECORD_ASSERT(offsetof(NameArrayRead, n) == 0, "NameArrayRead.n at 0");
MECH_RECORD_ASSERT(offsetof(NameArrayRead, type) == 8, "NameArrayRead.type at 8");
MECH_RECORD_ASSERT(sizeof(IndexArrayRead) == 16, "IndexArrayRead is 16 bytes");
MECH_RECORD_ASSERT(offsetof(IndexArrayRead, n) == 0, "IndexArrayRead.n at 0");
MECH_RECORD_ASSERT(offsetof(IndexArrayRead, index) == 8, "IndexArrayRead.index at 8");
MECH_RECORD_ASSERT(sizeof(MechCompilerExports) == 24, "MechCompilerExports is 24 bytes");
MECH_RECORD_ASSERT(offsetof(MechCompilerExports, lookup) == 0, "exports.lookup at 0");
MECH_RECORD_ASSERT(offsetof(MechCompilerExports, setFlag) == 8, "exports.setFlag at 8");
MECH_RECORD_ASSERT(offsetof(MechCompilerExports, warning) == 16, "exports.warning at 16");
MECH_RECORD_ASSERT(sizeof(MechanismServices) == 40, "MechanismServices is 40 bytes");
MECH_RECORD_ASSERT(offsetof(MechanismServices, allocate) == 0, "services.allocate at 0");
MECH_RECORD_ASSERT(offsetof(MechanismServices, release) == 8, "services.release at 8");
MECH_RECORD_ASSERT(offsetof(MechanismServices, exports) == 16, "services.exports at 16");

/* The engine records of a body. */
struct Body;
struct BodyEngine;

/* One entry per quantity read by the sensors attached to a body. */
typedef struct BodySensor {
    uint32_t n;
    int32_t* sensorType;        /* n output codes */
    pmArrayRead** pos_0;        /* n sensor frame offsets from the inboard frame, World axes */
    pmArrayRead** T;            /* n orientations, or the empty record */
    double* outputScaling;      /* n factors from SI to the output unit */
} BodySensor;

/* One entry per quantity applied by the actuators attached to a body. */
typedef struct BodyActuator {
    uint32_t n;
    int32_t* actuatorType;      /* n input codes */
    pmArrayRead** pos_0;        /* n actuator frame offsets from the inboard frame */
    pmArrayRead** force;        /* n input buffers owned by the record */
    pmArrayRead** T;            /* n orientations, or the empty record */
    pmArrayRead** inputScaling; /* n unit-factor records */
} BodyActuator;

typedef struct BodyEngine {
    pmArrayRead* J_0;           /* inertia about the inboard frame origin, World axes (9) */
    pmArrayRead* pos_0;         /* CG relative to the inboard frame origin, World axes (3) */
    pmArrayRead* mass;          /* (1) */
    BodySensor* sensor;
    BodyActuator* input;        /* force and torque actuators */
    BodyActuator* massinertia;  /* mass and inertia actuators */
    pmArrayRead* transform2D;   /* 3x3, the identity at first */
} BodyEngine;

typedef struct Body {
    char* blockName;            /* the block's full path, held by its kernel */
    void* data;
    void* methods;
    BodyEngine* compile;
    struct Body* pred;          /* the parent body's record in the kinematic tree */
} Body;

MECH_RECORD_ASSERT(sizeof(BodySensor) == 40, "BodySensor is 40 bytes");
MECH_RECORD_ASSERT(offsetof(BodySensor, n) == 0, "BodySensor.n at 0");
MECH_RECORD_ASSERT(offsetof(BodySensor, sensorType) == 8, "BodySensor.sensorType at 8");
MECH_RECORD_ASSERT(offsetof(BodySensor, pos_0) == 16, "BodySensor.pos_0 at 16");
MECH_RECORD_ASSERT(offsetof(BodySensor, T) == 24, "BodySensor.T at 24");
MECH_RECORD_ASSERT(offsetof(BodySensor, outputScaling) == 32, "BodySensor.outputScaling at 32");
MECH_RECORD_ASSERT(sizeof(BodyActuator) == 48, "BodyActuator is 48 bytes");
MECH_RECORD_ASSERT(offsetof(BodyActuator, n) == 0, "BodyActuator.n at 0");
MECH_RECORD_ASSERT(offsetof(BodyActuator, actuatorType) == 8, "BodyActuator.actuatorType at 8");
MECH_RECORD_ASSERT(offsetof(BodyActuator, pos_0) == 16, "BodyActuator.pos_0 at 16");
MECH_RECORD_ASSERT(offsetof(BodyActuator, force) == 24, "BodyActuator.force at 24");
MECH_RECORD_ASSERT(offsetof(BodyActuator, T) == 32, "BodyActuator.T at 32");
MECH_RECORD_ASSERT(offsetof(BodyActuator, inputScaling) == 40, "BodyActuator.inputScaling at 40");
MECH_RECORD_ASSERT(sizeof(BodyEngine) == 56, "BodyEngine is 56 bytes");
MECH_RECORD_ASSERT(offsetof(BodyEngine, J_0) == 0, "BodyEngine.J_0 at 0");
MECH_RECORD_ASSERT(offsetof(BodyEngine, pos_0) == 8, "BodyEngine.pos_0 at 8");
MECH_RECORD_ASSERT(offsetof(BodyEngine, mass) == 16, "BodyEngine.mass at 16");
MECH_RECORD_ASSERT(offsetof(BodyEngine, sensor) == 24, "BodyEngine.sensor at 24");
MECH_RECORD_ASSERT(offsetof(BodyEngine, input) == 32, "BodyEngine.input at 32");
MECH_RECORD_ASSERT(offsetof(BodyEngine, massinertia) == 40, "BodyEngine.massinertia at 40");
MECH_RECORD_ASSERT(offsetof(BodyEngine, transform2D) == 48, "BodyEngine.transform2D at 48");
MECH_RECORD_ASSERT(sizeof(Body) == 40, "Body is 40 bytes");
MECH_RECORD_ASSERT(offsetof(Body, blockName) == 0, "Body.blockName at 0");
MECH_RECORD_ASSERT(offsetof(Body, data) == 8, "Body.data at 8");
MECH_RECORD_ASSERT(offsetof(Body, methods) == 16, "Body.methods at 16");
MECH_RECORD_ASSERT(offsetof(Body, compile) == 24, "Body.compile at 24");
MECH_RECORD_ASSERT(offsetof(Body, pred) == 32, "Body.pred at 32");

/* The process's services record; it does not change after load. */
MECHBUILD_EXPORT const MechanismServices* getMechanismServices(void);

/* A record of rows * cols zeroed doubles (real NULL when the product is 0). A count above
 * INT32_MAX raises the error CC_MallocError after freeing what was made; out of memory raises
 * the out-of-memory error. */
MECHBUILD_EXPORT pmArrayRead* pmCreateArrayRead(uint64_t rows, uint64_t cols, uint8_t iszero,
                                                int32_t type);
MECHBUILD_EXPORT void pmFreeArrayRead(pmArrayRead* record);
/* Records of count zeroed integers (no value array for 0); a negative count raises
 * CC_MallocError. */
MECHBUILD_EXPORT NameArrayRead* pmCreateIntArray(int32_t count);
MECHBUILD_EXPORT IndexArrayRead* pmCreateFlagArray(int32_t count);
MECHBUILD_EXPORT void pmFreeIntArray(NameArrayRead* record);
MECHBUILD_EXPORT void pmFreeFlagArray(IndexArrayRead* record);
/* Frees every listed array, the list and the record. */
MECHBUILD_EXPORT void pmFreeAxisRead(AxisRead* list);

#ifdef __cplusplus
}
#endif
#endif
