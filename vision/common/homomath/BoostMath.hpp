// The matrix and vector types of the vision family and a few functions over them. The
// namespace is the family's own; it is not part of Boost.
#ifndef VISION_COMMON_HOMOMATH_BOOSTMATH_HPP
#define VISION_COMMON_HOMOMATH_BOOSTMATH_HPP

#include <cmath>

#include <boost/numeric/ublas/matrix.hpp>
#include <boost/numeric/ublas/vector.hpp>

#include "common/homomath/HomoMathExport.hpp"

namespace boost_math {

// Element (i, j) is row i, column j, indices from 0.
typedef boost::numeric::ublas::matrix<double, boost::numeric::ublas::row_major> double_matrix;
typedef boost::numeric::ublas::vector<double> double_vector;

// Replaces each element by its exponential.
HOMOMATH_EXPORT void comp_exp(double_vector& v);

// Value and index of the smallest (largest) element; of equal ones, the first.
// Stops on "v.size() > 0".
HOMOMATH_EXPORT void get_min(const double_vector& v, double& value, int& index);
HOMOMATH_EXPORT void get_max(const double_vector& v, double& value, int& index);

// A sampled Gaussian of 2n + 1 taps, n = floor(3 sigma + 0.5), centre tap 1; with normalize
// the taps are divided by the sum of their absolute values. Stops on "sigma >= 0".
HOMOMATH_EXPORT void get_gaussian_filter(double_vector& f, double sigma, bool normalize);

// Each element followed by one blank, a newline per vector or matrix row, on standard output.
HOMOMATH_EXPORT void print_vector(const double_vector& v);
HOMOMATH_EXPORT void print_matrix(const double_matrix& m);

// Eigen decomposition of a symmetric 2 x 2 matrix: E = diag(smaller, larger), the columns of
// the rotation V the matching unit eigenvectors. Stops on wrong sizes or an M that is not
// exactly symmetric ("m21 == m12").
HOMOMATH_EXPORT void eig2d(const double_matrix& M, double_matrix& V, double_matrix& E);

// Determinant of a square matrix (1 for 0 x 0). Stops on "m.size1() == m.size2()".
HOMOMATH_EXPORT double det(const double_matrix& m);

// Inverse of a square matrix into out, resized to the input's size. A 2 x 2 matrix is
// inverted through its determinant and always gives true (non-finite entries when singular);
// a larger one gives false, leaving out untouched, when it is singular.
// Stops on "input.size1() == input.size2()".
HOMOMATH_EXPORT bool inv(const double_matrix& input, double_matrix& out);

// Rounds halves upwards: floor(v + 0.5).
inline double round(double v) { return std::floor(v + 0.5); }

}  // namespace boost_math

#endif
