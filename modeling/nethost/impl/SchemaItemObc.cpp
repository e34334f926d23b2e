// The schema-item host classes: a finished and a builder class per kind with their common and
// kind members, the builders' "init" and "markup" methods, and the client data that keeps an
// item's host objects.
#include "nethost/KernelHostObject.hpp"
#include "nethost/SchemaItemObc.hpp"

#include "HostObjectSupport.hpp"
#include "datamgr/DataTypeRec.hpp"
#include "datamgr/Value.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/DataTypes.hpp"
#include "hostctx/datahost/HostDataTypes.hpp"
#include "nethost/Application.hpp"
#include "nethost/FlagPropertyInfos.hpp"
#include "nethost/HostDataTypes.hpp"
#include "nethost/LibraryItemObc.hpp"
#include "nethost/PropertyInfos.hpp"
#include "netkernel/schema/Schemas.hpp"

namespace network_engine {

namespace {

// Indexed by item kind, so the entries must keep the order of the SchemaItemTypeId values. The
// builder classes use the same entries with "Builder" appended, as in "TerminalBuilder".
char const* const kFinishedNames[SchemaItemTypeId::NUM_TYPES] = {
    "Terminal", "Parameter", "AcrossVariable", "ThroughVariable",
    "LocalVariable", "Input", "Output", "ComponentVariable"};

// The accessor the member properties and methods share. It gives null both when the host object
// has no item and when the item is not a T. T may also be PortInterface, which terminals, inputs
// and outputs have in common.
template <class T>
T* itemAs(OBInterface* object) {
    SchemaItem* item = schema_item_of(object);
    return item ? dynamic_cast<T*>(item) : nullptr;
}

// Null when the item has no client data yet, or when what is attached is of another type.
SchemaItemClientData* clientDataOf(SchemaItem const& item) {
    return dynamic_cast<SchemaItemClientData*>(item.getGenericClientData());
}

// Creates the client data on first need and attaches it to the item, so that later calls find the
// same record of host objects.
SchemaItemClientData& ensureClientData(SchemaItem const& item) {
    if (SchemaItemClientData* data = clientDataOf(item)) return *data;
    auto* data = new SchemaItemClientData;
    item.attachClientData(data);
    return *data;
}

// A read-only property refuses public set, and, for enumerations and objects, private set too.
template <class P>
P* readOnly(P* p, bool alsoPrivate) {
    // Returns its argument, so a property can be restricted and passed to addProperty in one
    // expression.
    p->setAccess("PublicSet", false);
    if (alsoPrivate) p->setAccess("PrivateSet", false);
    return p;
}

// ---- "domain" of terminals

class TerminalDomainSchemaPi : public pmc::PropInfo {
public:
    // The finished class uses the read-only form and the builder class the writable one. Naming
    // the property's type also makes the domain schema's host class if needed.
    explicit TerminalDomainSchemaPi(bool readOnlyForm) {
        setName("domain", true);
        setDataType(OBInterfaceType::getType(LibraryItemObc::get(LibraryItemTypeId::DOMAIN_SCHEMA)));
        if (readOnlyForm) readOnly(this, true);
    }
    void* getPropValue(OBDatabaseClient*, OBInterface* object) override {
        Terminal* t = itemAs<Terminal>(object);
        // hasDomain is asked first because getDomain is dereferenced on the next line. A terminal
        // without a domain has a null value.
        if (!t || !t->hasDomain()) return nullptr;
        return get_library_item_interface(*t->getDomain());
    }
    void setPropValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        Terminal* t = itemAs<Terminal>(object);
        auto* domain = dynamic_cast<DomainSchema*>(library_item_of(static_cast<OBInterface*>(value)));
        // A value that yields no DomainSchema is ignored, so this property can replace a
        // terminal's domain but not remove it.
        if (t && domain) t->setDomain(*domain);
    }
    // The host handle made of the value holds it from now on.
    void release(OBDatabaseClient*, OBInterface*, void* value) override {
        OBInterface::dispose(static_cast<OBInterface*>(value));
    }
};

// ---- "init"

template <class K>
class ItemBuilderInitMi : public pmc::MethodInfo {
public:
    // The signature takes the builder object first and the argument second; invoke relies on that
    // order when it reads in[0] and in[1].
    ItemBuilderInitMi(OBClass* cls, OBDataType* argument) {
        setName("init", true);
        auto* s = new OBMethodSignature;
        s->addArgument(OBInterfaceType::getType(cls), nullptr);
        s->addArgument(argument, nullptr);
        addMethodSignature(s);
    }
    // Resolves the builder object to its item as a K, then leaves the work to init. The argument
    // is passed on unchecked, so each init has to deal with null itself.
    void invoke(OBMethodSignature*, int*, void**, int, void** in) override {
        init(live_object<K>(itemAs<K>, in, 0, "schema member"), in[1]);
    }
    virtual void init(K& item, void* argument) = 0;
};

template <class K>
class ItemBuilderValueInitMi : public ItemBuilderInitMi<K> {
public:
    explicit ItemBuilderValueInitMi(OBClass* cls) : ItemBuilderInitMi<K>(cls, data_manager::get_value_type()) {}
    void init(K& item, void* argument) override {
        // Rejected here, so valueInit can take a reference and its overrides need no null check of
        // their own.
        if (!argument) throw pmu::MessageException("network_engine:schema:MissingInitValue", "", "", "", "");
        valueInit(item, *static_cast<data_manager::Value const*>(argument));
    }
    virtual void valueInit(K& item, data_manager::Value const& value) = 0;
};

// Describes a value by its context, data type, dimension and unit. The contents of the value are
// not part of the result.
data_manager::DataTypeRec typeOf(data_manager::Value const& value) {
    return data_manager::DataTypeRec(value.getContext(), value.getDataType(), value.getDimension(), value.getUnit());
}

template <class K>
class VariableBuilderInitMi : public ItemBuilderValueInitMi<K> {
public:
    using ItemBuilderValueInitMi<K>::ItemBuilderValueInitMi;
    // The value serves only as a pattern. A 1 by 3 value in volts gives the variable the dimension
    // 1 by 3 and the unit volt, and its three numbers are dropped.
    void valueInit(K& item, data_manager::Value const& value) override {
        item.setDimension(value.getDimension());
        item.setUnit(value.getUnit());
    }
};

// Unlike the across and through variables, a component variable also keeps the value itself, as
// its initial value. Dimension, unit and initial value all come from the one argument and so agree
// with each other.
class ComponentVariableBuilderInitMi : public ItemBuilderValueInitMi<ComponentVariable> {
public:
    using ItemBuilderValueInitMi::ItemBuilderValueInitMi;
    void valueInit(ComponentVariable& item, data_manager::Value const& value) override {
        item.setUnit(value.getUnit());
        item.setDimension(value.getDimension());
        item.setInitialValue(value);
    }
};

template <class K>
class IoBuilderInitMi : public ItemBuilderValueInitMi<K> {
public:
    using ItemBuilderValueInitMi<K>::ItemBuilderValueInitMi;
    // Only the type is taken over; an input or output does not keep the value it was initialised
    // with.
    void valueInit(K& item, data_manager::Value const& value) override { item.setDataTypeRec(typeOf(value)); }
};

class ParameterBuilderInitMi : public ItemBuilderValueInitMi<Parameter> {
public:
    using ItemBuilderValueInitMi::ItemBuilderValueInitMi;
    void valueInit(Parameter& item, data_manager::Value const& value) override {
        // The type is derived from the same value that becomes the default, so after "init" the
        // two match.
        item.setDataTypeRec(typeOf(value));
        item.setDefaultValue(value);
    }
};

// The domain comes as any host array: an empty one leaves the terminal without a domain, a
// "DomainSchema" object gives it that domain; anything else is refused by the conversion.
class TerminalBuilderInitMi : public ItemBuilderInitMi<Terminal> {
public:
    // Takes the general array type instead of the domain type, so that an empty array can reach
    // init at all and stand for a terminal without a domain.
    explicit TerminalBuilderInitMi(OBClass* cls)
        : ItemBuilderInitMi(cls, OBTypeRepository::getType("Corvex array", true)) {}
    void init(Terminal& item, void* argument) override {
        auto const* array = static_cast<cxArray const*>(argument);
        // Leaves the terminal untouched. This has to come before the conversion, which accepts
        // only a domain schema object.
        if (!array || cxIsEmpty(array)) return;
        OBDataType* type = OBInterfaceType::getType(LibraryItemObc::get(LibraryItemTypeId::DOMAIN_SCHEMA));
        auto* object = static_cast<OBInterface*>(type->getCorvexConversion()->convertFromCorvexArray(array));
        auto* domain = dynamic_cast<DomainSchema*>(library_item_of(object));
        // The conversion yields a host object, but the domain behind it may be gone.
        // raise_deleted_object must not return, because the next line dereferences the pointer.
        if (!domain) raise_deleted_object("DomainSchema");
        item.setDomain(*domain);
    }
};

// ---- "markup"

template <class K>
class MarkupMi : public pmc::MethodInfo {
public:
    // Same layout as for "init": the builder object in in[0], the text in in[1].
    explicit MarkupMi(OBClass* cls) {
        setName("markup", true);
        auto* s = new OBMethodSignature;
        s->addArgument(OBInterfaceType::getType(cls), nullptr);
        s->addArgument(StringType::getType(), nullptr);
        addMethodSignature(s);
    }
    void invoke(OBMethodSignature*, int*, void**, int, void** in) override {
        K& item = live_object<K>(itemAs<K>, in, 0, "schema member");
        // A null text is treated as an empty one, so the overrides always receive a string. The
        // size is passed along with the characters, so the length does not depend on a terminating
        // zero.
        std::string const* text = static_cast<std::string const*>(in[1]);
        markup(item, text ? pmu::string(text->c_str(), text->size()) : pmu::string());
    }
    virtual void markup(K& item, pmu::string const& text) = 0;
};

template <class K>
class DescriptionMarkupMi : public MarkupMi<K> {
public:
    using MarkupMi<K>::MarkupMi;
    void markup(K& item, pmu::string const& text) override { item.setDescription(text); }
};

// Gives across and through variable builders a "markup" that accepts the call and discards the
// text. The builder object is still resolved first, as in every other "markup".
template <class K>
class IgnoredMarkupMi : public MarkupMi<K> {
public:
    using MarkupMi<K>::MarkupMi;
    void markup(K&, pmu::string const&) override {}
};

// Works on PortInterface instead of a concrete kind, so one class serves terminals, inputs and
// outputs. The text has the form label:location, and anything from a second colon on is dropped.
class PortMarkupMi : public MarkupMi<PortInterface> {
public:
    using MarkupMi::MarkupMi;
    void markup(PortInterface& port, pmu::string const& text) override {
        // "p:left" gives the label "p" and the location "left", and "p:left:x" gives the same. "p"
        // alone sets just the label: the colon is not found, and substr with npos takes the whole
        // text.
        std::size_t const colon = text.find(':');
        port.setLabel(text.substr(0, colon));
        if (colon == pmu::string::npos) return;
        pmu::string location = text.substr(colon + 1);
        std::size_t const second = location.find(':');
        if (second != pmu::string::npos) location.resize(second);
        // "p:" ends here: the label has been set and the port keeps the location it had.
        if (location.empty()) return;
        pmc::CxCleaner cleaner;
        OBDataType* type = get_port_locator_type();
        void* value = type->getCorvexConversion()->convertFromCorvexArray(cleaner.createString(location));
        // Frees the converted locator when the scope ends, also when setPortLocator throws. The
        // port must therefore have copied what it needs by the time that call returns.
        struct Free {
            OBDataType* type;
            void* value;
            ~Free() { type->freeValue(value); }
        } free{type, value};
        port.setPortLocator(*static_cast<PortLocator const*>(value));
    }
};

// ---- members

template <class K, class V>
GenericTypePi<K, V>* kindPi(char const* name, OBDataType* type, V const& (K::*getter)() const,
                            void (K::*setter)(V const&), bool readOnlyForm) {
    // The read-only form simply gets no setter. K is the class that declares the accessors, and
    // itemAs finds it from the host object.
    return new GenericTypePi<K, V>(name, type, getter, readOnlyForm ? nullptr : setter, itemAs<K>);
}

// Shared by across, through and component variables, whose "dimension" and "unit" differ only in
// the class K.
template <class K>
void addDimensionedMembers(OBClass* cls, bool readOnlyForm) {
    cls->addProperty(kindPi<K, pmu::Dimension>("dimension", pmc::get_dimension_type(), &K::getDimension,
                                               &K::setDimension, readOnlyForm));
    cls->addProperty(kindPi<K, unit_manager::UnitExpression>("unit", data_manager::get_unit_type(), &K::getUnit,
                                                             &K::setUnit, readOnlyForm));
}

// Across and through variables: "dimension", "unit", the builders' "init" and "markup" (which
// changes nothing).
template <class K>
void addDomainVariableMembers(OBClass* cls, bool builder) {
    // The parameter says whether this is a builder, while the called function asks for the
    // read-only form, hence the negation. The same flip occurs for the port members below.
    addDimensionedMembers<K>(cls, !builder);
    if (builder) {
        cls->addMethod(new VariableBuilderInitMi<K>(cls));
        cls->addMethod(new IgnoredMarkupMi<K>(cls));
    }
}

// Inputs and outputs: "type", the builders' "init" and "markup", then "label" and "location".
template <class K>
void addSignalPortMembers(OBClass* cls, bool builder) {
    cls->addProperty(kindPi<K, data_manager::DataTypeRec>("type", data_manager::get_data_type_rec_type(),
                                                          &K::getDataTypeRec, &K::setDataTypeRec, !builder));
    if (builder) {
        cls->addMethod(new IoBuilderInitMi<K>(cls));
        // Not parameterised by K, since a port's label and location are reached through
        // PortInterface.
        cls->addMethod(new PortMarkupMi(cls));
    }
    add_port_members(cls, !builder);
}

// Adds what distinguishes one kind from another, after the common members. Here a member is
// writable only in the builder class, even for those kinds whose finished class has writable
// common members.
void addKindMembers(OBClass* cls, SchemaItemTypeId::Type kind, bool builder) {
    bool const ro = !builder;
    switch (kind) {
        case SchemaItemTypeId::TERMINAL:
            cls->addProperty(new TerminalDomainSchemaPi(ro));
            add_port_members(cls, ro);
            if (builder) {
                cls->addMethod(new TerminalBuilderInitMi(cls));
                cls->addMethod(new PortMarkupMi(cls));
            }
            break;
        case SchemaItemTypeId::PARAMETER:
            cls->addProperty(kindPi<Parameter, data_manager::DataTypeRec>(
                "type", data_manager::get_data_type_rec_type(), &Parameter::getDataTypeRec,
                &Parameter::setDataTypeRec, ro));
            cls->addProperty(kindPi<Parameter, data_manager::Value>("default", data_manager::get_value_type(),
                                                                    &Parameter::getDefaultValue,
                                                                    &Parameter::setDefaultValue, ro));
            {
                // The braces around this block are required: without them the later case labels
                // would jump past the initialisation of conversion, which C++ does not allow.
                auto* conversion = new EnumTypePi<Parameter, NeParamConversionType>(
                    "conversion", get_param_conversion_type(), &Parameter::getConversionType,
                    ro ? nullptr : &Parameter::setConversionType, itemAs<Parameter>);
                if (ro) readOnly(conversion, true);
                cls->addProperty(conversion);
            }
            if (builder) {
                cls->addMethod(new ParameterBuilderInitMi(cls));
                cls->addMethod(new DescriptionMarkupMi<Parameter>(cls));
            }
            break;
        case SchemaItemTypeId::ACROSS_VARIABLE:
            addDomainVariableMembers<AcrossVariable>(cls, builder);
            break;
        case SchemaItemTypeId::THROUGH_VARIABLE:
            addDomainVariableMembers<ThroughVariable>(cls, builder);
            break;
        // Local variables have only the common members, and their builder has neither "init" nor
        // "markup".
        case SchemaItemTypeId::LOCAL_VARIABLE:
            break;
        case SchemaItemTypeId::INPUT:
            addSignalPortMembers<Input>(cls, builder);
            break;
        case SchemaItemTypeId::OUTPUT:
            addSignalPortMembers<Output>(cls, builder);
            break;
        case SchemaItemTypeId::COMPONENT_VARIABLE:
            // "default" here is the variable's initial value, the same one that the builder's
            // "init" sets.
            cls->addProperty(kindPi<ComponentVariable, data_manager::Value>(
                "default", data_manager::get_value_type(), &ComponentVariable::getInitialValue,
                &ComponentVariable::setInitialValue, ro));
            addDimensionedMembers<ComponentVariable>(cls, ro);
            if (builder) {
                cls->addMethod(new ComponentVariableBuilderInitMi(cls));
                cls->addMethod(new DescriptionMarkupMi<ComponentVariable>(cls));
            }
            break;
    }
}

// One slot per kind, empty until the class is first requested. Both arrays have static storage and
// start out zeroed, so they can already be used while the library's other statics are being
// initialised.
SchemaItemObc* gFinished[SchemaItemTypeId::NUM_TYPES];
SchemaItemObc* gBuilders[SchemaItemTypeId::NUM_TYPES];

// Needed because callers can cast any integer to the enumeration; the value is used as an array
// index right afterwards.
bool validKind(SchemaItemTypeId::Type kind) { return kind >= 0 && kind < SchemaItemTypeId::NUM_TYPES; }

}  // namespace

