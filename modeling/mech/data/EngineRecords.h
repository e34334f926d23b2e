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

/* The engine's mechanism record (below, with the machine's records). */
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

/* One entry per quantity read by the sensors attached to a joint or a constraint. With n 0
 * every pointer is NULL. */
typedef struct Sensor {
    uint32_t n;
    pmArrayRead** T;            /* n orientations a reaction is resolved in, or the empty record */
    double* outputScaling;      /* n factors from SI to the output unit */
    int32_t* primitive;         /* n indices of the sensed primitive (-1 unknown); NULL for a
                                 * constraint */
    int32_t* sensorType;        /* n output codes */
    int32_t* sensedSide;        /* n sides: 1 inboard (constraints: base), 2 outboard (follower) */
    pmArrayRead** transform2D;  /* n 3x3 records, the identity at first */
} Sensor;

/* Joint record types ("type" of Joint, which selects the record of "compile"). */
enum JointEngineType {
    UNKNOWNJOINTTYPE = 0,
    SCREWJOINTTYPE = 1,
    GENERALJOINTTYPE = 2,
    REVREVJOINTTYPE = 3,
    REVSPHJOINTTYPE = 4,
    SPHSPHJOINTTYPE = 5
};

typedef struct Joint {
    void* table;
    uint8_t isReversed;         /* the tree reaches the joint through its follower */
    char* blockName;            /* the block's full path, held by its kernel */
    pmArrayRead* pos_0;         /* World position of the inboard body's frame at the joint */
    pmArrayRead* rel_0;         /* outboard frame position minus inboard frame position */
    int32_t type;               /* JointEngineType */
    void* compile;              /* the record of type */
    void* info;
    void* data;
    void* input;
    void* pointer;
    void* methods;
    void* algebra;
    struct Joint* pred;         /* the joint before this one in the tree */
} Joint;

/* The record of the general joints (type 2) and of a constraint over a cut one (type 4). Every
 * per-primitive list follows the joint's primitives in tree order. */
typedef struct GeneralJointEngine {
    double scale;
    uint8_t linkAxesForEvents;
    AxisRead* axis;             /* World axes of the revolute and prismatic primitives */
    pmArrayRead* lockTolerance;
    pmArrayRead* inboardT;      /* with a spherical primitive only */
    pmArrayRead* outboardT;
    NameArrayRead* primitives;  /* type codes */
    IndexArrayRead* eventList;
    IndexArrayRead* poweredList;
    IndexArrayRead* icpoweredList;
    pmArrayRead* icposition;
    pmArrayRead* icvelocity;
    pmArrayRead* inputScaling1; /* unit factors of the motion inputs */
    pmArrayRead* inputScaling2; /* of the force inputs */
    pmArrayRead* inputScaling3; /* of the event inputs */
    Sensor* sensor;
} GeneralJointEngine;

/* The record of the screw joint (type 1) and of a constraint over a cut one (type 3). */
typedef struct ScrewJointEngine {
    double scale;
    uint8_t event;              /* the primitives have events */
    pmArrayRead* pitch;         /* m/rad (1) */
    AxisRead* axis;             /* World axes of the primitives */
    pmArrayRead* lockTolerance;
    uint32_t poweredList;       /* the Powered code of the first primitive */
    uint32_t icpoweredList;     /* its IcPowered code */
    pmArrayRead* icposition;
    pmArrayRead* icvelocity;
    pmArrayRead* inputScaling1;
    pmArrayRead* inputScaling2;
    pmArrayRead* inputScaling3;
    Sensor* sensor;
} ScrewJointEngine;

/* The records of the massless connectors: a rigid link of run-time length between a revolute
 * or spherical primitive at each end (types 3, 4, 5; cut: constraint types 11, 12, 13). */
typedef struct RevoluteRevoluteJointEngine {
    uint8_t isReversed;         /* always 0 */
    double scale;
    pmArrayRead* length;        /* m (1) */
    AxisRead* axis;             /* World axes of the two revolutes */
    Sensor* sensor;
} RevoluteRevoluteJointEngine;

typedef struct RevoluteSphericalJointEngine {
    uint8_t flip;               /* the tree reaches the connector through its follower */
    double scale;
    pmArrayRead* length;
    AxisRead* axis;
    pmArrayRead* inboardT;      /* orientation of the inboard frame (9) */
    pmArrayRead* outboardT;
    Sensor* sensor;
} RevoluteSphericalJointEngine;

typedef struct SphericalSphericalJointEngine {
    pmArrayRead* length;
    double scale;
    pmArrayRead* inboardT;
    pmArrayRead* outboardT;
    Sensor* sensor;
} SphericalSphericalJointEngine;

MECH_RECORD_ASSERT(sizeof(ScrewJointEngine) == 96, "ScrewJointEngine is 96 bytes");
MECH_RECORD_ASSERT(offsetof(ScrewJointEngine, scale) == 0, "ScrewJointEngine.scale at 0");
MECH_RECORD_ASSERT(offsetof(ScrewJointEngine, event) == 8, "ScrewJointEngine.event at 8");
MECH_RECORD_ASSERT(offsetof(ScrewJointEngine, pitch) == 16, "ScrewJointEngine.pitch at 16");
MECH_RECORD_ASSERT(offsetof(ScrewJointEngine, axis) == 24, "ScrewJointEngine.axis at 24");
MECH_RECORD_ASSERT(offsetof(ScrewJointEngine, lockTolerance) == 32, "ScrewJointEngine.lockTolerance at 32");
MECH_RECORD_ASSERT(offsetof(ScrewJointEngine, poweredList) == 40, "ScrewJointEngine.poweredList at 40");
MECH_RECORD_ASSERT(offsetof(ScrewJointEngine, icpoweredList) == 44, "ScrewJointEngine.icpoweredList at 44");
MECH_RECORD_ASSERT(offsetof(ScrewJointEngine, icposition) == 48, "ScrewJointEngine.icposition at 48");
MECH_RECORD_ASSERT(offsetof(ScrewJointEngine, icvelocity) == 56, "ScrewJointEngine.icvelocity at 56");
MECH_RECORD_ASSERT(offsetof(ScrewJointEngine, inputScaling1) == 64, "ScrewJointEngine.inputScaling1 at 64");
MECH_RECORD_ASSERT(offsetof(ScrewJointEngine, inputScaling2) == 72, "ScrewJointEngine.inputScaling2 at 72");
MECH_RECORD_ASSERT(offsetof(ScrewJointEngine, inputScaling3) == 80, "ScrewJointEngine.inputScaling3 at 80");
MECH_RECORD_ASSERT(offsetof(ScrewJointEngine, sensor) == 88, "ScrewJointEngine.sensor at 88");
MECH_RECORD_ASSERT(sizeof(RevoluteRevoluteJointEngine) == 40, "RevoluteRevoluteJointEngine is 40 bytes");
MECH_RECORD_ASSERT(offsetof(RevoluteRevoluteJointEngine, isReversed) == 0,
                   "RevoluteRevoluteJointEngine.isReversed at 0");
