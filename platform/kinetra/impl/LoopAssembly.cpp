#include "LoopAssembly.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <utility>

extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a, const int* lda,
                        double* s, double* u, const int* ldu, double* vt, const int* ldvt, double* work,
                        const int* lwork, int* info, std::size_t jobuLength, std::size_t jobvtLength);

namespace kinetra_impl {

namespace {

// Newton's steps when the loops close from a pose, and the halvings of one step that does not
// bring them closer.
constexpr int kMostNewtonSteps = 50;
constexpr int kMostHalvings = 30;
// Singular values below this fraction of the largest count as zero in a solve, so that rows a
// loop holds twice (the off-plane rows of a planar loop) and coordinates no loop moves are left
// alone.
constexpr double kDropped = 1e-10;
// The rank the path keeps: singular values at its start above this fraction of the largest.
constexpr double kRanked = 1e-8;
// A step of the path: a held coordinate moves at most this far (rad, or the length scale), a
// free one at most kFreeTurn, and Newton's method, in at most kCorrections steps, closes the
// loops to kStepClosure of the tolerances no further than kMostCorrection of the step's length
// from where the tangent pointed.
constexpr double kHeldTurn = 0.2;
constexpr double kFreeTurn = 0.25;
constexpr int kCorrections = 12;
constexpr double kStepClosure = 1e-3;
constexpr double kMostCorrection = 0.25;
// The path ends where a step would be shorter than this part of the way, or after kMostTrials.
constexpr double kShortestStep = 1e-9;
constexpr int kMostTrials = 20000;
// A cut joint's condition counts this much for every unit of a loop's rows in a solve, so that
// where they cannot both be met the loops close and the condition is missed.
constexpr double kConditionWeight = 1e-4;
// The driver sets a path is tried with before the initial conditions are refused.
constexpr std::size_t kMostDriverSets = 8;

double norm(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x) sum += v * v;
    return std::sqrt(sum);
}

// The thin singular value decomposition A = U S V' of a matrix of m rows and n columns (column
// by column), LAPACK's dgesvd.
struct Svd {
    int rows = 0, columns = 0, k = 0;
    std::vector<double> u, s, vt;  // U m x k, V' k x n, column by column; s descending

    bool of(std::vector<double> a, int m, int n) {
        rows = m;
        columns = n;
        k = std::min(m, n);
        s.assign(std::size_t(k), 0.0);
        u.assign(std::size_t(m) * std::size_t(k), 0.0);
        vt.assign(std::size_t(k) * std::size_t(n), 0.0);
        if (k == 0) return true;
        const char job = 'S';
        const int ldvt = k;
        int info = 0, lwork = -1;
        double size = 0;
        dgesvd_(&job, &job, &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &ldvt, &size, &lwork, &info, 1,
                1);
        if (info != 0 || !(size < INT_MAX)) return false;
        lwork = std::max(1, static_cast<int>(size));
        std::vector<double> work(std::size_t(lwork), 0.0);
        dgesvd_(&job, &job, &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &ldvt, work.data(), &lwork, &info,
                1, 1);
        if (info != 0) return false;
        for (double v : s)
            if (!std::isfinite(v)) return false;
        return true;
    }
    int rank(double relative) const {
        int r = 0;
        for (double v : s)
            if (v > relative * s[0]) ++r;
        return r;
    }
    // U's and V's elements.
    double uAt(std::size_t row, std::size_t column) const { return u[column * std::size_t(rows) + row]; }
    double vAt(std::size_t row, std::size_t column) const { return vt[row * std::size_t(k) + column]; }
    // The x of least norm among those that bring A x nearest to b.
    std::vector<double> solve(const std::vector<double>& b) const {
        std::vector<double> x(std::size_t(columns), 0.0);
        const std::size_t r = k > 0 ? std::size_t(rank(kDropped)) : 0;
        for (std::size_t i = 0; i < r; ++i) {
            double c = 0;
            for (std::size_t j = 0; j < b.size(); ++j) c += uAt(j, i) * b[j];
            c /= s[i];
            for (std::size_t j = 0; j < x.size(); ++j) x[j] += c * vAt(j, i);
        }
        return x;
    }
};

// The sign of the determinant of a square matrix of n rows (column by column), by Gaussian
// elimination with partial pivoting: 1, -1, or 0 when it is singular.
int determinantSign(std::vector<double> a, std::size_t n) {
    int sign = 1;
    auto at = [&](std::size_t r, std::size_t c) -> double& { return a[c * n + r]; };
    for (std::size_t p = 0; p < n; ++p) {
        std::size_t pivot = p;
        for (std::size_t r = p + 1; r < n; ++r)
            if (std::fabs(at(r, p)) > std::fabs(at(pivot, p))) pivot = r;
        if (!(at(pivot, p) != 0)) return 0;
        if (pivot != p) {
            sign = -sign;
            for (std::size_t c = 0; c < n; ++c) std::swap(at(p, c), at(pivot, c));
        }
        if (at(p, p) < 0) sign = -sign;
        for (std::size_t r = p + 1; r < n; ++r) {
            const double f = at(r, p) / at(p, p);
            for (std::size_t c = p; c < n; ++c) at(r, c) -= f * at(p, c);
        }
    }
    return sign;
}

}  // namespace

