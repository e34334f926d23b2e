// The host classes of assembly items.
#include "nethost/AssemblyItemObc.hpp"

#include "hostctx/DataTypes.hpp"
#include "hostctx/datahost/HostDataTypes.hpp"
#include "netkernel/foundation/ObjectDescriptor.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/network/ItemData.hpp"
#include "netkernel/network/Node.hpp"
#include "netkernel/network/Signal.hpp"
#include "netkernel/schema/Schemas.hpp"
#include "nethost/Application.hpp"
#include "nethost/LibraryItemObc.hpp"
#include "nethost/ObjectDescriptorObc.hpp"
#include "nethost/PropertyInfos.hpp"
#include "nethost/SchemaDataObc.hpp"

namespace network_engine {

namespace {

// Indexed by the item kind, so the order must follow AssemblyItemTypeId; a name out of place would
// give a kind the host class name of another.
char const* const kClassNames[AssemblyItemTypeId::NUM_TYPES] = {
    "LibraryElement", "InteriorNode",         "InteriorSignal",        "InputSignal", "OutputSignal",
    "InterfaceNode",  "InterfaceInputSignal", "InterfaceOutputSignal", "SourceSignal"};

// The item behind a host object as the kind's class T, or null.
template <class T>
T* itemAs(OBInterface* object) {
    // The dynamic cast gives null both when there is no item and when the item is of another kind,
    // so callers need one test for both.
    return dynamic_cast<T*>(assembly_item_of(object));
}

// Withdraws both public and private set access; the setPropValue overrides of the properties that
// use this are empty to match.
void makeReadOnly(OBPropInfoTemplate* p) {
    p->setAccess("PublicSet", false);
    p->setAccess("PrivateSet", false);
}

// "data": the host array held by the item's client data.
class AssemblyItemDataPi : public pmc::PropInfo {
public:
    AssemblyItemDataPi() {
        setName("data", true);
        setDataType(OBTypeRepository::getType("Corvex array", true));
    }
    // The held array itself; the type's conversion gives the host a copy.
    void* getPropValue(OBDatabaseClient*, OBInterface* object) override {
        AssemblyItem* item = assembly_item_of(object);
        // An item reached through its host object has client data, because
        // get_assembly_item_interface attaches it when it makes that object. getData creates an
        // empty array when none was set.
        return item ? host_client_data_of<AssemblyItemClientData>(*item)->getData() : nullptr;
    }
    void setPropValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        AssemblyItem* item = assembly_item_of(object);
        // A null value leaves the held array as it is; clearing the data takes an empty array, not
        // null.
        if (!item || !value) return;
        // setData stores a duplicate, so the caller keeps ownership of the value.
        host_client_data_of<AssemblyItemClientData>(*item)->setData(static_cast<cxArray const*>(value));
    }
};

// "object": a new "ObjectDescriptor" host object for the item's descriptor (its own, else its
// assembly's); set gives the item the descriptor behind a host object.
class AssemblyItemObjectPi : public pmc::PropInfo {
public:
    AssemblyItemObjectPi() {
        setName("object", true);
        setDataType(OBInterfaceType::getType(ObjectDescriptorObc::get()));
    }
    void* getPropValue(OBDatabaseClient*, OBInterface* object) override {
        AssemblyItem* item = assembly_item_of(object);
        ObjectDescriptor* descriptor = item ? item->getObject() : nullptr;
        // Each read wraps the descriptor in a fresh host object, which release disposes of after
        // the host has taken what it needs. An item without any descriptor reads as null.
        return descriptor ? wrap_object_descriptor(descriptor) : nullptr;
    }
    void setPropValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        AssemblyItem* item = assembly_item_of(object);
        auto* descriptorObject = static_cast<OBInterface*>(value);
        // A null value does not detach the descriptor; the item keeps the one it has.
        if (!item || !descriptorObject) return;
        item->setObject(static_cast<ObjectDescriptor*>(descriptorObject->getObject()));
    }
    // The host's handle, if it made one, keeps the object alive.
    void release(OBDatabaseClient*, OBInterface*, void* value) override {
        OBInterface::dispose(static_cast<OBInterface*>(value));
    }
};

