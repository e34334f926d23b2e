/* What a generated dynamic-system module includes: the records it fills, the method ids, and
 * the functions its code calls.
 *
 * A module's create function builds an NeDynamicSystem with an allocator record and hands it
 * to the network engine's solver libraries, which drive it through its callbacks exactly as
 * they drive a record made by the engine's compiler. The records below are therefore the
 * solver libraries' own, field for field (the network engine's tests check every size and
 * offset against the libraries' headers); the header stands alone so that a module compiles
 * with nothing but this folder on the include path.
 *
 * The method callbacks and output makers of a generated module take the record as a pointer
 * to const: they only read it. The solver libraries call them through their own pointer types,
 * whose record parameter is not const-qualified; the two are the same on every ABI.
 *
 * The rtl functions at the end dispatch into the run-time equation blocks (libnetrtl), as the
 * network engine does for a custom equation evaluated in the process; they live in the
 * support library that the system links into the modules it generates. */
#ifndef NE_DS_H
#define NE_DS_H

#include <math.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define NE_DS_STATIC_ASSERT(condition, message) static_assert(condition, message)
extern "C" {
#else
#define NE_DS_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

/* ---- Allocation ----------------------------------------------------------------------- */
struct NeAllocator;
typedef struct NeAllocator NeAllocator;
struct NeAllocator {
    /* (this record, count, element size) -> zero-filled bytes, or NULL; the two sizes are
     * multiplied, so either order serves. */
    void* (*mCallocFcn)(NeAllocator* allocator, size_t count, size_t size);
    void (*mFreeFcn)(NeAllocator* allocator, void* block);
};

/* ---- Vectors and patterns ------------------------------------------------------------- */
typedef struct NeRealVector {
    uint32_t mN;
    double* mX;
} NeRealVector;
typedef struct NeIntVector {
    uint32_t mN;
    int32_t* mX;
} NeIntVector;
/* One byte per entry, 0 or 1: the libraries' unsigned char, written here as bool so that the
 * logical outputs of generated methods pass without conversion. */
typedef struct NeBoolVector {
    uint32_t mN;
    bool* mX;
} NeBoolVector;
/* Compressed columns: mNumCol + 1 column starts, one row index per non-zero. */
typedef struct NeSparsityPattern {
    uint32_t mNumCol;
    uint32_t mNumRow;
    int32_t* mJc;
    int32_t* mIr;
} NeSparsityPattern;

/* ---- The point of evaluation ---------------------------------------------------------- */
typedef struct NeSystemInput {
    NeIntVector mQ;  /* major modes */
    NeIntVector mM;  /* modes */
    NeRealVector mT; /* the time, one element */
    NeRealVector mU; /* inputs */
    NeRealVector mV; /* input derivatives */
    NeRealVector mX; /* continuous states */
    NeRealVector mD; /* discrete states */
} NeSystemInput;

/* ---- Method ids ----------------------------------------------------------------------- */
enum {
    NE_DS_METHOD_S = 0,
    NE_DS_METHOD_M1_I = 1,
    NE_DS_METHOD_M1 = 2,
    NE_DS_METHOD_M2_I = 3,
    NE_DS_METHOD_M2 = 4,
    NE_DS_METHOD_VMM2 = 5,
    NE_DS_METHOD_DXM2_P = 6,
    NE_DS_METHOD_DXM2 = 7,
    NE_DS_METHOD_DUM2_P = 8,
    NE_DS_METHOD_DUM2 = 9,
    NE_DS_METHOD_DTM2_P = 10,
    NE_DS_METHOD_DTM2 = 11,
    NE_DS_METHOD_A_P = 12,
    NE_DS_METHOD_A = 13,
    NE_DS_METHOD_B_P = 14,
    NE_DS_METHOD_B = 15,
    NE_DS_METHOD_C_P = 16,
    NE_DS_METHOD_C = 17,
    NE_DS_METHOD_F = 18,
    NE_DS_METHOD_VMF = 19,
    NE_DS_METHOD_DXF_P = 20,
    NE_DS_METHOD_DXF = 21,
    NE_DS_METHOD_DUF_P = 22,
    NE_DS_METHOD_DUF = 23,
    NE_DS_METHOD_DTF_P = 24,
    NE_DS_METHOD_DTF = 25,
    NE_DS_METHOD_Y = 26,
    NE_DS_METHOD_DXY_P = 27,
    NE_DS_METHOD_DXY = 28,
    NE_DS_METHOD_DUY_P = 29,
    NE_DS_METHOD_DUY = 30,
    NE_DS_METHOD_DTY_P = 31,
    NE_DS_METHOD_DTY = 32,
    NE_DS_METHOD_MODE = 33,
    NE_DS_METHOD_ZC = 34,
    NE_DS_METHOD_CACHE = 35,
    NE_DS_METHOD_UPDATE = 36,
    NE_DS_NUM_METHODS = 37
};

/* Index into mNumIo and mIo. */
enum { NE_INPUT_IO_TYPE = 0, NE_OUTPUT_IO_TYPE = 1, NE_NUM_IO_TYPES = 2 };

/* ---- Method outputs ------------------------------------------------------------------
 * The output record of a method is the record of its kind; generated code names it by the
 * method (out->mF.mX is out->mReal.mX). */
typedef union NeDsMethodOutput {
    NeIntVector mInt;
    NeRealVector mReal;
    NeBoolVector mBool;
    NeSparsityPattern mPattern;
    NeIntVector mS;
    NeIntVector mM1_I;
    NeRealVector mM1;
    NeIntVector mM2_I;
    NeRealVector mM2;
    NeBoolVector mVMM2;
    NeSparsityPattern mDXM2_P;
    NeRealVector mDXM2;
    NeSparsityPattern mDUM2_P;
    NeRealVector mDUM2;
    NeSparsityPattern mDTM2_P;
    NeRealVector mDTM2;
    NeSparsityPattern mA_P;
    NeRealVector mA;
    NeSparsityPattern mB_P;
    NeRealVector mB;
    NeSparsityPattern mC_P;
    NeRealVector mC;
    NeRealVector mF;
    NeBoolVector mVMF;
    NeSparsityPattern mDXF_P;
    NeRealVector mDXF;
    NeSparsityPattern mDUF_P;
    NeRealVector mDUF;
    NeSparsityPattern mDTF_P;
    NeRealVector mDTF;
    NeRealVector mY;
    NeSparsityPattern mDXY_P;
    NeRealVector mDXY;
    NeSparsityPattern mDUY_P;
    NeRealVector mDUY;
    NeSparsityPattern mDTY_P;
    NeRealVector mDTY;
    NeIntVector mMODE;
    NeRealVector mZC;
    NeRealVector mCACHE;
    NeRealVector mUPDATE;
} NeDsMethodOutput;

/* ---- Description tables --------------------------------------------------------------- */
typedef struct NeDsIoInfo {
    const char* mName;
    uint32_t mM;
    uint32_t mN;
    const char* mUnit;
    const int32_t* mIndex; /* mM x mN element indices */
    const char* mDescriptor;
} NeDsIoInfo;

typedef struct NeEquationData {
    const char* mFullPath;
    uint32_t mIndex;
    uint32_t mFlags;
    const char* mObject;
    double mScale;
} NeEquationData;

typedef struct NeVariableData {
    const char* mFullPath;
    uint32_t mIndex;
    const char* mObject;
    double mScale;
    bool mICEnabled;
    double mICValue;
    bool mIsReinitializable;
} NeVariableData;

/* ---- The record ----------------------------------------------------------------------- */
struct NeDynamicSystem;
typedef struct NeDynamicSystem NeDynamicSystem;

typedef int (*NeDsMethod)(const NeDynamicSystem* ds, const NeSystemInput* in,
                          NeDsMethodOutput* out);
typedef NeDsMethodOutput* (*NeDsMakeOutput)(const NeDynamicSystem* ds, NeAllocator* allocator);
typedef void (*NeDsReference)(NeDynamicSystem* ds);
typedef void* (*NeDsCreateIrBuilder)(NeDynamicSystem* ds);

struct NeDynamicSystem {
    uint32_t mNumIo[NE_NUM_IO_TYPES];
    const NeDsIoInfo* mIo[NE_NUM_IO_TYPES];
    uint32_t mNumVariables;
    uint32_t mNumDiscreteRealVariables;
    uint32_t mNumDifferentialVariables;
    uint32_t mNumEquations;
    uint32_t mNumModes;
    uint32_t mNumMajorModes;
    uint32_t mNumZcs;
    bool mIsOutputLinear;
    NeDsReference mReleaseReference;
    NeDsReference mGetReference;
    NeDsMethod mMethods[NE_DS_NUM_METHODS];
    NeDsMakeOutput mMakeOutput[NE_DS_NUM_METHODS];
    const NeEquationData* mEquationData;
    const NeVariableData* mVariableData;
    const NeVariableData* mDiscreteData;
    NeDsCreateIrBuilder mCreateIrBuilder; /* NULL: a generated system has no IR builder */
    uint64_t mChecksum[2];
};

/* ---- Custom equations ------------------------------------------------------------------
 * A run-time block's descriptor (as libnetrtl's nertl_ functions return it) and, per custom
 * equation of the module, the descriptor with the block's instance data of this system. */
struct NeRtlBlockInfo;
typedef struct NeRtlBlockInfo NeRtlBlockInfo;
typedef struct NeRtlEqInfo {
    const NeRtlBlockInfo* mMethods;
    void* mData;
} NeRtlEqInfo;

/* What the block methods write through; generated code passes the address of its result. */
struct NeEqMethodOutput;
typedef struct NeEqMethodOutput NeEqMethodOutput;
struct NeEqGroupMethodOutput;
typedef struct NeEqGroupMethodOutput NeEqGroupMethodOutput;

#ifndef NE_EQ_METHOD_IDS_H
#define NE_EQ_METHOD_IDS_H
typedef enum NeEqMethodIdTag {
    NE_EQ_M1 = 0,
    NE_EQ_M2 = 1,
    NE_EQ_DM2_P = 2,
    NE_EQ_DM2 = 3,
    NE_EQ_F = 4,
    NE_EQ_VMF = 5,
    NE_EQ_VMM2 = 6,
    NE_EQ_DF_P = 7,
    NE_EQ_DF = 8,
    NE_EQ_NUM_METHODS = 9
} NeEqMethodIdTag;
typedef enum NeEqGroupMethodIdTag {
    NE_EQ_GROUP_ZC = 0,
    NE_EQ_GROUP_MODE = 1,
    NE_EQ_GROUP_CACHE = 2,
    NE_EQ_GROUP_UPDATE = 3,
    NE_EQ_GROUP_NUM_METHODS = 4
} NeEqGroupMethodIdTag;
#endif

/* The blocks of the run-time equation library (libnetrtl). */
const NeRtlBlockInfo* nertl_bouncing_mass(void);
const NeRtlBlockInfo* nertl_integrator(void);
const NeRtlBlockInfo* nertl_triggered_delay(void);
const NeRtlBlockInfo* nertl_elm_2_pos(void);
const NeRtlBlockInfo* nertl_ps_1d_tlu(void);
const NeRtlBlockInfo* nertl_ps_2d_tlu(void);

/* The block's instance data made from count parameter values (data[j] holds sizes[j]
 * elements); NULL when the block keeps none. */
void* ne_rtl_setup(const NeRtlBlockInfo* block, int32_t count, const void* const* data,
                   const uint32_t* sizes);
/* Frees what ne_rtl_setup made. */
void ne_rtl_cleanup(const NeRtlBlockInfo* block, void* data);
/* Runs method of equation (of the group) of the block on the group's input values and modes;
 * a method the block lacks leaves the output untouched. */
void ne_rtl_call_method(const NeRtlBlockInfo* block, int32_t equation, int32_t method,
                        const double* inputs, const int32_t* modes, void* data, void* output);
void ne_rtl_call_group_method(const NeRtlBlockInfo* block, int32_t method, const double* inputs,
                              const int32_t* modes, void* data, void* output);

/* ---- Arithmetic ------------------------------------------------------------------------
 * Generated code divides only through ne_div, in double; the math functions of the
 * expression IR are renamed to these. */
static inline double ne_div(double a, double b) { return a / b; }
static inline double ne_sqrt(double x) { return sqrt(x); }
static inline double ne_asin(double x) { return asin(x); }
static inline double ne_acos(double x) { return acos(x); }
static inline double ne_log(double x) { return log(x); }
static inline double ne_log10(double x) { return log10(x); }
static inline double ne_pow(double x, double y) { return pow(x, y); }

NE_DS_STATIC_ASSERT(sizeof(NeDsMethodOutput) == 24, "NeDsMethodOutput layout");
NE_DS_STATIC_ASSERT(sizeof(NeRtlEqInfo) == 16, "NeRtlEqInfo layout");
NE_DS_STATIC_ASSERT(sizeof(NeDynamicSystem) == 712, "NeDynamicSystem layout");

#ifdef __cplusplus
}
#endif

#endif
