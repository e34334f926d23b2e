/*
 * Turns a mate's kind and its two geometry types into a translation code and a rotation code, and
 * uses such codes to narrow a set of degrees of freedom. Both code tables come from one cell list.
 * buildAxisFrame makes a fresh set of three axes with flags, where 1 is free and -1 is locked, and
 * applyConstrainToDofs cuts an existing set down by one more mate. fitFreeAxes decides whether a
 * free rotation axis has a fixed place in space, which is what lets a second, parallel axis lock
 * the rotation.
 */
#include "cadimport/translate/MateGeometry.hpp"

#include "cadimport/cad/VectorMath.hpp"

#include <algorithm>
#include <cmath>

namespace pmi_toolkit {

// Shared, mutable state for the whole process: a changed value affects the next call of every
// function below that reads it, so a caller that alters one has to put it back.
double mateLengthTolerance = 1e-5;
double mateAngleTolerance = 1e-5;
double mateZeroTolerance = 1e-12;

// Repeats the initial values above as literals, so a changed default has to be changed in both
// places.
void resetMateTolerances() {
    mateLengthTolerance = 1e-5;
    mateAngleTolerance = 1e-5;
    mateZeroTolerance = 1e-12;
}

namespace {

// One listed cell: kind, geometry of side 1, geometry of side 2, translation and rotation code.
struct CodeCell {
    int kind, g1, g2, translation, rotation;
};

constexpr CodeCell kCells[] = {
    // coincident
    {0, 0, 0, 3, 0}, {0, 0, 1, -2, 11}, {0, 0, 2, 1, 11}, {0, 0, 3, -2, 11},
    {0, 1, 0, -2, 11}, {0, 1, 1, -2, -2}, {0, 1, 2, 1, -1}, {0, 1, 3, -2, 11},
    {0, 2, 0, 1, 11}, {0, 2, 1, 1, -1}, {0, 2, 2, 1, -2}, {0, 2, 5, 1, -2},
    {0, 3, 0, -2, 11}, {0, 3, 1, -2, 11}, {0, 3, 3, -2, -2}, {0, 3, 4, -2, -2},
    {0, 3, 5, -2, -2}, {0, 4, 3, -2, -2}, {0, 4, 4, -2, -2}, {0, 4, 5, 3, -2},
    {0, 5, 2, 1, -2}, {0, 5, 3, -2, -2}, {0, 5, 4, 3, -2}, {0, 5, 5, 3, -2},
    // concentric
    {1, 0, 3, -2, 11}, {1, 0, 4, -2, 11}, {1, 1, 3, -2, -2}, {1, 1, 4, -2, -2},
    {1, 1, 5, -2, -2}, {1, 2, 2, 2, 2}, {1, 3, 0, -2, 0}, {1, 3, 1, -2, -2},
    {1, 3, 3, -2, -2}, {1, 3, 4, -2, -2}, {1, 3, 5, -2, -2}, {1, 4, 0, -2, 0},
    {1, 4, 1, -2, -2}, {1, 4, 3, -2, -2}, {1, 4, 4, -2, -2}, {1, 4, 5, -2, -2},
    {1, 5, 1, -2, -2}, {1, 5, 3, -2, -2}, {1, 5, 4, -2, -2}, {1, 5, 5, -2, -2},
    // perpendicular
    {2, 1, 1, 0, -1}, {2, 1, 2, 0, 2}, {2, 2, 1, 0, -2}, {2, 2, 2, 0, -1},
    // parallel
    {3, 1, 1, 0, -2}, {3, 1, 2, 0, -1}, {3, 2, 1, 0, -1}, {3, 2, 2, 0, -2},
    {3, 3, 3, 0, -2}, {3, 4, 4, 0, -2},
    // tangent
    {4, 1, 3, -1, 11}, {4, 2, 3, -2, 11}, {4, 3, 1, -1, 11}, {4, 3, 2, -2, 11},
    {4, 3, 3, -2, 11},
    // distance
    {5, 0, 0, 0, 6}, {5, 0, 1, 0, 11}, {5, 0, 2, 1, 0}, {5, 1, 0, 0, 11},
    {5, 1, 1, 11, 11}, {5, 1, 2, 1, -1}, {5, 2, 0, 1, 0}, {5, 2, 1, 1, -1},
    {5, 2, 2, 1, -2},
    // angle
    {6, 1, 1, 0, 1}, {6, 2, 2, 0, -2},
};

// Kinds 0 to 6 default to "not supported"; the lock kind is never looked up and stays 0/0.
constexpr MateCodeTable buildTable(bool translation) {
    MateCodeTable table{};
    for (int k = 0; k < 7; ++k)
        for (int a = 0; a < 6; ++a)
            for (int b = 0; b < 6; ++b)
                table.cell[k][a][b] = MATE_CODE_UNSUPPORTED;
    // Listed cells overwrite the unsupported default, so a combination is supported exactly when
    // it has a row in the list. If a combination were listed twice, the later row would win.
    for (const CodeCell& c : kCells)
        table.cell[c.kind][c.g1][c.g2] = translation ? c.translation : c.rotation;
    return table;
}

void axisOf(const DofSet& set, int k, double* out) { getAxisRow(set.axes, k, out); }

// Uses the same layout as getAxisRow: axis k occupies elements k, k + 3 and k + 6, so axis 1 is
// stored at 1, 4 and 7.
void setAxis(DofSet& set, int k, const double* v) {
    for (int i = 0; i < 3; ++i)
        set.axes[k + 3 * i] = v[i];
}

double crossNorm(const double* a, const double* b) {
    double c[3];
    cross3(a, b, c);
    return norm3(c);
}

void lockAll(DofSet& set) { set.flags[0] = set.flags[1] = set.flags[2] = -1; }

}  // namespace

// Constant-initialised: filled at compile time, before any code of the library runs.
const MateCodeTable translationCodeTable = buildTable(true);
const MateCodeTable rotationCodeTable = buildTable(false);

// A null constrain keeps translation code 0 and the unhandled rotation code. The lock kind gets 3
// and 3 whatever its geometry types are, so it is tested before the range check that guards the
// table lookups. An in-range pair without a listed cell, such as kind 4 with geometries 1 and 1,
// yields MATE_CODE_UNSUPPORTED in both codes.
ConstrainDofCodes::ConstrainDofCodes(boost::shared_ptr<Constrain> c)
    : translationCode(0), rotationCode(MATE_CODE_UNHANDLED), constrain(c) {
    if (!c)
        return;
    const int32_t t = c->constrainType, g1 = c->geomType1, g2 = c->geomType2;
    if (t == PMIT_CONSTRAIN_LOCK) {
        translationCode = 3;
        rotationCode = 3;
    } else if (t < 0 || t > 7 || g1 < 0 || g1 > 5 || g2 < 0 || g2 > 5) {
        translationCode = 0;
        rotationCode = MATE_CODE_UNHANDLED;
    } else {
        translationCode = translationCodeTable.cell[t][g1][g2];
        rotationCode = rotationCodeTable.cell[t][g1][g2];
    }
}

// For an empty range the result is the end pointer and must not be dereferenced. Among equal
// maxima the first is returned.
const double* maxElementOf(const double* first, const double* last) {
    return first == last ? first : std::max_element(first, last);
}

void perpendicularUnitVector(const double* d, double tol, double* out) {
    static const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
    const double cz = crossNorm(d, ez), cy = crossNorm(d, ey), cx = crossNorm(d, ex);
    // The product is near zero as soon as d lies along one coordinate axis, because that axis's
    // cross product vanishes. Only a d clear of all three axes is solved for below.
    if (cz * cy * cx > tol) {
        const double mags[3] = {std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])};
        const double m = *maxElementOf(mags, mags + 3);
        // Two components are set to 1 and the third is solved from the zero dot product, dividing
        // by the largest component to keep the quotient small. For d proportional to (1, 2, 3)
        // this gives (1, 1, -1) before normalising, and 1 + 2 - 3 = 0. Exact comparison works
        // because m is a copy of one of the magnitudes.
        if (mags[2] == m) {
            out[0] = 1;
            out[1] = 1;
            out[2] = -(d[0] + d[1]) / d[2];
        } else if (mags[1] == m) {
            out[0] = 1;
            out[1] = -(d[0] + d[2]) / d[1];
            out[2] = 1;
        } else {
            out[0] = -(d[1] + d[2]) / d[0];
            out[1] = 1;
            out[2] = 1;
        }
        const double n = norm3(out);
        for (int i = 0; i < 3; ++i)
            out[i] /= n;
        return;
    }
    // Along a coordinate axis: a quarter turn, with cos(pi/2) as double precision gives it.
    const double c = std::cos(M_PI / 2), s = std::sin(M_PI / 2);
    const double d0 = d[0], d1 = d[1], d2 = d[2];
    // The turn is made about an axis that d does not lie along, since turning d about itself would
    // return d. For d = (0, 0, 1), cz is 0 and cy is 1, so the turn about y gives about (-1, 0,
    // 0). A turn keeps the length, so the result is a unit vector when d is one.
    if (cz > tol) {
        out[0] = c * d0 - s * d1;
        out[1] = s * d0 + c * d1;
        out[2] = d2;
    } else if (cy > tol) {
        out[0] = c * d0 - s * d2;
        out[1] = d1;
        out[2] = s * d0 + c * d2;
    } else {
        // Too short to have a direction of its own: take the coordinate axis along which it is
        // smallest, which is as close to perpendicular as a fixed axis gets.
        const double mags[3] = {std::fabs(d0), std::fabs(d1), std::fabs(d2)};
        const int j = static_cast<int>(std::min_element(mags, mags + 3) - mags);
        out[0] = out[1] = out[2] = 0.0;
        out[j] = 1.0;
    }
}