// The held rows at a pose: their residuals, and their Jacobian over the velocity vector, row by
// row; the cut joints' held rows, then the conditions held.
struct LoopAssembly::Rows {
    std::vector<double> residual, jacobian;
    int width = 0;

    // The Jacobian's columns of the entries given, column by column.
    std::vector<double> columns(const std::vector<int>& entries) const {
        std::vector<double> a;
        a.reserve(residual.size() * entries.size());
        for (int c : entries)
            for (std::size_t i = 0; i < residual.size(); ++i)
                a.push_back(jacobian[i * std::size_t(width) + std::size_t(c)]);
        return a;
    }
    // The Jacobian times a vector over the velocity vector.
    std::vector<double> times(const double* x) const {
        std::vector<double> out(residual.size(), 0.0);
        for (std::size_t i = 0; i < residual.size(); ++i)
            for (int k = 0; k < width; ++k)
                out[i] += jacobian[i * std::size_t(width) + std::size_t(k)] * x[k];
        return out;
    }
    int count() const { return static_cast<int>(residual.size()); }
};

LoopAssembly::LoopAssembly(btMultiBody& body, const std::vector<CutJoint*>& cuts, std::vector<bool> held,
                           std::vector<double> target, double lengthScale, double linearTolerance,
                           double angularTolerance)
    : fBody(body),
      fCuts(cuts),
      fHeld(std::move(held)),
      fTarget(std::move(target)),
      fWeight(kConditionWeight),
      fLengthScale(lengthScale),
      fLinearTolerance(linearTolerance),
      fAngularTolerance(angularTolerance) {
    const int links = fBody.getNumLinks();
    // A loop runs through the links from each side of its cut joint up to the link both hang
    // from.
    fLoopOf.assign(std::size_t(links), -1);
    std::vector<int> side(static_cast<std::size_t>(links));
    for (std::size_t c = 0; c < fCuts.size(); ++c) {
        std::fill(side.begin(), side.end(), 0);
        for (int l = fCuts[c]->getLinkA(); l >= 0; l = fBody.getParent(l)) side[std::size_t(l)] |= 1;
        for (int l = fCuts[c]->getLinkB(); l >= 0; l = fBody.getParent(l)) side[std::size_t(l)] |= 2;
        for (std::size_t l = 0; l < side.size(); ++l)
            if ((side[l] == 1 || side[l] == 2) && fLoopOf[l] < 0) fLoopOf[l] = int(c);
    }
    for (int i = 0; i < links; ++i) {
        const int type = fBody.getLink(i).m_jointType;
        const bool prismatic = type == btMultibodyLink::ePrismatic;
        if (fHeld[std::size_t(i)] && (prismatic || type == btMultibodyLink::eRevolute) && fLoopOf[std::size_t(i)] >= 0)
            fConditions.push_back({i, -1, -1, prismatic, fTarget[std::size_t(i)]});
    }
    for (std::size_t c = 0; c < fCuts.size(); ++c)
        for (std::size_t k = 0; k < fCuts[c]->conditions().size(); ++k) {
            const CutJoint::Condition& h = fCuts[c]->conditions()[k];
            fConditions.push_back({-1, int(c), int(k), h.linear, h.position});
        }
    release(fHeld);
    fDrawn = pose();
}

