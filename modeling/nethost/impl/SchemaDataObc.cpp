// The host classes of schema data and the schema-data properties of elements.
#include "nethost/SchemaDataObc.hpp"

#include "datamgr/Value.hpp"
#include "hostctx/DataTypes.hpp"
#include "hostctx/datahost/HostDataTypes.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/network/ItemData.hpp"
#include "nethost/Application.hpp"
#include "nethost/AssemblyItemObc.hpp"
#include "nethost/PropertyInfos.hpp"

namespace network_engine {

namespace {

// Indexed by item kind, so the entries must keep the order of the SchemaItemTypeId values.
// SchemaDataObc::get rejects a kind outside the table before the constructor uses it.
char const* const kClassNames[SchemaItemTypeId::NUM_TYPES] = {
    "TerminalData",     "ParameterData", "AcrossVariableData", "ThroughVariableData",
    "LocalVariableData", "InputData",    "OutputData",         "ComponentVariableData"};

// Turns off both the public and the private set. The properties that use it also have an empty
// setPropValue, so a set that still arrived would change nothing.
void makeReadOnly(OBPropInfoTemplate* p) {
    p->setAccess("PublicSet", false);
    p->setAccess("PrivateSet", false);
}

// ---- class members of the port data

SchemaItem* schemaItemOf(OBInterface* object) {
    // The port's name lives in its schema item, not in the datum, so the "name" property needs
    // this extra step. The const is cast away to fit the accessor's signature; that property has
    // no setter.
    SchemaData* datum = schema_data_of(object);
    return datum ? const_cast<SchemaItem*>(&datum->getSchemaItem()) : nullptr;
}

// "element": the host object of the element that owns the port.
template <class T>
class SchemaInterfaceElementPi : public pmc::PropInfo {
public:
    SchemaInterfaceElementPi() {
        setName("element", true);
        setDataType(OBInterfaceType::getType(AssemblyItemObc::get(AssemblyItemTypeId::LIBRARY_ELEMENT)));
        makeReadOnly(this);
    }
    void* getPropValue(OBDatabaseClient*, OBInterface* object) override {
        // T is the port class of one kind. A datum of another kind, or none at all, makes the cast
        // yield null, and the property then has no value, just as for a port without an element.
        auto* port = dynamic_cast<T*>(schema_data_of(object));
        Element* element = port ? port->getElement() : nullptr;
        return element ? get_assembly_item_interface(*element) : nullptr;
    }
    void setPropValue(OBDatabaseClient*, OBInterface*, void*) override {}
};

// These members are the same for every port of a kind, so they go on the class. The element
// properties further down depend on the schema and go on each instance.
template <class T>
void addPortMembers(OBClass* cls) {
    cls->addProperty(new SchemaInterfaceElementPi<T>);
    cls->addProperty(new GenericTypePi<SchemaItem, pmu::string>("name", pmc::get_string_type(), &SchemaItem::getName,
                                                                 nullptr, schemaItemOf));
}

// Only terminals, inputs and outputs receive class members here; the other kinds keep an otherwise
// plain class.
void initialiseClass(OBClass* cls, int kind) {
    switch (kind) {
    case SchemaItemTypeId::TERMINAL:
        addPortMembers<TerminalData>(cls);
        break;
    case SchemaItemTypeId::INPUT:
        addPortMembers<InputData>(cls);
        break;
    case SchemaItemTypeId::OUTPUT:
        addPortMembers<OutputData>(cls);
        break;
    default:
        break;
    }
}

// ---- instance properties of elements

// What every instance property holds: the schema item it shows and the way from the element's
// host object to its schema data.
class ElementDatumPi : public pmc::PropInfo {
protected:
    // The item is held by pointer, so it must outlive the property. The accessor is kept in place
    // of a manager and is run anew on each access.
    ElementDatumPi(SchemaItem const& item, SchemaDataManagerAccessor accessor, OBDataType* type)
        : fItem(&item), fAccessor(accessor) {
        setName(item.getName().c_str(), true);
        setDataType(type);
    }
    // The element's datum of the item, as D; null without a manager.
    template <class D>
    D* datumOf(OBInterface* element) const {
        // Once there is a manager, it must hold a datum for the item, since the result is
        // dereferenced. The reference cast throws std::bad_cast if D does not match the item's
        // kind, so the visitor has to pair the two correctly.
        SchemaDataManager* manager = fAccessor(element);
        return manager ? &dynamic_cast<D&>(*manager->getData(*fItem)) : nullptr;
    }
    SchemaItem const* fItem;
    SchemaDataManagerAccessor fAccessor;
};

// Terminals, inputs and outputs: the host object of the datum, read-only.
template <class D>
class InterfaceDataPi : public ElementDatumPi {
public:
    // The declared type comes from the item's kind, while D is fixed by the visitor; both must
    // name the same kind. Building the type also makes the host class if it does not exist yet.
    InterfaceDataPi(SchemaItem const& item, SchemaDataManagerAccessor accessor)
        : ElementDatumPi(item, accessor, OBInterfaceType::getType(SchemaDataObc::get(item.getItemType()))) {
        makeReadOnly(this);
    }
    void* getPropValue(OBDatabaseClient*, OBInterface* element) override {
        // The datum's host object is made on the first read and reused afterwards, so repeated
        // reads of one port give the same object.
        D* datum = datumOf<D>(element);
        return datum ? get_schema_data_interface(*datum) : nullptr;
    }
    void setPropValue(OBDatabaseClient*, OBInterface*, void*) override {}
};

// The value of a parameter. A new value must fit the parameter's type (ParameterData::setValue
// names the element and the parameter when it does not); it is stored as given, in its own
// unit.
class ParameterDataPi : public ElementDatumPi {
public:
    ParameterDataPi(SchemaItem const& item, SchemaDataManagerAccessor accessor)
        : ElementDatumPi(item, accessor, data_manager::get_value_type()) {}
    void* getPropValue(OBDatabaseClient*, OBInterface* element) override {
        ParameterData* datum = datumOf<ParameterData>(element);
        // Returns the address of the value held in the datum, not a copy. There is accordingly no
        // release override here, unlike in LocalVariableDataPi.
        return datum ? &datum->getValue() : nullptr;
    }
    void setPropValue(OBDatabaseClient*, OBInterface* element, void* value) override {
        ParameterData* datum = datumOf<ParameterData>(element);
        // A null value is ignored, so a parameter cannot be emptied this way.
        if (!datum || !value) return;
        datum->setValue(*static_cast<data_manager::Value const*>(value));
    }
};

// Whether a local variable is active, as "on" or "off".
class LocalVariableDataPi : public ElementDatumPi {
public:
    LocalVariableDataPi(SchemaItem const& item, SchemaDataManagerAccessor accessor)
        : ElementDatumPi(item, accessor, OnOffBooleanType::getType()) {}
    void* getPropValue(OBDatabaseClient*, OBInterface* element) override {
        LocalVariableData* datum = datumOf<LocalVariableData>(element);
        if (!datum) return nullptr;
        // The flag is put in a local byte because copyValue needs an address to copy from. The
        // copy outlives this call and is freed in release.
        unsigned char const active = datum->isActive();
        return getDataType()->copyValue(&active);
    }
    void setPropValue(OBDatabaseClient*, OBInterface* element, void* value) override {
        LocalVariableData* datum = datumOf<LocalVariableData>(element);
        // Any nonzero byte activates the variable and zero deactivates it. A null value leaves it
        // unchanged.
        if (datum && value) datum->setActive(*static_cast<unsigned char const*>(value) != 0);
    }
    // Needed because getPropValue returns a fresh copy on every read, where the value properties
    // return a pointer into the datum.
    void release(OBDatabaseClient*, OBInterface*, void* value) override {
        if (value) getDataType()->freeValue(value);
    }
};

// The initial value of a component variable; a value set is required.
class ComponentVariableDataPi : public ElementDatumPi {
public:
    ComponentVariableDataPi(SchemaItem const& item, SchemaDataManagerAccessor accessor)
        : ElementDatumPi(item, accessor, data_manager::get_value_type()) {}
    void* getPropValue(OBDatabaseClient*, OBInterface* element) override {
        ComponentVariableData* datum = datumOf<ComponentVariableData>(element);
        // The const is cast away only because the interface returns a plain void pointer; it
        // points at the datum's own value, so it must not be written through.
        return datum ? const_cast<data_manager::Value*>(&datum->getInitialValue()) : nullptr;
    }
    void setPropValue(OBDatabaseClient*, OBInterface* element, void* value) override {
        ComponentVariableData* datum = datumOf<ComponentVariableData>(element);
        if (datum && value) datum->setInitialValue(*static_cast<data_manager::Value const*>(value), true);
    }
};

}  // namespace

// ---- the classes

SchemaDataObc::SchemaDataObc(int kind)
    : LibraryMadeObc(kClassNames[kind], "shouldn't try to construct terminal data",
                     "nek_construction/nek_schemadataobc", 244) {}

// Returns one class per kind, made on first request, and null for a kind outside the table.
SchemaDataObc* SchemaDataObc::get(int kind) {
    static SchemaDataObc* classes[SchemaItemTypeId::NUM_TYPES] = {};
    if (kind < 0 || kind >= SchemaItemTypeId::NUM_TYPES) return nullptr;
    if (!classes[kind]) {
        auto* cls = new SchemaDataObc(kind);
        // Stored before the members are added, so a request for the same kind during
        // initialisation finds this class instead of making another. The class joins the
        // application only once its members are in place.
        classes[kind] = cls;
        initialiseClass(cls, kind);
        get_network_engine_application()->addClass(cls);
    }
    return classes[kind];
}

SchemaDataClientData::~SchemaDataClientData() = default;

// The cast is unchecked, so the object must be one that was made for a schema datum.
SchemaData* schema_data_of(OBInterface* object) {
    return object ? static_cast<SchemaData*>(object->getObject()) : nullptr;
}

// Gives a datum the same host object on each call: the object is kept in the datum's client data,
// and the first line returns it once it is there.
OBInterface* get_schema_data_interface(SchemaData const& datum) {
    if (auto* data = host_client_data_of<SchemaDataClientData>(datum)) return data->getHostObject();
    SchemaDataObc* cls = SchemaDataObc::get(datum.getSchemaItem().getItemType());
    OBInterface* object = make_kernel_host_object(const_cast<SchemaData*>(&datum), cls);
    datum.attachClientData(new SchemaDataClientData(object));
    return object;
}

// ---- element properties

AddSchemaDataProperties::~AddSchemaDataProperties() = default;

// Pairs each kind with the data class its property casts to; a wrong pair would throw on the first
// access. The choice differs from that for compile data, where across and through variables are
// shown and local variables are not.
void AddSchemaDataProperties::visit(SchemaItem* item) {
    if (!item) return;
    OBPropInfo* property = nullptr;
    switch (item->getItemType()) {
    case SchemaItemTypeId::TERMINAL:
        property = new InterfaceDataPi<TerminalData>(*item, fAccessor);
        break;
    case SchemaItemTypeId::INPUT:
        property = new InterfaceDataPi<InputData>(*item, fAccessor);
        break;
    case SchemaItemTypeId::OUTPUT:
        property = new InterfaceDataPi<OutputData>(*item, fAccessor);
        break;
    case SchemaItemTypeId::PARAMETER:
        property = new ParameterDataPi(*item, fAccessor);
        break;
    case SchemaItemTypeId::LOCAL_VARIABLE:
        property = new LocalVariableDataPi(*item, fAccessor);
        break;
    case SchemaItemTypeId::COMPONENT_VARIABLE:
        property = new ComponentVariableDataPi(*item, fAccessor);
        break;
    default:  // across and through variables are not shown
        break;
    }
    add_instance_property(fElement, property);
}

// An element whose accessor gives no manager gets no properties. The manager is used here only to
// reach the schema; the properties fetch it again through the accessor when they are read or set.
void add_schema_data_properties(OBInterface* element, SchemaDataManagerAccessor accessor) {
    SchemaDataManager* manager = accessor(element);
    if (!manager) return;
    AddSchemaDataProperties visitor(element, accessor);
    manager->getSchemaManager().visit(visitor, AccessType::PUBLIC, AccessType::PUBLIC);
}

}  // namespace network_engine
