/*
 * Gives the math exceptions their text; BadIndex formats its message once, at construction, so
 * what() only returns the stored buffer.
 */
#include "math3d/Exceptions.hpp"

#include <cstdio>

namespace math3d {

char const* DivisionByZero::what() const noexcept { return "math3d: division by zero"; }

BadIndex::BadIndex(int index) : index_(index) {
    std::snprintf(text_, sizeof text_, "math3d: index %d is outside 0 to 2", index);
}

char const* BadIndex::what() const noexcept { return text_; }

}  // namespace math3d
