// The variables the solver sees: named, dimensioned variables of the scope tree whose entries
// are variable elements; the builder that collects their arguments; their initial values; and
// the host's description of the system-input argument of a generated function.
#ifndef NETWORK_ENGINE_SOLVERVARIABLE_HPP
#define NETWORK_ENGINE_SOLVERVARIABLE_HPP

#include <cstddef>
#include <optional>

#include "datamgr/Value.hpp"
#include "ir/Expression.hpp"
#include "netkernel/system/Scope.hpp"

namespace data_manager {
class DataIrInfo;
}
namespace pmir {
class Function;
}

namespace network_engine {

class EquationSystemBuilderImpl;
class SolverVariableInfo;
class VariableElement;

// Failures go through the context's error operation, which does not return.
class NETKERNEL_EXPORT SolverVariable : public Variable {
public:
    using Variable::Variable;
    int getVariableId() const override { return 1; }

    // The host object that was current when the variable was made, or null.
    virtual ObjectDescriptor* getObject() const = 0;
    virtual SolverVariableId::Type getSolverVariableId() const = 0;
    virtual bool isSystemOutput() const = 0;
    // The unit the scope chose for the solver.
    virtual unit_manager::UnitExpression const& getSolverUnit() const = 0;
    // The element at a column-major index, made on first request (the order of first requests
    // fixes the elements' ids); "network_engine:variable:IndexOutOfRange" at or beyond the
    // element count.
    virtual VariableElement* getElement(std::size_t index) const = 0;
    virtual VariableElement* getElement(std::size_t index) = 0;
    virtual SolverVariableInfo& getInfo() const = 0;
    virtual bool isListed() const = 0;
    // When some made element is differential, every made one must be:
    // "network_engine:variable:PartialDifferential" (the variable's path).
    virtual void checkPartialDifferential() const = 0;

    // The element at (row, column); "network_engine:variable:IndexOutOfRange" outside the
    // dimension.
    VariableElement* operator()(std::size_t row, std::size_t column) const;
    VariableElement* operator()(std::size_t row, std::size_t column);
};

// The initial value of a solver variable: at first a resolved REAL zero of the variable's
// dimension and unit, not required. That zero is made when first asked for, since most
// variables never are.
class NETKERNEL_EXPORT SolverVariableInfo : public Base {
public:
    explicit SolverVariableInfo(SolverVariable const& variable);
    ~SolverVariableInfo() override;

    data_manager::Value const& getInitialValue() const;
    bool isInitialValueRequired() const { return fRequired; }
    // A value was set, or the zero was made: without one, every element reads 0.
    bool hasInitialValue() const { return fValue.has_value(); }
    // Stores the value (with its own unit) and the flag. Units that do not convert into the
    // variable's fail in the unit library; an affine unit:
    // "network_engine:initial_condition:AffineUnitsDisallowed", the stored value unchanged.
    void setInitialValue(data_manager::Value const& value, bool required);

private:
    SolverVariable const& fVariable;
    mutable std::optional<data_manager::Value> fValue;
    bool fRequired;
};

// Collects the arguments of one solver variable: 1 x 1, dimensionless, not a system output and
// listed at first.
class NETKERNEL_EXPORT SolverVariableBuilder : public Base {
public:
    // builder must be the kernel's own builder (std::bad_cast otherwise).
    SolverVariableBuilder(EquationSystemBuilder& builder, SolverVariableId::Type kind,
                          pmu::string const& name);
    ~SolverVariableBuilder() override;

    void setDimension(pmu::Dimension const& dimension) { fDimension = dimension; }
    void setUnit(unit_manager::UnitExpression const& unit) { fUnit = unit; }
    unit_manager::UnitExpression const& getUnit() const { return fUnit; }
    void setSystemOutput(bool isSystemOutput) { fSystemOutput = isSystemOutput; }
    void setListed(bool listed) { fListed = listed; }

    // The variable, made in the builder's current scope with its current host object.
    SolverVariable* build();

private:
    EquationSystemBuilderImpl& fBuilder;
    SolverVariableId::Type fKind;
    pmu::string fName;
    pmu::Dimension fDimension;
    unit_manager::UnitExpression fUnit;
    bool fSystemOutput;
    bool fListed;
};

// Implemented by the host library for each generated function.
class NETKERNEL_EXPORT SystemInputIrInfo : public pmu::AllocatorBase {
public:
    virtual ~SystemInputIrInfo();
    // The IR function under construction.
    virtual pmir::Function& getFunction() = 0;
    // The function to call from the function under construction for one of another module.
    virtual pmir::Function& importFunction(pmir::Function const& function) = 0;
    // The member of the function's system-input argument with that NeSystemInput member
    // number: 0 Q, 1 M, 2 T, 3 U, 4 V, 5 X, 6 D.
    virtual pmir::Expression getInputFieldExpression(int field) = 0;
    virtual data_manager::DataIrInfo& getDataIrInfo() = 0;
};

}  // namespace network_engine

#endif