void LoopAssembly::release(const std::vector<bool>& fixed) {
    fFree.clear();
    fScale.clear();
    for (int i = 0; i < fBody.getNumLinks(); ++i) {
        if (fixed[static_cast<std::size_t>(i)]) continue;
        const btMultibodyLink& l = fBody.getLink(i);
        for (int d = 0; d < l.m_dofCount; ++d) {
            fFree.push_back(6 + l.m_dofOffset + d);
            fScale.push_back(l.m_jointType == btMultibodyLink::ePrismatic ? 1.0 / fLengthScale : 1.0);
        }
    }
}

void LoopAssembly::evaluate(Rows& rows) const {
    rows.residual.clear();
    rows.jacobian.clear();
    rows.width = 6 + fBody.getNumDofs();
    for (const CutJoint* c : fCuts) c->rows(rows.residual, rows.jacobian);
    for (const Held& h : fActive) {
        const Condition& c = fConditions[std::size_t(h.condition)];
        fCuts[std::size_t(c.cut)]->conditionRow(std::size_t(c.index), h.target, rows.residual, rows.jacobian);
        rows.residual.back() *= fWeight;
        for (auto v = rows.jacobian.end() - rows.width; v != rows.jacobian.end(); ++v) *v *= fWeight;
    }
}

LoopAssembly::Pose LoopAssembly::pose() const {
    Pose p;
    for (int i = 0; i < fBody.getNumLinks(); ++i) {
        const btScalar* q = fBody.getJointPosMultiDof(i);
        p.q.insert(p.q.end(), q, q + fBody.getLink(i).m_posVarCount);
    }
    for (const CutJoint* c : fCuts) p.turns.push_back(c->turns());
    return p;
}

void LoopAssembly::restore(const Pose& p) {
    for (int i = 0, at = 0; i < fBody.getNumLinks(); at += fBody.getLink(i).m_posVarCount, ++i)
        fBody.setJointPosMultiDof(i, const_cast<double*>(p.q.data()) + at);
    for (std::size_t c = 0; c < fCuts.size(); ++c) fCuts[c]->setTurns(p.turns[c]);
}

// Moves the coordinates by step, a change over the velocity vector (a rotation vector for a
// spherical joint); the cut joints' angles keep their whole turns by the change the step makes
// to first order.
void LoopAssembly::move(const std::vector<double>& step) {
    std::vector<std::vector<double>> expected(fCuts.size());
    std::vector<double> residual, jacobian;
    for (std::size_t c = 0; c < fCuts.size(); ++c)
        for (std::size_t k = 0; k < fCuts[c]->conditions().size(); ++k) {
            residual.clear();
            jacobian.clear();
            if (!fCuts[c]->conditions()[k].linear) fCuts[c]->conditionRow(k, 0.0, residual, jacobian);
            double change = 0;
            for (std::size_t i = 0; i < jacobian.size(); ++i) change += jacobian[i] * step[i];
            expected[c].push_back(change);
        }
    fBody.stepPositionsMultiDof(1.0, nullptr, const_cast<double*>(step.data()));
    for (std::size_t c = 0; c < fCuts.size(); ++c) fCuts[c]->advance(expected[c]);
}

