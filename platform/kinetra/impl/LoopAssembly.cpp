#include "LoopAssembly.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>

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
// row.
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
                           double lengthScale, double linearTolerance, double angularTolerance)
    : fBody(body),
      fCuts(cuts),
      fHeld(std::move(held)),
      fLengthScale(lengthScale),
      fLinearTolerance(linearTolerance),
      fAngularTolerance(angularTolerance) {
    for (int i = 0; i < fBody.getNumLinks(); ++i) {
        if (fHeld[static_cast<std::size_t>(i)]) continue;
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
}

std::vector<double> LoopAssembly::positions() const {
    std::vector<double> q;
    for (int i = 0; i < fBody.getNumLinks(); ++i) {
        const btScalar* p = fBody.getJointPosMultiDof(i);
        q.insert(q.end(), p, p + fBody.getLink(i).m_posVarCount);
    }
    return q;
}

void LoopAssembly::setPositions(const std::vector<double>& q) {
    for (int i = 0, at = 0; i < fBody.getNumLinks(); at += fBody.getLink(i).m_posVarCount, ++i)
        fBody.setJointPosMultiDof(i, q.data() + at);
}

// Moves the coordinates by step, a change over the velocity vector (a rotation vector for a
// spherical joint).
void LoopAssembly::move(const std::vector<double>& step) {
    fBody.stepPositionsMultiDof(1.0, nullptr, const_cast<double*>(step.data()));
}

double LoopAssembly::closure() const {
    double most = 0;
    for (const CutJoint* c : fCuts) {
        const double d = c->distance() / fLinearTolerance, a = c->angle() / fAngularTolerance;
        if (std::isnan(d) || std::isnan(a)) return NAN;
        most = std::max(most, std::max(d, a));
    }
    return most;
}

bool LoopAssembly::closed(double factor) const { return closure() <= factor; }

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
        const std::vector<double> start = positions();
        // The whole step, or the largest half of it that brings the loops closer.
        bool closer = false;
        double fraction = 1.0;
        for (int h = 0; h < kMostHalvings && !closer; ++h, fraction *= 0.5) {
            std::vector<double> move(width, 0.0);
            for (std::size_t c = 0; c < fFree.size(); ++c) move[std::size_t(fFree[c])] = fraction * step[c];
            this->move(move);
            evaluate(rows);
            closer = norm(rows.residual) < now;
            if (!closer) setPositions(start);
        }
        if (!closer) break;
    }
}

LoopAssembly::Path LoopAssembly::follow(const std::vector<double>& target) {
    Path path;
    const std::size_t width = std::size_t(6 + fBody.getNumDofs());
    const int columns = static_cast<int>(fFree.size());
    // What the held entries of the velocity vector change by over the whole way, and the
    // longest of those changes in radians and length scales.
    std::vector<double> motion(width, 0.0);
    std::vector<int> moving;
    double longest = 0;
    for (int i = 0; i < fBody.getNumLinks(); ++i) {
        const btMultibodyLink& l = fBody.getLink(i);
        const bool prismatic = l.m_jointType == btMultibodyLink::ePrismatic;
        if (!fHeld[std::size_t(i)] || (!prismatic && l.m_jointType != btMultibodyLink::eRevolute)) continue;
        const double change = target[std::size_t(i)] - fBody.getJointPos(i);
        if (change == 0) continue;
        motion[std::size_t(6 + l.m_dofOffset)] = change;
        moving.push_back(i);
        longest = std::max(longest, std::fabs(change) / (prismatic ? fLengthScale : 1.0));
    }
    auto arrive = [&] {
        for (int i : moving) fBody.setJointPos(i, target[std::size_t(i)]);
    };
    if (moving.empty()) return path;
    // The path's poses close as well as Newton's method closes the start.
    close();
    const double closeness = std::max(kStepClosure, 2 * closure());
    Rows rows;
    evaluate(rows);
    Svd at;
    if (columns == 0 || !at.of(rows.columns(fFree), rows.count(), columns) || at.rank(kRanked) == 0) {
        // Nothing the loops could move: the held coordinates go straight to the target.
        arrive();
        return path;
    }
    const int rank = at.rank(kRanked);
    // The free coordinates' rates along the way where the loops stay closed: J_free t = -J_held m.
    auto tangent = [&](const Svd& svd) {
        std::vector<double> b = rows.times(motion.data());
        for (double& v : b) v = -v;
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
        const std::vector<double> start = positions();
        // The tangent's prediction, then Newton's corrections from it.
        std::vector<double> step(width, 0.0);
        for (std::size_t i = 0; i < width; ++i) step[i] = h * motion[i];
        double length = h * longest * h * longest;
        for (std::size_t c = 0; c < fFree.size(); ++c) {
            step[std::size_t(fFree[c])] = h * rates[c];
            length += std::pow(h * rates[c] * fScale[c], 2);
        }
        move(step);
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
        setPositions(start);
        ds = h / 2;
        if (ds < kShortestStep) {
            path.reached = false;
            break;
        }
    }
    if (!path.reached) {
        // The loop at the dead point: the one whose rows carry most of the direction in which
        // the Jacobian's smallest kept singular value is lost.
        path.fraction = s;
        double most = -1;
        for (std::size_t c = 0, row = 0; c < fCuts.size(); ++c) {
            double weight = 0;
            for (int i = 0; i < fCuts[c]->linearRows() + fCuts[c]->angularRows(); ++i, ++row)
                weight += std::pow(at.uAt(row, std::size_t(rank) - 1), 2);
            if (weight > most) {
                most = weight;
                path.cut = int(c);
            }
        }
        return path;
    }
    arrive();
    close();
    return path;
}

std::vector<double> LoopAssembly::settleRates() {
    Rows rows;
    evaluate(rows);
    std::vector<double> rate = rows.times(fBody.getVelocityVector());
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
        rate = rows.times(fBody.getVelocityVector());
    }
    return rate;
}

}  // namespace kinetra_impl
