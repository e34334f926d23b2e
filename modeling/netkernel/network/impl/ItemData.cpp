// The data and compile data of the eight schema-item kinds, each kind's creator registered
// when the library loads.
#include "netkernel/network/ItemData.hpp"

#include <algorithm>
#include <cmath>

#include "coreutil/Hasher.hpp"
#include "datamgr/DataTypeRec.hpp"
#include "netkernel/foundation/Context.hpp"
#include "netkernel/network/CompileData.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/network/Node.hpp"
#include "netkernel/network/impl/ConnectionEquations.hpp"
#include "netkernel/network/impl/SchemaDataClients.hpp"
#include "netkernel/schema/Schemas.hpp"
#include "netkernel/system/EquationSystem.hpp"
#include "netkernel/system/LinearCombination.hpp"
#include "netkernel/system/SolverVariable.hpp"

namespace network_engine {

namespace {

// A solver variable of the builder's current scope, of kind x, named after the item.
SolverVariable* buildVariable(EquationSystemBuilder& builder, SchemaItem const& item,
                              pmu::Dimension const& dimension,
                              unit_manager::UnitExpression const& unit, bool listed) {
    SolverVariableBuilder variable(builder, SolverVariableId::X, item.getName());
    variable.setDimension(dimension);
    variable.setUnit(unit);
    variable.setListed(listed);
    return variable.build();
}

// The element that owns the data of a manager, or null.
Element* ownerElement(SchemaData const& data) {
    // An owner that is not an element gives null just as a missing owner does, so callers cannot
    // tell the two apart.
    return dynamic_cast<Element*>(data.getManager().getClient().getOwner());
}

// The path of the item that owns the data of a manager, for messages; "" without an owner.
pmu::string ownerPath(SchemaData const& data) {
    AssemblyItem const* owner = data.getManager().getClient().getOwner();
    return owner ? owner->getPath() : pmu::string();
}

// A NaN or an infinity given by the user would only surface in the solver, far from the
// element, as a failure to compute the derivatives.
void refuseNotFinite(SchemaData const& data, data_manager::Value const& value, char const* nanId,
                     char const* infiniteId) {
    // An unresolved value has no numbers to look at yet, and the elements may be read as double
    // only when the data type is REAL.
    if (!value.isResolved() || value.getDataType() != pmu::DataTypeId::REAL) return;
    auto const* elements = static_cast<double const*>(value.getGenericValue());
    auto const* end = elements + value.getDimension().getNumElements();
    // NaN is looked for first, so a value holding both a NaN and an infinity is reported once,
    // under nanId. A value without elements matches neither test and passes.
    char const* id = std::any_of(elements, end, [](double x) { return std::isnan(x); }) ? nanId
                     : std::any_of(elements, end, [](double x) { return std::isinf(x); }) ? infiniteId
                                                                                         : nullptr;
    if (id) data.getContext().error(id, data.getSchemaItem().getName(), ownerPath(data), "", "");
}

// Rows come before columns: a column of three elements reads "3x1".
pmu::string sizeText(pmu::Dimension const& dimension) {
    return pmu::string((std::to_string(dimension.m()) + "x" + std::to_string(dimension.n())).c_str());
}

// Gives each kind a creator of the one signature the factory stores. The cast is to a reference,
// so an item that is not an Item throws std::bad_cast instead of getting data of the wrong kind.
template <class D, class Item>
SchemaData* makeData(SchemaDataManager& manager, SchemaItem const& item) {
    return new D(manager, dynamic_cast<Item const&>(item));
}

// A further kind of schema item needs its own line here. The return value is there so that the
// constant below can be initialized by the call.
bool registerKinds() {
    SchemaDataFactory* factory = SchemaDataFactory::get();
    factory->registerCreator(SchemaItemTypeId::TERMINAL, &makeData<TerminalData, Terminal>);
    factory->registerCreator(SchemaItemTypeId::PARAMETER, &makeData<ParameterData, Parameter>);
    factory->registerCreator(SchemaItemTypeId::ACROSS_VARIABLE,
                             &makeData<AcrossVariableData, AcrossVariable>);
    factory->registerCreator(SchemaItemTypeId::THROUGH_VARIABLE,
                             &makeData<ThroughVariableData, ThroughVariable>);
    factory->registerCreator(SchemaItemTypeId::LOCAL_VARIABLE,
                             &makeData<LocalVariableData, LocalVariable>);
    factory->registerCreator(SchemaItemTypeId::INPUT, &makeData<InputData, Input>);
    factory->registerCreator(SchemaItemTypeId::OUTPUT, &makeData<OutputData, Output>);
    factory->registerCreator(SchemaItemTypeId::COMPONENT_VARIABLE,
                             &makeData<ComponentVariableData, ComponentVariable>);
    return true;
}

bool const gKindsRegistered = registerKinds();

}  // namespace

AcrossVariableData::~AcrossVariableData() = default;

ThroughVariableData::~ThroughVariableData() = default;

// Starts from the schema's initial value, not required; only setInitialValue changes the two.
ComponentVariableData::ComponentVariableData(SchemaDataManager& manager,
                                             ComponentVariable const& item)
    : SchemaDataShim(manager, item), fInitialValue(item.getInitialValue()), fRequired(false) {}

ComponentVariableData::~ComponentVariableData() = default;

// Both members go into the hash because ComponentVariableCompileData::build hands both to the
// solver variable.
void ComponentVariableData::localHash(pmu::Hasher& hasher) const {
    fInitialValue.hash(hasher);
    hasher.addValue(fRequired);
}

// The item's own check runs first, then the test for finite numbers, then the one for units; the
// members are assigned after all three. An affine unit has an offset besides its scale, as degrees
// Celsius have against kelvin.
void ComponentVariableData::setInitialValue(data_manager::Value const& value, bool required) {
    getItem().checkValue(value);
    refuseNotFinite(*this, value, "network_engine:componentvariable:NaNValue",
                    "network_engine:componentvariable:InfiniteValue");
    // Refused here, where it is given, rather than by the build.
    if (value.isAffineUnitInValue())
        getContext().error("network_engine:initial_condition:AffineUnitsDisallowed",
                           ownerPath(*this) + "." + getItem().getName(),
                           value.getUnit().convertToString(), "", "");
    fInitialValue = value;
    fRequired = required;
}

LocalVariableData::LocalVariableData(SchemaDataManager& manager, LocalVariable const& item)
    : SchemaDataShim(manager, item), fActive(false) {}

LocalVariableData::~LocalVariableData() = default;

// The value is owned here and deleted by the destructor. The client's useParameterDefaults decides
// how it is created; ParameterCompileData::build asks the same question before it reports a
// missing value.
ParameterData::ParameterData(SchemaDataManager& manager, Parameter const& item)
    : SchemaDataShim(manager, item),
      fValue(item.createValue(manager.getClient().useParameterDefaults())) {}

ParameterData::~ParameterData() { delete fValue; }

void ParameterData::localHash(pmu::Hasher& hasher) const { fValue->hash(hasher); }

// Checks type, size, unit and finiteness in that order, each with its own message, then tries the
// conversion and drops its result. What is stored is the value as given, in its own unit;
// ParameterCompileData::setValue does the lasting conversion.
void ParameterData::setValue(data_manager::Value const& value) {
    Parameter const& item = getItem();
    data_manager::DataTypeRec const& type = item.getDataTypeRec();
    Context const& context = getContext();
    pmu::string const& name = item.getName();
    // Only string against non-string is compared here. An integer value for a REAL parameter
    // passes this test and is left to the trial conversion below.
    if ((value.getDataType() == pmu::DataTypeId::STRING) != (type.getDataType() == pmu::DataTypeId::STRING))
        context.error("network_engine:parameter:IncorrectType", name, ownerPath(*this),
                      pmu::get_type_name_lower(value.getDataType()), pmu::get_type_name_lower(type.getDataType()));
    // A variable-size type takes any size. Otherwise the sizes must agree exactly, so a 1x1 value
    // for a 3x1 parameter is an error and is not expanded.
    if (!type.isVariable() && !(value.getDimension() == type.getDimension()))
        context.error("network_engine:parameter:IncorrectDimension", name, ownerPath(*this),
                      sizeText(value.getDimension()), sizeText(type.getDimension()));
    unit_manager::UnitExpression const& from = value.getUnit();
    unit_manager::UnitExpression const& to = type.getUnit();
    // A unit of one on either side passes: a plain number is accepted for a parameter in metres.
    // Seconds given for metres are not commensurate and are an error.
    if (!from.isOne() && !to.isOne() && !from.commensurate(to))
        context.error("network_engine:parameter:IncorrectUnits", from.convertToString(), name, ownerPath(*this),
                      to.convertToString());
    refuseNotFinite(*this, value, "network_engine:parameter:NaNValue", "network_engine:parameter:InfiniteValue");
    // Whatever else the data manager cannot convert is refused as it reports it.
    if (value.isResolved()) delete value.createConvertedValue(type, false);
    *fValue = value;
}

InputData::InputData(SchemaDataManager& manager, Input const& item)
    : SchemaDataShim(manager, item), fConnected(false) {}

InputData::~InputData() = default;

void InputData::setupAssembly(Assembly& assembly) {
    assembly.addItem(AssemblyItemTypeId::INTERFACE_INPUT_SIGNAL, getItem().getName(), this);
}

// The flag matters to the equations: InputCompileData::build sets an unconnected input to zero and
// leaves a connected one alone.
void InputData::localHash(pmu::Hasher& hasher) const { hasher.addValue(fConnected); }

Element* InputData::getElement() const { return ownerElement(*this); }

OutputData::~OutputData() = default;

void OutputData::setupAssembly(Assembly& assembly) {
    assembly.addItem(AssemblyItemTypeId::INTERFACE_OUTPUT_SIGNAL, getItem().getName(), this);
}

Element* OutputData::getElement() const { return ownerElement(*this); }

// The domain data is created over the client, so the client is attached to this object first. The
// destructor destroys the domain data in its body, before the base class part goes.
TerminalData::TerminalData(SchemaDataManager& manager, Terminal const& item)
    : SchemaDataShim(manager, item), fDomainData(nullptr), fNode(nullptr) {
    auto* client = new TerminalDataManagerClient(*this);
    attachGenericAuxilliaryData(new GenericAuxilliaryData<TerminalDataManagerClient>(client));
    fDomainData = SchemaDataManager::create(*client);
}

TerminalData::~TerminalData() { Base::destroy(fDomainData); }

void TerminalData::setupAssembly(Assembly& assembly) {
    assembly.addItem(AssemblyItemTypeId::INTERFACE_NODE, getItem().getName(), this);
}

// Only whether there is a node is hashed, not which one, matching TerminalCompileData::build,
// which tests no more than that.
void TerminalData::localHash(pmu::Hasher& hasher) const { hasher.addValue(fNode != nullptr); }

// The first node wins; later calls change nothing. The node is not owned, so it has to outlive its
// use through this pointer.
void TerminalData::setNode(Node const& node) {
    if (!fNode) fNode = &node;
}

TerminalCompileData* TerminalData::getTerminalCompileData(
    AssemblyCompileData const& compileData) const {
    return dynamic_cast<TerminalCompileData*>(getCompileData(compileData));
}

Element* TerminalData::getElement() const { return ownerElement(*this); }

AcrossVariableCompileData::~AcrossVariableCompileData() = default;

void AcrossVariableCompileData::build(AssemblyCompileData&, EquationSystemBuilder& builder) {
    AcrossVariable const& item = getData().getItem();
    setSolverVariable(buildVariable(builder, item, item.getDimension(), item.getUnit(), true));
}

ThroughVariableCompileData::~ThroughVariableCompileData() = default;

void ThroughVariableCompileData::build(AssemblyCompileData&, EquationSystemBuilder& builder) {
    ThroughVariable const& item = getData().getItem();
    // Passes false for listed, where the across, component, input and output variables pass true.
    setSolverVariable(buildVariable(builder, item, item.getDimension(), item.getUnit(), false));
}

void ThroughVariableCompileData::branch(ThroughVariableCompileData&) {}

ComponentVariableCompileData::~ComponentVariableCompileData() = default;

void ComponentVariableCompileData::build(AssemblyCompileData&, EquationSystemBuilder& builder) {
    ComponentVariableData const& data = getData();
    ComponentVariable const& item = data.getItem();
    SolverVariable* variable =
        buildVariable(builder, item, item.getDimension(), item.getUnit(), true);
    setSolverVariable(variable);
    // An instance value without elements stands for none given: the info keeps its zero of
    // the variable's shape, which every element can read.
    data_manager::Value const& value = data.getInitialValue();
    // A 0x0 value has no elements and counts as not given; a 1x1 zero has one and counts as given.
    // The required flag is passed on in both cases.
    bool given = value.getDimension().getNumElements() != 0;
    variable->getInfo().setInitialValue(given ? value : variable->getInfo().getInitialValue(),
                                        data.isInitialValueRequired());
}

// The solver variable is set by build, so this and the accessors below that rely on it may be
// called only after build.
SolverVariableInfo const& ComponentVariableCompileData::getSolverVariableInfo() const {
    return getSolverVariable()->getInfo();
}

SolverVariableInfo& ComponentVariableCompileData::getSolverVariableInfo() {
    return getSolverVariable()->getInfo();
}

// Reads the variable's info, not the instance data. After an instance value without elements it
// therefore gives the zero the info kept, not the empty value.
data_manager::Value const& ComponentVariableCompileData::getInitialValue() const {
    return getSolverVariableInfo().getInitialValue();
}

bool ComponentVariableCompileData::isInitialValueRequired() const {
    return getSolverVariableInfo().isInitialValueRequired();
}

LocalVariableCompileData::~LocalVariableCompileData() = default;

// The pointers start as null because setValue deletes the previous fValue, and here there is none
// yet.
ParameterCompileData::ParameterCompileData(SchemaCompileDataManager& manager,
                                           ParameterData const& data)
    : SchemaCompileDataShim(manager, data), fValue(nullptr), fDefault(nullptr) {
    setValue(data.getValue());
}

ParameterCompileData::~ParameterCompileData() {
    delete fValue;
    delete fDefault;
}

void ParameterCompileData::setValue(data_manager::Value const& value) {
    Parameter const& item = getData().getItem();
    // A resolved value is converted to the parameter's declared type. An unresolved one has no
    // data to convert, so a placeholder of the same data type, size and unit is made, which
    // resolveData may fill later.
    data_manager::Value* compiled =
        value.isResolved()
            ? value.createConvertedValue(item.getDataTypeRec(),
                                         item.getConversionType() == ABSOLUTE)
            : new data_manager::Value(getContext().getDataManagerContext(),
                                      data_manager::ValueTraitId::UNRESOLVED, value.getDataType(),
                                      value.getDimension(), value.getUnit(), nullptr);
    // Copied for both branches, as the placeholder is constructed without the attributes.
    compiled->getAttributes() = value.getAttributes();
    // The old value goes only once the new one is complete, so the argument may refer to the very
    // value being replaced.
    delete fValue;
    fValue = compiled;
}

void ParameterCompileData::localShare(ParameterCompileData& other) { fValue->share(*other.fValue); }

// Adds no variable or equation; it only reports a parameter that was left without a value.
void ParameterCompileData::build(AssemblyCompileData&, EquationSystemBuilder&) {
    // Domain parameters take their values from sources and nodes, which may come later.
    if (!getData().getManager().getClient().useParameterDefaults()) return;
    Parameter const& item = getData().getItem();
    // With a default the value may still be unresolved at this point, since resolveData can supply
    // it.
    if (item.hasDefaultValue()) return;
    // An instance value without elements, where the parameter's type has some, stands for none
    // given, as the empty default the parameter starts with.
    data_manager::DataTypeRec const& type = item.getDataTypeRec();
    // A 1x1 parameter wants elements, so a 0x0 value for it counts as missing. For a variable-size
    // parameter, or one declared 0x0, the same empty value is a proper one.
    bool const wantsElements = !type.isVariable() && type.getDimension().getNumElements() != 0;
    if (fValue->isResolved() && (fValue->getDimension().getNumElements() != 0 || !wantsElements)) return;
    getContext().error("network_engine:parameter:MissingValue", item.getName(), ownerPath(getData()), "", "");
}

// The default comes last: a value already resolved, whether set or shared, is left as it is.
// Without a default an unresolved value stays unresolved.
void ParameterCompileData::resolveData() {
    Parameter const& item = getData().getItem();
    if (fValue->isResolved() || !item.hasDefaultValue()) return;
    // The default in the parameter's own type, so that the shared value reads in the unit the
    // compiled value stands for.
    data_manager::Value* resolved = item.getDefaultValue().createConvertedValue(
        item.getDataTypeRec(), item.getConversionType() == ABSOLUTE);
    delete fDefault;
    // Kept as a member and not as a local, because fValue shares it from here on; the destructor
    // deletes it.
    fDefault = resolved;
    fValue->share(*fDefault);
}

InputCompileData::~InputCompileData() = default;

void InputCompileData::build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) {
    InputData const& data = getData();
    data_manager::DataTypeRec const& type = data.getItem().getDataTypeRec();
    SolverVariable* variable =
        buildVariable(builder, data.getItem(), type.getDimension(), type.getUnit(), true);
    setSolverVariable(variable);
    // An unconnected input would otherwise have a variable but no equation from here, so it is set
    // to zero. On a connected input that equation would compete with whatever drives the signal.
    if (data.isConnected()) return;
    Element const* element = data.getElement();
    // The element's group info lets the zero equation be attributed to it. If the data has no
    // owning element, or the element no compile data, null is passed and the equation is still
    // made.
    ElementCompileData const* owner = element ? element->getCompileData(compileData) : nullptr;
    builder.setZero(*variable, owner ? &owner->getEquationGroupInfo() : nullptr,
                    EquationFlags::SIGNAL);
}

