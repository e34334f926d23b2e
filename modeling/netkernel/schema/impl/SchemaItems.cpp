// The implementations of the eight schema-item kinds, each registered in the creator table
// when the library loads.
#include "datamgr/Context.hpp"
#include "datamgr/DataTypeRec.hpp"
#include "datamgr/Value.hpp"
#include "netkernel/foundation/Context.hpp"
#include "netkernel/schema/Schemas.hpp"
#include "units/Context.hpp"
#include "units/UnitExpression.hpp"

namespace network_engine {

namespace {

// REAL, 1 x 1 and dimensionless: the type new inputs, outputs and parameters start with.
data_manager::DataTypeRec scalarReal(Context const& context) {
    return data_manager::DataTypeRec(context.getDataManagerContext(), pmu::DataTypeId::REAL,
                                     pmu::Dimension(1, 1), context.getUnitContext().getOne());
}

// A resolved, empty, dimensionless REAL value: the default of parameters and the initial
// value of component variables before they are set.
data_manager::Value emptyReal(Context const& context) {
    return data_manager::Value(context.getDataManagerContext(),
                               data_manager::ValueTraitId::RESOLVED, pmu::DataTypeId::REAL,
                               pmu::Dimension(0, 0), context.getUnitContext().getOne(), nullptr);
}

// What all port kinds share: a label that starts as the item's name and a locator that starts at
// coordinate 0 on side kSide. The side is only a starting value, since setPortLocator replaces the
// whole locator.
template <class Interface, PortLocator::NePortSide kSide>
class PortImpl : public Interface {
public:
    PortImpl(Context const& context, pmu::string const& name)
        : Interface(context, name), fLabel(name), fLocator(kSide, 0.0) {}

    pmu::string const& getLabel() const override { return fLabel; }
    void setLabel(pmu::string const& label) override { fLabel = label; }
    PortLocator const& getPortLocator() const override { return fLocator; }
    void setPortLocator(PortLocator const& locator) override { fLocator = locator; }

private:
    pmu::string fLabel;
    PortLocator fLocator;
};

class TerminalImpl : public PortImpl<Terminal, PortLocator::LEFT> {
public:
    using PortImpl::PortImpl;
    ~TerminalImpl() override {
        if (fDomain) fDomain->releaseReference();
    }

    DomainSchema* getDomain() const override { return fDomain; }
    bool hasDomain() const override { return fDomain != nullptr; }
    // The new domain is referenced before the old one is released, which matters when both are the
    // same object. With this terminal holding the only reference, the count goes 1, 2, 1; the
    // other order would reach 0 and delete the domain that is about to be stored.
    void setDomain(DomainSchema& domain) override {
        domain.getGeneralReference();
        if (fDomain) fDomain->releaseReference();
        fDomain = &domain;
    }

private:
    DomainSchema* fDomain = nullptr;  // one reference held
};

// Adds the data type to a port; inputs and outputs differ only in the interface and the starting
// side they pass in.
template <class Interface, PortLocator::NePortSide kSide>
class SignalImpl : public PortImpl<Interface, kSide> {
public:
    SignalImpl(Context const& context, pmu::string const& name)
        : PortImpl<Interface, kSide>(context, name), fType(scalarReal(context)) {}

    data_manager::DataTypeRec const& getDataTypeRec() const override { return fType; }
    // The check comes before the assignment, so a refused type leaves the previous one in place.
    // Only the dimension is tested; data type and unit are taken as given.
    void setDataTypeRec(data_manager::DataTypeRec const& type) override {
        if (!type.getDimension().isScalar())
            this->getContext().error("network_engine:schema:input_output:NonScalarPhysicalSignal",
                                     "", "", "", "");
        fType = type;
    }

private:
    data_manager::DataTypeRec fType;
};

class InputImpl : public SignalImpl<Input, PortLocator::LEFT> {
public:
    using SignalImpl::SignalImpl;
};

class OutputImpl : public SignalImpl<Output, PortLocator::RIGHT> {
public:
    using SignalImpl::SignalImpl;
};

// The declared type and the default value are stored independently: setting one neither changes
// the other nor compares the two.
class ParameterImpl : public Parameter {
public:
    ParameterImpl(Context const& context, pmu::string const& name)
        : Parameter(context, name), fType(scalarReal(context)), fDefault(emptyReal(context)) {}

    data_manager::DataTypeRec const& getDataTypeRec() const override { return fType; }
    void setDataTypeRec(data_manager::DataTypeRec const& type) override {
        // An affine unit has an offset besides its factor, as degrees Celsius has against kelvin.
        // It is refused before fType changes.
        if (type.getUnit().isAffineUnitInExpression())
            getContext().error("network_engine:parameter:AffineUnitInParam", "", "", "", "");
        fType = type;
    }
    data_manager::Value const& getDefaultValue() const override { return fDefault; }
    void setDefaultValue(data_manager::Value const& value) override {
        fDefault = value;
        // The flag is needed because fDefault holds a value from the start, so its content can't
        // tell whether a default was set.
        fHasDefault = true;
    }
    NeParamConversionType getConversionType() const override { return fConversion; }
    void setConversionType(NeParamConversionType type) override { fConversion = type; }
    bool hasDefaultValue() const override { return fHasDefault; }