// The read-only form affects only "description", "Access", "visible" and "Hidden". "name" and
// "item_type" have no setter in either form.
void add_schema_item_members(OBClass* cls, bool readOnlyForm) {
    OBDataType* text = pmc::get_string_type();
    cls->addProperty(new GenericTypePi<SchemaItem, pmu::string>("name", text, &SchemaItem::getName, nullptr,
                                                                 schema_item_of));
    cls->addProperty(new GenericTypePi<SchemaItem, pmu::string>(
        "description", text, &SchemaItem::getDescription, readOnlyForm ? nullptr : &SchemaItem::setDescription,
        schema_item_of));
    cls->addProperty(readOnly(new EnumTypePi<SchemaItem, SchemaItemTypeId::Type>(
                                  "item_type", get_schema_item_type(), &SchemaItem::getItemType, nullptr,
                                  schema_item_of),
                              true));
    auto* access = new EnumTypePi<SchemaItem, AccessType::Value>(
        "Access", get_access_type(), &SchemaItem::getAccess, readOnlyForm ? nullptr : &SchemaItem::setAccess,
        schema_item_of);
    if (readOnlyForm) readOnly(access, true);
    cls->addProperty(access);
    auto* visible = new BoolPi<SchemaItem>("visible", BooleanDataType::getType(), !readOnlyForm, schema_item_of);
    if (readOnlyForm) visible->setAccess("PrivateSet", true);  // only the public set is refused
    cls->addProperty(visible);
    cls->addProperty(new HiddenPi<SchemaItem>("Hidden", BooleanDataType::getType(), !readOnlyForm, schema_item_of));
    cls->addMethod(new DisplayMi(cls));
}