OutputCompileData::~OutputCompileData() = default;

// Makes the variable only; unlike for an input, no equation is added whether or not the output is
// used.
void OutputCompileData::build(AssemblyCompileData&, EquationSystemBuilder& builder) {
    data_manager::DataTypeRec const& type = getData().getItem().getDataTypeRec();
    setSolverVariable(
        buildVariable(builder, getData().getItem(), type.getDimension(), type.getUnit(), true));
}

TerminalEquationGroupInfo::~TerminalEquationGroupInfo() = default;

// Attributes the terminal's equations to the element that owns it, or to null when the owner is
// not an element.
AssemblyItem const* TerminalEquationGroupInfo::getAssemblyItem() const {
    return fTerminal.getData().getElement();
}

// The domain's compile data is made from the terminal's data and owned here. The info refers back
// to this terminal, which is how it finds the element for the equations made in build.
TerminalCompileData::TerminalCompileData(SchemaCompileDataManager& manager,
                                         TerminalData const& data)
    : SchemaCompileDataShim(manager, data),
      fDomain(data.getSchemaDataManager().createCompileData()),
      fInfo(*this) {}

TerminalCompileData::~TerminalCompileData() { Base::destroy(fDomain); }

SolverVariable* TerminalCompileData::lookupSolverVariable(PathIterator begin,
                                                          PathIterator end) const {
    return fDomain->lookupSolverVariable(begin, end, 0);
}

