// The members of element and domain schemas: terminals, parameters, across and through
// variables, local variables, physical-signal inputs and outputs and component variables, with
// the port locator of the port kinds and the creator table of the kinds.
#ifndef NETWORK_ENGINE_SCHEMAITEM_HPP
#define NETWORK_ENGINE_SCHEMAITEM_HPP

#include <cstdint>

#include "coreutil/Dimension.hpp"
#include "coreutil/String.hpp"
#include "netkernel/foundation/Base.hpp"
#include "netkernel/foundation/KindFactory.hpp"
#include "netkernel/foundation/NameTables.hpp"

namespace data_manager {
class DataTypeRec;
class Value;
}  // namespace data_manager
namespace unit_manager {
class UnitExpression;
}

namespace network_engine {

class DomainSchema;

struct SchemaItemTypeId {
    enum Type : int32_t {
        TERMINAL = 0,
        PARAMETER = 1,
        ACROSS_VARIABLE = 2,
        THROUGH_VARIABLE = 3,
        LOCAL_VARIABLE = 4,
        INPUT = 5,
        OUTPUT = 6,
        COMPONENT_VARIABLE = 7
    };
    static int const NUM_TYPES = 8;
};

// Made and owned by a schema manager, which numbers it.
class NETKERNEL_EXPORT SchemaItem : public Base {
public:
    // The description starts as the name; public, visible, and the all-ones id of an item not
    // yet in a schema.
    SchemaItem(Context const& context, pmu::string const& name);
    ~SchemaItem() override;

    virtual SchemaItemTypeId::Type getItemType() const = 0;

    pmu::string const& getName() const { return fName; }
    pmu::string const& getDescription() const { return fDescription; }
    // A registered message id is stored as its message's text.
    void setDescription(pmu::string const& text);
    AccessType::Value getAccess() const { return fAccess; }
    void setAccess(AccessType::Value access) { fAccess = access; }
    void setVisible(bool visible) { fVisible = visible; }
    // Only a public item with its flag set is visible.
    bool getVisible() const { return fVisible && fAccess == AccessType::PUBLIC; }
    void setId(unsigned long id) { fId = id; }
    unsigned long getId() const { return fId; }

private:
    pmu::string fName;
    pmu::string fDescription;
    AccessType::Value fAccess;
    bool fVisible;
    unsigned long fId;
};

// Where a port sits on the block icon: a side and the position along it.
class NETKERNEL_EXPORT PortLocator : public pmu::AllocatorBase {
public:
    enum NePortSide : int32_t { TOP = 0, BOTTOM = 1, LEFT = 2, RIGHT = 3 };

    PortLocator(NePortSide side, double coordinate) : fSide(side), fCoordinate(coordinate) {}
    PortLocator(PortLocator const& other) = default;
    PortLocator& operator=(PortLocator const& other) = default;
    virtual ~PortLocator();

