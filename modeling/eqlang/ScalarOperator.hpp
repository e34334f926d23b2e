// Scalar operators: the registry of their creators, the per-context dispatch and the operator
// node that keeps an operator with its operands.
#ifndef EQUATION_LANGUAGE_SCALAROPERATOR_HPP
#define EQUATION_LANGUAGE_SCALAROPERATOR_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/Types.hpp"
#include "eqlang/Base.hpp"
#include "eqlang/EqLangExport.hpp"
#include "eqlang/ScalarOpId.hpp"
#include "eqlang/ScalarReference.hpp"
#include "eqlang/ScalarValue.hpp"
#include "ir/Expression.hpp"

namespace equation_language {

class IrInfo;

// One operator of a context. apply folds constants where it can and otherwise builds an
// operator node; derivative applies the chain rule to the operands' derivatives (partial or
// in time alike).
class EQLANG_EXPORT ScalarOperator : public Base {
public:
    ~ScalarOperator() override;
    virtual unsigned getNumOperands() const = 0;
    virtual unsigned getMaxNumOperands() const = 0;
    virtual ScalarValue apply(pmu::vector<ScalarValue> const& operands) const = 0;
    virtual ScalarValue derivative(pmu::vector<ScalarValue> const& operands,
                                   pmu::vector<ScalarValue> const& derivatives) const = 0;
    virtual pmir::Expression getIr(IrInfo const& info,
                                   pmu::vector<ScalarValue> const& operands) const = 0;
    virtual bool isLinear(pmu::vector<ScalarValue> const& operands,
                          Variability::Type level) const = 0;

protected:
    explicit ScalarOperator(Context const& context) : Base(context) {}
};

class EQLANG_EXPORT UnaryOperator : public ScalarOperator {
public:
    unsigned getNumOperands() const override { return 1; }
    unsigned getMaxNumOperands() const override { return 1; }
    ScalarValue apply(pmu::vector<ScalarValue> const& operands) const override;
    ScalarValue derivative(pmu::vector<ScalarValue> const& operands,
                           pmu::vector<ScalarValue> const& derivatives) const override;
    pmir::Expression getIr(IrInfo const& info,
                           pmu::vector<ScalarValue> const& operands) const override;
    bool isLinear(pmu::vector<ScalarValue> const& operands,
                  Variability::Type level) const override;

    virtual ScalarValue apply(ScalarValue const& a) const = 0;
    virtual ScalarValue derivative(ScalarValue const& a, ScalarValue const& da) const = 0;
    virtual bool isLinear(ScalarValue const& a, Variability::Type level) const = 0;
    virtual pmir::Expression getIr(IrInfo const& info, pmir::Expression const& a) const = 0;

protected:
    explicit UnaryOperator(Context const& context) : ScalarOperator(context) {}
};

class EQLANG_EXPORT BinaryOperator : public ScalarOperator {
public:
    unsigned getNumOperands() const override { return 2; }
    unsigned getMaxNumOperands() const override { return 2; }
    ScalarValue apply(pmu::vector<ScalarValue> const& operands) const override;
    ScalarValue derivative(pmu::vector<ScalarValue> const& operands,
                           pmu::vector<ScalarValue> const& derivatives) const override;
    pmir::Expression getIr(IrInfo const& info,
                           pmu::vector<ScalarValue> const& operands) const override;
    bool isLinear(pmu::vector<ScalarValue> const& operands,
                  Variability::Type level) const override;

    virtual ScalarValue apply(ScalarValue const& a, ScalarValue const& b) const = 0;
    virtual ScalarValue derivative(ScalarValue const& a, ScalarValue const& b,
                                   ScalarValue const& da, ScalarValue const& db) const = 0;
    virtual bool isLinear(ScalarValue const& a, ScalarValue const& b,
                          Variability::Type level) const = 0;
    virtual pmir::Expression getIr(IrInfo const& info, pmir::Expression const& a,
                                   pmir::Expression const& b) const = 0;

protected:
    explicit BinaryOperator(Context const& context) : ScalarOperator(context) {}
};

// The process-wide table of operator creators by id, filled while the library loads.
class EQLANG_EXPORT ScalarOperatorRegistry {
public:
    using Creator = ScalarOperator* (*)(Context const& context);

    // Keeps the first creator of an id; an id outside the enumeration is ignored. Always true.
    static bool registerCreator(ScalarOpId::Type id, Creator creator);
    // A new operator of id bound to context, owned by the caller; null when the id has no
    // creator.
    static ScalarOperator* create(ScalarOpId::Type id, Context const& context);
};

// Applies operators by id within one context.
class EQLANG_EXPORT OperatorDispatch : public Base {
public:
    ~OperatorDispatch() override;
    // Assigns the operator's result on operands to result (through result's listener).
    virtual void apply(ScalarOpId::Type op, pmu::vector<ScalarValue> const& operands,
                       ScalarValue& result) const = 0;

protected:
    explicit OperatorDispatch(Context const& context) : Base(context) {}
};

// An operator applied to operands; never a constant (folding happens in apply).
class EQLANG_EXPORT OperatorRValue : public ScalarReferenceShim<OperatorRValue> {
public:
    // The operator is owned by the context's dispatch, which outlives the node.
    OperatorRValue(EquationGroup& group, ScalarOperator const& op, pmu::DataTypeId::Type type,
                   pmu::vector<ScalarValue> const& operands);
    ~OperatorRValue() override;

    ScalarValue derivative(unsigned long element, unsigned long order) const override;
    ScalarValue timeDerivative() const override;
    void const* getConstantData() const override { return nullptr; }
    pmu::DataTypeId::Type getDataType() const override { return fType; }
    pmir::Expression getIr(IrInfo const& info) const override;
    bool isLinear(Variability::Type level) const override;
    Variability::Type getVariability() const override;
    // The same operator object and pairwise equivalent operands in order.
    bool isEqual(OperatorRValue const& other) const override;

    ScalarOperator const& getOperator() const { return *fOperator; }
    pmu::vector<ScalarValue> const& getOperands() const { return fOperands; }

private:
    ScalarOperator const* fOperator;
    pmu::DataTypeId::Type fType;
    pmu::vector<ScalarValue> fOperands;
};

}  // namespace equation_language

#endif