MECH_RECORD_ASSERT(offsetof(RevoluteRevoluteJointEngine, scale) == 8, "RevoluteRevoluteJointEngine.scale at 8");
MECH_RECORD_ASSERT(offsetof(RevoluteRevoluteJointEngine, length) == 16, "RevoluteRevoluteJointEngine.length at 16");
MECH_RECORD_ASSERT(offsetof(RevoluteRevoluteJointEngine, axis) == 24, "RevoluteRevoluteJointEngine.axis at 24");
MECH_RECORD_ASSERT(offsetof(RevoluteRevoluteJointEngine, sensor) == 32, "RevoluteRevoluteJointEngine.sensor at 32");
MECH_RECORD_ASSERT(sizeof(RevoluteSphericalJointEngine) == 56, "RevoluteSphericalJointEngine is 56 bytes");
MECH_RECORD_ASSERT(offsetof(RevoluteSphericalJointEngine, flip) == 0, "RevoluteSphericalJointEngine.flip at 0");
MECH_RECORD_ASSERT(offsetof(RevoluteSphericalJointEngine, scale) == 8, "RevoluteSphericalJointEngine.scale at 8");
MECH_RECORD_ASSERT(offsetof(RevoluteSphericalJointEngine, length) == 16,
                   "RevoluteSphericalJointEngine.length at 16");
MECH_RECORD_ASSERT(offsetof(RevoluteSphericalJointEngine, axis) == 24, "RevoluteSphericalJointEngine.axis at 24");
MECH_RECORD_ASSERT(offsetof(RevoluteSphericalJointEngine, inboardT) == 32,
                   "RevoluteSphericalJointEngine.inboardT at 32");
MECH_RECORD_ASSERT(offsetof(RevoluteSphericalJointEngine, outboardT) == 40,
                   "RevoluteSphericalJointEngine.outboardT at 40");
MECH_RECORD_ASSERT(offsetof(RevoluteSphericalJointEngine, sensor) == 48,
                   "RevoluteSphericalJointEngine.sensor at 48");
MECH_RECORD_ASSERT(sizeof(SphericalSphericalJointEngine) == 40, "SphericalSphericalJointEngine is 40 bytes");
MECH_RECORD_ASSERT(offsetof(SphericalSphericalJointEngine, length) == 0,
                   "SphericalSphericalJointEngine.length at 0");
MECH_RECORD_ASSERT(offsetof(SphericalSphericalJointEngine, scale) == 8, "SphericalSphericalJointEngine.scale at 8");
MECH_RECORD_ASSERT(offsetof(SphericalSphericalJointEngine, inboardT) == 16,
                   "SphericalSphericalJointEngine.inboardT at 16");
MECH_RECORD_ASSERT(offsetof(SphericalSphericalJointEngine, outboardT) == 24,
                   "SphericalSphericalJointEngine.outboardT at 24");
MECH_RECORD_ASSERT(offsetof(SphericalSphericalJointEngine, sensor) == 32,
                   "SphericalSphericalJointEngine.sensor at 32");

/* Constraint record types ("type" of Constraint); 10 selects nothing. */
enum ConstraintEngineType {
    UNKNOWNCONSTRAINTTYPE = 0,
    CVCONSTRAINTTYPE = 1,
    GEARCONSTRAINTTYPE = 2,
    SCREWCONSTRAINTTYPE = 3,
    GENERALJOINTCONSTRAINTTYPE = 4,
    PARALLELCONSTRAINTTYPE = 5,
    POINTCURVECONSTRAINTTYPE = 6,
    ANGLEDRIVERTYPE = 7,
    LINEARDRIVERTYPE = 8,
    DISTANCEDRIVERTYPE = 9,
    REVREVCONSTRAINTTYPE = 11,
    REVSPHCONSTRAINTTYPE = 12,
    SPHSPHCONSTRAINTTYPE = 13,
    DISASSEMBLEDREVOLUTETYPE = 14,
    DISASSEMBLEDCYLINDRICALTYPE = 15,
    DISASSEMBLEDPRISMATICTYPE = 16,
    DISASSEMBLEDSPHERICALTYPE = 17
};

typedef struct Constraint {
    void* table;
    Joint* joint1;              /* the joint carrying the base body in the tree */
    Joint* joint2;              /* the joint carrying the follower body */
    pmArrayRead* pos1_0;        /* base frame relative to the base body's inboard frame (3) */
    pmArrayRead* pos2_0;        /* the same on the follower side */
    char* blockName;            /* the block's full path, held by its kernel */
    void* data;
    int32_t type;               /* ConstraintEngineType */
    void* compile;              /* the record of type */
    void* input;
    void* locate;
    void* methods;
    void* equation;
} Constraint;

