// The outside mechanics engine's view of the records a mechanics compiler hands it: the
// mechanism with its machine data, branches and constraint list, the bodies, joints, general
// joint and constraint records, sensors, and the 64-byte animation hook. The engine knows them
// by layout alone (x86-64, little-endian, natural alignment), so every size and offset it
// relies on is checked here; fields the engine does not read are kept as opaque pointers.
#ifndef CORVEX_STANDIN_KINETRA_RECORDS_HPP
#define CORVEX_STANDIN_KINETRA_RECORDS_HPP

#include <cstddef>
#include <cstdint>

namespace corvex_standin {
namespace kinetra {
namespace rec {

// n doubles; real is null when n is 0.
struct Array {
    uint8_t iszero;
    int32_t type;
    int32_t n;
    double* real;
};

struct ArrayList {
    int32_t n;
    Array** item;
};

struct CodeList {
    int32_t n;
    int32_t* code;
};

struct BodyEngine {
    Array* J_0;    // inertia about the inboard frame's origin, World axes (9)
    Array* pos_0;  // CG relative to the inboard frame's origin, World axes (3)
    Array* mass;   // (1)
    void* sensor;
    void* input;
    void* massinertia;
    Array* transform2D;
};

struct Body {
    char* blockName;
    void* data;
    void* methods;
    BodyEngine* compile;
    Body* pred;
};

struct Sensor {
    uint32_t n;
    Array** T;
    double* outputScaling;
    int32_t* primitive;   // the sensed primitive, in tree order
    int32_t* sensorType;  // output codes
    int32_t* sensedSide;
    Array** transform2D;
};

struct Joint {
    void* table;
    uint8_t isReversed;  // the tree reaches the joint through its follower
    char* blockName;
    Array* pos_0;        // World position of the inboard body's frame at the joint
    Array* rel_0;        // outboard frame minus inboard frame
    int32_t type;
    void* compile;
    void* info;
    void* data;
    void* input;
    void* pointer;
    void* methods;
    void* algebra;
    Joint* pred;
};

// Per-primitive lists follow the joint's primitives in tree order.
struct GeneralJoint {
    double scale;
    uint8_t linkAxesForEvents;
    ArrayList* axis;  // World axes of the revolute and prismatic primitives, in order
    Array* lockTolerance;
    Array* inboardT;
    Array* outboardT;
    CodeList* primitives;
    CodeList* eventList;
    CodeList* poweredList;
    CodeList* icpoweredList;
    Array* icposition;
    Array* icvelocity;
    Array* inputScaling1;
    Array* inputScaling2;
    Array* inputScaling3;
    Sensor* sensor;
};

struct Constraint {
    void* table;
    Joint* joint1;  // carries the base body
    Joint* joint2;  // carries the follower body
    Array* pos1_0;  // base frame relative to the base body's inboard frame
    Array* pos2_0;
    char* blockName;
    void* data;
    int32_t type;
    void* compile;
    void* input;
    void* locate;
    void* methods;
    void* equation;
};

struct Branch {
    int32_t njoints;
    Body** body;    // outermost first
    Joint** joint;  // joint[k] carries body[k]
    Branch* pred;   // itself for the root branch
};

struct MachineData {
    int32_t counts[8];
    uint8_t flags[8];
    double rTol;
    double aTol;
    double sqrtEps;
    double linearAssemblyTolerance;   // m
    double angularAssemblyTolerance;  // rad
    int32_t redundancyAnalysisToleranceType;
    double redundancyAnalysisTolerance;
    char* system;
    void* machine;
    Array* gravity;
    void* recurse;
    int32_t mode;
    int32_t solve;
    uint8_t linFixedPerturbation;
    double linPerturbationSize;
};

// The engine's error report: a format in which only "%s" and "%%" count, and its texts.
struct EngineError {
    const char* format;
    const char* arg[5];
    uint8_t flag;
};

struct Mechanism;

struct CompilerExports {
    Mechanism* (*lookup)(uint32_t model, uint32_t machine);
    uint8_t* (*setFlag)(uint8_t value);
    void (*warning)(unsigned id, ...);
};

struct Services {
    void* (*allocate)(std::size_t count, std::size_t size);
    void (*release)(void* block);
    CompilerExports exports;
};

struct Mechanism {
    int32_t nbranches;
    int32_t nconstraints;
    uint8_t engineData;
    EngineError* engineError;
    uint8_t generatingCode;
    void (*destroyEngine)(Mechanism* mechanism);
    double time;
    uint8_t isMajorTimeStep;
    void* state;
    void* table;
    void* methods;
    Branch** branch;
    Constraint** constraint;
    MachineData* data;
    void* kdata;
    void* ldata;
    uint64_t nruntimeData;
    double* runtimeData;
    int32_t allowedSimulationDimensions;
    uint8_t echoSimulationDimension;
    void* coordTransform;
    Array* transform2D;
    void* warningFlags;
    void* mapRuntimeData;
    void* engineErrorCallback;
    void* blockInfoCallback;
    const Services* services;
    void* engineExtension;  // the animation hook
    int32_t numParameters;
    double* parameters;
    uint8_t reserved224[16];
    void* codeGenerationHook;
    const char* identifier;
};

// Written by the engine after each step while enabled is 1: every body's rotation from its
// reference pose (format 1: axis and angle; 2: 3x3, column by column) and its CG's World
// position, in the order of the machine's branches and of their bodies, then the time.
struct AnimationHook {
    uint8_t enabled;
    uint8_t reserved0[7];
    int (*step)(AnimationHook* hook);
    int32_t recordSlot;
    int32_t machineIndex;
    int32_t rotationFormat;
    int32_t reserved1;
    double** rotations;
    double** positions;
    double* time;
    int (*pauseContinue)(AnimationHook* hook, int which);
};

// Joint and constraint record types, primitive kinds, sensor output codes and the
// initial-condition flag, as the compiler writes them.
enum : int32_t { GENERAL_JOINT = 2, GENERAL_JOINT_CONSTRAINT = 4 };
enum : int32_t { WELD = 1, REVOLUTE = 2, PRISMATIC = 3, SPHERICAL = 4 };
enum : int32_t { SENSE_POSITION = 8, SENSE_VELOCITY = 9 };
enum : int32_t { IC_SET = 3 };

static_assert(sizeof(Array) == 24 && offsetof(Array, n) == 8 && offsetof(Array, real) == 16, "Array");
static_assert(sizeof(ArrayList) == 16 && offsetof(ArrayList, item) == 8, "ArrayList");
static_assert(sizeof(CodeList) == 16 && offsetof(CodeList, code) == 8, "CodeList");
static_assert(sizeof(BodyEngine) == 56 && offsetof(BodyEngine, mass) == 16, "BodyEngine");
static_assert(sizeof(Body) == 40 && offsetof(Body, compile) == 24, "Body");
static_assert(sizeof(Sensor) == 56 && offsetof(Sensor, primitive) == 24 && offsetof(Sensor, sensorType) == 32,
              "Sensor");
static_assert(sizeof(Joint) == 112 && offsetof(Joint, blockName) == 16 && offsetof(Joint, rel_0) == 32 &&
                  offsetof(Joint, type) == 40 && offsetof(Joint, compile) == 48,
              "Joint");
static_assert(sizeof(GeneralJoint) == 128 && offsetof(GeneralJoint, axis) == 16 &&
                  offsetof(GeneralJoint, primitives) == 48 && offsetof(GeneralJoint, icpoweredList) == 72 &&
                  offsetof(GeneralJoint, icposition) == 80 && offsetof(GeneralJoint, sensor) == 120,
              "GeneralJoint");
static_assert(sizeof(Constraint) == 104 && offsetof(Constraint, pos2_0) == 32 &&
                  offsetof(Constraint, type) == 56 && offsetof(Constraint, compile) == 64,
              "Constraint");
static_assert(sizeof(Branch) == 32 && offsetof(Branch, pred) == 24, "Branch");
static_assert(sizeof(MachineData) == 152 && offsetof(MachineData, linearAssemblyTolerance) == 64 &&
                  offsetof(MachineData, gravity) == 112 && offsetof(MachineData, mode) == 128,
              "MachineData");
static_assert(sizeof(EngineError) == 56 && offsetof(EngineError, flag) == 48, "EngineError");
static_assert(sizeof(Services) == 40 && offsetof(Services, exports) == 16, "Services");
static_assert(sizeof(Mechanism) == 256 && offsetof(Mechanism, engineError) == 16 &&
                  offsetof(Mechanism, destroyEngine) == 32 && offsetof(Mechanism, time) == 40 &&
                  offsetof(Mechanism, isMajorTimeStep) == 48 && offsetof(Mechanism, branch) == 80 &&
                  offsetof(Mechanism, constraint) == 88 && offsetof(Mechanism, data) == 96 &&
                  offsetof(Mechanism, ldata) == 112 && offsetof(Mechanism, services) == 192 &&
                  offsetof(Mechanism, engineExtension) == 200 && offsetof(Mechanism, identifier) == 248,
              "Mechanism");
static_assert(sizeof(AnimationHook) == 64 && offsetof(AnimationHook, rotations) == 32 &&
                  offsetof(AnimationHook, time) == 48,
              "AnimationHook");

}  // namespace rec
}  // namespace kinetra
}  // namespace corvex_standin

#endif