// Axis 0 is a, axis 1 is b or a computed perpendicular, and axis 2 is their cross product. A
// positive code locks that many leading axes and a negative code locks that many trailing ones: 1
// gives flags -1, 1, 1 and -2 gives 1, -1, -1. Codes of 3 and above lock all three. When b is used
// it is copied as it is, so the frame is orthogonal only if b is perpendicular to a.
DofSet buildAxisFrame(int32_t code, const double* a, const double* b, bool useSecond) {
    DofSet set;
    if (code == 0) {
        setIdentityAxes(set.axes);
        set.flags[0] = set.flags[1] = set.flags[2] = 1;
        return set;
    }
    double second[3], third[3];
    if (useSecond && (code == 1 || code == -1))
        std::copy(b, b + 3, second);
    else
        perpendicularUnitVector(a, mateAngleTolerance, second);
    cross3(a, second, third);
    setAxis(set, 0, a);
    setAxis(set, 1, second);
    setAxis(set, 2, third);
    for (int k = 0; k < 3; ++k) {
        if (code < 0)
            set.flags[k] = k < 3 + code ? 1 : -1;
        else
            set.flags[k] = k < code ? -1 : 1;
    }
    return set;
}

DofSet applyConstrainToDofs(DofKind kind, const DofSet& rotation, const DofSet& translation,
                            AxisPoints& axisPoints, const double* d, const double* e,
                            int32_t rotationCode, int32_t translationCode, const double* q) {
    // Works on a copy of the set that kind selects and returns it; the other set is not read. The
    // only argument modified is axisPoints, and only for rotations. The tolerance is compared with
    // raw dot and cross products, so d and the axes should have unit length for it to act as an
    // angle, and a zero d would pass as parallel to any axis.
    const bool rot = kind == DOF_ROTATION;
    const int32_t c = rot ? rotationCode : translationCode;
    const double tol = mateAngleTolerance;
    DofSet w = rot ? rotation : translation;
    int32_t* F = w.flags;
    double L[3][3];
    auto loadAxes = [&]() {
        for (int k = 0; k < 3; ++k)
            axisOf(w, k, L[k]);
    };
    loadAxes();

    bool applied = false;
    // Phase 1: a free axis that lies along d.
    double last = 1.0;
    for (int k = 0; k < 3; ++k) {
        if (last <= tol)
            break;
        if (F[k] != 1)
            continue;
        last = crossNorm(d, L[k]);
        if (last >= tol)
            continue;
        if (c == 3) {
            lockAll(w);
        } else if (c == 1) {
            F[k] = -1;
        } else if (c == 0) {
            // Code 0 restricts nothing, so the set goes back as it came.
            return w;
        } else if (c < 0) {
            unsigned char locatedPrime[3] = {0, 0, 0};
            int s = 0;
            // A throwaway frame is built for this mate alone to learn whether it pins the rotation
            // axis in space. With codes 1 and -2 the two free translations span the plane normal
            // to d, so the axis along d can slide and its mask is 0. With translation code 3
            // nothing can slide and the mask is 1.
            if (rot) {
                const DofSet rPrime = buildAxisFrame(rotationCode, d, e, true);
                const DofSet tPrime = buildAxisFrame(translationCode, d, e, false);
                const AxisPoints fit = fitFreeAxes(axisPoints.points, tPrime, rPrime, q);
                std::copy(fit.located, fit.located + 3, locatedPrime);
                for (int j = 0; j < 3; ++j) {
                    double axis[3];
                    axisOf(rPrime, j, axis);
                    if (isParallel3(d, axis, tol))
                        s = j;
                }
            }
            // Repeating the pass is harmless: axes locked in the first round are skipped in the
            // second, and a point stored in the first round is then compared with itself, at
            // distance 0.
            for (int times = 0; times < -c; ++times) {
                for (int j = 0; j < 3; ++j) {
                    if (F[j] == -1)
                        continue;
                    if (j != k) {
                        if (std::fabs(dot3(d, L[j])) < tol)
                            F[j] = -1;
                    } else if (rot && crossNorm(d, L[j]) < tol) {
                        if (!locatedPrime[s])
                            continue;
                        // The first mate that pins this axis only records q as a point on it. A
                        // later mate with a parallel axis is measured against that point. An
                        // offset along the axis itself just names another point on the same line,
                        // so it does not lock.
                        if (!axisPoints.located[j]) {
                            axisPoints.located[j] = 1;
                            for (int i = 0; i < 3; ++i)
                                axisPoints.points[j + 3 * i] = q[i];
                        } else {
                            double p[3], wv[3];
                            getAxisRow(axisPoints.points, j, p);
                            subtract3(p, q, wv);
                            // Two distinct parallel rotation axes leave no rotation.
                            if (norm3(wv) > mateLengthTolerance && !isParallel3(L[j], wv, tol))
                                F[j] = -1;
                        }
                    }
                }
            }
        }
        applied = true;
        break;
    }
    if (applied)
        return w;

    // Phase 2: d across a free axis, or in general position.
    for (int k = 0; k < 3; ++k) {
        if (F[k] != 1)
            continue;
        const double dk = dot3(d, L[k]);
        if (std::fabs(dk) < tol) {
            if (c == 3) {
                lockAll(w);
            } else if (c == 0) {
                return w;
            } else if (c < 0) {
                // Among the free axes, those perpendicular to d are locked, since a negative code
                // leaves freedom along d only.
                for (int times = 0; times < -c; ++times)
                    for (int j = 0; j < 3; ++j)
                        if (F[j] == 1 && std::fabs(dot3(d, L[j])) < tol)
                            F[j] = -1;
            }
            applied = true;
        } else if (!applied) {
            int notLocked[3] = {-1, -1, -1}, locked[3] = {-1, -1, -1};
            partitionDofFlags(F, notLocked, locked);
            if (c < 0) {
                const int n = countFreeDofs(F);
                if (n <= 1) {
                    F[k] = -1;
                } else if (n == 2) {
                    // With two free axes, motion along d survives only if d lies in their plane.
                    // For free x and y and d = (0.6, 0.8, 0), the normal is z and its dot product
                    // with d is 0, so x is locked and y is replaced by d. The axes need not stay
                    // orthogonal after that.
                    double normal[3];
                    cross3(L[notLocked[0]], L[notLocked[1]], normal);
                    if (std::fabs(dot3(d, normal)) < tol) {
                        F[notLocked[0]] = -1;
                        setAxis(w, notLocked[1], d);
                    } else {
                        lockAll(w);
                    }
                } else {
                    F[0] = 1;
                    F[1] = F[2] = -1;
                    setAxis(w, 0, d);
                }
            } else if (c == 0) {
                return w;
            } else if (c == 1) {
                const int u = 3 - countFreeDofs(F);
                if (u == 2) {
                    lockAll(w);
                } else if (u == 1) {
                    // One axis is already locked and d is taken away too, so what remains is the
                    // direction perpendicular to both. With z locked and d = (0.6, 0.8, 0), v is
                    // (0.8, -0.6, 0).
                    double v[3];
                    cross3(d, L[locked[0]], v);
                    F[notLocked[0]] = -1;
                    setAxis(w, notLocked[1], v);
                } else {
                    F[1] = F[2] = -1;
                    setAxis(w, 0, d);
                }
            } else if (c == 3) {
                lockAll(w);
            }
            applied = true;
            // setAxis changed w but not the local copy, so L is reloaded before the remaining axes
            // are tested against d.
            loadAxes();
        }
    }
    return w;
}