typedef struct GearConstraintEngine {
    int32_t nWalk1;             /* joints of walk 1; 0 without a holonomic walk path */
    int32_t nWalk2;
    int32_t* sign1;             /* +1 or -1 per joint of walk 1 */
    int32_t* sign2;
    uint8_t foundHolonomicWalkPath;
    double scale;
    pmArrayRead* radius1;       /* base pitch radius, m */
    pmArrayRead* radius2;       /* follower pitch radius, m */
    pmArrayRead* axis1;         /* axis of the base gear joint's revolute primitive */
    pmArrayRead* axis2;
    Joint** joint1;             /* nWalk1 joint records */
    Joint** joint2;
    Sensor* sensor;
} GearConstraintEngine;

typedef struct AngleDriverConstraintEngine {
    uint8_t fixed;              /* no actuator: the angle keeps its initial value */
    AxisRead* axis;             /* the base and follower axes, World axes */
    Sensor* sensor;
    pmArrayRead* inputScaling1; /* angle, angular velocity, angular acceleration factors */
} AngleDriverConstraintEngine;

typedef struct DistanceDriverConstraintEngine {
    uint8_t fixed;
    double scale;
    Sensor* sensor;
    pmArrayRead* inputScaling1; /* length, velocity, acceleration factors */
} DistanceDriverConstraintEngine;

typedef struct LinearDriverConstraintEngine {
    uint8_t fixed;
    double scale;
    Sensor* sensor;
    int32_t type;               /* the World coordinate: 1 x, 2 y, 3 z */
    pmArrayRead* axis;          /* its unit vector */
    pmArrayRead* inputScaling1;
} LinearDriverConstraintEngine;

typedef struct CVConstraintEngine {
    uint8_t fixed;
    uint8_t linearBaseAxisFixedOnBody;
    uint8_t angularBaseAxisFixedOnBody;
    uint8_t linearFollowerAxisFixedOnBody;
    uint8_t angularFollowerAxisFixedOnBody;
    AxisRead* axis;             /* the four coefficient vectors, World axes */
    Sensor* sensor;
    pmArrayRead* inputScaling1; /* linear velocity and acceleration factors */
} CVConstraintEngine;

typedef struct DisassembledConstraintEngine {
    AxisRead* axis;             /* World axes of the primitives */
    double scale;
} DisassembledConstraintEngine;

typedef struct DisassembledSphConstraintEngine {
    double scale;
} DisassembledSphConstraintEngine;

typedef struct ParallelConstraintEngine {
    AxisRead* axis;             /* two entries, both the unit constraint axis in World axes */
    Sensor* sensor;             /* NULL without sensors */
} ParallelConstraintEngine;

/* A piecewise-cubic space curve over the parameter range [0, 1] (breaks[0] 0, breaks[pieces]
 * 1): on piece p, x = ((Xa[p] u + Xb[p]) u + Xc[p]) u + Xd[p] with u = s - breaks[p], and
 * the same for y and z, in m. The value arrays are the machine's run-time outputs. */
typedef struct pmSpline {
    int32_t nbreaks;            /* pieces + 1 */
    int32_t pieces;
    int32_t dim;                /* 2 for a curve in the plane z = 0, else 3 */
    uint8_t periodic;           /* left 0; the constraint record says whether the curve closes */
    double* breaks;
    double* Xa;
    double* Xb;
    double* Xc;
    double* Xd;
    double* Ya;
    double* Yb;
    double* Yc;
    double* Yd;
    double* Za;
    double* Zb;
    double* Zc;
    double* Zd;
} pmSpline;

typedef struct PointCurveConstraintEngine {
    uint8_t periodic;
    uint8_t canExtrapolate;     /* the point may leave the curve's ends */
    double scale;
    pmArrayRead* T;             /* orientation of the follower frame (9) */
    pmSpline* curve;
    Sensor* sensor;             /* NULL without sensors */
} PointCurveConstraintEngine;

MECH_RECORD_ASSERT(sizeof(ParallelConstraintEngine) == 16, "ParallelConstraintEngine is 16 bytes");
MECH_RECORD_ASSERT(offsetof(ParallelConstraintEngine, axis) == 0, "ParallelConstraintEngine.axis at 0");
MECH_RECORD_ASSERT(offsetof(ParallelConstraintEngine, sensor) == 8, "ParallelConstraintEngine.sensor at 8");
MECH_RECORD_ASSERT(sizeof(pmSpline) == 120, "pmSpline is 120 bytes");
MECH_RECORD_ASSERT(offsetof(pmSpline, nbreaks) == 0, "pmSpline.nbreaks at 0");
MECH_RECORD_ASSERT(offsetof(pmSpline, pieces) == 4, "pmSpline.pieces at 4");
MECH_RECORD_ASSERT(offsetof(pmSpline, dim) == 8, "pmSpline.dim at 8");
MECH_RECORD_ASSERT(offsetof(pmSpline, periodic) == 12, "pmSpline.periodic at 12");
MECH_RECORD_ASSERT(offsetof(pmSpline, breaks) == 16, "pmSpline.breaks at 16");
MECH_RECORD_ASSERT(offsetof(pmSpline, Xa) == 24, "pmSpline.Xa at 24");
MECH_RECORD_ASSERT(offsetof(pmSpline, Xd) == 48, "pmSpline.Xd at 48");
MECH_RECORD_ASSERT(offsetof(pmSpline, Ya) == 56, "pmSpline.Ya at 56");
MECH_RECORD_ASSERT(offsetof(pmSpline, Yd) == 80, "pmSpline.Yd at 80");
MECH_RECORD_ASSERT(offsetof(pmSpline, Za) == 88, "pmSpline.Za at 88");
MECH_RECORD_ASSERT(offsetof(pmSpline, Zd) == 112, "pmSpline.Zd at 112");
MECH_RECORD_ASSERT(sizeof(PointCurveConstraintEngine) == 40, "PointCurveConstraintEngine is 40 bytes");
MECH_RECORD_ASSERT(offsetof(PointCurveConstraintEngine, periodic) == 0, "PointCurveConstraintEngine.periodic at 0");
MECH_RECORD_ASSERT(offsetof(PointCurveConstraintEngine, canExtrapolate) == 1,
                   "PointCurveConstraintEngine.canExtrapolate at 1");
