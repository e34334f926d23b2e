// The host classes of schema compile data and their properties.
#include "nethost/SchemaCompileDataObc.hpp"

#include "coreutil/Exception.hpp"
#include "datamgr/Value.hpp"
#include "hostctx/datahost/HostDataTypes.hpp"
#include "netkernel/network/ItemData.hpp"
#include "nethost/Application.hpp"
#include "nethost/SchemaDataObc.hpp"

namespace network_engine {

namespace {

// Indexed by item kind, so the entries must stay in the order of the SchemaItemTypeId values.
// SchemaCompileDataObc::get checks the range before the constructor reads an entry.
char const* const kClassNames[SchemaItemTypeId::NUM_TYPES] = {
    "TerminalCompileData",      "ParameterCompileData", "AcrossVariableCompileData", "ThroughVariableCompileData",
    "LocalVariableCompileData", "InputCompileData",     "OutputCompileData",         "ComponentVariableCompileData"};

// Asking for the type also makes the host class of that kind on first use, because
// SchemaCompileDataObc::get builds its classes lazily.
OBDataType* interfaceTypeOf(int kind) { return OBInterfaceType::getType(SchemaCompileDataObc::get(kind)); }

// One schema item's compile datum, shown to the host as a host array: the value read is
// converted by the read type, a value written by the write type.
class SchemaCompileDataPiBase : public pmc::PropInfo {
public:
    // A missing manager, a missing datum and a null result of read all end as a null value.
    // Otherwise the caller receives a converted host array, which release destroys.
    void* getPropValue(OBDatabaseClient*, OBInterface* owner) override {
        SchemaCompileData* datum = datumOf(owner);
        if (!datum) return nullptr;
        void* value = read(*datum);
        return value ? fReadType->getCorvexConversion()->convertToCorvexArray(value) : nullptr;
    }
    void setPropValue(OBDatabaseClient*, OBInterface* owner, void* value) override {
        // Checked before the datum is looked up, so writing a read-only member throws even when
        // there is no datum or the value is null.
        if (!fWritable)
            throw pmu::MessageException("network_engine:schemacompiledata:MemberNotWritableInSetup", fItem->getName(),
                                        "", "", "");
        SchemaCompileData* datum = datumOf(owner);
        if (!datum || !value) return;
        // The converted value belongs to this method and is freed on the normal and on the
        // throwing path, so an override of write must copy whatever it wants to keep.
        void* converted = fWriteType->getCorvexConversion()->convertFromCorvexArray(static_cast<cxArray const*>(value));
        try {
            write(*datum, converted);
        } catch (...) {
            fWriteType->freeValue(converted);
            throw;
        }
        fWriteType->freeValue(converted);
    }
    void release(OBDatabaseClient*, OBInterface*, void* value) override {
        if (value) cxDestroyArray(static_cast<cxArray*>(value));
    }

protected:
    SchemaCompileDataPiBase(SchemaItem const& item, SchemaCompileDataManagerAccessor accessor, OBDataType* readType,
                            OBDataType* writeType, bool writable)
        : fItem(&item), fAccessor(accessor), fReadType(readType), fWriteType(writeType), fWritable(writable) {
        setName(item.getName().c_str(), true);
        // Declared as a plain host array because the read type and the write type can differ, as
        // they do for variables. The conversions are therefore done by hand in getPropValue and
        // setPropValue.
        setDataType(OBTypeRepository::getType("Corvex array", true));
    }
    // The value the read type converts; null for none.
    virtual void* read(SchemaCompileData& datum) = 0;
    // Stores a value of the write type.
    virtual void write(SchemaCompileData&, void*) {}

    SchemaItem const* fItem;  // lives as long as its schema, which the build holds

private:
    // The accessor runs on every access and its result is not kept, so the property follows the
    // owner to whatever manager it has at that moment.
    SchemaCompileData* datumOf(OBInterface* owner) const {
        SchemaCompileDataManager* manager = fAccessor(owner);
        return manager ? manager->getCompileData(*fItem) : nullptr;
    }

