// The six element states. The operations that a kind must never receive end in an assertion
// that names the operation and the kind: the build never makes such calls.
#include <cmath>

#include "coreutil/pmu.h"
#include "ir/Context.hpp"
#include "ir/Expression.hpp"
#include "ir/Scope.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netkernel/system/impl/ElementStates.hpp"

// Gives every variable element its run-time value by one of several interchangeable states that
// VariableElement forwards to. A state answers the same question in three forms, as a number read
// from a system input, as IR for a generated function and as entries of a linear map, and the
// three must agree. The ordinary kinds are registered with the state factory when the library
// loads; the alias is made separately, once two elements are found equal. States that read the
// state, discrete or input member need their space index set before any of the three forms is
// asked for.
#define NE_STATE_FORBIDDEN(text) pmu_assertion(text, __FILE__, __LINE__)

namespace network_engine {

namespace {

// As an index this lies beyond the length of a record, so member reports an element that was never
// numbered and reads it as 0.
unsigned long const kNoSpaceIndex = ~0ul;

// Members of NeSystemInput by their numbers.
int const kTimeField = 2;
int const kInputField = 3;
int const kStateField = 5;
int const kDiscreteField = 6;

// Element i of a member; a record too short for the element is reported and read as 0.
double member(NeRealVector const& vector, unsigned long i) {
    // With mN = 3 the valid indices are 0 to 2, so i equal to mN is already refused. The second
    // test covers a record that has a count but no data.
    if (i >= vector.mN || !vector.mX) {
        pmu_assertion("system input holds the element", __FILE__, __LINE__);
        return 0.0;
    }
    return vector.mX[i];
}

// X(i): the element of a system-input member at an index constant.
pmir::Expression memberIr(SystemInputIrInfo& info, int field, unsigned long i) {
    // Nothing here compares the index with a length, as member does, so the element must have its
    // final space index before code is generated. The index is fixed in the IR as an int constant.
    pmir::Context const& ir = info.getFunction().getContext();
    return info.getInputFieldExpression(field)(pmir::Expression(ir, static_cast<int>(i)));
}

// The factor becomes a literal of the generated function, and the product is made even when the
// factor is 1.
pmir::Expression scaledIr(SystemInputIrInfo& info, double scale, pmir::Expression const& x) {
    return pmir::Expression(pmir::OpId::MULTIPLY,
                            pmir::Expression(info.getFunction().getContext(), scale), x);
}

// The answers of every kind that is neither a state nor an alias.
class PlainState : public VariableElementState {
public:
    explicit PlainState(VariableElement& element) : VariableElementState(element.getContext()) {}
    bool isIndependent() const override { return true; }
    bool isKnown() const override { return true; }
    double getRatio() const override { return 1.0; }
    // Discrete and input elements leave the scale out of their IR because it is 1. A kind derived
    // from this one with another scale would have to apply it in getValue, getIr and the linear
    // map alike.
    double getScale() const override { return 1.0; }
    bool isDifferential() const override { return false; }
    bool isReinitializable() const override { return false; }
};

// Discrete and input elements: a value of a member at the element's space index.
class IndexedState : public PlainState {
public:
    using PlainState::PlainState;
    void setSpaceIndex(unsigned long index) override { fSpaceIndex = index; }
    unsigned long getSpaceIndex() const override { return fSpaceIndex; }

private:
    unsigned long fSpaceIndex = kNoSpaceIndex;
};

// The value is fScale times the entry of X. With a solver unit of m and a variable in cm the
// factor is 100, so an entry of 2 reads as 200 in all three forms.
class StateElementState : public VariableElementState {
public:
    // The scale converts the solver unit the scope chose into the variable's own unit.
    explicit StateElementState(VariableElement& element)
        : VariableElementState(element.getContext()),
          fScale(element.getSolverVariable()
                     .getSolverUnit()
                     .getConversion(element.getSolverVariable().getUnit())
                     .factor) {}

