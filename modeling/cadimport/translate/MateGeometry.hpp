// The mate geometry: each mate is classified into a translation code and a rotation code, and
// the freedom left between one pair of parts is kept as two DOF sets (translations and
// rotations), built from the pair's first mate and narrowed by each further mate.
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/cad/Constrain.hpp"
#include "cadimport/cad/PmitTypes.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace pmi_toolkit {

// The kinds of mate and of geometry (PMIT_CONSTRAIN_*, PMIT_GEOM_*) are in PmitTypes.h.

// Codes of the classification. 3..-2 say which axes of the set a mate locks (see
// buildAxisFrame); the others say the pair is not analysed by DOF.
enum {
    MATE_CODE_SPHERICAL_CONNECTOR = 6,  // rotation code only: massless connector, spherical ends
    MATE_CODE_UNSUPPORTED = 9,          // combination not supported; the pair is welded
    MATE_CODE_UNHANDLED = 11,           // mate not handled, or kind/geometry out of range
    MATE_CODE_OUT_OF_RANGE = 12         // set by the joint inference itself, never by the tables
};

// Process-wide tolerances; they hold the translator's values only while a conversion runs.
// mateLengthTolerance: distances (and the line-line determinant) below it count as zero.
// mateAngleTolerance: cross-product lengths and absolute dot products of directions below it
// count as parallel and perpendicular. mateZeroTolerance is published but read by nothing.
extern CADTOOLKIT_EXPORT double mateLengthTolerance;
extern CADTOOLKIT_EXPORT double mateAngleTolerance;
extern CADTOOLKIT_EXPORT double mateZeroTolerance;
// Back to 1e-5, 1e-5 and 1e-12.
CADTOOLKIT_EXPORT void resetMateTolerances();

// [kind 0..7][geometry of side 1, 0..5][geometry of side 2, 0..5]; not symmetric in the sides.
struct CADTOOLKIT_EXPORT MateCodeTable {
    int32_t cell[8][6][6];
};
extern CADTOOLKIT_EXPORT const MateCodeTable translationCodeTable;
extern CADTOOLKIT_EXPORT const MateCodeTable rotationCodeTable;

// One classified mate of a pair.
struct CADTOOLKIT_EXPORT ConstrainDofCodes {
    explicit ConstrainDofCodes(boost::shared_ptr<Constrain> constrain);

    int32_t translationCode;
    int32_t rotationCode;
    boost::shared_ptr<Constrain> constrain;
};

// Flags 1 free, -1 locked, 0 free with no direction yet (only before the first mate).
// Component i of axis k is at axes[k + 3i]; axes are not normalised unless stated.
struct CADTOOLKIT_EXPORT DofSet {
    int32_t flags[3];
    double axes[9];
};

// For each rotation axis k: whether a point on it is known, and that point (component i of
// point k at points[k + 3i]).
struct CADTOOLKIT_EXPORT AxisPoints {
    unsigned char located[3];
    double points[9];
};

enum DofKind { DOF_ROTATION, DOF_TRANSLATION };

// The first element of largest value in [first, last), or first when the range is empty.
CADTOOLKIT_EXPORT const double* maxElementOf(const double* first, const double* last);

// A vector perpendicular to d: of unit length for a direction near no coordinate axis, else d
// turned a quarter turn (keeping its length); for a direction too short to tell, the unit
// vector along its smallest component.
CADTOOLKIT_EXPORT void perpendicularUnitVector(const double* d, double tol, double* out);

// The set built from one mate with a code in -3..3: axis 0 = a, axis 1 = b (useSecond and
// |code| = 1) or perpendicular to a, axis 2 = axis 0 x axis 1. Code 0: identity, all free.
CADTOOLKIT_EXPORT DofSet buildAxisFrame(int32_t code, const double* a, const double* b,
                                        bool useSecond);

// The set of the given kind narrowed by one more mate with main direction d, second direction
// e and point q (assembly coordinates). The rotation kind may update axisPoints in place.
CADTOOLKIT_EXPORT DofSet applyConstrainToDofs(DofKind kind, const DofSet& rotation,
                                              const DofSet& translation, AxisPoints& axisPoints,
                                              const double* d, const double* e,
                                              int32_t rotationCode, int32_t translationCode,
                                              const double* q);

// Which rotation axes have a known place, given the sets and a point q of the mate; the
// result starts from the given points.
CADTOOLKIT_EXPORT AxisPoints fitFreeAxes(const double* points, const DofSet& translation,
                                         const DofSet& rotation, const double* q);
// fitFreeAxes applied to the current sets, written into axisPoints.
CADTOOLKIT_EXPORT void fitFreeAxesTransposed(const DofSet& rotation, const DofSet& translation,
                                             AxisPoints& axisPoints, const double* q);

// Indices whose flag is not -1 go in ascending order to the front of notLocked, the others to
// the front of locked; the remaining places keep their contents.
CADTOOLKIT_EXPORT void partitionDofFlags(const int32_t* flags, int* notLocked, int* locked);
CADTOOLKIT_EXPORT int countFreeDofs(const int32_t* flags);
CADTOOLKIT_EXPORT void clearDofFlags(int32_t* flags);
CADTOOLKIT_EXPORT void setIdentityAxes(double* axes);
CADTOOLKIT_EXPORT void copyDofState(DofSet& target, const DofSet& source);
CADTOOLKIT_EXPORT void copyMaskAndTransposeAxes(AxisPoints& target, const AxisPoints& source);
CADTOOLKIT_EXPORT void getAxisRow(const double* axes, int k, double* out);

}  // namespace pmi_toolkit