// Uses PortInterface for K, so cls must belong to a kind whose items are ports; for other items
// itemAs finds nothing.
void add_port_members(OBClass* cls, bool readOnlyForm) {
    cls->addProperty(kindPi<PortInterface, pmu::string>("label", pmc::get_string_type(), &PortInterface::getLabel,
                                                        &PortInterface::setLabel, readOnlyForm));
    cls->addProperty(kindPi<PortInterface, PortLocator>("location", get_port_locator_type(),
                                                        &PortInterface::getPortLocator,
                                                        &PortInterface::setPortLocator, readOnlyForm));
}

// Reads the name table without a range check, so the kind has to be valid; get and getBuilder see
// to that before they call make.
SchemaItemObc::SchemaItemObc(SchemaItemTypeId::Type kind, bool builder) : fBuilder(builder) {
    pmu::string name = kFinishedNames[kind];
    if (builder) name += "Builder";
    setName(name.c_str(), true);
}

// Makes the finished class on first request. A kind outside the table gives null.
SchemaItemObc* SchemaItemObc::get(SchemaItemTypeId::Type kind) {
    if (!validKind(kind)) return nullptr;
    return gFinished[kind] ? gFinished[kind] : make(kind, false);
}

// Same as get, but for the builder table; the two classes of a kind are made independently of each
// other.
SchemaItemObc* SchemaItemObc::getBuilder(SchemaItemTypeId::Type kind) {
    if (!validKind(kind)) return nullptr;
    return gBuilders[kind] ? gBuilders[kind] : make(kind, true);
}