// "schema" and "domain": a new library-item host object for the item's schema.
template <class T>
class AssemblyItemLibraryItemPi : public pmc::PropInfo {
public:
    using Accessor = LibraryItem const* (*)(T const&);
    // The accessor is a plain function so that one template serves both an element's schema and a
    // node's domain, which the kernel classes expose through different members. schemaClass must
    // be the host class of what the accessor returns, since it becomes the declared type.
    AssemblyItemLibraryItemPi(char const* name, OBClass* schemaClass, Accessor accessor) : fAccessor(accessor) {
        setName(name, true);
        setDataType(OBInterfaceType::getType(schemaClass));
        makeReadOnly(this);
    }
    void* getPropValue(OBDatabaseClient*, OBInterface* object) override {
        T* item = itemAs<T>(object);
        LibraryItem const* schema = item ? fAccessor(*item) : nullptr;
        // Null when the object is not a T or the accessor finds no schema; otherwise the host
        // object is given back through release.
        return schema ? get_library_item_interface(*schema) : nullptr;
    }
    // Nothing to set: the constructor has withdrawn set access.
    void setPropValue(OBDatabaseClient*, OBInterface*, void*) override {}
    void release(OBDatabaseClient*, OBInterface*, void* value) override {
        OBInterface::dispose(static_cast<OBInterface*>(value));
    }

private:
    Accessor fAccessor;
};

LibraryItem const* elementSchema(LibraryElement const& element) { return element.getSchema(0); }
// getDomain returns a reference, so unlike an element's schema a node's domain is not null.
LibraryItem const* nodeDomain(InteriorNode const& node) { return &node.getDomain(); }

// "source": the host object of the output that feeds the signal.
template <class T, class P>
class AssemblyItemInterfacePi : public pmc::PropInfo {
public:
    using Getter = P* (T::*)() const;
    // dataKind selects the host class declared as the property's type and must agree with P, as
    // SchemaItemTypeId::OUTPUT does with OutputData.
    AssemblyItemInterfacePi(char const* name, int dataKind, Getter getter) : fGetter(getter) {
        setName(name, true);
        setDataType(OBInterfaceType::getType(SchemaDataObc::get(dataKind)));
        makeReadOnly(this);
    }
    // A signal without a source reads as null. There is no release override here, so in contrast
    // to the library-item properties this class does not dispose of the object after the read.
    void* getPropValue(OBDatabaseClient*, OBInterface* object) override {
        T* item = itemAs<T>(object);
        P* port = item ? (item->*fGetter)() : nullptr;
        return port ? get_schema_data_interface(*port) : nullptr;
    }
    void setPropValue(OBDatabaseClient*, OBInterface*, void*) override {}

private:
    Getter fGetter;
};

// "terminals" and "destinations": (item) -> the host objects of the item's ports, in order.
template <class T, class P>
class GetAssemblyItemInterfacesMi : public pmc::MethodInfo {
public:
    using CountGetter = unsigned long (T::*)() const;
    using ElementGetter = P* (T::*)(unsigned long) const;
    // The count and element getters are member pointers of T, so the same method walks a node's
    // terminals and a signal's destinations. The signature takes the one object and returns a
    // vector of dataKind's host class.
    GetAssemblyItemInterfacesMi(char const* name, OBClass* cls, int dataKind, CountGetter count,
                                ElementGetter element)
        : fCount(count), fElement(element) {
        setName(name, true);
        auto* signature = new OBMethodSignature;
        signature->addArgument(OBInterfaceType::getType(cls));
        signature->addResult(OBInterfaceVectorType::getType(SchemaDataObc::get(dataKind)));
        addMethodSignature(signature);
    }
    // The vector's handles hold the host objects; no further reference is taken, as none would
    // ever be given back.
    void invoke(OBMethodSignature*, int* nlhs, void** out, int nrhs, void** in) override {
        *nlhs = 0;
        // The output count stays 0 until the vector is stored, so an exception from here on
        // reports no result. A call without arguments passes null on to kernelItem.
        T& item = kernelItem(nrhs > 0 ? static_cast<OBInterface*>(in[0]) : nullptr);
        auto* ports = new Vector;
        unsigned long const n = (item.*fCount)();
        // Null ports are left out, so the vector can be shorter than the count: three ports with
        // the second null give two entries, and positions then differ from the kernel's indices.
        for (unsigned long k = 0; k < n; ++k)
            if (P* port = (item.*fElement)(k)) ports->addElement(get_schema_data_interface(*port));
        out[0] = ports;
        *nlhs = 1;
    }

private:
    static T& kernelItem(OBInterface* object) {
        // Runs before the item is read, because the next line dereferences the pointer without a
        // test of its own.
        live_kernel_object(object);
        // A cast to a reference throws std::bad_cast for an item of another kind, where itemAs
        // would give null.
        return dynamic_cast<T&>(*assembly_item_of(object));
    }
    CountGetter fCount;
    ElementGetter fElement;
};

