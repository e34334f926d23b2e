// The equation language's view of an element whose equations are written in the host language:
// its runtime environment over the kernel context, the equation function that calls the user's
// host function through "feval" on symbolic matrices, the descriptions of the element's
// parameters, time input and variable inputs, and the emitter that stores one equation output
// into an element of an IR output variable.
#ifndef NETWORK_ENGINE_EQUATIONBINDINGS_HPP
#define NETWORK_ENGINE_EQUATIONBINDINGS_HPP

#include <cstddef>

#include "coreutil/Allocate.hpp"
#include "coreutil/Dimension.hpp"
#include "coreutil/String.hpp"
#include "corvex/cx.h"
#include "eqlang/HostInterfaces.hpp"
#include "eqlang/Matrix.hpp"
#include "eqlang/RuntimeEnvironment.hpp"
#include "nethost/NetHostExport.hpp"

namespace data_manager {
class DataTypeRec;
}

namespace network_engine {

class Context;
class Variable;

// Forwards everything to the kernel context, which must outlive it.
class NETHOST_EXPORT EqlRuntimeEnvironment : public equation_language::RuntimeEnvironment {
public:
    explicit EqlRuntimeEnvironment(Context const& context) : fContext(&context) {}
    ~EqlRuntimeEnvironment() override;
    void error(char const* id, pmu::string const& a1, pmu::string const& a2, pmu::string const& a3,
               pmu::string const& a4) const override;
    void print(pmu::string const& text) const override;
    unit_manager::Context const& getUnitContext() const override;
    unit_manager::UnitExpression const& getTimeUnit() const override;

private:
    Context const* fContext;
};

// What the user's function is called with: the element's argument list turns the input
// matrices (one per group input, in input order) into the inputs structure and the parameters
// structure, two new host arrays that the caller owns.
class NETHOST_EXPORT EvaluationArgumentBuilder {
public:
    virtual ~EvaluationArgumentBuilder();
    virtual void buildEvaluationArguments(pmu::vector<equation_language::Matrix> const& inputs,
                                          cxArray*& inputStructure,
                                          cxArray*& parameterStructure) const = 0;
};

class NETHOST_EXPORT NeEquationFunction : public equation_language::EquationFunction {
public:
    // arguments must outlive the function; function (the user's host function: a handle or a
    // name "feval" takes) is duplicated and may be null.
    NeEquationFunction(EvaluationArgumentBuilder const& arguments, cxArray const* function);
    ~NeEquationFunction() override;
    NeEquationFunction(NeEquationFunction const&) = delete;
    NeEquationFunction& operator=(NeEquationFunction const&) = delete;

    // feval(function, inputs, parameters) with one output, which must be a "Matrix" host object
    // (else "pmc:cx:UnexpectedClass"); its matrix. Host errors of the call arrive as
    // pmu::MessageException; the temporary host arrays are freed in every case.
    equation_language::Matrix evaluate(
        pmu::vector<equation_language::Matrix> const& inputs) const override;

private:
    EvaluationArgumentBuilder const* fArguments;
    cxArray* fFunction;  // owned
};

// The IR of an argument in an IR function: the function's item named irName (inputs, outputs,
// then locals; none is "pmir:function:UnknownScopeItem"), all of it when the dimension is
// scalar, else its element at the column-major index.
NETHOST_EXPORT pmir::Expression argument_ir(pmir::Function& function, pmu::string const& irName,
                                            pmu::Dimension const& dimension, unsigned long element);

// The three descriptions belong to the argument objects of the element's argument list and read
// the argument's fields through the references given at construction, which must outlive them.
// The IR names are those the arguments record each time they declare their IR variables.

// A parameter of the element's equations, fixed for a simulation.
class NETHOST_EXPORT KqParameterInfo : public equation_language::ParameterInfo {
public:
    KqParameterInfo(data_manager::DataTypeRec const& type, pmu::string const& irName)
        : fType(&type), fIrName(&irName) {}
    ~KqParameterInfo() override;
    pmu::DataTypeId::Type getDataType() const override;
    unit_manager::UnitExpression const& getUnit() const override;
    pmu::Dimension const& getDimension() const override;
    bool isParameter() const override { return true; }
    pmir::Expression getIr(equation_language::IrInfo const& info,
                           unsigned long element) const override;

private:
    data_manager::DataTypeRec const* fType;
    pmu::string const* fIrName;
};

// Time: a real 1 x 1 input in the kernel context's time unit; its IR is the time variable at
// any element and derivative order.
class NETHOST_EXPORT KqTimeInputInfo : public equation_language::InputInfo {
public:
    explicit KqTimeInputInfo(pmu::string const& irName) : fIrName(&irName) {}
    ~KqTimeInputInfo() override;
    pmu::DataTypeId::Type getDataType() const override { return pmu::DataTypeId::REAL; }
    unit_manager::UnitExpression const& getUnit() const override;
    pmu::Dimension const& getDimension() const override;
    bool isTime() const override { return true; }
    pmir::Expression getIr(equation_language::IrInfo const& info, unsigned long element,
                           unsigned long order) const override;

private:
    pmu::string const* fIrName;
};

// A kernel variable of the element, real, in its unit and dimension; the IR of a derivative
// (order above 0) is the constant 0.0.
class NETHOST_EXPORT KqVariableInputInfo : public equation_language::InputInfo {
public:
    KqVariableInputInfo(Variable const& variable, pmu::string const& irName)
        : fVariable(&variable), fIrName(&irName) {}
    ~KqVariableInputInfo() override;
    pmu::DataTypeId::Type getDataType() const override { return pmu::DataTypeId::REAL; }
    unit_manager::UnitExpression const& getUnit() const override;
    pmu::Dimension const& getDimension() const override;
    bool isTime() const override { return false; }
    pmir::Expression getIr(equation_language::IrInfo const& info, unsigned long element,
                           unsigned long order) const override;

private:
    Variable const* fVariable;
    pmu::string const* fIrName;
};

// Stores the emitted value into element index (an unsigned 32-bit IR constant) of the output
// variable, appended to the IR function the variable belongs to.
class NETHOST_EXPORT NeEmitterRec : public equation_language::EmitterRec {
public:
    NeEmitterRec(pmir::Variable& output, std::size_t index) : fOutput(&output), fIndex(index) {}
    ~NeEmitterRec() override;
    void emit(equation_language::IrInfo& info, pmir::Expression const& value) override;

private:
    pmir::Variable* fOutput;  // not owned
    std::size_t fIndex;
};

}  // namespace network_engine

#endif
