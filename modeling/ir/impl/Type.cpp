/*
 * Implements builtin types, matrices and function signatures as values that own their parts. A
 * matrix owns a clone of its element type, and a signature owns one scope for inputs and one for
 * outputs. Cloning is deep and can move a type into another context, taking nested types along.
 * Equivalence compares structure and ignores the context, so a clone in another context is still
 * equivalent to its source.
 */
#include "ir/Type.hpp"

#include <string>

#include "coreutil/pmu.h"
#include "ir/impl/ScopeImpl.hpp"

namespace pmir {

Type::Type(Context const& context) : Base(context) {}
Type::~Type() = default;

// ---- BuiltinType

BuiltinType::BuiltinType(Context const& context, pmu::DataTypeId::Type type)
    : Type(context), fType(type), fDimension(1, 1) {
    // Relies on LOGICAL being the lowest and STRING the highest element type id. An id outside
    // that range, such as 9, reports an assertion and becomes LOGICAL.
    if (type < pmu::DataTypeId::LOGICAL || type > pmu::DataTypeId::STRING) {
        pmu_assertion("invalid element type id", __FILE__, __LINE__);
        fType = pmu::DataTypeId::LOGICAL;
    }
}

TypeId::Type BuiltinType::getTypeId() const { return TypeId::BUILTIN; }
pmu::Dimension const& BuiltinType::getDimension() const { return fDimension; }
// A builtin is its own base type, so code that walks down through base types must stop on the type
// id, not wait for null.
Type const& BuiltinType::getBaseType() const { return *this; }
BuiltinType* BuiltinType::clone() const { return new BuiltinType(getContext(), fType); }
BuiltinType* BuiltinType::clone(Context const& context) const {
    return new BuiltinType(context, fType);
}

bool BuiltinType::isEquivalent(Type const& other) const {
    BuiltinType const* builtin = dynamic_cast<BuiltinType const*>(&other);
    return builtin != nullptr && builtin->fType == fType;
}

pmu::string BuiltinType::asString() const { return pmu::get_type_name(fType); }

// ---- MatrixType

MatrixType::MatrixType(Type const& element, pmu::Dimension const& dimension)
    : Type(element.getContext()), fElement(element.clone()), fDimension(dimension) {}

// Cloning the element with the target context carries the whole nesting over: for a matrix of
// matrices, the inner matrix and its element land in that context too.
MatrixType::MatrixType(Context const& context, Type const& element,
                       pmu::Dimension const& dimension)
    : Type(context), fElement(element.clone(context)), fDimension(dimension) {}

// The element has to be cloned, since both matrices delete theirs. The copy stays in the context
// of other.
MatrixType::MatrixType(MatrixType const& other)
    : Type(other), fElement(other.fElement->clone()), fDimension(other.fDimension) {}

MatrixType::~MatrixType() { delete fElement; }

TypeId::Type MatrixType::getTypeId() const { return TypeId::MATRIX; }
pmu::Dimension const& MatrixType::getDimension() const { return fDimension; }
Type const& MatrixType::getBaseType() const { return *fElement; }
MatrixType* MatrixType::clone() const { return new MatrixType(*this); }
MatrixType* MatrixType::clone(Context const& context) const {
    return new MatrixType(context, *fElement, fDimension);
}

// Recurses into the element, so equal dimensions alone do not suffice: a 3x2 matrix of 3x2 REAL
// matrices differs from a plain 3x2 REAL matrix.
bool MatrixType::isEquivalent(Type const& other) const {
    MatrixType const* matrix = dynamic_cast<MatrixType const*>(&other);
    return matrix != nullptr && matrix->fDimension == fDimension &&
           fElement->isEquivalent(*matrix->fElement);
}

// The element prints first, so a 4x1 matrix of 3x2 REAL matrices reads "REAL[3x2][4x1]".
pmu::string MatrixType::asString() const {
    return fElement->asString() + "[" + pmu::string(std::to_string(fDimension.m())) + "x" +
           pmu::string(std::to_string(fDimension.n())) + "]";
}

// ---- FunctionSignature

FunctionSignature::FunctionSignature(Context const& context)
    : Type(context), fScopes(), fDimension(1, 1) {
    // Index 0 holds the inputs and 1 the outputs. The null owner means getFunction on these scopes
    // gives null.
    fScopes[0] = new ScopeImpl(context, nullptr);
    fScopes[1] = new ScopeImpl(context, nullptr);
}

FunctionSignature::FunctionSignature(Context const& context, FunctionSignature const& other)
    : FunctionSignature(context) {
    // The delegated constructor has already finished here, so if a copy throws, the destructor
    // still runs and frees both scopes. Insertion order is kept, which isEquivalent depends on.
    for (int k = 0; k < 2; ++k) {
        for (ScopeItem const* item : itemsOf(*other.fScopes[k]))
            copyItemInto(*item, *fScopes[k], item->getName());
    }
}

FunctionSignature::FunctionSignature(FunctionSignature const& other)
    : FunctionSignature(other.getContext(), other) {}

FunctionSignature::~FunctionSignature() {
    delete fScopes[1];
    delete fScopes[0];
}

// Any index other than 0 or 1 reports an assertion and yields the input scope.
Scope& FunctionSignature::getScope(int which) {
    if (which != 0 && which != 1) {
        pmu_assertion("signature scope is 0 or 1", __FILE__, __LINE__);
        return *fScopes[0];
    }
    return *fScopes[which];
}

Scope const& FunctionSignature::getScope(int which) const {
    return const_cast<FunctionSignature*>(this)->getScope(which);
}

// The new variable is LOGICAL until setType is called on it. An invalid name, or one already among
// the inputs, raises the scope's error; the same name may still be used for an output.
Variable& FunctionSignature::addInput(pmu::string const& name) {
    return dynamic_cast<Variable&>(fScopes[0]->addGenericScopeItem(ScopeItemType::VARIABLE, name));
}

Variable& FunctionSignature::addOutput(pmu::string const& name) {
    return dynamic_cast<Variable&>(fScopes[1]->addGenericScopeItem(ScopeItemType::VARIABLE, name));
}

TypeId::Type FunctionSignature::getTypeId() const { return TypeId::FUNCTION_SIGNATURE; }
pmu::Dimension const& FunctionSignature::getDimension() const { return fDimension; }
Type const& FunctionSignature::getBaseType() const { return *this; }
FunctionSignature* FunctionSignature::clone() const { return new FunctionSignature(*this); }
FunctionSignature* FunctionSignature::clone(Context const& context) const {
    return new FunctionSignature(context, *this);
}

// Names and order count as well as types: (a: REAL, b: REAL) differs from (b: REAL, a: REAL).
// Export flags are not compared.
bool FunctionSignature::isEquivalent(Type const& other) const {
    FunctionSignature const* signature = dynamic_cast<FunctionSignature const*>(&other);
    if (signature == nullptr) return false;
    for (int k = 0; k < 2; ++k) {
        pmu::vector<ScopeItem const*> mine = itemsOf(*fScopes[k]);
        pmu::vector<ScopeItem const*> theirs = itemsOf(*signature->fScopes[k]);
        if (mine.size() != theirs.size()) return false;
        for (std::size_t i = 0; i < mine.size(); ++i) {
            if (mine[i]->getName() != theirs[i]->getName()) return false;
            Variable const* a = dynamic_cast<Variable const*>(mine[i]);
            Variable const* b = dynamic_cast<Variable const*>(theirs[i]);
            // Exactly one of the pair being a variable is a mismatch. When neither is, the equal
            // names are enough.
            if ((a == nullptr) != (b == nullptr)) return false;
            if (a != nullptr && !a->getType().isEquivalent(b->getType())) return false;
        }
    }
    return true;
}

pmu::string FunctionSignature::asString() const {
    return "(" + parameterList(*fScopes[0]) + ") -> (" + parameterList(*fScopes[1]) + ")";
}

}  // namespace pmir