    // Returns a new value that the caller has to delete. With useDefault it is a copy of fDefault,
    // which is the empty 0 x 0 value if no default was set; otherwise it is an unresolved value
    // with the declared data type, dimension and unit.
    data_manager::Value* createValue(bool useDefault) const override {
        data_manager::Value* value =
            useDefault
                ? new data_manager::Value(fDefault)
                : new data_manager::Value(
                      getContext().getDataManagerContext(), data_manager::ValueTraitId::UNRESOLVED,
                      fType.getDataType(), fType.getDimension(), fType.getUnit(), nullptr);
        // Both kinds of value get the same attributes, so even an unresolved value carries the
        // parameter's name, description and default.
        data_manager::ValueAttributes& attributes = value->getAttributes();
        attributes.setName(getName());
        attributes.setDescription(getDescription());
        attributes.setDefaultValue(fDefault);
        return value;
    }

private:
    data_manager::DataTypeRec fType;
    data_manager::Value fDefault;
    NeParamConversionType fConversion = ABSOLUTE;
    bool fHasDefault = false;
};

// The dimension and unit of the variable kinds, 1 x 1 and dimensionless at first.
template <class Interface>
class VariableItemImpl : public Interface {
public:
    // The unit needs a context to be built from, while the dimension relies on its default
    // constructor for 1 x 1.
    VariableItemImpl(Context const& context, pmu::string const& name)
        : Interface(context, name), fUnit(context.getUnitContext().getOne()) {}

    pmu::Dimension const& getDimension() const override { return fDimension; }
    void setDimension(pmu::Dimension const& dimension) override { fDimension = dimension; }
    unit_manager::UnitExpression const& getUnit() const override { return fUnit; }
    void setUnit(unit_manager::UnitExpression const& unit) override { fUnit = unit; }

private:
    pmu::Dimension fDimension;
    unit_manager::UnitExpression fUnit;
};

class AcrossVariableImpl : public VariableItemImpl<AcrossVariable> {
public:
    using VariableItemImpl::VariableItemImpl;
};

class ThroughVariableImpl : public VariableItemImpl<ThroughVariable> {
public:
    using VariableItemImpl::VariableItemImpl;
};

// Derives straight from LocalVariable and not from VariableItemImpl, so it gets no dimension or
// unit storage here.
class LocalVariableImpl : public LocalVariable {
public:
    using LocalVariable::LocalVariable;
};

// Storing and checking are separate: setInitialValue refuses affine units only, and a caller that
// wants unit and dimension compared with the declaration must call checkValue. That lets the
// initial value be set before the variable's unit and dimension are.
class ComponentVariableImpl : public VariableItemImpl<ComponentVariable> {
public:
    ComponentVariableImpl(Context const& context, pmu::string const& name)
        : VariableItemImpl(context, name), fInitial(emptyReal(context)) {}

    // Every element's build would refuse an affine default, far from its declaration.
    void setInitialValue(data_manager::Value const& value) override {
        if (value.isAffineUnitInValue())
            getContext().error("network_engine:initial_condition:AffineUnitsDisallowed", getName(),
                               value.getUnit().convertToString(), "", "");
        fInitial = value;
    }
    data_manager::Value const& getInitialValue() const override { return fInitial; }

    // Changes nothing and reports the first mismatch, units before dimension. Units need only be
    // commensurate, so millimetres pass for a variable in metres, but the dimension must be equal.
    // The starting initial value is 0 x 0 and would therefore be refused for a 1 x 1 variable.
    void checkValue(data_manager::Value const& value) const override {
        if (!value.getUnit().commensurate(getUnit()))
            getContext().error("network_engine:componentvariable:IncorrectUnits",
                               value.getUnit().convertToString(), getUnit().convertToString(),
                               getName(), "");
        if (value.getDimension() != getDimension())
            getContext().error("network_engine:componentvariable:IncorrectDimension", getName(), "",
                               "", "");
    }

private:
    data_manager::Value fInitial;
};

// A constructor has no address, so each kind is registered through its own instantiation of this
// function. The new item belongs to whoever asked the factory for it.
template <class T>
SchemaItem* makeItem(Context const& context, pmu::string const& name) {
    return new T(context, name);
}

// A new kind needs its own line here: the schema managers create items only through this factory,
// by type id. The return value exists just to initialize the constant below.
bool registerKinds() {
    SchemaItemFactory* factory = SchemaItemFactory::get();
    factory->registerCreator(SchemaItemTypeId::TERMINAL, &makeItem<TerminalImpl>);
    factory->registerCreator(SchemaItemTypeId::PARAMETER, &makeItem<ParameterImpl>);
    factory->registerCreator(SchemaItemTypeId::ACROSS_VARIABLE, &makeItem<AcrossVariableImpl>);
    factory->registerCreator(SchemaItemTypeId::THROUGH_VARIABLE, &makeItem<ThroughVariableImpl>);
    factory->registerCreator(SchemaItemTypeId::LOCAL_VARIABLE, &makeItem<LocalVariableImpl>);
    factory->registerCreator(SchemaItemTypeId::INPUT, &makeItem<InputImpl>);
    factory->registerCreator(SchemaItemTypeId::OUTPUT, &makeItem<OutputImpl>);
    factory->registerCreator(SchemaItemTypeId::COMPONENT_VARIABLE,
                             &makeItem<ComponentVariableImpl>);
    return true;
}

// Initializing this constant runs the registration during static initialization, so no item of
// these kinds can be created through the factory before that.
bool const gKindsRegistered = registerKinds();

}  // namespace

}  // namespace network_engine
