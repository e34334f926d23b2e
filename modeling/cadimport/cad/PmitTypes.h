/* C-facing enumerations and records of the CAD import toolkit. Plain C so that CAD plug-ins
 * written in C can include it. Every enumeration is a signed 32-bit integer; a value outside
 * the listed constants is still a valid value of its type (it simply has no text). */
#ifndef CADIMPORT_CAD_PMITTYPES_H
#define CADIMPORT_CAD_PMITTYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t PmitMassUnit;
enum {
    PMIT_MASS_NONE = -1,
    PMIT_MASS_KG = 0,
    PMIT_MASS_G = 1,
    PMIT_MASS_MG = 2,
    PMIT_MASS_LBM = 3,
    PMIT_MASS_OZ = 4,
    PMIT_MASS_SLUG = 5
};

typedef int32_t PmitLengthUnit;
enum {
    PMIT_LENGTH_NONE = -1,
    PMIT_LENGTH_M = 0,
    PMIT_LENGTH_CM = 1,
    PMIT_LENGTH_MM = 2,
    PMIT_LENGTH_KM = 3,
    PMIT_LENGTH_IN = 4,
    PMIT_LENGTH_FT = 5,
    PMIT_LENGTH_MI = 6,
    PMIT_LENGTH_YD = 7
};

/* Area and volume units follow the length units value for value (m gives m^2 and m^3). */
typedef int32_t PmitSAreaUnit;
enum {
    PMIT_SAREA_NONE = -1,
    PMIT_SAREA_M2 = 0,
    PMIT_SAREA_CM2 = 1,
    PMIT_SAREA_MM2 = 2,
    PMIT_SAREA_KM2 = 3,
    PMIT_SAREA_IN2 = 4,
    PMIT_SAREA_FT2 = 5,
    PMIT_SAREA_MI2 = 6,
    PMIT_SAREA_YD2 = 7
};

typedef int32_t PmitVolUnit;
enum {
    PMIT_VOL_NONE = -1,
    PMIT_VOL_M3 = 0,
    PMIT_VOL_CM3 = 1,
    PMIT_VOL_MM3 = 2,
    PMIT_VOL_KM3 = 3,
    PMIT_VOL_IN3 = 4,
    PMIT_VOL_FT3 = 5,
    PMIT_VOL_MI3 = 6,
    PMIT_VOL_YD3 = 7
};

typedef int32_t PmitInertiaUnit;
enum {
    PMIT_INERTIA_NONE = -1,
    PMIT_INERTIA_G_CM2 = 0,
    PMIT_INERTIA_KG_M2 = 1,
    PMIT_INERTIA_SLUG_IN2 = 2,
    PMIT_INERTIA_SLUG_FT2 = 3,
    PMIT_INERTIA_LBM_IN2 = 4,
    PMIT_INERTIA_LBM_FT2 = 5
};

typedef int32_t PmitAngleUnit;
enum {
    PMIT_ANGLE_NONE = -1,
    PMIT_ANGLE_RAD = 0,
    PMIT_ANGLE_DEG = 1,
    PMIT_ANGLE_REV = 2
};

/* The form in which an orientation is given. */
typedef int32_t PmitRotType;
enum {
    PMIT_ROT_NONE = -1,
    PMIT_ROT_QUATERNION = 0,
    PMIT_ROT_3X3 = 1,
    PMIT_ROT_EULER_XYX = 2,
    PMIT_ROT_EULER_XYZ = 3,
    PMIT_ROT_EULER_XZX = 4,
    PMIT_ROT_EULER_XZY = 5,
    PMIT_ROT_EULER_YXY = 6,
    PMIT_ROT_EULER_YZY = 7,
    PMIT_ROT_EULER_YXZ = 8,
    PMIT_ROT_EULER_YZX = 9,
    PMIT_ROT_EULER_ZXY = 10,
    PMIT_ROT_EULER_ZXZ = 11,
    PMIT_ROT_EULER_ZYX = 12,
    PMIT_ROT_EULER_ZYZ = 13
};

/* Result code of the toolkit's top-level operations; 0 is success. */
typedef int32_t PmitError;
enum {
    PMIT_OK = 0,
    PMIT_ERR_GENERIC = 1,
    PMIT_ERR_NO_CAD_MODEL = 2,
    PMIT_ERR_XML = 3,
    PMIT_ERR_UNHANDLED_CONSTRAIN = 4,
    PMIT_ERR_INVALID_CON_COMPS = 5,
    PMIT_ERR_INERTIA_UNITS = 6
};

typedef int32_t PmitJointType;
enum {
    PMIT_JOINT_NONE = 0,
    PMIT_JOINT_SIMPLE = 1,
    PMIT_JOINT_MASSLESS = 2,
    PMIT_JOINT_MASSLESS_RR = 3,
    PMIT_JOINT_MASSLESS_RS = 4,
    PMIT_JOINT_MASSLESS_SS = 5,
    PMIT_JOINT_MASSLESS_PS = 6,
    PMIT_JOINT_WELD = 7
};

typedef int32_t PmitPrimType;
enum {
    PMIT_PRIM_NONE = 0,
    PMIT_PRIM_WELD = 1,
    PMIT_PRIM_PRISMATIC = 2,
    PMIT_PRIM_REVOLUTE = 3,
    PMIT_PRIM_SPHERICAL = 4
};

/* Kind of a mate and of the geometry on each of its sides; the values belong to the mate
 * geometry of the translation. */
typedef int32_t PmitConstrainType;
typedef int32_t PmitGeomType;
enum {
    PMIT_CONSTRAIN_COINCIDENT = 0,
    PMIT_CONSTRAIN_CONCENTRIC = 1,
    PMIT_CONSTRAIN_PERPENDICULAR = 2,
    PMIT_CONSTRAIN_PARALLEL = 3,
    PMIT_CONSTRAIN_TANGENT = 4,
    PMIT_CONSTRAIN_DISTANCE = 5,
    PMIT_CONSTRAIN_ANGLE = 6,
    PMIT_CONSTRAIN_LOCK = 7
};
enum {
    PMIT_GEOM_POINT = 0,
    PMIT_GEOM_LINE = 1,
    PMIT_GEOM_PLANE = 2,
    PMIT_GEOM_CYLINDER = 3,
    PMIT_GEOM_CONE = 4,
    PMIT_GEOM_CIRCLE = 5
};

/* Visual material, 72 bytes, copied whole wherever it is stored. */
typedef struct pmit_vis_mat_prop {
    double color[3];
    double ambient;
    double diffuse;
    double specular;
    double shininess;
    double transparency;
    double emission;
} pmit_vis_mat_prop;

#ifdef __cplusplus
static_assert(sizeof(pmit_vis_mat_prop) == 72, "pmit_vis_mat_prop is nine doubles");
#else
_Static_assert(sizeof(pmit_vis_mat_prop) == 72, "pmit_vis_mat_prop is nine doubles");
#endif

#ifdef __cplusplus
}
#endif

#endif