// The class's pointer is stored before its members are added; it joins the application once
// they are all in place.
SchemaItemObc* SchemaItemObc::make(SchemaItemTypeId::Type kind, bool builder) {
    // Storing the class first matters because adding members can ask for classes again; a request
    // for the same one then finds it instead of recursing.
    auto* cls = new SchemaItemObc(kind, builder);
    (builder ? gBuilders : gFinished)[kind] = cls;
    // The finished Parameter and ComponentVariable classes keep their common members writable. A
    // finished parameter's "description" can thus be set, while its "default" cannot, because
    // addKindMembers looks only at builder.
    bool const readWriteCommon =
        builder || kind == SchemaItemTypeId::PARAMETER || kind == SchemaItemTypeId::COMPONENT_VARIABLE;
    add_schema_item_members(cls, !readWriteCommon);
    addKindMembers(cls, kind, builder);
    get_network_engine_application()->addClass(cls);
    return cls;
}

// Neither overload makes an object. Host objects come from get_schema_item_interface and
// make_schema_item_builder_interface, which attach them to an existing item.
OBInterface* SchemaItemObc::createObject(OBDatabaseClient* client) { return createObject(client, nullptr, 0, nullptr); }
OBInterface* SchemaItemObc::createObject(OBDatabaseClient*, OBMethodSignature*, int, void**) { return nullptr; }
int SchemaItemObc::isAbstractClass() const { return 0; }
int SchemaItemObc::isSealedClass() const { return 0; }

