// The assembly methods of owner classes.
#include "nethost/AssemblyMethods.hpp"

#include <string>

#include "coreutil/Exception.hpp"
#include "hostctx/DataTypes.hpp"
#include "hostctx/datahost/HostDataTypes.hpp"
#include "netkernel/foundation/Context.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/schema/Schemas.hpp"
#include "nethost/Application.hpp"
#include "nethost/LibraryItemObc.hpp"
#include "nethost/impl/HostObjectSupport.hpp"

namespace network_engine {

// Gives an owner class its "connect" and "items" methods and six insertion methods, which let the
// host edit the owner's assembly. add_assembly_methods builds them all around one accessor, and on
// a call assemblyOf uses that accessor to get from the owner object in in[0] to the assembly.
// "connect" picks a connection record by the signature the host matched, and
// port_connection_records makes such records. The insertion methods share one class and differ in
// item kind, name, argument type and the function that turns the host value into a kernel pointer.
ConnectionMethodRecord::~ConnectionMethodRecord() = default;

// The unnamed second object is ignored, as this record connects a single terminal. Position 2 in
// the error is the terminal's place when the owner counts as argument 1.
void ConnectionMethodRecordSingleTemplate::connect(Assembly& assembly, OBInterface* first, OBInterface*) const {
    TerminalData* terminal = fFirst(assembly, first);
    if (!terminal) raise_missing_argument(2, "connect");
    assembly.connect(*terminal);
}

// Does not return: callers dereference the checked pointer right after it. The position counts
// from 1 with the owner included, so in[2] is reported as 3.
void raise_missing_argument(int position, char const* method) {
    throw pmu::MessageException("network_engine:assembly:MissingArgument", pmu::string(std::to_string(position).c_str()),
                                method, "", "");
}

namespace {

// Starts a signature with the owner itself as first argument. That fixes the layout the invoke
// methods rely on: in[0] is the owner and the method's own arguments begin at in[1].
OBMethodSignature* ownerSignature(OBClass* owner) {
    auto* s = new OBMethodSignature;
    s->addArgument(OBInterfaceType::getType(owner), nullptr);
    return s;
}

Assembly& assemblyOf(AssemblyAccessor accessor, void** in) {
    return live_object<Assembly>(accessor, in, 0, "assembly");
}

// Offers one signature for each connection record and remembers which record belongs to which. A
// further way to connect needs another record, not a change here.
class AssemblyConnectMi : public pmc::MethodInfo {
public:
    AssemblyConnectMi(OBClass* owner, AssemblyAccessor accessor, pmu::vector<ConnectionMethodRecord*> const& records)
        : fAccessor(accessor) {
        setName("connect", true);
        for (ConnectionMethodRecord* record : records) {
            OBMethodSignature* s = ownerSignature(owner);
            s->addArgument(record->getFirstType(), nullptr);
            // A null second type marks a record that takes one object, so its signature ends after
            // the owner and the first argument.
            if (OBDataType* second = record->getSecondType()) s->addArgument(second, nullptr);
            addMethodSignature(s);
            // The key is the signature's address, not its contents, so invoke finds the record
            // only when it is handed this same signature object.
            fRecords[s] = record;
        }
    }
    void invoke(OBMethodSignature* signature, int* nlhs, void**, int nrhs, void** in) override {
        *nlhs = 0;
        auto it = fRecords.find(signature);
        // A signature that was not added here ends the call without an error and without touching
        // the assembly.
        if (it == fRecords.end()) return;
        Assembly& assembly = assemblyOf(fAccessor, in);
        // nrhs includes the owner: with nrhs 2 the record gets in[1] and a null second object,
        // with nrhs 3 it gets both. Nulls are passed on for the record to judge.
        it->second->connect(assembly, nrhs > 1 ? static_cast<OBInterface*>(in[1]) : nullptr,
                            nrhs > 2 ? static_cast<OBInterface*>(in[2]) : nullptr);
    }

private:
    AssemblyAccessor fAccessor;
    pmu::map<OBMethodSignature*, ConnectionMethodRecord*> fRecords;  // the records live for good
};

class AssemblyItemNameVectorVisitor : public Assembly::GenericVisitor {
public:
    AssemblyItemNameVectorVisitor(pmu::vector<pmu::string>& names, pmu::string const& skip)
        : fNames(names), fSkip(skip) {}
    void visit(AssemblyItem const& item) override {
        if (item.getName() != fSkip) fNames.push_back(item.getName());
    }

private:
    // The caller's vector is filled in place, so it has to outlive the visitor.
    pmu::vector<pmu::string>& fNames;
    pmu::string const& fSkip;
};

class AssemblyItemsMi : public pmc::MethodInfo {
public:
    AssemblyItemsMi(OBClass* owner, AssemblyAccessor accessor) : fAccessor(accessor) {
        setName("items", true);
        OBMethodSignature* s = ownerSignature(owner);
        s->addResult(pmc::get_string_vector_type(), nullptr);
        addMethodSignature(s);
    }
    void invoke(OBMethodSignature*, int* nlhs, void** out, int, void** in) override {
        Assembly& assembly = assemblyOf(fAccessor, in);
        pmu::vector<pmu::string> names;
        // The reference node is left out of the list by its name, which the assembly's context
        // supplies.
        AssemblyItemNameVectorVisitor visitor(names, assembly.getContext().getReferenceNodeName());
        assembly.visit(visitor);
        // names ends with this call, so the result is the value the vector type makes from it, not
        // the local's address.
        out[0] = pmc::get_string_vector_type()->copyValue(&names);
        *nlhs = 1;
    }

private:
    AssemblyAccessor fAccessor;
};

// What the kernel's addItem takes for the kind, from the method's third argument (the value
// of the signature's third type); null when it names nothing.
using ItemArgument = void const* (*)(void* value);

// A library item of another kind fails the dynamic_cast and gives null, which invoke reports as
// missing argument 3. The two converters below work the same way with their own types.
void const* elementSchemaArgument(void* value) {
    return dynamic_cast<ElementSchema const*>(library_item_of(static_cast<OBInterface*>(value)));
}
void const* domainSchemaArgument(void* value) {
    return dynamic_cast<DomainSchema const*>(library_item_of(static_cast<OBInterface*>(value)));
}
void const* outputDataArgument(void* value) {
    return dynamic_cast<OutputData const*>(schema_data_of(static_cast<OBInterface*>(value)));
}
// The value of a data type argument already is the pointer addItem takes, so there is no host
// object to unwrap.
void const* dataTypeArgument(void* value) { return value; }

// "element", "node", "signal", "input", "output" and "source": (owner, name, argument).
class InsertAssemblyItemMi : public pmc::MethodInfo {
public:
    // The signature is owner, name and the given argument type, and its result type is the host
    // class of this item kind. The kind and the converter must fit each other, since addItem
    // receives the argument as an untyped pointer.
    InsertAssemblyItemMi(OBClass* owner, AssemblyAccessor accessor, int kind, char const* name, OBDataType* argument,
                         ItemArgument itemArgument)
        : fAccessor(accessor), fKind(kind), fItemArgument(itemArgument) {
        setName(name, true);
        OBMethodSignature* s = ownerSignature(owner);
        s->addArgument(pmc::get_string_type(), nullptr);
        s->addArgument(argument, nullptr);
        s->addResult(OBInterfaceType::getType(AssemblyItemObc::get(kind)), nullptr);
        addMethodSignature(s);
    }
    // The item's host object belongs to the item; the host's handles made of it hold it on top.
    void invoke(OBMethodSignature*, int*, void** out, int nrhs, void** in) override {
        Assembly& assembly = assemblyOf(fAccessor, in);
        // An absent argument, a null one and one the converter refuses all end as null here, so
        // they raise the same error before the assembly is changed.
        void const* argument = nrhs > 2 && in[2] ? fItemArgument(in[2]) : nullptr;
        if (!argument) raise_missing_argument(3, getName());
        AssemblyItem* item = assembly.addItem(fKind, *static_cast<pmu::string const*>(in[1]), argument);
        // The kernel can also answer with null; that is reported as argument 3 too.
        if (!item) raise_missing_argument(3, getName());
        // Done after the item exists, so a refused insertion leaves no property behind on the
        // owner object.
        add_instance_property(static_cast<OBInterface*>(in[0]), new AssemblyItemPi(fAccessor, *item));
        out[0] = get_assembly_item_interface(*item);
    }

private:
    AssemblyAccessor fAccessor;
    int fKind;
    ItemArgument fItemArgument;
};

}  // namespace

// Builds the four ways to connect: terminal to interior node, terminal alone, input to interior
// signal, and input to a signal of the class the caller passes. The last two differ just in the
// host class of the second argument; both convert it to Signal. Each call allocates new records.
pmu::vector<ConnectionMethodRecord*> port_connection_records(OBClass* outsideSignal) {
    OBClass* terminal = SchemaDataObc::get(SchemaItemTypeId::TERMINAL);
    OBClass* input = SchemaDataObc::get(SchemaItemTypeId::INPUT);
    return {new ConnectionMethodRecordTemplate<TerminalData, InteriorNode>(
                terminal, schema_data_argument<TerminalData>, AssemblyItemObc::get(AssemblyItemTypeId::INTERIOR_NODE),
                assembly_item_argument<InteriorNode>),
            new ConnectionMethodRecordSingleTemplate(terminal, schema_data_argument<TerminalData>),
            new ConnectionMethodRecordTemplate<InputData, Signal>(
                input, schema_data_argument<InputData>, AssemblyItemObc::get(AssemblyItemTypeId::INTERIOR_SIGNAL),
                assembly_item_argument<Signal>),
            new ConnectionMethodRecordTemplate<InputData, Signal>(input, schema_data_argument<InputData>, outsideSignal,
                                                                  assembly_item_argument<Signal>)};
}

// The connect method keeps the record pointers, not the vector, so the records must live as long
// as the owner class can be called while the vector may go.
void add_assembly_methods(OBClass* owner, AssemblyAccessor accessor, pmu::vector<ConnectionMethodRecord*> const& records) {
    owner->addMethod(new AssemblyConnectMi(owner, accessor, records));
    owner->addMethod(new AssemblyItemsMi(owner, accessor));
    OBDataType* elementSchema = OBInterfaceType::getType(LibraryItemObc::get(LibraryItemTypeId::ELEMENT_SCHEMA));
    OBDataType* domainSchema = OBInterfaceType::getType(LibraryItemObc::get(LibraryItemTypeId::DOMAIN_SCHEMA));
    OBDataType* outputData = OBInterfaceType::getType(SchemaDataObc::get(SchemaItemTypeId::OUTPUT));
    OBDataType* dataType = data_manager::get_data_type_rec_type();
    // One row for each insertion method. The argument type decides what the host accepts, and the
    // converter must return the kernel type that belongs to the row's kind.
    struct Insertion {
        int kind;
        char const* name;
        OBDataType* argument;
        ItemArgument itemArgument;
    } const insertions[] = {
        {AssemblyItemTypeId::LIBRARY_ELEMENT, "element", elementSchema, elementSchemaArgument},
        {AssemblyItemTypeId::INTERIOR_NODE, "node", domainSchema, domainSchemaArgument},
        {AssemblyItemTypeId::INTERIOR_SIGNAL, "signal", outputData, outputDataArgument},
        {AssemblyItemTypeId::INPUT_SIGNAL, "input", dataType, dataTypeArgument},
        {AssemblyItemTypeId::OUTPUT_SIGNAL, "output", outputData, outputDataArgument},
        {AssemblyItemTypeId::SOURCE_SIGNAL, "source", dataType, dataTypeArgument},
    };
    for (Insertion const& i : insertions)
        owner->addMethod(new InsertAssemblyItemMi(owner, accessor, i.kind, i.name, i.argument, i.itemArgument));
}

}  // namespace network_engine
