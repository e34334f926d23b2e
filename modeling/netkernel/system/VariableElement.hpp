// The entries of solver variables. Each element's state says where its value comes from at
// run time: the state, discrete-value, input or time member of the system input, the constant
// zero, or another element times a ratio once the build has found the two equal.
#ifndef NETWORK_ENGINE_VARIABLEELEMENT_HPP
#define NETWORK_ENGINE_VARIABLEELEMENT_HPP

#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "ir/Expression.hpp"
#include "netkernel/foundation/Base.hpp"
#include "netkernel/foundation/KindFactory.hpp"
#include "netkernel/foundation/NameTables.hpp"
#include "netsolver/netutil/NeSystemInput.h"

namespace network_engine {

class SolverVariable;
class SystemInputIrInfo;
class VariableElement;

// One term of how an element's value is made from the system input: coefficient times
// element index of member field (the NeSystemInput member number: 2 T, 3 U, 5 X, 6 D), or
// field -1 for none.
struct LinearMapEntry {
    int32_t field;
    double coefficient;
    unsigned long index;
};

// The element's space index is its position among the solver's values of its kind; all ones
// before the build gives one.
class NETKERNEL_EXPORT VariableElementState : public Base {
public:
    using Base::Base;
    ~VariableElementState() override;

    // The element has a value of its own (not the zero, not an alias).
    virtual bool isIndependent() const = 0;
    // The value is supplied to the equations rather than solved for.
    virtual bool isKnown() const = 0;
    virtual SolverVariableId::Type getSolverVariableId() const = 0;
    virtual void setSpaceIndex(unsigned long index) = 0;
    virtual unsigned long getSpaceIndex() const = 0;
    // The factor relative to the element that carries the value.
    virtual double getRatio() const = 0;
    // The factor from the solver's unit to the element's own unit, always positive.
    virtual double getScale() const = 0;
    virtual void setDifferential() = 0;
    virtual bool isDifferential() const = 0;
    virtual void setReinitializable() = 0;
    virtual bool isReinitializable() const = 0;
    // Appends at least one entry.
    virtual void appendLinearMap(pmu::vector<LinearMapEntry>& map) const = 0;
    virtual double getValue(NeSystemInput const& input) const = 0;
    // The same value as IR over the generated function's system-input argument.
    virtual pmir::Expression getIr(SystemInputIrInfo& info) const = 0;
};

class NETKERNEL_EXPORT VariableElement : public Base {
public:
    // The state of the variable's kind. Only the equation system makes elements.
    VariableElement(SolverVariable& variable, unsigned long index, unsigned long id);
    ~VariableElement() override;

    SolverVariable& getSolverVariable() const { return *fVariable; }
    // The position within the variable (column-major).
    unsigned long getIndex() const { return fIndex; }
    // The number of elements the system had made before this one.
    unsigned long getId() const { return fId; }

    // From now on the element has other's value times ratio; other must not be an alias.
    void setEqual(VariableElement& other, double ratio);

    bool isIndependent() const { return fState->isIndependent(); }
    bool isKnown() const { return fState->isKnown(); }
    SolverVariableId::Type getSolverVariableId() const { return fState->getSolverVariableId(); }
    void setSpaceIndex(unsigned long index) { fState->setSpaceIndex(index); }
    // All ones unless the element is of that kind.
    unsigned long getSpaceIndex(SolverVariableId::Type kind) const;
    double getRatio() const { return fState->getRatio(); }
    double getScale() const { return fState->getScale(); }
    void setDifferential() { fState->setDifferential(); }
    bool isDifferential() const { return fState->isDifferential(); }
    void setReinitializable() { fState->setReinitializable(); }
    bool isReinitializable() const { return fState->isReinitializable(); }
    void appendLinearMap(pmu::vector<LinearMapEntry>& map) const { fState->appendLinearMap(map); }
    double getValue(NeSystemInput const& input) const { return fState->getValue(input); }
    pmir::Expression getIr(SystemInputIrInfo& info) const { return fState->getIr(info); }

    // Asks the processor to bring the state into the cache, for a pass over many elements.
    void prefetchState() const { __builtin_prefetch(fState); }

    bool isInitialValueRequired() const;
    // The element of the variable's initial value, converted by factor from the value's unit
    // into the solver unit (initial values never carry affine units).
    double getInitialValue() const;

    // The order in which the build picks representatives: a known element first; then by index
    // within one variable; otherwise by the tree order of the variables.
    bool operator<(VariableElement const& other) const;

private:
    SolverVariable* fVariable;
    // Systems count their elements in 32 bits, as their dynamic systems do.
    uint32_t fIndex;
    uint32_t fId;
    VariableElementState* fState;  // owned
};

// The creators of the states of the five kinds, each registered when the library loads (the
// first registration wins). The equal state is never made here.
class NETKERNEL_EXPORT VariableElementStateFactory
    : public KindFactory<VariableElementState, SolverVariableId::Type, SolverVariableId::NUM_TYPES,
                         VariableElement&> {
public:
    // Made on the first call and never deleted.
    static VariableElementStateFactory* get();

private:
    VariableElementStateFactory() = default;
};

}  // namespace network_engine

#endif