double LoopAssembly::value(const Condition& c) const {
    return c.link >= 0 ? fBody.getJointPos(c.link) : fCuts[std::size_t(c.cut)]->coordinate(std::size_t(c.index));
}

bool LoopAssembly::meets(const Condition& c) const {
    return std::fabs(value(c) - c.target) <= (c.linear ? fLinearTolerance : fAngularTolerance);
}

double LoopAssembly::closure() const {
    double most = 0;
    for (const CutJoint* c : fCuts) {
        const double d = c->distance() / fLinearTolerance, a = c->angle() / fAngularTolerance;
        if (std::isnan(d) || std::isnan(a)) return NAN;
        most = std::max(most, std::max(d, a));
    }
    for (const Held& h : fActive) {
        const Condition& c = fConditions[std::size_t(h.condition)];
        const double off = std::fabs(value(c) - h.target) / (c.linear ? fLinearTolerance : fAngularTolerance);
        if (std::isnan(off)) return NAN;
        most = std::max(most, off);
    }
    return most;
}

bool LoopAssembly::closed(double factor) const { return closure() <= factor; }

void LoopAssembly::holdAll() {
    fActive.clear();
    for (std::size_t k = 0; k < fConditions.size(); ++k)
        if (fConditions[k].cut >= 0) fActive.push_back({int(k), fConditions[k].target});
}

void LoopAssembly::close() {
    const int columns = static_cast<int>(fFree.size());
    const std::size_t width = std::size_t(6 + fBody.getNumDofs());
    Rows rows;
    for (int k = 0; k < kMostNewtonSteps && columns > 0; ++k) {
        evaluate(rows);
        const double now = norm(rows.residual);
        if (!std::isfinite(now) || now == 0) break;
        Svd svd;
        if (!svd.of(rows.columns(fFree), rows.count(), columns)) break;
        std::vector<double> minus(rows.residual.size());
        for (std::size_t i = 0; i < minus.size(); ++i) minus[i] = -rows.residual[i];
        const std::vector<double> step = svd.solve(minus);
        const Pose start = pose();
        // The whole step, or the largest half of it that brings the loops closer.
        bool closer = false;
        double fraction = 1.0;
        for (int h = 0; h < kMostHalvings && !closer; ++h, fraction *= 0.5) {
            std::vector<double> move(width, 0.0);
            for (std::size_t c = 0; c < fFree.size(); ++c) move[std::size_t(fFree[c])] = fraction * step[c];
            this->move(move);
            evaluate(rows);
            closer = norm(rows.residual) < now;
            if (!closer) restore(start);
        }
        if (!closer) break;
    }
}

void LoopAssembly::direct() {
    restore(fDrawn);
    release(fHeld);
    fActive.clear();
    std::vector<double> step(std::size_t(6 + fBody.getNumDofs()), 0.0);
    std::vector<int> links;
    for (int i = 0; i < fBody.getNumLinks(); ++i) {
        const int type = fBody.getLink(i).m_jointType;
        if (!fHeld[std::size_t(i)] || (type != btMultibodyLink::eRevolute && type != btMultibodyLink::ePrismatic))
            continue;
        step[std::size_t(entryOf(i))] = fTarget[std::size_t(i)] - fBody.getJointPos(i);
        links.push_back(i);
    }
    move(step);
    for (int i : links) fBody.setJointPos(i, fTarget[std::size_t(i)]);
    // The conditions, far as they may be, first count as much as the loops (counting for less
    // they would stop Newton's steps wherever those begin to open the loops); then the loops
    // close from there alone, and a condition they leave no room for is missed by what it must.
    holdAll();
    fWeight = 1.0;
    close();
    fWeight = kConditionWeight;
    fActive.clear();
    close();
    holdAll();
}