// Works on a copy of the path: for a terminal p of element r, the domain's variables are visited
// below r, p.
void TerminalCompileData::visitVariables(VariableVisitor& visitor,
                                         SolverVariablePath const& path) const {
    SolverVariablePath below(path);
    below.push_back(getData().getItem().getName());
    fDomain->visitVariables(visitor, below);
}

bool TerminalCompileData::isDataResolved() const { return fDomain->isResolved(); }

void TerminalCompileData::localShare(TerminalCompileData& other) { fDomain->share(*other.fDomain); }

// The terminal has no value of its own, so resolving, like sharing and the test above, is passed
// on to the domain's parameters and other items.
void TerminalCompileData::resolveData() { fDomain->resolveData(); }

void TerminalCompileData::build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) {
    Terminal const& item = getData().getItem();
    // The object is named so that it lives until the method returns; the domain's variables and
    // the sum equation below are both made while it exists.
    CurrentScopeManager scope = builder.enterScope(item.getName());
    fDomain->build(compileData, builder);
    // A public terminal must have a node, and its through variables get no equation here. The
    // missing node is reported against the owner's path.
    if (item.getAccess() == AccessType::PUBLIC) {
        if (!getData().getNode())
            getContext().error("network_engine:assembly:UnconnectedTerminal", item.getName(),
                               ownerPath(getData()), "", "");
        return;
    }
    // A terminal that is not public has nothing to join, so a sum of one term closes it: a through
    // variable f gives 1.0 * f = 0. The domain must be built before this, as the equation uses its
    // variables.
    sumThroughToZero(builder, {ThroughTerm(1.0, fDomain)}, fInfo, EquationFlags::CONNECTION);
}

}  // namespace network_engine
