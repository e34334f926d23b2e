// The rotation parameterizations of working frames: twelve Euler angle sequences, a
// quaternion and a 3x3 matrix, with their display names, value shapes, validity tests and the
// builders of their rotation matrices (nine values, column-major); and the axis and angle of a
// rotation matrix.
#ifndef MECH_DATA_ROTATIONS_HPP
#define MECH_DATA_ROTATIONS_HPP

#include "mech/MechBuildExport.hpp"

class EnumStrParameter;
class RuntimeData;
class RuntimeDataManipulator;

enum { NUM_ROTATIONS = 14 };

// Writes the nine values of the rotation matrix of the kind's values.
typedef void (*RotationMatrixBuilder)(const double* values, double* matrix);

// Each lookup takes the kind 0-13; another kind is the assertion "rotn < NUM_ROTATIONS".
MECHBUILD_EXPORT const char* rotationName(int kind);
MECHBUILD_EXPORT bool rotationUsesAngleUnits(int kind);
// The run-time data kind of the values: 1 three angles, 2 a quaternion, 3 a 3x3 matrix.
MECHBUILD_EXPORT int rotationDataKind(int kind);
MECHBUILD_EXPORT const char* rotationCName(int kind);
MECHBUILD_EXPORT RotationMatrixBuilder rotationMatrixBuilder(int kind);
// Appends the kind's validity test on the values: unit length for a quaternion, orthonormality
// and determinant 1 for a 3x3 matrix, nothing for Euler angles.
MECHBUILD_EXPORT void validateRotation(int kind, RuntimeDataManipulator& manipulator, RuntimeData* values);
// The shared parameter that maps each display name, in lower case, to its kind.
MECHBUILD_EXPORT EnumStrParameter* getRotationNameTable();
// The unit axis (x, y, z) and the angle in radians, 0 to pi, of a rotation matrix; the
// identity gives (1, 0, 0, 0).
MECHBUILD_EXPORT void rotationMatrixToVectorAngle(const double* matrix, double* result);

// The builders, in kind order. Euler A-B-C: R = R_A(a0) R_B(a1) R_C(a2). Quaternion (x, y, z, w),
// normalized unless its squared length is within 2e-13 of 1 or below 1e-13. 3x3: the matrix made
// orthonormal through its quaternion.
MECHBUILD_EXPORT void EulerXYXToRotationMatrix(const double* values, double* matrix);
MECHBUILD_EXPORT void EulerXYZToRotationMatrix(const double* values, double* matrix);
MECHBUILD_EXPORT void EulerXZXToRotationMatrix(const double* values, double* matrix);
MECHBUILD_EXPORT void EulerXZYToRotationMatrix(const double* values, double* matrix);
MECHBUILD_EXPORT void EulerYXYToRotationMatrix(const double* values, double* matrix);
MECHBUILD_EXPORT void EulerYXZToRotationMatrix(const double* values, double* matrix);
MECHBUILD_EXPORT void EulerYZXToRotationMatrix(const double* values, double* matrix);
MECHBUILD_EXPORT void EulerYZYToRotationMatrix(const double* values, double* matrix);
MECHBUILD_EXPORT void EulerZXYToRotationMatrix(const double* values, double* matrix);
MECHBUILD_EXPORT void EulerZXZToRotationMatrix(const double* values, double* matrix);
MECHBUILD_EXPORT void EulerZYXToRotationMatrix(const double* values, double* matrix);
MECHBUILD_EXPORT void EulerZYZToRotationMatrix(const double* values, double* matrix);
MECHBUILD_EXPORT void QuatToRotationMatrix(const double* values, double* matrix);
MECHBUILD_EXPORT void RotMToRotationMatrix(const double* values, double* matrix);

#endif
