/* The method ids of the network engine's equations and equation groups, shared by the run-time
 * equation blocks, the kernel and generated code. */
#ifndef NE_EQ_METHOD_IDS_H
#define NE_EQ_METHOD_IDS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Per-equation methods. */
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

/* Per-group methods. */
typedef enum NeEqGroupMethodIdTag {
    NE_EQ_GROUP_ZC = 0,
    NE_EQ_GROUP_MODE = 1,
    NE_EQ_GROUP_CACHE = 2,
    NE_EQ_GROUP_UPDATE = 3,
    NE_EQ_GROUP_NUM_METHODS = 4
} NeEqGroupMethodIdTag;

#ifdef __cplusplus
}
#endif

#endif