std::vector<std::vector<int>> LoopAssembly::driverSets() {
    const std::size_t n = fConditions.size();
    fActive.clear();
    Rows rows;
    evaluate(rows);
    const std::size_t width = std::size_t(rows.width);
    // The loops' rows and the conditions' over the links' coordinates, lengths measured in
    // length scales.
    std::vector<double> column(width, 1.0);
    for (int i = 0; i < fBody.getNumLinks(); ++i)
        if (fBody.getLink(i).m_jointType == btMultibodyLink::ePrismatic) column[std::size_t(entryOf(i))] = fLengthScale;
    std::vector<std::vector<double>> loopRows, conditionRows;
    std::size_t row = 0;
    for (const CutJoint* c : fCuts)
        for (int i = 0; i < c->linearRows() + c->angularRows(); ++i, ++row) {
            const double unit = i < c->linearRows() ? 1.0 / fLengthScale : 1.0;
            std::vector<double> r(width);
            for (std::size_t k = 0; k < width; ++k) r[k] = rows.jacobian[row * width + k] * unit * column[k];
            loopRows.push_back(r);
        }
    for (const Condition& c : fConditions) {
        std::vector<double> r(width, 0.0);
        if (c.link >= 0) {
            r[std::size_t(entryOf(c.link))] = 1.0;
        } else {
            std::vector<double> residual, jacobian;
            fCuts[std::size_t(c.cut)]->conditionRow(std::size_t(c.index), 0.0, residual, jacobian);
            const double unit = c.linear ? 1.0 / fLengthScale : 1.0;
            for (std::size_t k = 0; k < width; ++k) r[k] = jacobian[k] * unit * column[k];
        }
        conditionRows.push_back(r);
    }
    // An orthonormal basis of the loops' rows over the links' entries, from their singular
    // value decomposition.
    const std::size_t columns = width - 6, m = loopRows.size();
    std::vector<std::vector<double>> loopBasis;
    std::vector<double> a(m * columns);
    for (std::size_t k = 0; k < columns; ++k)
        for (std::size_t i = 0; i < m; ++i) a[k * m + i] = loopRows[i][k + 6];
    Svd svd;
    if (svd.of(a, int(m), int(columns)))
        for (int r = 0; r < svd.rank(kRanked); ++r) {
            std::vector<double> v(columns);
            for (std::size_t k = 0; k < columns; ++k) v[k] = svd.vAt(k, std::size_t(r));
            loopBasis.push_back(v);
        }
    // Whether a condition's row is free of the basis, which it then joins (Gram and Schmidt,
    // twice over for the rounding).
    auto joins = [&](std::vector<std::vector<double>>& basis, std::size_t condition) {
        std::vector<double> r(conditionRows[condition].begin() + 6, conditionRows[condition].end());
        const double size = norm(r);
        for (int pass = 0; pass < 2; ++pass)
            for (const std::vector<double>& b : basis) {
                double dot = 0;
                for (std::size_t k = 0; k < columns; ++k) dot += r[k] * b[k];
                for (std::size_t k = 0; k < columns; ++k) r[k] -= dot * b[k];
            }
        const double left = norm(r);
        if (!(size > 0) || !(left > kRanked * size)) return false;
        for (double& v : r) v /= left;
        basis.push_back(r);
        return true;
    };
    // Each condition first once, then the others as far as they are free of those taken, all
    // in the order of the way they go, the longest first: a crank that turns fully before the
    // rocker or the slide it drives, whose dead points it passes.
    std::vector<std::size_t> order(n);
    for (std::size_t k = 0; k < n; ++k) order[k] = k;
    auto way = [&](std::size_t k) {
        const Condition& c = fConditions[k];
        return std::fabs(c.target - value(c)) / (c.linear ? fLengthScale : 1.0);
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return way(x) > way(y); });
    std::vector<std::vector<int>> sets;
    for (std::size_t first : order) {
        std::vector<std::vector<double>> basis = loopBasis;
        std::vector<int> chosen;
        if (joins(basis, first)) chosen.push_back(int(first));
        for (std::size_t k : order)
            if (k != first && joins(basis, k)) chosen.push_back(int(k));
        std::sort(chosen.begin(), chosen.end());
        if (std::find(sets.begin(), sets.end(), chosen) == sets.end()) sets.push_back(chosen);
        if (chosen.size() == n || sets.size() == kMostDriverSets) break;
    }
    if (sets.empty()) sets.emplace_back();
    return sets;
}

