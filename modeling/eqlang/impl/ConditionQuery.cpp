/*
 * Answers yes-or-no questions about one path. Each condition lets its value query compute an
 * expression from the path's values, then tests that expression. The queries are held by reference
 * and must outlive the conditions.
 */
#include "eqlang/ConditionQuery.hpp"

#include "eqlang/EquationGroup.hpp"

namespace equation_language {

ConditionQuery::~ConditionQuery() = default;

void ConditionQuery::destroy(ConditionQuery* condition) { delete condition; }

NonZeroCondition::NonZeroCondition(ValueQuery const& query) : fQuery(query) {}

bool NonZeroCondition::isTrue(pmu::vector<ScalarValue> const* values) const {
    // Only a constant 0 counts as zero. An expression such as x - x, which Minus does not fold,
    // makes this condition true.
    return !fQuery.getScalarValue(values).isZero();
}

LinearCondition::LinearCondition(ValueQuery const& query, Variability::Type level)
    : fQuery(query), fLevel(level) {}

bool LinearCondition::isTrue(pmu::vector<ScalarValue> const* values) const {
    return fQuery.getScalarValue(values).isLinear(fLevel);
}

VariabilityCondition::VariabilityCondition(ValueQuery const& query, Variability::Type level)
    : fQuery(query), fLevel(level) {}

bool VariabilityCondition::isTrue(pmu::vector<ScalarValue> const* values) const {
    return fQuery.getScalarValue(values).getVariability() >= fLevel;
}

// The reference value is taken here, once, from the group's first path, so the group must have
// been evaluated before.
EquivalentCondition::EquivalentCondition(ValueQuery const& query, EquationGroup const& group)
    : fQuery(query), fReference(new ScalarValue(group.getFirstPathValue(query))) {}

EquivalentCondition::~EquivalentCondition() { delete fReference; }

bool EquivalentCondition::isTrue(pmu::vector<ScalarValue> const* values) const {
    return fQuery.getScalarValue(values).isEquivalent(*fReference);
}

}  // namespace equation_language