MECH_RECORD_ASSERT(offsetof(PointCurveConstraintEngine, scale) == 8, "PointCurveConstraintEngine.scale at 8");
MECH_RECORD_ASSERT(offsetof(PointCurveConstraintEngine, T) == 16, "PointCurveConstraintEngine.T at 16");
MECH_RECORD_ASSERT(offsetof(PointCurveConstraintEngine, curve) == 24, "PointCurveConstraintEngine.curve at 24");
MECH_RECORD_ASSERT(offsetof(PointCurveConstraintEngine, sensor) == 32, "PointCurveConstraintEngine.sensor at 32");

MECH_RECORD_ASSERT(sizeof(Sensor) == 56, "Sensor is 56 bytes");
MECH_RECORD_ASSERT(offsetof(Sensor, n) == 0, "Sensor.n at 0");
MECH_RECORD_ASSERT(offsetof(Sensor, T) == 8, "Sensor.T at 8");
MECH_RECORD_ASSERT(offsetof(Sensor, outputScaling) == 16, "Sensor.outputScaling at 16");
MECH_RECORD_ASSERT(offsetof(Sensor, primitive) == 24, "Sensor.primitive at 24");
MECH_RECORD_ASSERT(offsetof(Sensor, sensorType) == 32, "Sensor.sensorType at 32");
MECH_RECORD_ASSERT(offsetof(Sensor, sensedSide) == 40, "Sensor.sensedSide at 40");
MECH_RECORD_ASSERT(offsetof(Sensor, transform2D) == 48, "Sensor.transform2D at 48");
MECH_RECORD_ASSERT(sizeof(Joint) == 112, "Joint is 112 bytes");
MECH_RECORD_ASSERT(offsetof(Joint, table) == 0, "Joint.table at 0");
MECH_RECORD_ASSERT(offsetof(Joint, isReversed) == 8, "Joint.isReversed at 8");
MECH_RECORD_ASSERT(offsetof(Joint, blockName) == 16, "Joint.blockName at 16");
MECH_RECORD_ASSERT(offsetof(Joint, pos_0) == 24, "Joint.pos_0 at 24");
MECH_RECORD_ASSERT(offsetof(Joint, rel_0) == 32, "Joint.rel_0 at 32");
MECH_RECORD_ASSERT(offsetof(Joint, type) == 40, "Joint.type at 40");
MECH_RECORD_ASSERT(offsetof(Joint, compile) == 48, "Joint.compile at 48");
MECH_RECORD_ASSERT(offsetof(Joint, info) == 56, "Joint.info at 56");
MECH_RECORD_ASSERT(offsetof(Joint, data) == 64, "Joint.data at 64");
MECH_RECORD_ASSERT(offsetof(Joint, input) == 72, "Joint.input at 72");
MECH_RECORD_ASSERT(offsetof(Joint, pointer) == 80, "Joint.pointer at 80");
MECH_RECORD_ASSERT(offsetof(Joint, methods) == 88, "Joint.methods at 88");
MECH_RECORD_ASSERT(offsetof(Joint, algebra) == 96, "Joint.algebra at 96");
MECH_RECORD_ASSERT(offsetof(Joint, pred) == 104, "Joint.pred at 104");
MECH_RECORD_ASSERT(sizeof(GeneralJointEngine) == 128, "GeneralJointEngine is 128 bytes");
MECH_RECORD_ASSERT(offsetof(GeneralJointEngine, scale) == 0, "GeneralJointEngine.scale at 0");
MECH_RECORD_ASSERT(offsetof(GeneralJointEngine, linkAxesForEvents) == 8, "GeneralJointEngine.linkAxesForEvents at 8");
MECH_RECORD_ASSERT(offsetof(GeneralJointEngine, axis) == 16, "GeneralJointEngine.axis at 16");
MECH_RECORD_ASSERT(offsetof(GeneralJointEngine, lockTolerance) == 24, "GeneralJointEngine.lockTolerance at 24");
MECH_RECORD_ASSERT(offsetof(GeneralJointEngine, inboardT) == 32, "GeneralJointEngine.inboardT at 32");
MECH_RECORD_ASSERT(offsetof(GeneralJointEngine, outboardT) == 40, "GeneralJointEngine.outboardT at 40");
MECH_RECORD_ASSERT(offsetof(GeneralJointEngine, primitives) == 48, "GeneralJointEngine.primitives at 48");
MECH_RECORD_ASSERT(offsetof(GeneralJointEngine, eventList) == 56, "GeneralJointEngine.eventList at 56");
MECH_RECORD_ASSERT(offsetof(GeneralJointEngine, poweredList) == 64, "GeneralJointEngine.poweredList at 64");
MECH_RECORD_ASSERT(offsetof(GeneralJointEngine, icpoweredList) == 72, "GeneralJointEngine.icpoweredList at 72");
MECH_RECORD_ASSERT(offsetof(GeneralJointEngine, icposition) == 80, "GeneralJointEngine.icposition at 80");
MECH_RECORD_ASSERT(offsetof(GeneralJointEngine, icvelocity) == 88, "GeneralJointEngine.icvelocity at 88");
MECH_RECORD_ASSERT(offsetof(GeneralJointEngine, inputScaling1) == 96, "GeneralJointEngine.inputScaling1 at 96");
MECH_RECORD_ASSERT(offsetof(GeneralJointEngine, inputScaling2) == 104, "GeneralJointEngine.inputScaling2 at 104");
MECH_RECORD_ASSERT(offsetof(GeneralJointEngine, inputScaling3) == 112, "GeneralJointEngine.inputScaling3 at 112");
MECH_RECORD_ASSERT(offsetof(GeneralJointEngine, sensor) == 120, "GeneralJointEngine.sensor at 120");
MECH_RECORD_ASSERT(sizeof(Constraint) == 104, "Constraint is 104 bytes");
MECH_RECORD_ASSERT(offsetof(Constraint, table) == 0, "Constraint.table at 0");
MECH_RECORD_ASSERT(offsetof(Constraint, joint1) == 8, "Constraint.joint1 at 8");
MECH_RECORD_ASSERT(offsetof(Constraint, joint2) == 16, "Constraint.joint2 at 16");
MECH_RECORD_ASSERT(offsetof(Constraint, pos1_0) == 24, "Constraint.pos1_0 at 24");
MECH_RECORD_ASSERT(offsetof(Constraint, pos2_0) == 32, "Constraint.pos2_0 at 32");
MECH_RECORD_ASSERT(offsetof(Constraint, blockName) == 40, "Constraint.blockName at 40");
MECH_RECORD_ASSERT(offsetof(Constraint, data) == 48, "Constraint.data at 48");
MECH_RECORD_ASSERT(offsetof(Constraint, type) == 56, "Constraint.type at 56");
MECH_RECORD_ASSERT(offsetof(Constraint, compile) == 64, "Constraint.compile at 64");
MECH_RECORD_ASSERT(offsetof(Constraint, input) == 72, "Constraint.input at 72");
MECH_RECORD_ASSERT(offsetof(Constraint, locate) == 80, "Constraint.locate at 80");
MECH_RECORD_ASSERT(offsetof(Constraint, methods) == 88, "Constraint.methods at 88");
MECH_RECORD_ASSERT(offsetof(Constraint, equation) == 96, "Constraint.equation at 96");
MECH_RECORD_ASSERT(sizeof(GearConstraintEngine) == 96, "GearConstraintEngine is 96 bytes");
MECH_RECORD_ASSERT(offsetof(GearConstraintEngine, nWalk1) == 0, "GearConstraintEngine.nWalk1 at 0");
MECH_RECORD_ASSERT(offsetof(GearConstraintEngine, nWalk2) == 4, "GearConstraintEngine.nWalk2 at 4");
MECH_RECORD_ASSERT(offsetof(GearConstraintEngine, sign1) == 8, "GearConstraintEngine.sign1 at 8");
MECH_RECORD_ASSERT(offsetof(GearConstraintEngine, sign2) == 16, "GearConstraintEngine.sign2 at 16");
MECH_RECORD_ASSERT(offsetof(GearConstraintEngine, foundHolonomicWalkPath) == 24,
                   "GearConstraintEngine.foundHolonomicWalkPath at 24");