LoopAssembly::Path LoopAssembly::along(const std::vector<int>& drivers) {
    Path path;
    path.drivers = drivers;
    const std::size_t width = std::size_t(6 + fBody.getNumDofs());
    // The held links outside the set move with the loops.
    std::vector<bool> fixed = fHeld, driving(fConditions.size(), false);
    for (int k : drivers) driving[std::size_t(k)] = true;
    for (std::size_t k = 0; k < fConditions.size(); ++k)
        if (!driving[k] && fConditions[k].link >= 0) fixed[std::size_t(fConditions[k].link)] = false;
    release(fixed);
    const int columns = static_cast<int>(fFree.size());
    // What the set's links change by over the whole way, and its cut joints' conditions, and
    // the longest of those changes in radians and length scales.
    struct Moving {
        double from, change;
    };
    std::vector<double> motion(width, 0.0);
    std::vector<Moving> moving;
    fActive.clear();
    double longest = 0;
    for (int k : drivers) {
        const Condition& c = fConditions[std::size_t(k)];
        const double from = value(c), change = c.target - from;
        if (c.link >= 0) {
            motion[std::size_t(entryOf(c.link))] = change;
        } else {
            fActive.push_back({k, from});
            moving.push_back({from, change});
        }
        longest = std::max(longest, std::fabs(change) / (c.linear ? fLengthScale : 1.0));
    }
    // The cut joints' targets a fraction s of the way.
    auto aim = [&](double s) {
        for (std::size_t i = 0; i < moving.size(); ++i) fActive[i].target = moving[i].from + s * moving[i].change;
    };
    if (!(longest > 0)) return path;
    // The path's poses close as well as Newton's method closes the start.
    const double closeness = std::max(kStepClosure, 2 * closure());
    Rows rows;
    evaluate(rows);
    Svd at;
    if (columns == 0 || !at.of(rows.columns(fFree), rows.count(), columns) || at.rank(kRanked) == 0) {
        // Nothing the loops could move: the set goes straight to its targets.
        move(motion);
        aim(1);
        return path;
    }
    const int rank = at.rank(kRanked);
    const std::size_t loopRows = rows.residual.size() - fActive.size();
    // The free coordinates' rates along the way where the loops stay closed and the
    // conditions follow their targets: J_free t = d - J_held m.
    auto tangent = [&](const Svd& svd) {
        std::vector<double> b = rows.times(motion.data());
        for (double& v : b) v = -v;
        for (std::size_t i = 0; i < moving.size(); ++i) b[loopRows + i] += fWeight * moving[i].change;
        return svd.solve(b);
    };
    // The determinant, over the rank the path keeps, of the Jacobian now in the singular bases
    // of the last pose: of the sign of the last pose's unless a singular value passed zero.
    auto sameSide = [&](const Svd& last, const std::vector<double>& jacobian) {
        const std::size_t m = rows.residual.size(), n = fFree.size(), r = std::size_t(rank);
        std::vector<double> jv(m * r, 0.0), reduced(r * r, 0.0);
        for (std::size_t b = 0; b < r; ++b)
            for (std::size_t c = 0; c < n; ++c)
                for (std::size_t i = 0; i < m; ++i) jv[b * m + i] += jacobian[c * m + i] * last.vAt(c, b);
        for (std::size_t a = 0; a < r; ++a)
            for (std::size_t b = 0; b < r; ++b)
                for (std::size_t i = 0; i < m; ++i) reduced[b * r + a] += last.uAt(i, a) * jv[b * m + i];
        return determinantSign(reduced, r) > 0;
    };
    std::vector<double> rates = tangent(at);
    const double widest = std::min(1.0, kHeldTurn / longest);
    double s = 0, ds = widest;
    for (int trial = 0; s < 1; ++trial) {
        if (trial == kMostTrials) {
            path.reached = false;
            path.tooLong = true;
            break;
        }
        const double next = std::min(1.0, s + ds), h = next - s;
        const Pose start = pose();
        // The tangent's prediction, then Newton's corrections from it.
        std::vector<double> step(width, 0.0);
        for (std::size_t i = 0; i < width; ++i) step[i] = h * motion[i];
        double length = h * longest * h * longest;
        for (std::size_t c = 0; c < fFree.size(); ++c) {
            step[std::size_t(fFree[c])] = h * rates[c];
            length += std::pow(h * rates[c] * fScale[c], 2);
        }
        move(step);
        aim(next);
        std::vector<double> corrected(fFree.size(), 0.0);
        bool closes = closed(closeness);
        for (int k = 0; k < kCorrections && !closes; ++k) {
            evaluate(rows);
            Svd svd;
            if (!svd.of(rows.columns(fFree), rows.count(), columns)) break;
            std::vector<double> minus(rows.residual.size());
            for (std::size_t i = 0; i < minus.size(); ++i) minus[i] = -rows.residual[i];
            const std::vector<double> dx = svd.solve(minus);
            std::fill(step.begin(), step.end(), 0.0);
            for (std::size_t c = 0; c < fFree.size(); ++c) {
                step[std::size_t(fFree[c])] = dx[c];
                corrected[c] += dx[c];
            }
            move(step);
            closes = closed(closeness);
        }
        double correction = 0, farthest = 0;
        for (std::size_t c = 0; c < fFree.size(); ++c) {
            correction += std::pow(corrected[c] * fScale[c], 2);
            farthest = std::max(farthest, std::fabs((h * rates[c] + corrected[c]) * fScale[c]));
        }
        bool accepted = closes && std::sqrt(correction) <= kMostCorrection * std::sqrt(length) && farthest <= kFreeTurn;
        Svd after;
        if (accepted) {
            evaluate(rows);
            const std::vector<double> jacobian = rows.columns(fFree);
            accepted = after.of(jacobian, rows.count(), columns) && sameSide(at, jacobian);
        }
        if (accepted) {
            s = next;
            at = after;
            rates = tangent(at);
            ds = std::min(widest, 2 * h);
            continue;
        }
        restore(start);
        aim(s);
        ds = h / 2;
        if (ds < kShortestStep) {
            path.reached = false;
            break;
        }
    }
    if (path.reached) return path;
    // The loop at the dead point: the one whose rows carry most of the direction in which the
    // Jacobian's smallest kept singular value is lost.
    path.fraction = s;
    std::vector<double> weight(fCuts.size(), 0.0);
    std::size_t row = 0;
    for (std::size_t c = 0; c < fCuts.size(); ++c)
        for (int i = 0; i < fCuts[c]->linearRows() + fCuts[c]->angularRows(); ++i, ++row)
            weight[c] += std::pow(at.uAt(row, std::size_t(rank) - 1), 2);
    for (const Held& h : fActive)
        weight[std::size_t(fConditions[std::size_t(h.condition)].cut)] +=
            std::pow(at.uAt(row++, std::size_t(rank) - 1), 2);
    path.cut = int(std::max_element(weight.begin(), weight.end()) - weight.begin());
    return path;
}