AxisPoints fitFreeAxes(const double* points, const DofSet& translation, const DofSet& rotation,
                       const double* q) {
    AxisPoints result;
    std::fill(result.located, result.located + 3, 0);
    std::copy(points, points + 9, result.points);
    // Without a free rotation there is no axis to place, and with three free translations no axis
    // can be pinned. Both cases return a zero mask and the points as they were passed in.
    if (countFreeDofs(rotation.flags) == 0)
        return result;
    const int nT = countFreeDofs(translation.flags);
    if (nT == 3)
        return result;
    if (nT == 2) {
        int notLocked[3] = {-1, -1, -1}, locked[3] = {-1, -1, -1};
        partitionDofFlags(translation.flags, notLocked, locked);
        double a0[3], a1[3], n[3];
        axisOf(translation, notLocked[0], a0);
        axisOf(translation, notLocked[1], a1);
        cross3(a0, a1, n);
        for (int j = 0; j < 3; ++j) {
            if (rotation.flags[j] == -1) {
                result.located[j] = 0;
                continue;
            }
            double axis[3];
            axisOf(rotation, j, axis);
            // A rotation axis normal to the plane of the free translations has no fixed place.
            result.located[j] = crossNorm(n, axis) < mateAngleTolerance ? 0 : 1;
            for (int i = 0; i < 3; ++i)
                result.points[j + 3 * i] = q[i];
        }
        return result;
    }
    // With at most one free translation every axis counts as placed. The points are still the ones
    // passed in; only the two-translation case above writes q into them.
    std::fill(result.located, result.located + 3, 1);
    return result;
}

