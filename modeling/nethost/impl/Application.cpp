// The application, the enumeration types, the kind names, "display" and instance properties.
#include "nethost/Application.hpp"

#include <cctype>
#include <cstdio>
#include <initializer_list>

#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "nethost/linalg/LinearAlgebra.hpp"
#include "netkernel/foundation/NameTables.hpp"

namespace network_engine {

// The application is created on the first call and not deleted here, so the pointer and the
// classes added to it stay usable through static destruction at exit.
OBApplication* get_network_engine_application() {
    static OBApplication* application = new OBApplication("RozizarAdizir", true);
    return application;
}

namespace {

// A name of a fixed list as the types take it: at most 63 characters, lower-cased.
pmu::string listName(char const* name) {
    // 63 characters and the terminator; snprintf cuts a longer name, so two names that agree in
    // their first 63 characters would become the same.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s", name);
    // tolower is defined only for unsigned char values and EOF, hence the inner cast where plain
    // char is signed.
    for (char* c = buffer; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return buffer;
}

// Numbers the names from 0 in list order, so "element", "domain" become 0 and 1. Inserting a name
// anywhere but at the end renumbers those behind it.
EnumStringType* fixedEnum(char const* type, std::initializer_list<char const*> names) {
    auto* e = new EnumStringType(type);
    int value = 0;
    for (char const* n : names) e->addEnumValue(listName(n).c_str(), value++);
    return e;
}

// The position is the kind's number, from "terminal" 0 to "variable" 7. Both get_schema_item_type
// and schema_item_kind_name read this table, so they cannot disagree.
char const* const kSchemaItemKinds[] = {"terminal",       "parameter", "across_variable",
                                        "through_variable", "local_variable", "input",
                                        "output",          "variable"};

}  // namespace

EnumStringType* get_access_type() {
    static EnumStringType* e = [] {
        auto* t = new EnumStringType("AccessType");
        // The enumerators supply the values themselves here, so the order of this list does not
        // decide the numbers.
        for (int v : {AccessType::PRIVATE, AccessType::PROTECTED, AccessType::PUBLIC})
            t->addEnumValue(AccessType::name(static_cast<AccessType::Value>(v)), v);
        return t;
    }();
    return e;
}

EnumStringType* get_data_propagation_type() {
    static EnumStringType* e = [] {
        auto* t = new EnumStringType("DataPropagation");
        for (int v : {DataPropagation::SOURCE, DataPropagation::PROPAGATES, DataPropagation::BLOCKS})
            t->addEnumValue(DataPropagation::toString(static_cast<DataPropagation::Type>(v)).c_str(), v);
        return t;
    }();
    return e;
}

EnumStringType* get_linear_algebra_type() {
    // The value names of the linear-algebra choice, "sparse" 0 and "full" 1, as the table of
    // linear-algebra records numbers them.
    static EnumStringType* e = [] {
        auto* t = new EnumStringType("LinearAlgebra");
        int value = 0;
        for (pmu::string const& n : LinearAlgebra::names()) t->addEnumValue(n.c_str(), value++);
        return t;
    }();
    return e;
}

// "element" is 0 and "source" is 8, the same order as the class names in AssemblyItemObc.cpp,
// whose "item_type" property uses this type.
EnumStringType* get_assembly_item_type() {
    static EnumStringType* e =
        fixedEnum("NeAssemblyItemType", {"element", "node", "signal", "input", "output", "interface_node",
                                         "interface_input", "interface_output", "source"});
    return e;
}

EnumStringType* get_library_item_type() {
    static EnumStringType* e = fixedEnum("NeLibraryItemType", {"element", "domain"});
    return e;
}

// listName lower-cases these, so the registered names are "absolute" 0 and "relative" 1.
EnumStringType* get_param_conversion_type() {
    static EnumStringType* e = fixedEnum("NeParamConversionType", {"ABSOLUTE", "RELATIVE"});
    return e;
}

EnumStringType* get_schema_item_type() {
    static EnumStringType* e = [] {
        auto* t = new EnumStringType("NeSchemaItemType");
        int value = 0;
        for (char const* n : kSchemaItemKinds) t->addEnumValue(listName(n).c_str(), value++);
        return t;
    }();
    return e;
}

// The kind indexes the table unchecked and must lie in 0 to 7. The result is static storage that
// the caller must not free.
char const* schema_item_kind_name(int kind) { return kSchemaItemKinds[kind]; }

// ---- "display"

DisplayMi::DisplayMi(OBClass* cls) {
    setName("display", true);
    auto* signature = new OBMethodSignature;
    signature->addArgument(OBInterfaceType::getType(cls), nullptr);
    addMethodSignature(signature);
}

DisplayMi::~DisplayMi() = default;

// Asks the host for the object's properties through "get", strips the internal ones from the
// resulting structure and passes the rest to "disp". The object itself is not changed, and no
// output is returned.
void DisplayMi::invoke(OBMethodSignature*, int* nlhs, void**, int nrhs, void** in) {
    if (nlhs) *nlhs = 0;
    if (nrhs < 1 || !in[0]) return;
    pmc::CxCleaner cleaner;
    cxArray* object = cleaner.obiToArray(*static_cast<OBInterface*>(in[0]));
    cxArray* properties = nullptr;
    pmc::call_corvex(1, &properties, 1, &object, "get");
    // Handed over right after "get" returns, before a later host call can leave the function.
    cleaner.addCxArray(properties);
    for (char const* field : {"description", "visible", "descriptor", "propagates", "label", "location"}) {
        // The number is looked up anew for each name, because removing a field shifts the numbers
        // of the fields behind it. A missing field gives -1 and is passed over.
        int const k = cxGetFieldNumber(properties, field);
        // The host's field removal frees the field's values.
        if (k > 0 && k < cxGetNumberOfFields(properties)) cxRemoveField(properties, k);
    }
    pmc::call_corvex(0, nullptr, 1, &properties, "disp");
}

void add_instance_property(OBInterface* object, OBPropInfo* property) {
    if (!property || !object) return;
    // Set before the property is added; a null object or property has already returned with
    // nothing changed.
    object->setNoCycleDetectionFlag(true);
    object->addInstanceProperty(property);
}

}  // namespace network_engine
