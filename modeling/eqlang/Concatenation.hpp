// Horizontal and vertical concatenation of symbolic matrices. Every part is converted into
// the unit that the first non-empty part takes under the additive unit rule, and the result
// has that part's element type; 0 x 0 parts are skipped wherever they stand.
#ifndef EQUATION_LANGUAGE_CONCATENATION_HPP
#define EQUATION_LANGUAGE_CONCATENATION_HPP

#include "coreutil/Allocate.hpp"
#include "eqlang/EqLangExport.hpp"
#include "eqlang/Matrix.hpp"

namespace equation_language {

// parts must hold at least one matrix (the first supplies the group); an empty list throws
// "equation_language:matrix:EmptyConcatenation". Parts with another row count (horzcat) or
// column count (vertcat) than the first non-empty part report
// "equation_language:matrix:InconsistentCatDimensions".
EQLANG_EXPORT Matrix horzcat(pmu::vector<Matrix> const& parts);
EQLANG_EXPORT Matrix vertcat(pmu::vector<Matrix> const& parts);
EQLANG_EXPORT Matrix horzcat(Matrix const& a, Matrix const& b);
EQLANG_EXPORT Matrix vertcat(Matrix const& a, Matrix const& b);

}  // namespace equation_language

#endif
