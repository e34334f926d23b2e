// Value queries: one scalar expression computed from the values one path recorded.
#ifndef EQUATION_LANGUAGE_VALUEQUERY_HPP
#define EQUATION_LANGUAGE_VALUEQUERY_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/Types.hpp"
#include "eqlang/EqLangExport.hpp"
#include "eqlang/EquationGroup.hpp"
#include "eqlang/ScalarValue.hpp"

namespace equation_language {

class ScalarReference;

// Every query takes the first of a path's three value lists, indexed by PathValueId. A query
// made from other queries keeps them by reference and must not outlive them.
class EQLANG_EXPORT ValueQuery : public pmu::AllocatorBase {
public:
    virtual ~ValueQuery();
    virtual ScalarValue getScalarValue(pmu::vector<ScalarValue> const* values) const = 0;

    // Null is ignored.
    static void destroy(ValueQuery* query);
    static pmu::DataTypeId::Type getDataTypeFromPathValueId(PathValueId::Type kind);
    // The group of the first value of the first non-empty list; null, after an assertion,
    // when all three are empty.
    static EquationGroup* getEquationGroup(pmu::vector<ScalarValue> const* values);
};

// The same constant whatever the path.
class EQLANG_EXPORT ConstantQuery : public ValueQuery {
public:
    ConstantQuery(EquationGroup& group, unsigned char const& value);  // LOGICAL
    ConstantQuery(EquationGroup& group, char const& value);           // STRING
    ConstantQuery(EquationGroup& group, unsigned int const& value);   // UINTEGER
    ConstantQuery(EquationGroup& group, int const& value);            // INTEGER
    ConstantQuery(EquationGroup& group, double const& value);         // REAL
    ~ConstantQuery() override;
    ScalarValue getScalarValue(pmu::vector<ScalarValue> const* values) const override;

private:
    ConstantQuery(ConstantQuery const&) = delete;
    ConstantQuery& operator=(ConstantQuery const&) = delete;

    ScalarReference* fConstant;  // one reference held
};

// The partial derivative of another query's value.
class EQLANG_EXPORT DerivativeQuery : public ValueQuery {
public:
    DerivativeQuery(ValueQuery const& query, unsigned long element, unsigned long order);
    ScalarValue getScalarValue(pmu::vector<ScalarValue> const* values) const override;

private:
    ValueQuery const& fQuery;
    unsigned long fElement;
    unsigned long fOrder;
};

// Entry index of a path's list of kind; beyond the list's end, the zero of the kind's type.
// A path that holds no values at all has no group to make that zero: the query then throws
// "equation_language:equation:NoPathValues".
class EQLANG_EXPORT FunctionQuery : public ValueQuery {
public:
    FunctionQuery(PathValueId::Type kind, unsigned long index);
    ScalarValue getScalarValue(pmu::vector<ScalarValue> const* values) const override;

private:
    PathValueId::Type fKind;
    unsigned long fIndex;
};

// The mass-matrix entry of a residual for input element index: minus the residual's
// derivative with respect to the element's first time derivative. A residual that is not
// affine in that derivative reports "equation_language:equation:NonlinearTimeDerivativeTerm".
class EQLANG_EXPORT MassMatrixQuery : public ValueQuery {
public:
    MassMatrixQuery(ValueQuery const& query, unsigned long index);
    ScalarValue getScalarValue(pmu::vector<ScalarValue> const* values) const override;

private:
    ValueQuery const& fQuery;
    unsigned long fIndex;
};

}  // namespace equation_language

#endif
