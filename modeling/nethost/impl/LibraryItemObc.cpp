// The library-item host classes "ElementSchemaBuilder", "DomainSchemaBuilder", "ElementSchema"
// and "DomainSchema": construction, the common members, "info", "edit", "extends" and
// "finish", and the schema-item members ("items", the adding methods and the per-item instance
// properties of finished objects).
#include "nethost/KernelHostObject.hpp"
#include "nethost/LibraryItemObc.hpp"

#include "HostObjectSupport.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/DataTypes.hpp"
#include "nethost/Application.hpp"
#include "nethost/EquationManager.hpp"
#include "nethost/FlagPropertyInfos.hpp"
#include "nethost/KqContext.hpp"
#include "nethost/LibraryElementSetup.hpp"
#include "nethost/LibraryItemInfo.hpp"
#include "nethost/PropertyInfos.hpp"
#include "nethost/SchemaItemObc.hpp"
#include "netkernel/schema/Schemas.hpp"

namespace network_engine {

namespace {

// Gives the host builder classes that create library items and finished classes that show them
// without setters. A builder object is constructed from a name and an optional path, filled
// through its properties and adding methods, and turned by "finish" into a finished object over
// the same item. Methods reach the item through library_item_of and the accessors built on it. One
// class per item type is kept in gFinished and gBuilders. Making a builder class also makes its
// finished class, so the two calls at load set up all of them.
char const* const kFinishedNames[LibraryItemTypeId::NUM_TYPES] = {"ElementSchema", "DomainSchema"};

LibraryItem* create_element_schema(pmu::string const& name) {
    return LibraryItemFactory::get()->create(LibraryItemTypeId::ELEMENT_SCHEMA, *get_kq_context(), name);
}

LibraryItem* create_domain_schema(pmu::string const& name) {
    return LibraryItemFactory::get()->create(LibraryItemTypeId::DOMAIN_SCHEMA, *get_kq_context(), name);
}

// An object that holds a domain schema gives null here, not a wrongly typed pointer; the next
// function does the same for element schemas.
ElementSchema* elementSchemaOf(OBInterface* object) { return dynamic_cast<ElementSchema*>(library_item_of(object)); }
DomainSchema* domainSchemaOf(OBInterface* object) { return dynamic_cast<DomainSchema*>(library_item_of(object)); }

// Copies by size, so a NUL inside the text survives. A null argument counts as empty text.
pmu::string textOf(void* value) {
    auto const* text = static_cast<std::string const*>(value);
    return text ? pmu::string(text->c_str(), text->size()) : pmu::string();
}

// For callers that cannot go on without the record: a missing one becomes an error that carries
// the item's name.
LibraryItemInfo& infoOf(LibraryItem const& item) {
    LibraryItemInfo* info = get_library_item_info(item);
    if (!info) throw pmu::MessageException("network_engine:library:NoLibraryItemInfo", item.getName(), "", "", "");
    return *info;
}

// The object is the first argument of the signature, so in invoke it is in[0] and the caller's own
// first argument is in[1].
OBMethodSignature* signatureOf(OBClass* cls, OBDataType* output = nullptr) {
    auto* s = new OBMethodSignature;
    s->addArgument(OBInterfaceType::getType(cls), nullptr);
    if (output) s->addResult(output, nullptr);
    return s;
}

// Puts the function ahead of the objects: a call with one object passes two arrays to "feval". The
// pointers are dereferenced, so none may be null, and the arrays made for them last until the call
// returns.
void feval(cxArray* function, std::initializer_list<OBInterface*> objects) {
    pmc::CxCleaner cleaner;
    pmu::vector<cxArray*> in{function};
    for (OBInterface* o : objects) in.push_back(cleaner.obiToArray(*o));
    pmc::call_corvex(0, nullptr, in.size(), in.data(), "feval");
}

// ---- "info", "edit", "finish", "extends"

class LibraryItemInfoAccessMi : public pmc::MethodInfo {
public:
    explicit LibraryItemInfoAccessMi(OBClass* cls) {
        setName("info", true);
        addMethodSignature(signatureOf(cls, OBInterfaceType::getType(LibraryItemInfoObc::get())));
    }
    // The host handle made of the result holds the record's host object; the record frees it
    // only when no handle holds it any more.
    void invoke(OBMethodSignature*, int* nlhs, void** out, int, void** in) override {
        LibraryItem& item = live_object<LibraryItem>(library_item_of, in, 0, "library item");
        out[0] = infoOf(item).getObi();
        *nlhs = 1;
    }
};

class LibraryItemEditMi : public pmc::MethodInfo {
public:
    explicit LibraryItemEditMi(OBClass* cls) {
        setName("edit", true);
        addMethodSignature(signatureOf(cls));
    }
    void invoke(OBMethodSignature*, int*, void**, int, void** in) override {
        LibraryItem& item = live_object<LibraryItem>(library_item_of, in, 0, "library item");
        pmu::string const file = infoOf(item).getSourceFile();
        // An item without a source file has nothing to open, so the call ends quietly.
        if (file.empty()) return;
        pmc::CxCleaner cleaner;
        cxArray* args[1] = {cleaner.createString(file)};
        pmc::call_corvex(0, nullptr, 1, args, "edit");
    }
};

// Works on the plain LibraryItem, so both schema kinds share the same steps: set the path, run the
// pre-finish function, make the finished object, run the post-finish function.
template <class S>
class LibraryItemFinishMi : public pmc::MethodInfo {
public:
    LibraryItemFinishMi(OBClass* builder, OBClass* finished) {
        setName("finish", true);
        addMethodSignature(signatureOf(builder, OBInterfaceType::getType(finished)));
    }
    void invoke(OBMethodSignature*, int* nlhs, void** out, int, void** in) override {
        // Each instantiation of the template has its own pair of statics, filled on its first
        // call.
        static cxArray* const pre = get_private_function("ne_prefinishbuilder");
        static cxArray* const post = get_private_function("ne_postfinishbuilder");
        auto* builder = static_cast<OBInterface*>(in[0]);
        LibraryItem& item = live_object<LibraryItem>(library_item_of, in, 0, "library item");
        // Set before the pre-finish function runs, so that function and the finished object's
        // "path" property both see it.
        item.setPath(infoOf(item).getSourceFile());
        feval(pre, {builder});
        // Must follow the pre-finish call: the instance properties are taken from the items
        // present now, so items that call adds are included and later ones are not.
        OBInterface* finished = get_library_item_interface(item);
        try {
            feval(post, {finished});
        } catch (...) {
            // Nothing has been returned to the host yet, so no handle would ever give this object
            // up.
            OBInterface::dispose(finished);
            throw;
        }
        // The host handle made of the result holds the finished object from now on.
        finished->setOwnedByHandles();
        out[0] = finished;
        *nlhs = 1;
    }
};

class LibraryItemExtendsMi : public pmc::MethodInfo {
public:
    LibraryItemExtendsMi(OBClass* builder, OBClass* finished) {
        setName("extends", true);
        auto* s = signatureOf(builder);
        // Asking for the finished class means that a schema can only extend one that has been
        // through "finish", not another builder.
        s->addArgument(OBInterfaceType::getType(finished), nullptr);
        addMethodSignature(s);
    }
    void invoke(OBMethodSignature*, int*, void**, int, void** in) override {
        static cxArray* const update = get_private_function("ne_updatedependency");
        ElementSchema& sub = live_object<ElementSchema>(elementSchemaOf, in, 0, "element schema");
        ElementSchema& super = live_object<ElementSchema>(elementSchemaOf, in, 1, "element schema");
        // The kernel's link is set first, so the host function called next already finds the
        // superclass in place.
        sub.setSuperclass(super);
        feval(update, {static_cast<OBInterface*>(in[0]), static_cast<OBInterface*>(in[1])});
    }
};

// ---- schema items

using ManagerAccessor = SchemaManager* (*)(OBInterface*);

// Collects item names in visiting order. The vector belongs to the caller and must outlive the
// visitor.
class BuildSchemaItemsVector : public GeneralSchemaItemVisitor {
public:
    explicit BuildSchemaItemsVector(pmu::vector<pmu::string>* names) : fNames(names) {}
    void visit(SchemaItem* item) override {
        if (item) fNames->push_back(item->getName());
    }

private:
    pmu::vector<pmu::string>* fNames;
};

// The accessor picks the schema manager out of the object, so one class can serve both element and
// domain schemas.
class GetSchemaItemsMi : public pmc::MethodInfo {
public:
    GetSchemaItemsMi(OBClass* cls, char const* name, ManagerAccessor accessor) : fAccessor(accessor) {
        setName(name, true);
        addMethodSignature(signatureOf(cls, pmc::get_string_vector_type()));
    }
    void invoke(OBMethodSignature*, int* nlhs, void** out, int, void** in) override {
        SchemaManager& manager = live_object<SchemaManager>(fAccessor, in, 0, "library item");
        pmu::vector<pmu::string> names;
        BuildSchemaItemsVector visitor(&names);
        // Uses the same pair of access limits as get_library_item_interface, so the names listed
        // match the instance properties. Change both together.
        manager.visit(visitor, AccessType::PUBLIC, AccessType::PUBLIC);
        // The names are in a local vector, so the result has to be a copy that outlives this call.
        out[0] = pmc::get_string_vector_type()->copyValue(&names);
        *nlhs = 1;
    }

private:
    ManagerAccessor fAccessor;
};

// Adds one item of a fixed kind to a builder's schema and returns a builder object for that item,
// so the host can go on to set its details.
template <SchemaItemTypeId::Type kKind>
class AddSchemaItemMi : public pmc::MethodInfo {
public:
    AddSchemaItemMi(OBClass* cls, ManagerAccessor accessor, char const* name) : fAccessor(accessor) {
        // A null or empty name falls back to the kind's own name. This lets one kind appear twice:
        // TERMINAL is added once with "" and once as "node".
        setName(name && *name ? name : schema_item_kind_name(kKind), true);
        auto* s = signatureOf(cls, OBInterfaceType::getType(SchemaItemObc::getBuilder(kKind)));
        s->addArgument(StringType::getType(), nullptr);
        addMethodSignature(s);
    }
    void invoke(OBMethodSignature*, int*, void** out, int, void** in) override {
        SchemaManager& manager = live_object<SchemaManager>(fAccessor, in, 0, "library item");
        SchemaItem* item = manager.createItem(kKind, textOf(in[1]));
        // A manager that makes no item of this kind answers with null, which becomes an error
        // before the pointer is used.
        if (!item)
            throw pmu::MessageException("network_engine:schema:InvalidSchemaItemType", "", "", "", "");
        out[0] = make_schema_item_builder_interface(*item);
    }

private:
    ManagerAccessor fAccessor;
};

using Creator = pmc::MethodInfo* (*)(OBClass*, ManagerAccessor, char const*);

// Gives all instantiations the same function type, so they fit in one table and a kind known only
// at run time can select its template.
template <SchemaItemTypeId::Type kKind>
pmc::MethodInfo* makeAdder(OBClass* cls, ManagerAccessor accessor, char const* name) {
    return new AddSchemaItemMi<kKind>(cls, accessor, name);
}

// By kind, in the order of "NeSchemaItemType".
Creator const kCreators[SchemaItemTypeId::NUM_TYPES] = {
    makeAdder<SchemaItemTypeId::TERMINAL>,         makeAdder<SchemaItemTypeId::PARAMETER>,
    makeAdder<SchemaItemTypeId::ACROSS_VARIABLE>,  makeAdder<SchemaItemTypeId::THROUGH_VARIABLE>,
    makeAdder<SchemaItemTypeId::LOCAL_VARIABLE>,   makeAdder<SchemaItemTypeId::INPUT>,
    makeAdder<SchemaItemTypeId::OUTPUT>,           makeAdder<SchemaItemTypeId::COMPONENT_VARIABLE>};

// The kind is used directly as an index, so it must be a real kind below NUM_TYPES. A new kind
// needs its table entry at the matching position.
pmc::MethodInfo* dispatch_schema_item_creator(SchemaItemTypeId::Type kind, OBClass* cls, ManagerAccessor accessor,
                                              char const* name) {
    return kCreators[kind](cls, accessor, name);
}

// An instance property of a finished library-item object: one schema item, read-only.
class SchemaItemPi : public pmc::PropInfo {
public:
    // The item supplies both the property's name and, through its kind, the property's type. It
    // must not be null; the visitor below filters nulls out.
    explicit SchemaItemPi(SchemaItem* item) : fItem(item) {
        setName(item->getName().c_str(), true);
        setDataType(OBInterfaceType::getType(SchemaItemObc::get(item->getItemType())));
        setAccess("PublicSet", false);
        setAccess("PrivateSet", false);
    }
    void* getPropValue(OBDatabaseClient*, OBInterface*) override { return get_schema_item_interface(*fItem); }
    // Does nothing, in line with the public and private set access switched off in the
    // constructor.
    void setPropValue(OBDatabaseClient*, OBInterface*, void*) override {}

private:
    SchemaItem* fItem;  // lives as long as its schema, which the host object holds
};

// Adds the properties to the object and not to its class, because two schemas of one class can
// have different items.
class AddSchemaItemInterfaces : public GeneralSchemaItemVisitor {
public:
    explicit AddSchemaItemInterfaces(OBInterface* object) : fObject(object) {}
    void visit(SchemaItem* item) override {
        if (!item) return;
        // The result is dropped: the call is made for its effect on the item, and the property
        // asks for the interface again when it is read.
        get_schema_item_interface(*item);
        add_instance_property(fObject, new SchemaItemPi(item));
    }

private:
    OBInterface* fObject;
};

// ---- members

void add_library_item_members(OBClass* cls, bool finished) {
    OBDataType* text = pmc::get_string_type();
    using TextPi = GenericTypePi<LibraryItem, pmu::string>;
    cls->addMethod(new LibraryItemInfoAccessMi(cls));
    cls->addMethod(new LibraryItemEditMi(cls));
    cls->addProperty(new TextPi("name", text, &LibraryItem::getName, nullptr, library_item_of));
    cls->addProperty(new TextPi("description", text, &LibraryItem::getDescription,
                                finished ? nullptr : &LibraryItem::setDescription, library_item_of));
    cls->addProperty(new GenericTypePi<LibraryItem, bool>("visible", BooleanDataType::getType(),
                                                          &LibraryItem::getVisible,
                                                          finished ? nullptr : &LibraryItem::setVisible,
                                                          library_item_of));
    cls->addProperty(new HiddenPi<LibraryItem>("Hidden", BooleanDataType::getType(), !finished, library_item_of));
    cls->addProperty(new TextPi("descriptor", text, &LibraryItem::getDescriptor,
                                finished ? nullptr : &LibraryItem::setDescriptor, library_item_of));
    auto* type = new EnumTypePi<LibraryItem, LibraryItemTypeId::Type>("item_type", get_library_item_type(),
                                                                      &LibraryItem::getItemType, nullptr,
                                                                      library_item_of);
    type->setAccess("PrivateSet", false);
    cls->addProperty(type);
    if (finished) cls->addProperty(new TextPi("path", text, &LibraryItem::getPath, nullptr, library_item_of));
    cls->addMethod(new DisplayMi(cls));
}

// Static storage starts as null before any initialiser runs, so the "already made" tests in get
// and getBuilder hold even for calls made during loading.
LibraryItemObc* gFinished[LibraryItemTypeId::NUM_TYPES];
LibraryItemObc* gBuilders[LibraryItemTypeId::NUM_TYPES];

// Guards the arrays indexed by type. NUM_TYPES itself is a count and is refused along with
// negative values.
bool validType(LibraryItemTypeId::Type type) { return type >= 0 && type < LibraryItemTypeId::NUM_TYPES; }

}  // namespace

LibraryItemObc::LibraryItemObc(char const* name, Creator creator) : fCreator(creator) {
    setName(name, true);
    // A null creator marks a finished class. It gets no constructor signature, so its objects come
    // from get_library_item_interface instead.
    if (!creator) return;
    // Adds two signatures: with n = 1 the host passes a name, with n = 2 a name and a path.
    for (int n = 1; n <= 2; ++n) {
        auto* s = new OBMethodSignature;
        for (int k = 0; k < n; ++k) s->addArgument(StringType::getType(), nullptr);
        addConstructorSignature(s);
    }
}

LibraryItemObc* LibraryItemObc::get(LibraryItemTypeId::Type type) {
    if (!validType(type)) return nullptr;
    if (gFinished[type]) return gFinished[type];
    auto* cls = new LibraryItemObc(kFinishedNames[type], nullptr);
    // Stored before the members are added, so a nested request for the same type would get this
    // class and not start a second one.
    gFinished[type] = cls;
    add_library_item_members(cls, true);
    ManagerAccessor const accessor =
        type == LibraryItemTypeId::ELEMENT_SCHEMA ? element_schema_manager_of : domain_schema_manager_of;
    cls->addMethod(new GetSchemaItemsMi(cls, "items", accessor));
    get_network_engine_application()->addClass(cls);
    return cls;
}

LibraryItemObc* LibraryItemObc::getBuilder(LibraryItemTypeId::Type type) {
    if (!validType(type)) return nullptr;
    if (gBuilders[type]) return gBuilders[type];
    bool const element = type == LibraryItemTypeId::ELEMENT_SCHEMA;
    // For the element type this gives "ElementSchemaBuilder", the finished class's name with a
    // suffix.
    pmu::string const name = pmu::string(kFinishedNames[type]) + "Builder";
    auto* cls = new LibraryItemObc(name.c_str(), element ? create_element_schema : create_domain_schema);
    gBuilders[type] = cls;
    add_library_item_members(cls, false);
    // Needed before the methods below, because the signatures of "finish" and "extends" name the
    // finished class.
    LibraryItemObc* finished = get(type);
    if (element) {
        auto* propagation = new EnumTypePi<ElementSchema, DataPropagation::Type>(
            "propagation", get_data_propagation_type(), &ElementSchema::getDataPropagation,
            &ElementSchema::setDataPropagation, elementSchemaOf);
        cls->addProperty(propagation);
        cls->addMethod(new LibraryItemExtendsMi(cls, finished));
        ManagerAccessor const a = element_schema_manager_of;
        cls->addMethod(dispatch_schema_item_creator(SchemaItemTypeId::TERMINAL, cls, a, ""));
        cls->addMethod(dispatch_schema_item_creator(SchemaItemTypeId::TERMINAL, cls, a, "node"));
        for (SchemaItemTypeId::Type k : {SchemaItemTypeId::PARAMETER, SchemaItemTypeId::INPUT, SchemaItemTypeId::OUTPUT,
                                         SchemaItemTypeId::LOCAL_VARIABLE, SchemaItemTypeId::COMPONENT_VARIABLE})
            cls->addMethod(dispatch_schema_item_creator(k, cls, a, ""));
        cls->addMethod(make_library_element_setup_method(cls));
        cls->addMethod(new LibraryItemFinishMi<ElementSchema>(cls, finished));
    } else {
        // Domain schemas take across and through variables and parameters. There is no "extends"
        // or "setup" here, as both work on an ElementSchema.
        ManagerAccessor const a = domain_schema_manager_of;
        cls->addMethod(dispatch_schema_item_creator(SchemaItemTypeId::ACROSS_VARIABLE, cls, a, ""));
        cls->addMethod(dispatch_schema_item_creator(SchemaItemTypeId::ACROSS_VARIABLE, cls, a, "variable"));
        cls->addMethod(dispatch_schema_item_creator(SchemaItemTypeId::THROUGH_VARIABLE, cls, a, ""));
        cls->addMethod(dispatch_schema_item_creator(SchemaItemTypeId::PARAMETER, cls, a, ""));
        cls->addMethod(new LibraryItemFinishMi<DomainSchema>(cls, finished));
    }
    // Registered last, when the class has all its members.
    get_network_engine_application()->addClass(cls);
    return cls;
}

// Passes no arguments, so the check for a name in the other overload makes this return null.
OBInterface* LibraryItemObc::createObject(OBDatabaseClient* client) { return createObject(client, nullptr, 0, nullptr); }

OBInterface* LibraryItemObc::createObject(OBDatabaseClient*, OBMethodSignature*, int nrhs, void** in) {
    // Covers finished classes, which have no creator, and calls without a name. Null is returned
    // before any item exists.
    if (!fCreator || nrhs < 1 || !in || !in[0]) return nullptr;
    pmu::string const name = textOf(in[0]);
    LibraryItem* item = fCreator(name);
    if (!item) return nullptr;
    try {
        pmu::string path;
        // With ("gain", "/lib/gain.x") the path is the second argument. With ("gain") alone the
        // host function below is asked for it.
        if (nrhs >= 2) {
            path = textOf(in[1]);
        } else {
            cxArray* out[1] = {nullptr};
            pmc::call_corvex(1, out, 0, nullptr, "pm_qsfilename");
            pmc::CxCleaner cleaner;
            // Handed to the cleaner before the conversion, so the array is freed even if the
            // conversion throws.
            cleaner.addCxArray(out[0]);
            path = pmc::cxarray_to_string(out[0]);
        }
        // The element variant also takes the name. Either constructor may call the host and throw,
        // which is why the item is released in the handler below.
        if (item->getItemType() == LibraryItemTypeId::ELEMENT_SCHEMA)
            item->attachClientData(new ElementSchemaClientData(name, path));
        else
            item->attachClientData(new LibraryItemClientData(path));
    } catch (...) {
        item->releaseReference();  // a construction that fails leaves no item behind
        throw;
    }
    // From here the host object stands for the item's first reference, and destroyObject gives it
    // up.
    auto* object = make_kernel_host_object(item, getBuilder(item->getItemType()));
    return object;
}

int LibraryItemObc::isAbstractClass() const { return 0; }
int LibraryItemObc::isSealedClass() const { return 0; }

// A builder object and a finished object each hold their own reference, so the item lives until
// the last of them is destroyed.
void LibraryItemObc::destroyObject(OBInterface* object) {
    if (LibraryItem* item = library_item_of(object)) item->releaseReference();
}

// The cast is unchecked, so the object must be of one of the library-item classes. The narrower
// accessors add a dynamic_cast on top.
LibraryItem* library_item_of(OBInterface* object) {
    return object ? static_cast<LibraryItem*>(object->getObject()) : nullptr;
}

// Null for an object that is not an element schema. The signature fits ManagerAccessor, so methods
// can store this function.
SchemaManager* element_schema_manager_of(OBInterface* object) {
    ElementSchema* s = elementSchemaOf(object);
    return s ? &s->getSchemaManager() : nullptr;
}

SchemaManager* domain_schema_manager_of(OBInterface* object) {
    DomainSchema* s = domainSchemaOf(object);
    return s ? &s->getSchemaManager() : nullptr;
}

// Makes a new object on each call, with its own reference to the item. The caller must dispose of
// it or hand it over to handles, as "finish" does.
OBInterface* get_library_item_interface(LibraryItem const& item) {
    LibraryItemObc* cls = LibraryItemObc::get(item.getItemType());
    auto* object = make_kernel_host_object(item.getGeneralReference(), cls);
    AddSchemaItemInterfaces visitor(object);
    item.getSchemaManager().visit(visitor, AccessType::PUBLIC, AccessType::PUBLIC);
    return object;
}

namespace {

// The comma operator builds the element class first, then the domain class. As the last variable
// in the file, it is initialised after the tables above.
bool const loaded = (LibraryItemObc::getBuilder(LibraryItemTypeId::ELEMENT_SCHEMA),
                     LibraryItemObc::getBuilder(LibraryItemTypeId::DOMAIN_SCHEMA), true);

}  // namespace

}  // namespace network_engine