    SchemaCompileDataManagerAccessor fAccessor;
    OBDataType* fReadType;
    OBDataType* fWriteType;
    bool fWritable;
};

// Terminals, inputs and outputs: the datum's host object, read-only.
class InterfaceCompileDataPi : public SchemaCompileDataPiBase {
public:
    InterfaceCompileDataPi(SchemaItem const& item, SchemaCompileDataManagerAccessor accessor)
        : SchemaCompileDataPiBase(item, accessor, interfaceTypeOf(item.getItemType()),
                                  interfaceTypeOf(item.getItemType()), false) {}

protected:
    void* read(SchemaCompileData& datum) override { return get_schema_compile_data_interface(datum); }
};

// A parameter's compiled value, which a value written replaces.
class ParameterCompileDataPi : public SchemaCompileDataPiBase {
public:
    ParameterCompileDataPi(SchemaItem const& item, SchemaCompileDataManagerAccessor accessor)
        : SchemaCompileDataPiBase(item, accessor, data_manager::get_value_type(), data_manager::get_value_type(),
                                  true) {}

protected:
    // Hands out the address of the value inside the datum, not a copy; the base class converts it
    // straight away. The reference cast throws std::bad_cast if the datum is of another kind.
    void* read(SchemaCompileData& datum) override { return &dynamic_cast<ParameterCompileData&>(datum).getValue(); }
    void write(SchemaCompileData& datum, void* value) override {
        dynamic_cast<ParameterCompileData&>(datum).setValue(*static_cast<data_manager::Value const*>(value));
    }
};

// Across, through and component variables: the datum's host object; a value written becomes
// the variable's required initial value.
class VariableCompileDataPi : public SchemaCompileDataPiBase {
public:
    VariableCompileDataPi(SchemaItem const& item, SchemaCompileDataManagerAccessor accessor)
        : SchemaCompileDataPiBase(item, accessor, interfaceTypeOf(SchemaItemTypeId::COMPONENT_VARIABLE),
                                  data_manager::get_value_type(), true) {}

protected:
    void* read(SchemaCompileData& datum) override { return get_schema_compile_data_interface(datum); }
    void write(SchemaCompileData& datum, void* value) override {
        auto const& v = *static_cast<data_manager::Value const*>(value);
        // The setter is called on the concrete data class, so the item's kind picks the cast.
        // Writing to a through variable, for example, ends in
        // ThroughVariableCompileData::setInitialValue(v, true).
        switch (fItem->getItemType()) {
        case SchemaItemTypeId::ACROSS_VARIABLE:
            dynamic_cast<AcrossVariableCompileData&>(datum).setInitialValue(v, true);
            break;
        case SchemaItemTypeId::THROUGH_VARIABLE:
            dynamic_cast<ThroughVariableCompileData&>(datum).setInitialValue(v, true);
            break;
        // Only COMPONENT_VARIABLE arrives here, because the visitor makes this property for just
        // the three variable kinds.
        default:
            dynamic_cast<ComponentVariableCompileData&>(datum).setInitialValue(v, true);
            break;
        }
    }
};

// The accessor for properties nested in a terminal: it leads from the terminal's host object to
// the manager of the terminal's own compile data. An object without a datum, or with one of
// another kind, gives null, which those properties read as no value.
SchemaCompileDataManager* terminalManagerOf(OBInterface* object) {
    auto* terminal = dynamic_cast<TerminalCompileData*>(schema_compile_data_of(object));
    return terminal ? &terminal->getTerminalCompileDataManager() : nullptr;
}

}  // namespace

// ---- the classes

SchemaCompileDataObc::SchemaCompileDataObc(int kind)
    : LibraryMadeObc(kClassNames[kind], "shouldn't try to construct terminal data",
                     "nek_construction/nek_schemacompiledataobc", 186) {}

// Makes each class once, on first request, and returns the same pointer from then on. A kind
// outside the table gives null.
SchemaCompileDataObc* SchemaCompileDataObc::get(int kind) {
    static SchemaCompileDataObc* classes[SchemaItemTypeId::NUM_TYPES] = {};
    if (kind < 0 || kind >= SchemaItemTypeId::NUM_TYPES) return nullptr;
    if (!classes[kind]) {
        classes[kind] = new SchemaCompileDataObc(kind);
        get_network_engine_application()->addClass(classes[kind]);
    }
    return classes[kind];
}

// The cast is unchecked, so the object must be one that was made for a compile datum.
SchemaCompileData* schema_compile_data_of(OBInterface* object) {
    return object ? static_cast<SchemaCompileData*>(object->getObject()) : nullptr;
}

// Keeps one host object per datum by storing it in the datum's client data. The first call makes
// and attaches it; later calls return at the first line, without adding the terminal's properties
// again.
OBInterface* get_schema_compile_data_interface(SchemaCompileData const& datum) {
    if (auto* data = host_client_data_of<SchemaDataClientData>(datum)) return data->getHostObject();
    int const kind = datum.getSchemaData().getSchemaItem().getItemType();
    OBInterface* object = make_kernel_host_object(const_cast<SchemaCompileData*>(&datum), SchemaCompileDataObc::get(kind));
    // Attached before the nested properties are added, so a request for the same datum from here
    // on finds this object instead of making a second one.
    datum.attachClientData(new SchemaDataClientData(object));
    if (kind == SchemaItemTypeId::TERMINAL) {
        // The nested properties come from the domain of this particular terminal, so they are put
        // on the object and not on the class. Both access bounds are PUBLIC.
        SchemaCompileDataManager const& domain = dynamic_cast<TerminalCompileData const&>(datum).getTerminalCompileDataManager();
        add_schema_compile_data_properties(object, domain.getSchemaDataManager().getSchemaManager(), terminalManagerOf,
                                           AccessType::PUBLIC);
    }
    return object;
}

// ---- properties

AddSchemaCompileDataProperties::~AddSchemaCompileDataProperties() = default;

// Picks the property class by item kind. The property takes its own copy of the accessor, so it
// does not depend on the visitor after the visit.
void AddSchemaCompileDataProperties::visit(SchemaItem* item) {
    if (!item) return;
    OBPropInfo* property = nullptr;
    switch (item->getItemType()) {
    case SchemaItemTypeId::TERMINAL:
    case SchemaItemTypeId::INPUT:
    case SchemaItemTypeId::OUTPUT:
        property = new InterfaceCompileDataPi(*item, fAccessor);
        break;
    case SchemaItemTypeId::PARAMETER:
        property = new ParameterCompileDataPi(*item, fAccessor);
        break;
    case SchemaItemTypeId::ACROSS_VARIABLE:
    case SchemaItemTypeId::THROUGH_VARIABLE:
    case SchemaItemTypeId::COMPONENT_VARIABLE:
        property = new VariableCompileDataPi(*item, fAccessor);
        break;
    default:  // local variables are not shown
        break;
    }
    add_instance_property(fOwner, property);
}

// The caller chooses the lower access bound, while the upper one is fixed at PUBLIC. The accessor
// must be able to start from the same owner object, since the properties call it with their owner
// on each access.
void add_schema_compile_data_properties(OBInterface* owner, SchemaManager const& schema,
                                        SchemaCompileDataManagerAccessor accessor, AccessType::Value lowest) {
    AddSchemaCompileDataProperties visitor(owner, accessor);
    schema.visit(visitor, lowest, AccessType::PUBLIC);
}

}  // namespace network_engine