LoopAssembly::Path LoopAssembly::follow() {
    const std::size_t width = std::size_t(6 + fBody.getNumDofs());
    release(fHeld);
    fActive.clear();
    // Held links that move no loop go straight to their targets, and those that do to theirs
    // when a path arrives.
    auto arrive = [&](bool inLoops) {
        std::vector<double> step(width, 0.0);
        std::vector<int> links;
        for (int i = 0; i < fBody.getNumLinks(); ++i) {
            const int type = fBody.getLink(i).m_jointType;
            if (!fHeld[std::size_t(i)] || (fLoopOf[std::size_t(i)] >= 0) != inLoops ||
                (type != btMultibodyLink::eRevolute && type != btMultibodyLink::ePrismatic))
                continue;
            step[std::size_t(entryOf(i))] = fTarget[std::size_t(i)] - fBody.getJointPos(i);
            links.push_back(i);
        }
        move(step);
        for (int i : links) fBody.setJointPos(i, fTarget[std::size_t(i)]);
    };
    arrive(false);
    close();
    const Pose start = pose();
    Path first;
    Pose end;
    bool failed = false;
    for (const std::vector<int>& drivers : driverSets()) {
        restore(start);
        Path path = along(drivers);
        for (const Condition& c : fConditions) path.at.push_back(value(c));
        // The conditions the path did not move arrive where they are asked to.
        for (std::size_t k = 0; k < fConditions.size() && path.reached; ++k)
            if (std::find(drivers.begin(), drivers.end(), int(k)) == drivers.end() && !meets(fConditions[k])) {
                path.reached = false;
                path.missed = int(k);
            }
        if (path.reached) {
            arrive(true);
            release(fHeld);
            holdAll();
            close();
            // Loops that do not close here close nowhere near: that is for the caller to say.
            for (std::size_t k = 0; k < fConditions.size() && path.reached; ++k)
                if (!meets(fConditions[k])) {
                    path.reached = false;
                    path.missed = int(k);
                }
            if (path.reached) return path;
        }
        if (!failed) {
            first = path;
            end = pose();
            failed = true;
        }
    }
    restore(end);
    release(fHeld);
    fActive.clear();
    return first;
}