// Adds what every kind with visible members shares. The null arguments stand where a setter would
// go, so "name" and "item_type" have none, while "data" and "object" can be set.
void addCommonMembers(AssemblyItemObc* cls) {
    cls->addProperty(new GenericTypePi<AssemblyItem, pmu::string>("name", pmc::get_string_type(),
                                                                   &AssemblyItem::getName, nullptr, assembly_item_of));
    // Kept in a variable because set access has to be withdrawn before the property goes to the
    // class.
    auto* type = new EnumTypePi<AssemblyItem, AssemblyItemTypeId::Type>(
        "item_type", get_assembly_item_type(), &AssemblyItem::getItemType, nullptr, assembly_item_of);
    makeReadOnly(type);
    cls->addProperty(type);
    cls->addProperty(new AssemblyItemDataPi);
    cls->addProperty(new AssemblyItemObjectPi);
}

// Gives the template call a plain function to pass as accessor; the result is null for an object
// whose item is not a signal.
Signal* signalOf(OBInterface* object) { return itemAs<Signal>(object); }

void addSignalType(AssemblyItemObc* cls) {
    cls->addProperty(new GenericTypePi<Signal, data_manager::DataTypeRec>(
        "type", data_manager::get_data_type_rec_type(), &Signal::getDataType, nullptr, signalOf));
}

// T must offer getNumDests and getDestData. It is used for interior, input and source signals; an
// output signal shows its source instead.
template <class T>
void addDestinations(AssemblyItemObc* cls) {
    cls->addMethod(new GetAssemblyItemInterfacesMi<T, InputData>("destinations", cls, SchemaItemTypeId::INPUT,
                                                                 &T::getNumDests, &T::getDestData));
}

// The members of each kind beyond the common ones.
void initialiseClass(AssemblyItemObc* cls) {
    // Runs once per class, from AssemblyItemObc::get. A new kind needs a case here as well as a
    // class name, or its class is registered without members.
    switch (cls->getKind()) {
    case AssemblyItemTypeId::LIBRARY_ELEMENT:
        addCommonMembers(cls);
        cls->addProperty(new AssemblyItemLibraryItemPi<LibraryElement>("schema", LibraryItemObc::get(LibraryItemTypeId::ELEMENT_SCHEMA),
                                                                       &elementSchema));
        break;
    case AssemblyItemTypeId::INTERIOR_NODE:
        addCommonMembers(cls);
        cls->addProperty(
            new AssemblyItemLibraryItemPi<InteriorNode>("domain", LibraryItemObc::get(LibraryItemTypeId::DOMAIN_SCHEMA), &nodeDomain));
        // The getters belong to the base class Node; their member pointers convert to those of
        // InteriorNode because T is given explicitly.
        cls->addMethod(new GetAssemblyItemInterfacesMi<InteriorNode, TerminalData>(
            "terminals", cls, SchemaItemTypeId::TERMINAL, &Node::getNumTerminals, &Node::getTerminal));
        break;
    case AssemblyItemTypeId::INTERIOR_SIGNAL:
        addCommonMembers(cls);
        // An interior signal lies between two ends, so it is the one kind that shows both a source
        // and destinations.
        cls->addProperty(new AssemblyItemInterfacePi<InteriorSignal, OutputData>("source", SchemaItemTypeId::OUTPUT,
                                                                                 &InteriorSignal::getSourceData));
        addDestinations<InteriorSignal>(cls);
        break;
    case AssemblyItemTypeId::INPUT_SIGNAL:
        addCommonMembers(cls);
        // The data type is shown for input and source signals, not for interior and output
        // signals.
        addSignalType(cls);
        addDestinations<InputSignal>(cls);
        break;
    case AssemblyItemTypeId::OUTPUT_SIGNAL:
        addCommonMembers(cls);
        cls->addProperty(new AssemblyItemInterfacePi<OutputSignal, OutputData>("source", SchemaItemTypeId::OUTPUT,
                                                                               &OutputSignal::getSourceData));
        break;
    case AssemblyItemTypeId::SOURCE_SIGNAL:
        addCommonMembers(cls);
        addSignalType(cls);
        addDestinations<SourceSignal>(cls);
        break;
    default:  // the interface items show nothing
        break;
    }
}

// Finds the element's schema data from the host object at the time of use; null for any other
// kind. get_assembly_item_interface passes it to add_schema_data_properties.
SchemaDataManager* elementDataOf(OBInterface* object) {
    auto* element = itemAs<LibraryElement>(object);
    return element ? &element->getSchemaDataManager() : nullptr;
}

}  // namespace

// ---- the classes

AssemblyItemObc::AssemblyItemObc(int kind)
    : LibraryMadeObc(kClassNames[kind], "shouldn't call constructor of this object",
                     "nek_construction/nek_assemblyitemobc", 120),
      fKind(kind) {}

