/*
 * Makes the elements of a solver variable on demand and holds its shape, units and initial value.
 * Both call operators end in SolverVariableImpl::getElement, which asks the equation system for an
 * element the first time and returns the stored pointer from then on. Const access fills these
 * slots too, and no lock guards them here. The builder gathers settings and hands them to the
 * system builder in one call.
 */
#include "netkernel/system/SolverVariable.hpp"

#include "netkernel/foundation/Context.hpp"
#include "netkernel/foundation/ObjectDescriptor.hpp"
#include "netkernel/system/VariableElement.hpp"
#include "netkernel/system/impl/EquationSystemBuilderImpl.hpp"
#include "netkernel/system/impl/EquationSystemInternal.hpp"
#include "netkernel/system/impl/SolverVariableImpl.hpp"
#include "units/Context.hpp"

namespace network_engine {

VariableElement* SolverVariable::operator()(std::size_t row, std::size_t column) const {
    pmu::Dimension const& d = getDimension();
    // Row and column are checked separately because a bad row can still give a valid index: in a 2
    // by 3 variable, row 2, column 0 would give index 2, which is row 0, column 1.
    if (row >= d.m() || column >= d.n())
        getContext().error("network_engine:variable:IndexOutOfRange", "", "", "", "");
    return getElement(d.computeIndex(row, column));
}

VariableElement* SolverVariable::operator()(std::size_t row, std::size_t column) {
    // The cast selects the const overload; without it this operator would call itself forever.
    return static_cast<SolverVariable const&>(*this)(row, column);
}

// A 2 by 3 variable gets six null slots, while a scalar leaves the vector empty and uses the
// single pointer. A dimension without elements also leaves it empty, so the range check in
// getElement must come before the slot is touched.
SolverVariableImpl::SolverVariableImpl(Scope& parent, SolverVariableId::Type kind,
                                       pmu::string const& name, pmu::Dimension const& dimension,
                                       unit_manager::UnitExpression const& unit,
                                       unit_manager::UnitExpression const& solverUnit,
                                       bool isSystemOutput, ObjectDescriptor* object, bool listed)
    : SolverVariable(parent.getContext()),
      fName(name),
      fParent(&parent),
      fObject(object ? object->getGenericReference() : nullptr),
      fDimension(dimension),
      fUnit(unit),
      fSolverUnit(solverUnit),
      fInfo(*this),
      fElements(dimension.getNumElements() > 1 ? dimension.getNumElements() : 0, nullptr),
      fKind(kind),
      fSystemOutput(isSystemOutput),
      fListed(listed) {}

SolverVariableImpl::~SolverVariableImpl() {
    if (fObject) fObject->releaseReference();
}

void SolverVariableImpl::getValues(NeSystemInput const& input, double* out) const {
    // Writes one double for each element in index order, so out needs room for all of them.
    // Reading makes no elements.
    for (std::size_t i = 0; i < numElements(); ++i)
        out[i] = element(i) ? element(i)->getValue(input) : 0.0;
}

VariableElement* SolverVariableImpl::getElement(std::size_t index) const {
    if (index >= numElements())
        getContext().error("network_engine:variable:IndexOutOfRange", "", "", "", "");
    // The slot is a reference into the storage, so the assignment below is what makes later calls
    // return the same element.
    VariableElement*& slot = element(index);
    if (!slot) slot = getEquationSystem().createElement(const_cast<SolverVariableImpl&>(*this), index);
    return slot;
}

VariableElement* SolverVariableImpl::getElement(std::size_t index) {
    return static_cast<SolverVariableImpl const&>(*this).getElement(index);
}

void SolverVariableImpl::checkPartialDifferential() const {
    bool some = false;
    bool all = true;
    for (std::size_t i = 0; i < numElements(); ++i) {
        VariableElement const* made = element(i);
        // Elements not made yet count for neither side, so the result covers only those made
        // before the call.
        if (!made) continue;
        if (made->isDifferential())
            some = true;
        else
            all = false;
    }
    if (some && !all) {
        pmu::string path;
        buildPath(path);
        getContext().error("network_engine:variable:PartialDifferential", path, "", "", "");
    }
}

SolverVariableInfo::SolverVariableInfo(SolverVariable const& variable)
    : Base(variable.getContext()), fVariable(variable), fRequired(false) {}

SolverVariableInfo::~SolverVariableInfo() = default;

data_manager::Value const& SolverVariableInfo::getInitialValue() const {
    // The default is built at the first read, in the variable's dimension and unit, and kept for
    // later calls.
    if (!fValue)
        fValue.emplace(fVariable.getContext().getDataManagerContext(),
                       data_manager::ValueTraitId::RESOLVED, pmu::DataTypeId::REAL,
                       fVariable.getDimension(), fVariable.getUnit(), nullptr);
    return *fValue;
}

void SolverVariableInfo::setInitialValue(data_manager::Value const& value, bool required) {
    // Asked only so that units that do not convert fail here, in the unit library.
    value.getUnit().getConversion(fVariable.getUnit());
    // VariableElement::getInitialValue multiplies by the conversion factor alone, so an offset
    // would be lost: 20 degrees Celsius would read as 20 kelvin, not 293.15.
    if (value.isAffineUnitInValue()) {
        pmu::string path;
        fVariable.buildPath(path);
        getContext().error("network_engine:initial_condition:AffineUnitsDisallowed", path,
                           value.getUnit().convertToString(), "", "");
    }
    if (fValue)
        *fValue = value;
    else
        fValue.emplace(value);
    fRequired = required;
}

// The cast to a reference throws std::bad_cast for a builder of another implementation.
SolverVariableBuilder::SolverVariableBuilder(EquationSystemBuilder& builder,
                                             SolverVariableId::Type kind, pmu::string const& name)
    : Base(builder.getContext()),
      fBuilder(dynamic_cast<EquationSystemBuilderImpl&>(builder)),
      fKind(kind),
      fName(name),
      fUnit(builder.getContext().getUnitContext().getOne()),
      fSystemOutput(false),
      fListed(true) {}

SolverVariableBuilder::~SolverVariableBuilder() = default;

SolverVariable* SolverVariableBuilder::build() {
    return fBuilder.addVariable(fKind, fName, fDimension, fUnit, fSystemOutput, fListed);
}

SystemInputIrInfo::~SystemInputIrInfo() = default;

}  // namespace network_engine