    bool isIndependent() const override { return true; }
    // A differential state is supplied by the integration, while any other state is an unknown of
    // the equations. Because known elements sort first, marking an element differential changes
    // its place in the order of VariableElement, so it has to happen before elements are sorted or
    // representatives picked.
    bool isKnown() const override { return fDifferential; }
    SolverVariableId::Type getSolverVariableId() const override { return SolverVariableId::X; }
    void setSpaceIndex(unsigned long index) override { fSpaceIndex = index; }
    unsigned long getSpaceIndex() const override { return fSpaceIndex; }
    double getRatio() const override { return 1.0; }
    double getScale() const override { return fScale; }
    // There is no way back: once set, the flag stays for the life of the state.
    void setDifferential() override { fDifferential = true; }
    bool isDifferential() const override { return fDifferential; }
    void setReinitializable() override { fReinitializable = true; }
    bool isReinitializable() const override { return fReinitializable; }
    void appendLinearMap(pmu::vector<LinearMapEntry>& map) const override {
        // The entry copies the present space index, so a map taken before the build numbers the
        // elements keeps all ones and is not updated later.
        map.push_back(LinearMapEntry{kStateField, fScale, fSpaceIndex});
    }
    double getValue(NeSystemInput const& input) const override {
        return fScale * member(input.mX, fSpaceIndex);
    }
    pmir::Expression getIr(SystemInputIrInfo& info) const override {
        return scaledIr(info, fScale, memberIr(info, kStateField, fSpaceIndex));
    }

private:
    unsigned long fSpaceIndex = kNoSpaceIndex;
    bool fDifferential = false;
    bool fReinitializable = false;
    double fScale;
};

class DiscreteElementState : public IndexedState {
public:
    using IndexedState::IndexedState;
    SolverVariableId::Type getSolverVariableId() const override { return SolverVariableId::D; }
    void setDifferential() override {
        NE_STATE_FORBIDDEN("setting discrete variable to differential");
    }
    void setReinitializable() override {
        NE_STATE_FORBIDDEN("setting discrete variable to reinitializable");
    }
    void appendLinearMap(pmu::vector<LinearMapEntry>& map) const override {
        map.push_back(LinearMapEntry{kDiscreteField, getScale(), getSpaceIndex()});
    }
    double getValue(NeSystemInput const& input) const override {
        return member(input.mD, getSpaceIndex());
    }
    pmir::Expression getIr(SystemInputIrInfo& info) const override {
        return memberIr(info, kDiscreteField, getSpaceIndex());
    }
};

class InputElementState : public IndexedState {
public:
    using IndexedState::IndexedState;
    SolverVariableId::Type getSolverVariableId() const override { return SolverVariableId::U; }
    void setDifferential() override { NE_STATE_FORBIDDEN("setting differential on input"); }
    void setReinitializable() override { NE_STATE_FORBIDDEN("setting reinitializable on input"); }
    void appendLinearMap(pmu::vector<LinearMapEntry>& map) const override {
        map.push_back(LinearMapEntry{kInputField, 1.0, getSpaceIndex()});
    }
    double getValue(NeSystemInput const& input) const override {
        return getScale() * member(input.mU, getSpaceIndex());
    }
    pmir::Expression getIr(SystemInputIrInfo& info) const override {
        return memberIr(info, kInputField, getSpaceIndex());
    }
};

class TimeElementState : public PlainState {
public:
    using PlainState::PlainState;
    SolverVariableId::Type getSolverVariableId() const override { return SolverVariableId::T; }
    // Time has a single value at position 0, so a number given to it is ignored without an
    // assertion, unlike for the zero and the alias.
    void setSpaceIndex(unsigned long) override {}
    unsigned long getSpaceIndex() const override { return 0; }
    void setDifferential() override { NE_STATE_FORBIDDEN("setting time to differential"); }
    void setReinitializable() override { NE_STATE_FORBIDDEN("setting time to reinitializable"); }
    void appendLinearMap(pmu::vector<LinearMapEntry>& map) const override {
        map.push_back(LinearMapEntry{kTimeField, 1.0, 0});
    }
    double getValue(NeSystemInput const& input) const override { return member(input.mT, 0); }
    pmir::Expression getIr(SystemInputIrInfo& info) const override {
        return memberIr(info, kTimeField, 0);
    }
};

// The zero counts as known but not as independent: equations may use it as given, yet it occupies
// no place in the system input. Code that numbers elements must test isIndependent first, since
// setSpaceIndex asserts here.
class ZeroElementState : public PlainState {
public:
    using PlainState::PlainState;
    bool isIndependent() const override { return false; }
    SolverVariableId::Type getSolverVariableId() const override { return SolverVariableId::ZERO; }
    void setSpaceIndex(unsigned long) override {
        NE_STATE_FORBIDDEN("setting space index on zero is invalid");
    }
    unsigned long getSpaceIndex() const override { return kNoSpaceIndex; }
    void setDifferential() override { NE_STATE_FORBIDDEN("setting zero to differential"); }
    void setReinitializable() override { NE_STATE_FORBIDDEN("setting zero to reinitializable"); }
    // One entry of no member, so that readers do not take the zero for an element without a
    // map; its coefficient and index are 0.
    void appendLinearMap(pmu::vector<LinearMapEntry>& map) const override {
        map.push_back(LinearMapEntry{-1, 0.0, 0});
    }
    double getValue(NeSystemInput const&) const override { return 0.0; }
    pmir::Expression getIr(SystemInputIrInfo& info) const override {
        return pmir::Expression(info.getFunction().getContext(), 0.0);
    }
};

// An alias stores no kind, index or differential flag but asks the other element at each call, so
// numbering or marking that element later shows through here at once.
class EqualElementState : public VariableElementState {
public:
    // Only a reference to the other element is kept, so that element must outlive this state. Two
    // elements that were aliases of each other would forward calls without end.
    EqualElementState(VariableElement const& other, double ratio)
        : VariableElementState(other.getContext()), fOther(other), fRatio(ratio) {}

