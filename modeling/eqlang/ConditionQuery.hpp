// Conditions: one truth value computed from the values one path recorded.
#ifndef EQUATION_LANGUAGE_CONDITIONQUERY_HPP
#define EQUATION_LANGUAGE_CONDITIONQUERY_HPP

#include "coreutil/Allocate.hpp"
#include "eqlang/EqLangExport.hpp"
#include "eqlang/ScalarReference.hpp"
#include "eqlang/ScalarValue.hpp"
#include "eqlang/ValueQuery.hpp"

namespace equation_language {

class EquationGroup;

// A condition keeps its query by reference and must not outlive it.
class EQLANG_EXPORT ConditionQuery : public pmu::AllocatorBase {
public:
    virtual ~ConditionQuery();
    virtual bool isTrue(pmu::vector<ScalarValue> const* values) const = 0;
    // Null is ignored.
    static void destroy(ConditionQuery* condition);
};

// The query's value is not a constant zero.
class EQLANG_EXPORT NonZeroCondition : public ConditionQuery {
public:
    explicit NonZeroCondition(ValueQuery const& query);
    bool isTrue(pmu::vector<ScalarValue> const* values) const override;

private:
    ValueQuery const& fQuery;
};

// The query's value is linear at the level.
class EQLANG_EXPORT LinearCondition : public ConditionQuery {
public:
    LinearCondition(ValueQuery const& query, Variability::Type level);
    bool isTrue(pmu::vector<ScalarValue> const* values) const override;

private:
    ValueQuery const& fQuery;
    Variability::Type fLevel;
};

// The query's value has at least the level's variability.
class EQLANG_EXPORT VariabilityCondition : public ConditionQuery {
public:
    VariabilityCondition(ValueQuery const& query, Variability::Type level);
    bool isTrue(pmu::vector<ScalarValue> const* values) const override;

private:
    ValueQuery const& fQuery;
    Variability::Type fLevel;
};

// The query's value is equivalent to its value on the group's first path, taken when the
// condition is made (so after the group's evaluate).
class EQLANG_EXPORT EquivalentCondition : public ConditionQuery {
public:
    EquivalentCondition(ValueQuery const& query, EquationGroup const& group);
    ~EquivalentCondition() override;
    bool isTrue(pmu::vector<ScalarValue> const* values) const override;

private:
    EquivalentCondition(EquivalentCondition const&) = delete;
    EquivalentCondition& operator=(EquivalentCondition const&) = delete;

    ValueQuery const& fQuery;
    ScalarValue* fReference;  // owned
};

}  // namespace equation_language

#endif