    NePortSide const& getSide() const { return fSide; }
    void setSide(NePortSide const& side) { fSide = side; }
    double const& getCoordinate() const { return fCoordinate; }
    void setCoordinate(double const& coordinate) { fCoordinate = coordinate; }
    // The same side and coordinates that compare equal (so never with a NaN).
    bool isEquivalent(PortLocator const& other) const;

private:
    NePortSide fSide;
    double fCoordinate;
};

// The common interface of terminals, inputs and outputs. The label starts as the item's name.
class NETKERNEL_EXPORT PortInterface : public SchemaItem {
public:
    using SchemaItem::SchemaItem;
    virtual pmu::string const& getLabel() const = 0;
    virtual void setLabel(pmu::string const& label) = 0;
    virtual PortLocator const& getPortLocator() const = 0;
    virtual void setPortLocator(PortLocator const& locator) = 0;
};

// A physical connection point of a domain; on the left side at first.
class NETKERNEL_EXPORT Terminal : public PortInterface {
public:
    using PortInterface::PortInterface;
    SchemaItemTypeId::Type getItemType() const override { return SchemaItemTypeId::TERMINAL; }
    // Null until set.
    virtual DomainSchema* getDomain() const = 0;
    virtual bool hasDomain() const = 0;
    // Holds one reference on the domain and releases the one held before.
    virtual void setDomain(DomainSchema& domain) = 0;
};

// What a physical-signal input (left side at first) and output (right side) share: a scalar
// data type, at first REAL and dimensionless.
template <SchemaItemTypeId::Type kKind>
class NETKERNEL_EXPORT SignalPort : public PortInterface {
public:
    using PortInterface::PortInterface;
    SchemaItemTypeId::Type getItemType() const override { return kKind; }
    virtual data_manager::DataTypeRec const& getDataTypeRec() const = 0;
    // A type that is not scalar: "network_engine:schema:input_output:NonScalarPhysicalSignal".
    virtual void setDataTypeRec(data_manager::DataTypeRec const& type) = 0;
};

class NETKERNEL_EXPORT Input : public SignalPort<SchemaItemTypeId::INPUT> {
public:
    using SignalPort::SignalPort;
};

class NETKERNEL_EXPORT Output : public SignalPort<SchemaItemTypeId::OUTPUT> {
public:
    using SignalPort::SignalPort;
};

// How a parameter's value is converted into the units a component works in.
enum NeParamConversionType : int32_t { ABSOLUTE = 0, RELATIVE = 1 };

// A typed parameter (REAL, 1 x 1, dimensionless at first) with an optional default value.
class NETKERNEL_EXPORT Parameter : public SchemaItem {
public:
    using SchemaItem::SchemaItem;
    SchemaItemTypeId::Type getItemType() const override { return SchemaItemTypeId::PARAMETER; }
    virtual data_manager::DataTypeRec const& getDataTypeRec() const = 0;
    // A type whose unit holds an affine unit: "network_engine:parameter:AffineUnitInParam".
    virtual void setDataTypeRec(data_manager::DataTypeRec const& type) = 0;
    // At first a resolved, empty, dimensionless REAL value.
    virtual data_manager::Value const& getDefaultValue() const = 0;
    // Stores the value and marks the parameter as having a default, for good.
    virtual void setDefaultValue(data_manager::Value const& value) = 0;
    virtual NeParamConversionType getConversionType() const = 0;
    virtual void setConversionType(NeParamConversionType type) = 0;
    virtual bool hasDefaultValue() const = 0;
    // A new value owned by the caller: a copy of the default, or an unresolved value of the
    // parameter's type; either way with the parameter's name, description and default as its
    // attributes.
    virtual data_manager::Value* createValue(bool useDefault) const = 0;
};

// What the variable kinds share: a dimension and a unit, 1 x 1 and dimensionless at first;
// neither setter checks anything.
template <SchemaItemTypeId::Type kKind>
class NETKERNEL_EXPORT DimensionedItem : public SchemaItem {
public:
    using SchemaItem::SchemaItem;
    SchemaItemTypeId::Type getItemType() const override { return kKind; }
    virtual pmu::Dimension const& getDimension() const = 0;
    virtual void setDimension(pmu::Dimension const& dimension) = 0;
    virtual unit_manager::UnitExpression const& getUnit() const = 0;
    virtual void setUnit(unit_manager::UnitExpression const& unit) = 0;
};

// The across and through variables of a domain.
class NETKERNEL_EXPORT AcrossVariable : public DimensionedItem<SchemaItemTypeId::ACROSS_VARIABLE> {
public:
    using DimensionedItem::DimensionedItem;
};

class NETKERNEL_EXPORT ThroughVariable
    : public DimensionedItem<SchemaItemTypeId::THROUGH_VARIABLE> {
public:
    using DimensionedItem::DimensionedItem;
};

class NETKERNEL_EXPORT LocalVariable : public SchemaItem {
public:
    using SchemaItem::SchemaItem;
    SchemaItemTypeId::Type getItemType() const override { return SchemaItemTypeId::LOCAL_VARIABLE; }
};

// A variable of a component with the initial value its per-instance data start from.
class NETKERNEL_EXPORT ComponentVariable
    : public DimensionedItem<SchemaItemTypeId::COMPONENT_VARIABLE> {
public:
    using DimensionedItem::DimensionedItem;
    virtual void setInitialValue(data_manager::Value const& value) = 0;
    // At first a resolved, empty, dimensionless REAL value.
    virtual data_manager::Value const& getInitialValue() const = 0;
    // Reports, and stores nothing: "network_engine:componentvariable:IncorrectUnits" (the
    // value's unit, the variable's unit, the variable's name) when the units are not
    // commensurate, else "network_engine:componentvariable:IncorrectDimension" (the
    // variable's name) when the dimensions differ.
    virtual void checkValue(data_manager::Value const& value) const = 0;
};

// Each kind's implementation registers its creator when the library loads (the first
// registration wins). Only schema managers make items, after their own checks.
class NETKERNEL_EXPORT SchemaItemFactory
    : public KindFactory<SchemaItem, SchemaItemTypeId::Type, SchemaItemTypeId::NUM_TYPES,
                         Context const&, pmu::string const&> {
public:
    // Made on the first call and never deleted.
    static SchemaItemFactory* get();

private:
    SchemaItemFactory() = default;
};

}  // namespace network_engine

#endif