MECH_RECORD_ASSERT(offsetof(GearConstraintEngine, scale) == 32, "GearConstraintEngine.scale at 32");
MECH_RECORD_ASSERT(offsetof(GearConstraintEngine, radius1) == 40, "GearConstraintEngine.radius1 at 40");
MECH_RECORD_ASSERT(offsetof(GearConstraintEngine, radius2) == 48, "GearConstraintEngine.radius2 at 48");
MECH_RECORD_ASSERT(offsetof(GearConstraintEngine, axis1) == 56, "GearConstraintEngine.axis1 at 56");
MECH_RECORD_ASSERT(offsetof(GearConstraintEngine, axis2) == 64, "GearConstraintEngine.axis2 at 64");
MECH_RECORD_ASSERT(offsetof(GearConstraintEngine, joint1) == 72, "GearConstraintEngine.joint1 at 72");
MECH_RECORD_ASSERT(offsetof(GearConstraintEngine, joint2) == 80, "GearConstraintEngine.joint2 at 80");
MECH_RECORD_ASSERT(offsetof(GearConstraintEngine, sensor) == 88, "GearConstraintEngine.sensor at 88");
MECH_RECORD_ASSERT(sizeof(AngleDriverConstraintEngine) == 32, "AngleDriverConstraintEngine is 32 bytes");
MECH_RECORD_ASSERT(offsetof(AngleDriverConstraintEngine, fixed) == 0, "AngleDriverConstraintEngine.fixed at 0");
MECH_RECORD_ASSERT(offsetof(AngleDriverConstraintEngine, axis) == 8, "AngleDriverConstraintEngine.axis at 8");
MECH_RECORD_ASSERT(offsetof(AngleDriverConstraintEngine, sensor) == 16, "AngleDriverConstraintEngine.sensor at 16");
MECH_RECORD_ASSERT(offsetof(AngleDriverConstraintEngine, inputScaling1) == 24,
                   "AngleDriverConstraintEngine.inputScaling1 at 24");
MECH_RECORD_ASSERT(sizeof(DistanceDriverConstraintEngine) == 32, "DistanceDriverConstraintEngine is 32 bytes");
MECH_RECORD_ASSERT(offsetof(DistanceDriverConstraintEngine, fixed) == 0, "DistanceDriverConstraintEngine.fixed at 0");
MECH_RECORD_ASSERT(offsetof(DistanceDriverConstraintEngine, scale) == 8, "DistanceDriverConstraintEngine.scale at 8");
MECH_RECORD_ASSERT(offsetof(DistanceDriverConstraintEngine, sensor) == 16,
                   "DistanceDriverConstraintEngine.sensor at 16");
MECH_RECORD_ASSERT(offsetof(DistanceDriverConstraintEngine, inputScaling1) == 24,
                   "DistanceDriverConstraintEngine.inputScaling1 at 24");
