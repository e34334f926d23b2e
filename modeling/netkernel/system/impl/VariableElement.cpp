/*
 * Ties one element of a solver variable to a state object that can be replaced, and reads its
 * initial value in solver units. The factory picks the first state by the variable's kind, and
 * setEqual swaps in one built from another element and a ratio. The element owns its current state
 * and destroys it.
 */
#include "netkernel/system/VariableElement.hpp"

#include "coreutil/Types.hpp"
#include "coreutil/pmu.h"
#include "netkernel/system/SolverVariable.hpp"
#include "netkernel/system/impl/ElementStates.hpp"

namespace network_engine {

VariableElementState::~VariableElementState() = default;

VariableElement::VariableElement(SolverVariable& variable, unsigned long index, unsigned long id)
    : Base(variable.getContext()),
      fVariable(&variable),
      fIndex(static_cast<uint32_t>(index)),
      fId(static_cast<uint32_t>(id)),
      fState(VariableElementStateFactory::get()->create(variable.getSolverVariableId(), *this)) {
    // Tests the arguments, not the members, since narrowing hides an overflow: 4294967296 would be
    // stored as 0.
    if (index > UINT32_MAX || id > UINT32_MAX)
        pmu_assertion("element indices fit 32 bits", __FILE__, __LINE__);
}

VariableElement::~VariableElement() { Base::destroy(fState); }

void VariableElement::setEqual(VariableElement& other, double ratio) {
    VariableElementState* old = fState;
    // The new state is made before the old one goes, so an exception while making it leaves the
    // element with its old state.
    fState = make_equal_state(other, ratio);
    Base::destroy(old);
}

unsigned long VariableElement::getSpaceIndex(SolverVariableId::Type kind) const {
    // An element of another kind yields the largest unsigned long, which must not be used as an
    // index.
    return getSolverVariableId() == kind ? fState->getSpaceIndex() : ~0ul;
}

bool VariableElement::isInitialValueRequired() const {
    return fVariable->getInfo().isInitialValueRequired();
}

double VariableElement::getInitialValue() const {
    SolverVariableInfo const& info = fVariable->getInfo();
    // The zero a variable starts with reads 0 in any unit.
    if (!info.hasInitialValue()) return 0.0;
    data_manager::Value const& value = info.getInitialValue();
    value.assertSameType(pmu::DataTypeId::REAL);
    // The value is stored as given: a value of another shape or type must not be read past
    // its elements or as doubles it does not hold.
    if (fIndex >= value.getDimension().getNumElements()) {
        pmu_assertion("the initial value holds the element", __FILE__, __LINE__);
        return 0.0;
    }
    pmu::DataTypeId::Type type = value.getDataType();
    double element = 0.0;
    // The byte offset depends on the stored type: index 2 of 4-byte integers starts at byte 8.
    pmu::convert_data(
        1, type,
        static_cast<char const*>(value.getGenericValue()) + fIndex * pmu::get_type_size(type),
        pmu::DataTypeId::REAL, &element);
    // With a value of 500 mm and a solver unit of m, the factor 0.001 gives 0.5.
    return element * value.getUnit().getConversion(fVariable->getSolverUnit()).factor;
}

// Known elements come first, then the order of the variables decides, then the index within one
// variable. An element must not change between known and unknown while a sorted container holds
// it.
bool VariableElement::operator<(VariableElement const& other) const {
    bool known = isKnown();
    if (known != other.isKnown()) return known;
    if (fVariable == other.fVariable) return fIndex < other.fIndex;
    return *fVariable < *other.fVariable;
}

VariableElementStateFactory* VariableElementStateFactory::get() {
    static VariableElementStateFactory* instance = new VariableElementStateFactory;
    return instance;
}

}  // namespace network_engine