    bool isIndependent() const override { return false; }
    bool isKnown() const override { return fOther.isKnown(); }
    SolverVariableId::Type getSolverVariableId() const override {
        return fOther.getSolverVariableId();
    }
    void setSpaceIndex(unsigned long) override {
        NE_STATE_FORBIDDEN("setting space index on equal element");
    }
    unsigned long getSpaceIndex() const override {
        // VariableElement::getSpaceIndex gives all ones for a kind that does not match, so the
        // other element is asked with its own kind.
        return fOther.getSpaceIndex(fOther.getSolverVariableId());
    }
    double getRatio() const override { return fOther.getRatio() * fRatio; }
    // The scale must stay positive, so the sign is left to getRatio. For a state with scale 100
    // and a ratio of -2 the scale is 200 and the ratio -2, while the value is -200 times the entry
    // of X.
    double getScale() const override { return std::fabs(fOther.getScale() * fRatio); }
    void setDifferential() override {
        NE_STATE_FORBIDDEN("setting differential on an equal state");
    }
    bool isDifferential() const override { return fOther.isDifferential(); }
    void setReinitializable() override {
        NE_STATE_FORBIDDEN("setting reinitializable on an equal state");
    }
    bool isReinitializable() const override { return false; }
    void appendLinearMap(pmu::vector<LinearMapEntry>& map) const override {
        // The map may already hold entries of other terms, so only those appended by this call are
        // multiplied. With two entries present and a ratio of -2, a new third entry of coefficient
        // 100 becomes -200 and the first two stay as they were.
        std::size_t first = map.size();
        fOther.appendLinearMap(map);
        for (std::size_t i = first; i < map.size(); ++i) map[i].coefficient *= fRatio;
    }
    double getValue(NeSystemInput const& input) const override {
        return fRatio * fOther.getValue(input);
    }
    pmir::Expression getIr(SystemInputIrInfo& info) const override {
        // For a state element this nests two products, the ratio times the scaled entry of X, in
        // the same order as getValue.
        return scaledIr(info, fRatio, fOther.getIr(info));
    }

private:
    VariableElement const& fOther;
    double fRatio;
};

// Turns a constructor into a plain function of the signature the factory stores. The element that
// receives the new state owns it.
template <class State>
VariableElementState* makeState(VariableElement& element) {
    return new State(element);
}

// The result exists only so that the call can initialize a static variable.
bool registerStates() {
    VariableElementStateFactory* factory = VariableElementStateFactory::get();
    factory->registerCreator(SolverVariableId::X, &makeState<StateElementState>);
    factory->registerCreator(SolverVariableId::D, &makeState<DiscreteElementState>);
    factory->registerCreator(SolverVariableId::U, &makeState<InputElementState>);
    factory->registerCreator(SolverVariableId::T, &makeState<TimeElementState>);
    factory->registerCreator(SolverVariableId::ZERO, &makeState<ZeroElementState>);
    return true;
}

// Runs during static initialization. The factory is made on its first get, so the order in which
// source files are initialized does not matter to the registration, but an element made by an
// earlier static initializer would find no creators yet.
bool const gStatesRegistered = registerStates();

}  // namespace

// The alias cannot go through the factory, whose creators receive just the element itself, while
// this state needs the other element and the ratio. The caller takes ownership of the result.
VariableElementState* make_equal_state(VariableElement const& other, double ratio) {
    return new EqualElementState(other, ratio);
}

}  // namespace network_engine
