// The interfaces through which the host feeds an equation group and receives its results as
// IR. The host implements all of them; the group keeps them by reference, so they must live
// as long as the group uses them.
#ifndef EQUATION_LANGUAGE_HOSTINTERFACES_HPP
#define EQUATION_LANGUAGE_HOSTINTERFACES_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/Dimension.hpp"
#include "coreutil/String.hpp"
#include "coreutil/Types.hpp"
#include "eqlang/EqLangExport.hpp"
#include "ir/Context.hpp"
#include "ir/Expression.hpp"
#include "units/UnitExpression.hpp"

namespace pmir {
class Function;
class Variable;
}  // namespace pmir

namespace equation_language {

class Matrix;

// The host's equations: traced once per evaluation path on symbolic input matrices.
class EQLANG_EXPORT EquationFunction : public pmu::AllocatorBase {
public:
    virtual ~EquationFunction();
    // inputs holds one matrix per group input, in input order; the result holds the
    // residuals. Must compute the same way on every call, since each path re-runs it.
    virtual Matrix evaluate(pmu::vector<Matrix> const& inputs) const = 0;
};

// The binding of an emission to one IR function.
class EQLANG_EXPORT IrInfo : public pmu::AllocatorBase {
public:
    virtual ~IrInfo();
    // The function that receives the emitted statements.
    virtual pmir::Function& getFunction() const = 0;
    // Whether the function receives mode index as an input, so that it need not be computed.
    virtual bool isModeSupplied(unsigned long index) const = 0;
    virtual pmir::Expression getModeIr(unsigned long index) const = 0;
    virtual pmir::Expression getTimeIr() const = 0;
    // An operation of the host's own; the equation language never calls it.
    virtual void reserved() const = 0;

    pmir::Context const& getIrContext() const;
    // The variable of that name in the function's input (output) scope; null when there is no
    // such item or it is not a variable.
    pmir::Variable* lookupInputVariable(pmu::string const& name) const;
    pmir::Variable* lookupOutputVariable(pmu::string const& name) const;
};

// The sink of one emitted value.
class EQLANG_EXPORT EmitterRec : public pmu::AllocatorBase {
public:
    virtual ~EmitterRec();
    virtual void emit(IrInfo& info, pmir::Expression const& value) = 0;
    // Deletes through the virtual destructor; null is ignored.
    static void destroy(EmitterRec* record);
};

// One input of a group: a time-varying matrix whose elements may be differentiated.
class EQLANG_EXPORT InputInfo : public pmu::AllocatorBase {
public:
    virtual ~InputInfo();
    virtual pmu::DataTypeId::Type getDataType() const = 0;
    virtual unit_manager::UnitExpression const& getUnit() const = 0;
    virtual pmu::Dimension const& getDimension() const = 0;
    // The input is time itself; its unit must be commensurate with the context's time unit.
    virtual bool isTime() const = 0;
    // The IR of element (column-major) at time-derivative order.
    virtual pmir::Expression getIr(IrInfo const& info, unsigned long element,
                                   unsigned long order) const = 0;
};

// One parameter of a group: a matrix that does not change in time.
class EQLANG_EXPORT ParameterInfo : public pmu::AllocatorBase {
public:
    virtual ~ParameterInfo();
    virtual pmu::DataTypeId::Type getDataType() const = 0;
    virtual unit_manager::UnitExpression const& getUnit() const = 0;
    virtual pmu::Dimension const& getDimension() const = 0;
    // True: fixed for a simulation (variability 1). False: may change at events (level 2).
    virtual bool isParameter() const = 0;
    virtual pmir::Expression getIr(IrInfo const& info, unsigned long element) const = 0;
};

}  // namespace equation_language

#endif