MECH_RECORD_ASSERT(sizeof(LinearDriverConstraintEngine) == 48, "LinearDriverConstraintEngine is 48 bytes");
MECH_RECORD_ASSERT(offsetof(LinearDriverConstraintEngine, fixed) == 0, "LinearDriverConstraintEngine.fixed at 0");
MECH_RECORD_ASSERT(offsetof(LinearDriverConstraintEngine, scale) == 8, "LinearDriverConstraintEngine.scale at 8");
MECH_RECORD_ASSERT(offsetof(LinearDriverConstraintEngine, sensor) == 16, "LinearDriverConstraintEngine.sensor at 16");
MECH_RECORD_ASSERT(offsetof(LinearDriverConstraintEngine, type) == 24, "LinearDriverConstraintEngine.type at 24");
MECH_RECORD_ASSERT(offsetof(LinearDriverConstraintEngine, axis) == 32, "LinearDriverConstraintEngine.axis at 32");
MECH_RECORD_ASSERT(offsetof(LinearDriverConstraintEngine, inputScaling1) == 40,
                   "LinearDriverConstraintEngine.inputScaling1 at 40");
MECH_RECORD_ASSERT(sizeof(CVConstraintEngine) == 32, "CVConstraintEngine is 32 bytes");
MECH_RECORD_ASSERT(offsetof(CVConstraintEngine, fixed) == 0, "CVConstraintEngine.fixed at 0");
MECH_RECORD_ASSERT(offsetof(CVConstraintEngine, linearBaseAxisFixedOnBody) == 1,
                   "CVConstraintEngine.linearBaseAxisFixedOnBody at 1");
MECH_RECORD_ASSERT(offsetof(CVConstraintEngine, angularBaseAxisFixedOnBody) == 2,
                   "CVConstraintEngine.angularBaseAxisFixedOnBody at 2");
MECH_RECORD_ASSERT(offsetof(CVConstraintEngine, linearFollowerAxisFixedOnBody) == 3,
                   "CVConstraintEngine.linearFollowerAxisFixedOnBody at 3");
MECH_RECORD_ASSERT(offsetof(CVConstraintEngine, angularFollowerAxisFixedOnBody) == 4,
                   "CVConstraintEngine.angularFollowerAxisFixedOnBody at 4");
MECH_RECORD_ASSERT(offsetof(CVConstraintEngine, axis) == 8, "CVConstraintEngine.axis at 8");
MECH_RECORD_ASSERT(offsetof(CVConstraintEngine, sensor) == 16, "CVConstraintEngine.sensor at 16");
MECH_RECORD_ASSERT(offsetof(CVConstraintEngine, inputScaling1) == 24, "CVConstraintEngine.inputScaling1 at 24");
MECH_RECORD_ASSERT(sizeof(DisassembledConstraintEngine) == 16, "DisassembledConstraintEngine is 16 bytes");
MECH_RECORD_ASSERT(offsetof(DisassembledConstraintEngine, axis) == 0, "DisassembledConstraintEngine.axis at 0");
MECH_RECORD_ASSERT(offsetof(DisassembledConstraintEngine, scale) == 8, "DisassembledConstraintEngine.scale at 8");
MECH_RECORD_ASSERT(sizeof(DisassembledSphConstraintEngine) == 8, "DisassembledSphConstraintEngine is 8 bytes");
MECH_RECORD_ASSERT(offsetof(DisassembledSphConstraintEngine, scale) == 0, "DisassembledSphConstraintEngine.scale at 0");

/* The records of a compiled machine, linked by its post-compile: one Branch per branch of the
 * kinematic tree, the Recursion record that sorts them into leaves and trunks, the machine
 * data, the warning flags, the record through which the engine reports an error, and the
 * Mechanism record that holds them all. The machine owns every one of them. */
struct zfsvErrMsgQueue;
struct cxArray_tag;

/* One branch of the tree: its bodies and the joints before them, in chain order (njoints of
 * each), and the branch it hangs from (itself for a branch without a parent). */
typedef struct Branch {
    int32_t njoints;
    Body** body;
    Joint** joint;
    struct Branch* pred;
} Branch;

/* The child branches of one trunk branch, in child order. */
typedef struct Connect {
    int32_t n;
    Branch** branch;
} Connect;

/* Entry i of trunkConnectors belongs to entry i of trunk; leaves have no children. */
typedef struct Recursion {
    int32_t nLeafBranches;
    int32_t nTrunkBranches;
    Branch** leaf;
    Branch** trunk;
    Connect** trunkConnectors;
} Recursion;

typedef struct MachineData {
    int32_t numModes;
    int32_t numZcFunctions;
    int32_t numBlock1States;
    int32_t numBlock1Inputs;      /* motion inputs */
    int32_t numBlock1Outputs;     /* outputs of positions and velocities */
    int32_t numBlock2Inputs;      /* force inputs */
    int32_t numBlock2Outputs;     /* outputs of accelerations and forces */
    int32_t numBlock3Inputs;      /* event inputs */
    uint8_t haveEvents;
    uint8_t haveForceSensors;
    uint8_t haveMotionDrivers;
    uint8_t haveVelocitySensors;
    uint8_t detectSingularities;
    uint8_t haveAccelerationSensors;
    uint8_t haveEffectiveForceSensors;
    uint8_t haveConstraintForceSensors;
    double rTol;
    double aTol;
    double sqrtEps;               /* 2^-26 */
    double linearAssemblyTolerance;   /* m */
    double angularAssemblyTolerance;  /* rad */
    int32_t redundancyAnalysisToleranceType; /* 1 automatic, 2 specified */
    double redundancyAnalysisTolerance;
    char* system;                 /* the root ground's full path, held by its kernel */
    void* machine;                /* the compiler's machine */
    pmArrayRead* gravity;         /* 3 x 1 */
    Recursion* recurse;
    int32_t mode;                 /* 1 trimming, 2 forward dynamics, 3 kinematics, 4 inverse dynamics */
    int32_t solve;                /* 1 stabilizing, 2 tolerancing, 3 machine precision */
    uint8_t linFixedPerturbation;
    double linPerturbationSize;
} MachineData;