void SchemaItemObc::destroyObject(OBInterface* object) {
    // Only builder objects are listed and can go before their item does. A finished object stays
    // in the client data until that is destroyed.
    if (!fBuilder) return;
    SchemaItem* item = schema_item_of(object);
    if (!item) return;
    // Takes the dying object off the list, so the client data's destructor does not later release
    // an object that no longer exists.
    if (SchemaItemClientData* data = clientDataOf(*item)) data->removeBuilderObject(object);
}

// ---- client data and host objects

SchemaItemClientData::~SchemaItemClientData() {
    // The list is moved into a local before anything is released. Should a release lead back to
    // removeBuilderObject, it searches the emptied member and cannot disturb this loop.
    pmu::vector<OBInterface*> builders;
    builders.swap(fBuilders);
    for (OBInterface* b : builders) detach_and_release(b);
    detach_and_release(fFinished);
}

// Made on first request and then returned each time, so an item has at most one finished object.
// The const is cast away because the host object refers to the item itself, not to a copy.
OBInterface* SchemaItemClientData::getFinishedObject(SchemaItem const& item) {
    if (!fFinished) {
        fFinished = make_kernel_host_object(const_cast<SchemaItem*>(&item), SchemaItemObc::get(item.getItemType()));
    }
    return fFinished;
}