std::vector<double> LoopAssembly::settleRates() {
    release(fHeld);
    holdAll();
    Rows rows;
    evaluate(rows);
    const std::size_t loopRows = rows.residual.size() - fActive.size();
    // The loops' rows at rest against each other, the conditions' at their rates.
    std::vector<double> wanted(rows.residual.size(), 0.0);
    for (std::size_t i = 0; i < fActive.size(); ++i) {
        const Condition& c = fConditions[std::size_t(fActive[i].condition)];
        wanted[loopRows + i] = fWeight * fCuts[std::size_t(c.cut)]->conditions()[std::size_t(c.index)].rate;
    }
    auto parting = [&] {
        std::vector<double> rate = rows.times(fBody.getVelocityVector());
        for (std::size_t i = 0; i < rate.size(); ++i) rate[i] -= wanted[i];
        return rate;
    };
    std::vector<double> rate = parting();
    const int columns = static_cast<int>(fFree.size());
    Svd svd;
    if (norm(rate) > 0 && columns > 0 && svd.of(rows.columns(fFree), rows.count(), columns)) {
        std::vector<double> minus(rate.size());
        for (std::size_t i = 0; i < rate.size(); ++i) minus[i] = -rate[i];
        const std::vector<double> change = svd.solve(minus);
        std::vector<double> u(fBody.getVelocityVector(), fBody.getVelocityVector() + rows.width);
        for (std::size_t c = 0; c < fFree.size(); ++c) u[std::size_t(fFree[c])] += change[c];
        for (int i = 0; i < fBody.getNumLinks(); ++i)
            fBody.setJointVelMultiDof(i, u.data() + 6 + fBody.getLink(i).m_dofOffset);
        rate = parting();
    }
    for (std::size_t i = loopRows; i < rate.size(); ++i) rate[i] /= fWeight;
    return rate;
}

}  // namespace kinetra_impl