typedef struct WarningFlags {
    uint8_t warnOnRedundantConstraints;
    uint8_t warnOnUnstableNumberOfConstraints;
} WarningFlags;

/* Filled by the engine when it reports an error: a printf-like format of which only "%s"
 * (and "%%") count, and up to five texts, the first block paths among them; flag 1 means a
 * report is there. The texts belong to the engine. */
typedef struct MechEngineError {
    const char* format;
    const char* arg[5];
    uint8_t flag;
} MechEngineError;

typedef struct Mechanism {
    int32_t nbranches;
    int32_t nconstraints;
    uint8_t engineData;           /* the engine holds data for the record */
    MechEngineError* engineError;
    uint8_t generatingCode;
    void (*destroyEngine)(struct Mechanism* mechanism); /* installed by the engine */
    double time;
    uint8_t isMajorTimeStep;
    void* state;
    void* table;
    void* methods;
    Branch** branch;              /* nbranches, in the tree's branch order */
    Constraint** constraint;      /* nconstraints, NULL for none */
    MachineData* data;
    void* kdata;
    void* ldata;
    uint64_t nruntimeData;        /* values of the run-time data's output vector */
    double* runtimeData;
    int32_t allowedSimulationDimensions; /* bit 2 planar, bit 3 spatial */
    uint8_t echoSimulationDimension;
    void* coordTransform;
    pmArrayRead* transform2D;     /* 3 x 3 */
    WarningFlags* warningFlags;
    /* Beyond the part of the record that generated code describes. */
    /* Set by the getter of generated code (module "rt_mechanism") to the machine's parameter
     * mapping function: it computes runtimeData from the run-time parameter vector input and
     * returns 0, or 1 after a failed check with the message in msg (msgSize bytes, always
     * terminated when msgSize is not 0). NULL in records the compiler makes. */
    uint8_t (*mapRuntimeData)(struct Mechanism* mechanism, const double* input, char* msg, uint32_t msgSize);
    struct zfsvErrMsgQueue* (*engineErrorCallback)(struct Mechanism* mechanism);
    struct cxArray_tag* (*blockInfoCallback)(struct Mechanism* mechanism);
    const MechanismServices* services;
    void* engineExtension;        /* 64 bytes the engine fills */
    int32_t numParameters;        /* values of the run-time data's parameter vector */
    double* parameters;
    uint8_t reserved224[16];
    void* codeGenerationHook;
    const char* identifier;       /* the machine identifier, held by the machine */
} Mechanism;

MECH_RECORD_ASSERT(sizeof(Branch) == 32, "Branch is 32 bytes");
MECH_RECORD_ASSERT(offsetof(Branch, body) == 8, "Branch.body at 8");
MECH_RECORD_ASSERT(offsetof(Branch, joint) == 16, "Branch.joint at 16");
MECH_RECORD_ASSERT(offsetof(Branch, pred) == 24, "Branch.pred at 24");
MECH_RECORD_ASSERT(sizeof(Connect) == 16, "Connect is 16 bytes");
MECH_RECORD_ASSERT(offsetof(Connect, branch) == 8, "Connect.branch at 8");
MECH_RECORD_ASSERT(sizeof(Recursion) == 32, "Recursion is 32 bytes");
MECH_RECORD_ASSERT(offsetof(Recursion, nTrunkBranches) == 4, "Recursion.nTrunkBranches at 4");
MECH_RECORD_ASSERT(offsetof(Recursion, leaf) == 8, "Recursion.leaf at 8");
MECH_RECORD_ASSERT(offsetof(Recursion, trunk) == 16, "Recursion.trunk at 16");
MECH_RECORD_ASSERT(offsetof(Recursion, trunkConnectors) == 24, "Recursion.trunkConnectors at 24");
MECH_RECORD_ASSERT(sizeof(MachineData) == 152, "MachineData is 152 bytes");
MECH_RECORD_ASSERT(offsetof(MachineData, numBlock3Inputs) == 28, "MachineData.numBlock3Inputs at 28");
MECH_RECORD_ASSERT(offsetof(MachineData, haveEvents) == 32, "MachineData.haveEvents at 32");
MECH_RECORD_ASSERT(offsetof(MachineData, haveConstraintForceSensors) == 39,
                   "MachineData.haveConstraintForceSensors at 39");
MECH_RECORD_ASSERT(offsetof(MachineData, rTol) == 40, "MachineData.rTol at 40");
MECH_RECORD_ASSERT(offsetof(MachineData, angularAssemblyTolerance) == 72, "MachineData.angularAssemblyTolerance at 72");
MECH_RECORD_ASSERT(offsetof(MachineData, redundancyAnalysisToleranceType) == 80,
                   "MachineData.redundancyAnalysisToleranceType at 80");
MECH_RECORD_ASSERT(offsetof(MachineData, redundancyAnalysisTolerance) == 88,
                   "MachineData.redundancyAnalysisTolerance at 88");
MECH_RECORD_ASSERT(offsetof(MachineData, system) == 96, "MachineData.system at 96");
MECH_RECORD_ASSERT(offsetof(MachineData, machine) == 104, "MachineData.machine at 104");
MECH_RECORD_ASSERT(offsetof(MachineData, gravity) == 112, "MachineData.gravity at 112");
MECH_RECORD_ASSERT(offsetof(MachineData, recurse) == 120, "MachineData.recurse at 120");
MECH_RECORD_ASSERT(offsetof(MachineData, mode) == 128, "MachineData.mode at 128");
MECH_RECORD_ASSERT(offsetof(MachineData, solve) == 132, "MachineData.solve at 132");
MECH_RECORD_ASSERT(offsetof(MachineData, linFixedPerturbation) == 136, "MachineData.linFixedPerturbation at 136");
MECH_RECORD_ASSERT(offsetof(MachineData, linPerturbationSize) == 144, "MachineData.linPerturbationSize at 144");
MECH_RECORD_ASSERT(sizeof(WarningFlags) == 2, "WarningFlags is 2 bytes");
MECH_RECORD_ASSERT(offsetof(WarningFlags, warnOnUnstableNumberOfConstraints) == 1,
                   "WarningFlags.warnOnUnstableNumberOfConstraints at 1");