void SchemaItemClientData::addBuilderObject(OBInterface* object) { fBuilders.push_back(object); }

// Removes the first match and stops. An object that is not listed is ignored, which is what
// happens while the destructor is releasing the objects.
void SchemaItemClientData::removeBuilderObject(OBInterface* object) {
    for (std::size_t k = 0; k < fBuilders.size(); ++k)
        if (fBuilders[k] == object) {
            fBuilders.erase(fBuilders.begin() + static_cast<std::ptrdiff_t>(k));
            return;
        }
}

// Creates the client data if this is the first host object of the item; the finished object is
// then shared by all callers.
OBInterface* get_schema_item_interface(SchemaItem const& item) { return ensureClientData(item).getFinishedObject(item); }

// Makes a new builder object on each call, so an item can have several at once, unlike its single
// finished object.
OBInterface* make_schema_item_builder_interface(SchemaItem& item) {
    auto* object = make_kernel_host_object(&item, SchemaItemObc::getBuilder(item.getItemType()));
    // Listed with the item, so that the item's client data can detach the object if the item goes
    // first.
    ensureClientData(item).addBuilderObject(object);
    // Set only for builder objects: from here on the host's handles decide how long the object
    // lives, and destroyObject removes it from the list at its end.
    object->setOwnedByHandles();
    return object;
}

// The cast is unchecked, so the object must be one that was made for a schema item.
SchemaItem* schema_item_of(OBInterface* object) {
    return object ? static_cast<SchemaItem*>(object->getObject()) : nullptr;
}

namespace {

// The builder classes the library-item builders add are made when the library loads.
bool const loaded = [] {
    for (int k = 0; k < SchemaItemTypeId::NUM_TYPES; ++k) SchemaItemObc::getBuilder(static_cast<SchemaItemTypeId::Type>(k));
    return true;
}();

}  // namespace

}  // namespace network_engine