void fitFreeAxesTransposed(const DofSet& rotation, const DofSet& translation,
                           AxisPoints& axisPoints, const double* q) {
    // This function takes rotation before translation while fitFreeAxes takes them the other way
    // round, so the two swap places in the call.
    const AxisPoints fit = fitFreeAxes(axisPoints.points, translation, rotation, q);
    copyMaskAndTransposeAxes(axisPoints, fit);
}

// Writes only as many entries as it finds, so callers prefill both arrays with -1. Flags 1, -1, 1
// give notLocked 0, 2 and locked 1.
void partitionDofFlags(const int32_t* flags, int* notLocked, int* locked) {
    int n = 0, l = 0;
    for (int i = 0; i < 3; ++i) {
        if (flags[i] != -1)
            notLocked[n++] = i;
        else
            locked[l++] = i;
    }
}

int countFreeDofs(const int32_t* flags) {
    return (flags[0] != -1) + (flags[1] != -1) + (flags[2] != -1);
}

// A flag of 0 counts as free in countFreeDofs and partitionDofFlags, but applyConstrainToDofs
// passes over it when it looks for an axis flagged 1.
void clearDofFlags(int32_t* flags) { flags[0] = flags[1] = flags[2] = 0; }

void setIdentityAxes(double* axes) {
    std::fill(axes, axes + 9, 0.0);
    axes[0] = axes[4] = axes[8] = 1.0;
}

void copyDofState(DofSet& target, const DofSet& source) { target = source; }

void copyMaskAndTransposeAxes(AxisPoints& target, const AxisPoints& source) {
    // A plain assignment: mask and points are taken over element by element without reordering.
    target = source;
}

void getAxisRow(const double* axes, int k, double* out) {
    for (int i = 0; i < 3; ++i)
        out[i] = axes[k + 3 * i];
}

}  // namespace pmi_toolkit
