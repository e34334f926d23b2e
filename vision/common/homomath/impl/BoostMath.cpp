/*
 * Implements the boost_math functions on uBLAS types. Matrices of size 2 x 2 go through closed
 * formulas in det and inv, and inv takes its divisor from det; other sizes go through the LU
 * factorisation of uBLAS. Preconditions are checked before an output is written, so a failed check
 * leaves the outputs as they were.
 */
#include "common/homomath/BoostMath.hpp"

#include <iostream>

#include <boost/numeric/ublas/lu.hpp>

#include "common/Check.hpp"

namespace ublas = boost::numeric::ublas;

namespace boost_math {

void comp_exp(double_vector& v) {
    for (double& x : v) x = std::exp(x);
}

void get_min(const double_vector& v, double& value, int& index) {
    VISION_CHECK(v.size() > 0);
    // Only the index is tracked and the value is read at the end. A NaN in first place stays the
    // result, since no comparison with it is true.
    index = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (v(i) < v(index)) index = static_cast<int>(i);
    value = v(index);
}

void get_max(const double_vector& v, double& value, int& index) {
    VISION_CHECK(v.size() > 0);
    index = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (v(i) > v(index)) index = static_cast<int>(i);
    value = v(index);
}

void get_gaussian_filter(double_vector& f, double sigma, bool normalize) {
    VISION_CHECK(sigma >= 0);
    // sigma = 1 gives n = 3 and 7 taps. sigma = 0 gives n = 0, so the loop below is not entered
    // and its division by sigma is not reached.
    const int n = static_cast<int>(std::floor(3 * sigma + 0.5));
    f.resize(2 * n + 1, false);
    f(n) = 1;
    for (int i = 1; i <= n; ++i) f(n + i) = f(n - i) = std::exp(-(i * i) / (2 * sigma * sigma));
    if (normalize) {
        double sum = 0;
        for (double x : f) sum += std::fabs(x);
        // The sum is at least 1 because of the centre tap.
        for (double& x : f) x /= sum;
    }
}

void print_vector(const double_vector& v) {
    for (double x : v) std::cout << x << ' ';
    std::cout << std::endl;
}

void print_matrix(const double_matrix& m) {
    for (size_t i = 0; i < m.size1(); ++i) {
        for (size_t j = 0; j < m.size2(); ++j) std::cout << m(i, j) << ' ';
        std::cout << '\n';
    }
    std::cout.flush();
}

void eig2d(const double_matrix& M, double_matrix& V, double_matrix& E) {
    VISION_CHECK(M.size1() == 2 && M.size2() == 2 && V.size1() == 2 && V.size2() == 2 &&
                 E.size1() == 2 && E.size2() == 2);
    const double m12 = M(0, 1);
    const double m21 = M(1, 0);
    VISION_CHECK(m21 == m12);
    const double a = M(0, 0), b = m12, d = M(1, 1);
    double smaller, larger, t, c;
    if (b != 0) {
        const double u = a - d;
        // w is the distance between the two eigenvalues. For rows (2, 1), (1, 2) it is 2, which
        // gives 3 and 1, and (t, c) = (-1, 1) before scaling.
        const double w = std::sqrt(u * u + 4 * b * b);
        larger = (a + d + w) / 2;
        smaller = (a + d - w) / 2;
        // (t, c) solves the second row of (M - smaller) x = 0 with c set to 1; this divides by b,
        // so diagonal matrices take the branches below.
        t = (u - w) / (2 * b);
        c = 1;
    } else if (d > a) {
        smaller = a;
        larger = d;
        t = 1;
        c = 0;
    } else {
        // Equal diagonal elements also end here.
        smaller = d;
        larger = a;
        t = 0;
        c = 1;
    }
    const double length = std::sqrt(t * t + c * c);
    t /= length;
    c /= length;
    E(0, 0) = smaller;
    E(0, 1) = 0;
    E(1, 0) = 0;
    E(1, 1) = larger;
    V(0, 0) = t;
    // The second column is the first turned by a quarter, which makes V a rotation.
    V(0, 1) = -c;
    V(1, 0) = c;
    V(1, 1) = t;
}

double det(const double_matrix& m) {
    VISION_CHECK(m.size1() == m.size2());
    if (m.size1() == 2) return m(0, 0) * m(1, 1) - m(1, 0) * m(0, 1);
    double_matrix lu(m);
    ublas::permutation_matrix<size_t> pm(m.size1());
    ublas::lu_factorize(lu, pm);  // a singular matrix gives 0 through its zero pivot
    double result = 1;
    for (size_t i = 0; i < lu.size1(); ++i) {
        result *= lu(i, i);
        // pm(i) is the row exchanged with row i in step i; each real exchange flips the sign.
        if (pm(i) != i) result = -result;
    }
    return result;
}

bool inv(const double_matrix& input, double_matrix& out) {
    VISION_CHECK(input.size1() == input.size2());
    const size_t n = input.size1();
    if (n == 2) {
        const double d = det(input);
        out.resize(2, 2, false);
        out(0, 0) = input(1, 1) / d;
        out(0, 1) = -input(0, 1) / d;
        out(1, 0) = -input(1, 0) / d;
        out(1, 1) = input(0, 0) / d;
        return true;
    }
    double_matrix lu(input);
    ublas::permutation_matrix<size_t> pm(n);
    // Only a pivot of exactly zero counts as singular.
    if (ublas::lu_factorize(lu, pm) != 0) return false;
    // Resized here: solving into an out of another size would write past its storage.
    out.resize(n, n, false);
    // The solver overwrites the identity in out with the inverse.
    out.assign(ublas::identity_matrix<double>(n));
    ublas::lu_substitute(lu, pm, out);
    return true;
}

}  // namespace boost_math
