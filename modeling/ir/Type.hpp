// IR types: builtin element types, matrices of a type, and function signatures.
#ifndef PMIR_TYPE_HPP
#define PMIR_TYPE_HPP

#include "coreutil/Dimension.hpp"
#include "coreutil/String.hpp"
#include "coreutil/Types.hpp"
#include "ir/Context.hpp"
#include "ir/Ids.hpp"
#include "ir/IrKernelExport.hpp"

namespace pmir {

class Variable;

class IRKERNEL_EXPORT Type : public Base {
public:
    ~Type() override;

    virtual TypeId::Type getTypeId() const = 0;
    // 1 x 1 for builtin types and signatures.
    virtual pmu::Dimension const& getDimension() const = 0;
    // The element type of a matrix; the type itself otherwise.
    virtual Type const& getBaseType() const = 0;
    // A heap copy in the same context / in another context; the caller owns it.
    virtual Type* clone() const = 0;
    virtual Type* clone(Context const& context) const = 0;
    // Structural equality, whatever the contexts.
    virtual bool isEquivalent(Type const& other) const = 0;
    // "REAL", "REAL[3x2]", "(u: REAL) -> (y: REAL)".
    virtual pmu::string asString() const = 0;

protected:
    explicit Type(Context const& context);
    Type(Type const& other) = default;
    Type& operator=(Type const&) = delete;
};

class IRKERNEL_EXPORT BuiltinType : public Type {
public:
    BuiltinType(Context const& context, pmu::DataTypeId::Type type);

    pmu::DataTypeId::Type getType() const { return fType; }

    TypeId::Type getTypeId() const override;
    pmu::Dimension const& getDimension() const override;
    Type const& getBaseType() const override;
    BuiltinType* clone() const override;
    BuiltinType* clone(Context const& context) const override;
    bool isEquivalent(Type const& other) const override;
    pmu::string asString() const override;

private:
    pmu::DataTypeId::Type fType;
    pmu::Dimension fDimension;
};

// Elements are stored column-major. The element type may itself be a matrix type.
class IRKERNEL_EXPORT MatrixType : public Type {
public:
    // Keeps a copy of element, in element's context / in the given context.
    MatrixType(Type const& element, pmu::Dimension const& dimension);
    MatrixType(Context const& context, Type const& element, pmu::Dimension const& dimension);
    MatrixType(MatrixType const& other);
    ~MatrixType() override;

    TypeId::Type getTypeId() const override;
    pmu::Dimension const& getDimension() const override;
    Type const& getBaseType() const override;  // the element type
    MatrixType* clone() const override;
    MatrixType* clone(Context const& context) const override;
    bool isEquivalent(Type const& other) const override;
    pmu::string asString() const override;

private:
    Type* fElement;  // owned
    pmu::Dimension fDimension;
};

// Named inputs and outputs, each a variable of its own scope. A function made from a
// signature (Function::setSignature) holds copies of these variables, never these.
class IRKERNEL_EXPORT FunctionSignature : public Type {
public:
    explicit FunctionSignature(Context const& context);  // no inputs, no outputs
    FunctionSignature(FunctionSignature const& other);    // copies with new serials
    ~FunctionSignature() override;

    // 0 the inputs, 1 the outputs (FunctionScopeType numbering).
    Scope& getScope(int which);
    Scope const& getScope(int which) const;
    // Adds a variable (builtin LOGICAL until its type is set); errors as
    // Scope::addGenericScopeItem.
    Variable& addInput(pmu::string const& name);
    Variable& addOutput(pmu::string const& name);

    TypeId::Type getTypeId() const override;
    pmu::Dimension const& getDimension() const override;
    Type const& getBaseType() const override;
    FunctionSignature* clone() const override;
    FunctionSignature* clone(Context const& context) const override;
    // Same number of inputs and outputs with the same names and equivalent types.
    bool isEquivalent(Type const& other) const override;
    pmu::string asString() const override;

private:
    FunctionSignature(Context const& context, FunctionSignature const& other);

    Scope* fScopes[2];  // owned
    pmu::Dimension fDimension;
};

}  // namespace pmir

#endif
