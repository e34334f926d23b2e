/*
 * Joins matrices into one by copying their elements, scaled to a common unit, into a new result. A
 * first pass checks the shapes and adds up the size, a second finds each part's unit factor, and a
 * third fills the result. The public functions differ only in the direction they pass to
 * concatenate().
 */
#include "eqlang/Concatenation.hpp"

#include "Errors.hpp"
#include "MatrixOperations.hpp"
#include "coreutil/Exception.hpp"
#include "eqlang/Context.hpp"
#include "eqlang/EquationGroup.hpp"
#include "units/Context.hpp"

namespace equation_language {

namespace {

// Joins parts side by side (horizontal) or one below the other. "Along" is the direction the
// parts follow each other (columns for horzcat), "across" the count all parts share.
Matrix concatenate(pmu::vector<Matrix> const& parts, bool horizontal) {
    if (parts.empty()) {
        // Without a matrix there is no group, hence no context to report through.
        throw pmu::MessageException("equation_language:matrix:EmptyConcatenation", pmu::string(),
                                    pmu::string(), pmu::string(), pmu::string());
    }
    EquationGroup& group = parts.front().getEquationGroup();
    Context const& context = group.getContext();

    // Horizontally, a 2x3 and a 2x1 part agree on across = 2 and add up along = 3 + 1, giving a
    // 2x4 result.
    auto across = [&](pmu::Dimension const& d) { return horizontal ? d.m() : d.n(); };
    auto along = [&](pmu::Dimension const& d) { return horizontal ? d.n() : d.m(); };

    pmu::vector<bool> takesPart(parts.size(), false);
    std::size_t reference = parts.size();
    unsigned long acrossCount = 0;
    unsigned long total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        pmu::Dimension const& d = parts[i].getDimension();
        // Only 0x0 parts are left out. A 0x3 part still takes part, so vertcat accepts it above a
        // 2x3 part, but horzcat with a 2x1 part fails because 0 rows differ from 2.
        if (d.m() == 0 && d.n() == 0) continue;
        takesPart[i] = true;
        // An index equal to parts.size() means that no part has been chosen yet. The first part
        // taking part then sets the count all later ones must match.
        if (reference == parts.size()) {
            reference = i;
            acrossCount = across(d);
        } else if (across(d) != acrossCount) {
            raise_error(context, "equation_language:matrix:InconsistentCatDimensions");
        }
        total += along(d);
    }
    if (reference == parts.size()) {
        return Matrix(group, pmu::DataTypeId::REAL, context.getUnitContext().getOne(),
                      pmu::Dimension(0, 0));
    }

    Matrix const& first = parts[reference];
    pmu::vector<double> factors(parts.size(), 0.0);
    unit_manager::UnitExpression unit = context.getUnitContext().getOne();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!takesPart[i]) continue;
        pmu::vector<double> scales;
        // Each part is paired with the first one, so scales[1] is the factor for that part. The
        // result's unit comes from pairing the first part with itself.
        unit_manager::UnitExpression const result = matrix_operations::computeResultUnit(
            unit_manager::UnitPropagationId::Additive, scales, first, &parts[i]);
        factors[i] = scales[1];
        if (i == reference) unit = result;
    }

    pmu::Dimension const dimension =
        horizontal ? pmu::Dimension(acrossCount, total) : pmu::Dimension(total, acrossCount);
    Matrix result(group, first.getDataType(), unit, dimension);
    unsigned long cursor = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!takesPart[i]) continue;
        Matrix const& part = parts[i];
        unsigned long const count = along(part.getDimension());
        ScalarValue const factor = part.getEquationGroup().makeConstant(factors[i]);
        // cursor is not reset between parts, so each part starts where the previous one ended:
        // after a 2x3 part, the next begins at column 3.
        for (unsigned long q = 0; q < count; ++q, ++cursor) {
            for (unsigned long p = 0; p < acrossCount; ++p) {
                ScalarValue const& element = horizontal ? part(p, q) : part(q, p);
                ScalarValue const value = factor.applyOperator(ScalarOpId::TIMES, element);
                if (horizontal) {
                    result(p, cursor) = value;
                } else {
                    result(cursor, p) = value;
                }
            }
        }
    }
    return result;
}

pmu::vector<Matrix> pair(Matrix const& a, Matrix const& b) {
    pmu::vector<Matrix> parts;
    parts.reserve(2);
    parts.push_back(a);
    parts.push_back(b);
    return parts;
}

}  // namespace

Matrix horzcat(pmu::vector<Matrix> const& parts) { return concatenate(parts, true); }
Matrix vertcat(pmu::vector<Matrix> const& parts) { return concatenate(parts, false); }
Matrix horzcat(Matrix const& a, Matrix const& b) { return horzcat(pair(a, b)); }
Matrix vertcat(Matrix const& a, Matrix const& b) { return vertcat(pair(a, b)); }

}  // namespace equation_language