MECH_RECORD_ASSERT(sizeof(MechEngineError) == 56, "MechEngineError is 56 bytes");
MECH_RECORD_ASSERT(offsetof(MechEngineError, arg) == 8, "MechEngineError.arg at 8");
MECH_RECORD_ASSERT(offsetof(MechEngineError, flag) == 48, "MechEngineError.flag at 48");
MECH_RECORD_ASSERT(sizeof(Mechanism) == 256, "Mechanism is 256 bytes");
MECH_RECORD_ASSERT(offsetof(Mechanism, nconstraints) == 4, "Mechanism.nconstraints at 4");
MECH_RECORD_ASSERT(offsetof(Mechanism, engineData) == 8, "Mechanism.engineData at 8");
MECH_RECORD_ASSERT(offsetof(Mechanism, engineError) == 16, "Mechanism.engineError at 16");
MECH_RECORD_ASSERT(offsetof(Mechanism, generatingCode) == 24, "Mechanism.generatingCode at 24");
MECH_RECORD_ASSERT(offsetof(Mechanism, destroyEngine) == 32, "Mechanism.destroyEngine at 32");
MECH_RECORD_ASSERT(offsetof(Mechanism, time) == 40, "Mechanism.time at 40");
MECH_RECORD_ASSERT(offsetof(Mechanism, isMajorTimeStep) == 48, "Mechanism.isMajorTimeStep at 48");
MECH_RECORD_ASSERT(offsetof(Mechanism, state) == 56, "Mechanism.state at 56");
MECH_RECORD_ASSERT(offsetof(Mechanism, table) == 64, "Mechanism.table at 64");
MECH_RECORD_ASSERT(offsetof(Mechanism, methods) == 72, "Mechanism.methods at 72");
MECH_RECORD_ASSERT(offsetof(Mechanism, branch) == 80, "Mechanism.branch at 80");
MECH_RECORD_ASSERT(offsetof(Mechanism, constraint) == 88, "Mechanism.constraint at 88");
MECH_RECORD_ASSERT(offsetof(Mechanism, data) == 96, "Mechanism.data at 96");
MECH_RECORD_ASSERT(offsetof(Mechanism, kdata) == 104, "Mechanism.kdata at 104");
MECH_RECORD_ASSERT(offsetof(Mechanism, ldata) == 112, "Mechanism.ldata at 112");
MECH_RECORD_ASSERT(offsetof(Mechanism, nruntimeData) == 120, "Mechanism.nruntimeData at 120");
MECH_RECORD_ASSERT(offsetof(Mechanism, runtimeData) == 128, "Mechanism.runtimeData at 128");
MECH_RECORD_ASSERT(offsetof(Mechanism, allowedSimulationDimensions) == 136,
                   "Mechanism.allowedSimulationDimensions at 136");
MECH_RECORD_ASSERT(offsetof(Mechanism, echoSimulationDimension) == 140, "Mechanism.echoSimulationDimension at 140");
MECH_RECORD_ASSERT(offsetof(Mechanism, coordTransform) == 144, "Mechanism.coordTransform at 144");
MECH_RECORD_ASSERT(offsetof(Mechanism, transform2D) == 152, "Mechanism.transform2D at 152");
MECH_RECORD_ASSERT(offsetof(Mechanism, warningFlags) == 160, "Mechanism.warningFlags at 160");
MECH_RECORD_ASSERT(offsetof(Mechanism, mapRuntimeData) == 168, "Mechanism.mapRuntimeData at 168");
MECH_RECORD_ASSERT(offsetof(Mechanism, engineErrorCallback) == 176, "Mechanism.engineErrorCallback at 176");
MECH_RECORD_ASSERT(offsetof(Mechanism, blockInfoCallback) == 184, "Mechanism.blockInfoCallback at 184");
MECH_RECORD_ASSERT(offsetof(Mechanism, services) == 192, "Mechanism.services at 192");
MECH_RECORD_ASSERT(offsetof(Mechanism, engineExtension) == 200, "Mechanism.engineExtension at 200");
MECH_RECORD_ASSERT(offsetof(Mechanism, numParameters) == 208, "Mechanism.numParameters at 208");
MECH_RECORD_ASSERT(offsetof(Mechanism, parameters) == 216, "Mechanism.parameters at 216");
MECH_RECORD_ASSERT(offsetof(Mechanism, codeGenerationHook) == 240, "Mechanism.codeGenerationHook at 240");
MECH_RECORD_ASSERT(offsetof(Mechanism, identifier) == 248, "Mechanism.identifier at 248");

/* The process's services record. Its lookup is the compiler exports' own entry
 * (mech/codegen/CompilerExports.hpp), which installs itself when the library loads; nothing in
 * the record changes after load. */
MECHBUILD_EXPORT const MechanismServices* getMechanismServices(void);
/* Installs the services' lookup: 1 for the first lookup that is not NULL, 0 (and nothing kept)
 * for any other. */
MECHBUILD_EXPORT int setMechanismLookup(struct Mechanism* (*lookup)(uint32_t model, uint32_t machine));
/* The engine-destruction switch, the services' setFlag: stores on in the library-wide byte that
 * tells a machine's destruction to call the engine's destroyEngine; returns the byte's address
 * (the same on every call). */
MECHBUILD_EXPORT uint8_t* mechExportSetDestroyEngine(uint8_t on);
/* The byte the engine last stored through the services' setFlag: non-zero when a machine is
 * to release the engine's data (destroyEngine) as it is destroyed. */
MECHBUILD_EXPORT uint8_t getEngineFlag(void);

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
