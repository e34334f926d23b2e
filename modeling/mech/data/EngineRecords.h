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