// Builds each kind's class on first request and returns the same one afterwards. A kind outside
// the table gives null, which callers must expect for items without a class.
AssemblyItemObc* AssemblyItemObc::get(int kind) {
    static AssemblyItemObc* classes[AssemblyItemTypeId::NUM_TYPES] = {};
    if (kind < 0 || kind >= AssemblyItemTypeId::NUM_TYPES) return nullptr;
    if (!classes[kind]) {
        auto* cls = new AssemblyItemObc(kind);
        // Entered before the members are added, so that a request for the same kind made meanwhile
        // finds this class instead of building a second one.
        classes[kind] = cls;
        initialiseClass(cls);
        // Registered last, so the application receives the class with its members complete.
        get_network_engine_application()->addClass(cls);
    }
    return classes[kind];
}

// ---- client data and host objects

AssemblyItemClientData::AssemblyItemClientData(OBInterface* object)
    : HostObjectClientData(object), fData(nullptr) {}

AssemblyItemClientData::~AssemblyItemClientData() {
    // The client data owns its array, so the array goes when the client data does.
    if (fData) cxDestroyArray(fData);
}

// Creates an empty 0 x 0 array on the first read, though the method is const, and keeps it for
// later reads. The result remains owned by the client data: callers must not destroy it, and the
// next setData invalidates it.
cxArray* AssemblyItemClientData::getData() const {
    if (!fData) {
        fData = cxCreateDoubleMatrix(0, 0, cxREAL);
        // Set for each array before it is kept, here and in setData, since fData holds it beyond
        // the current call until setData or the destructor destroys it.
        cxSetArrayScope(fData, 0);
    }
    return fData;
}

void AssemblyItemClientData::setData(cxArray const* value) {
    // Duplicated before the old array is destroyed, because value may be the held array itself, as
    // getData hands it out; the other order would copy freed memory.
    cxArray* copy = cxDuplicateArray(value);
    cxSetArrayScope(copy, 0);
    if (fData) cxDestroyArray(fData);
    fData = copy;
}

// The cast is unchecked, so the object must wrap an assembly item; itemAs narrows the result to a
// kind. A null object gives null.
AssemblyItem* assembly_item_of(OBInterface* object) {
    return object ? static_cast<AssemblyItem*>(object->getObject()) : nullptr;
}

OBInterface* get_assembly_item_interface(AssemblyItem const& item) {
    // One host object per item: once client data is attached, later calls return the object it
    // records, so the host sees the same object however it reaches the item.
    if (auto* data = host_client_data_of<AssemblyItemClientData>(item)) return data->getHostObject();
    // The reference node has no class of its own and so no host object.
    AssemblyItemObc* cls = AssemblyItemObc::get(item.getItemType());
    if (!cls) return nullptr;
    // The host object needs a mutable pointer because its properties can change the item, as
    // "data" and "object" do.
    OBInterface* object = make_kernel_host_object(const_cast<AssemblyItem*>(&item), cls);
    // Attached before the object is returned: this is what makes the next call find it, and the
    // "data" property reads its array from here.
    item.attachClientData(new AssemblyItemClientData(object));
    // Instance properties, not class properties, because the schema data belongs to the single
    // element while all elements share one host class.
    if (item.getItemType() == AssemblyItemTypeId::LIBRARY_ELEMENT) add_schema_data_properties(object, elementDataOf);
    return object;
}

// ---- owners' item properties

AssemblyItemPi::AssemblyItemPi(AssemblyAccessor accessor, AssemblyItem const& item)
    : fItemName(item.getName()), fAccessor(accessor) {
    // Named from the member copy, not from the item, so the property does not depend on the item's
    // own string.
    setName(fItemName.c_str(), true);
    // The declared type is fixed by the item's kind at construction, so the item must be of a kind
    // that has a host class.
    setDataType(OBInterfaceType::getType(AssemblyItemObc::get(item.getItemType())));
    setAccess("PublicSet", false);
}

AssemblyItemPi::~AssemblyItemPi() = default;

// Looks the item up by name at each read and keeps no pointer to it. An item that has left the
// assembly, or an owner without an assembly, therefore reads as null, and a namesake added later
// is found.
void* AssemblyItemPi::getPropValue(OBDatabaseClient*, OBInterface* owner) {
    Assembly* assembly = fAccessor(owner);
    AssemblyItem* item = assembly ? assembly->findItem(fItemName) : nullptr;
    return item ? get_assembly_item_interface(*item) : nullptr;
}

// Items are not replaced through their owner's property; a value that arrives here is ignored.
void AssemblyItemPi::setPropValue(OBDatabaseClient*, OBInterface*, void*) {}

}  // namespace network_engine
