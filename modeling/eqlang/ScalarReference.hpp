// The node interface of symbolic scalar expressions and the variability levels.
#ifndef EQUATION_LANGUAGE_SCALARREFERENCE_HPP
#define EQUATION_LANGUAGE_SCALARREFERENCE_HPP

#include <typeinfo>

#include "coreutil/Types.hpp"
#include "eqlang/Base.hpp"
#include "eqlang/EqLangExport.hpp"
#include "ir/Expression.hpp"

namespace equation_language {

class EquationGroup;
class IrInfo;
class ScalarValue;

// Ordered: a value of level l changes at most as often as the name says.
struct EQLANG_EXPORT Variability {
    enum Type {
        CONSTANT = 0,
        PARAMETER = 1,
        DISCRETE = 2,   // changes only at events: modes, and parameters that are not fixed
        CONTINUOUS = 3  // depends on an input
    };
};

// A node of a scalar expression, shared by reference counting. A node holds references on its
// operands, so expressions form an acyclic graph freed from the top. Nodes belong to a group
// and must not outlive it.
class EQLANG_EXPORT ScalarReference : public Base {
public:
    ~ScalarReference() override;

    // Partial derivative with respect to input element (numbered over all inputs of the group)
    // at time-derivative order.
    virtual ScalarValue derivative(unsigned long element, unsigned long order) const = 0;
    virtual ScalarValue timeDerivative() const = 0;
    // The address of the constant's value, null when the node is not a constant.
    virtual void const* getConstantData() const = 0;
    virtual pmu::DataTypeId::Type getDataType() const = 0;
    virtual pmir::Expression getIr(IrInfo const& info) const = 0;
    // Structural equality; nodes of different classes are never equivalent.
    virtual bool isEquivalent(ScalarReference const* other) const = 0;
    virtual bool isLinear(Variability::Type level) const = 0;
    virtual Variability::Type getVariability() const = 0;

    // Adds one reference and returns this node.
    ScalarReference* getReference() const;
    // Removes one reference; the last one deletes the node.
    void releaseReference() const;
    unsigned long getReferenceCount() const { return fReferenceCount; }

    EquationGroup& getEquationGroup() const { return *fGroup; }

protected:
    // The new node holds one reference, owned by its creator.
    explicit ScalarReference(EquationGroup& group);

private:
    ScalarReference(ScalarReference const&) = delete;
    ScalarReference& operator=(ScalarReference const&) = delete;

    EquationGroup* fGroup;
    mutable unsigned long fReferenceCount = 1;
};

// Every node class T derives from ScalarReferenceShim<T> and compares with nodes of its own
// class only.
template <class T>
class ScalarReferenceShim : public ScalarReference {
public:
    bool isEquivalent(ScalarReference const* other) const override {
        return other != nullptr && typeid(*other) == typeid(T) &&
               isEqual(static_cast<T const&>(*other));
    }
    virtual bool isEqual(T const& other) const = 0;

protected:
    explicit ScalarReferenceShim(EquationGroup& group) : ScalarReference(group) {}
};

}  // namespace equation_language

#endif
