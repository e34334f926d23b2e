// Errors of the 3-D value types. Both are thrown by value and caught by reference.
#ifndef MATH3D_EXCEPTIONS_HPP
#define MATH3D_EXCEPTIONS_HPP

#include <exception>

#include "math3d/SpatialMathExport.hpp"

namespace math3d {

// A division by zero: a zero scalar divisor, a zero divisor component, or the unit vector of
// the zero vector.
class SPATIALMATH_EXPORT DivisionByZero : public std::exception {
public:
    char const* what() const noexcept override;
};

// A row, column or component index outside 0 to 2.
class SPATIALMATH_EXPORT BadIndex : public std::exception {
public:
    explicit BadIndex(int index);
    int index() const { return index_; }
    char const* what() const noexcept override;

private:
    int index_;
    char text_[64];
};

}  // namespace math3d

#endif
