// The host class "LibraryElementEquationBuilder" and the set-up equations it records.
#include "nethost/LibraryElementEquationBuilderObc.hpp"

#include <typeinfo>

#include "coreutil/Dimension.hpp"
#include "coreutil/Exception.hpp"
#include "datamgr/Value.hpp"
#include "hostctx/DataTypes.hpp"
#include "hostctx/datahost/HostDataTypes.hpp"
#include "netkernel/network/ItemData.hpp"
#include "netkernel/schema/Schemas.hpp"
#include "nethost/Application.hpp"
#include "nethost/AssemblyMethods.hpp"
#include "nethost/CustomEquationInfoObc.hpp"
#include "nethost/SchemaCompileDataObc.hpp"
#include "nethost/SolverVariableObc.hpp"
#include "nethost/impl/HostObjectSupport.hpp"

namespace network_engine {

namespace {

// The object behind a builder's host object.
struct BuilderRecord : pmu::AllocatorBase {
    // The builder is borrowed, so the record has to be ended before the builder goes.
    BuilderRecord(LibraryElementBuilder& b, unsigned long l) : builder(&b), level(l) {}
    LibraryElementBuilder* builder;  // not owned
    unsigned long level;             // of the schema being set up
    pmu::vector<OBInterface*> variables;  // the solver-variable objects made, one reference each
};

BuilderRecord* recordOf(OBInterface* object) {
    // Also null after destroyObject, which clears the pointer; the helpers below pass that null on
    // in place of using a dead builder.
    return object ? static_cast<BuilderRecord*>(object->getObject()) : nullptr;
}

LibraryElementBuilder* builderOf(OBInterface* object) {
    BuilderRecord* record = recordOf(object);
    return record ? record->builder : nullptr;
}

// Takes the builder from in[0], the first argument of all signatures made here. The methods call
// it before they read their other arguments.
BuilderRecord& liveRecord(void** in) { return live_object<BuilderRecord>(recordOf, in, 0, "equation builder"); }

Assembly* builderAssemblyOf(OBInterface* object) {
    LibraryElementBuilder* builder = builderOf(object);
    return builder ? &builder->getSubAssembly() : nullptr;
}

SchemaCompileDataManager* builderCompileDataOf(OBInterface* object) {
    LibraryElementBuilder* builder = builderOf(object);
    return builder ? &builder->getSchemaCompileDataManager() : nullptr;
}

ElementSchema const& schemaOf(BuilderRecord const& record) {
    // An element that is no library element fails in the reference cast, and a level without a
    // schema throws the same std::bad_cast just below.
    auto const& element = dynamic_cast<LibraryElement const&>(record.builder->getElement());
    ElementSchema const* schema = element.getSchema(record.level);
    if (!schema) throw std::bad_cast();
    return *schema;
}

// The element's own port of the compile datum's item, in the builder's inner assembly, as I;
// null when there is none of that kind.
template <class I>
I* interfaceItemArgument(Assembly& assembly, OBInterface* argument) {
    SchemaCompileData* datum = schema_compile_data_of(argument);
    // The datum serves only for its item's name; the object comes from the assembly. With no
    // datum, no item of that name or an item of another type, the result is null.
    return datum ? dynamic_cast<I*>(assembly.findItem(datum->getSchemaData().getSchemaItem().getName())) : nullptr;
}

// The solver-variable object of a new variable; the record holds it until the set-up ends.
void* variableResult(BuilderRecord& record, SolverVariable* variable) {
    OBInterface* object = get_solver_variable_interface(*variable);
    // A reference of the record's own: even if the script drops the variable, the object is still
    // there when destroyObject detaches it.
    record.variables.push_back(object->getReference());
    return object;
}

// Puts the builder first, so further[0] arrives as in[1] and further[1] as in[2]. A null result
// type declares a method that returns nothing.
OBMethodSignature* builderSignature(OBClass* cls, std::initializer_list<OBDataType*> further, OBDataType* result) {
    auto* s = new OBMethodSignature;
    s->addArgument(OBInterfaceType::getType(cls), nullptr);
    for (OBDataType* t : further) s->addArgument(t, nullptr);
    if (result) s->addResult(result, nullptr);
    return s;
}

OBDataType* compileDataType(int kind) { return OBInterfaceType::getType(SchemaCompileDataObc::get(kind)); }
OBDataType* solverVariableType() { return OBInterfaceType::getType(SolverVariableObc::get()); }

template <class CD>
CD* compileDataArgument(int nrhs, void** in, int k) {
    // An argument that was not passed gives null, as does one of another kind. This is how the
    // shorter signatures reach the kernel, with b as null.
    return k < nrhs ? dynamic_cast<CD*>(schema_compile_data_of(static_cast<OBInterface*>(in[k]))) : nullptr;
}

// Dereferences at once, so it relies on the matched signature having a string at that position.
pmu::string const& textOf(void* value) { return *static_cast<pmu::string const*>(value); }

// "branch_across" and "branch_through": (builder, name, a[, b]) -> the branch's variable.
template <class CD>
class BranchMi : public pmc::MethodInfo {
public:
    BranchMi(OBClass* cls, char const* name, int kind) {
        setName(name, true);
        // Two signatures, with both ends or with the first one only; invoke need not know which
        // matched, since it goes by nrhs.
        addMethodSignature(builderSignature(cls, {pmc::get_string_type(), compileDataType(kind), compileDataType(kind)},
                                            solverVariableType()));
        addMethodSignature(builderSignature(cls, {pmc::get_string_type(), compileDataType(kind)}, solverVariableType()));
    }
    void invoke(OBMethodSignature*, int* nlhs, void** out, int nrhs, void** in) override {
        BuilderRecord& record = liveRecord(in);
        // Positions are 0 for the builder, 1 for the name, 2 for a and 3 for b. A call with one
        // end has nrhs 3, so index 3 is out of range and b is null.
        CD* a = compileDataArgument<CD>(nrhs, in, 2);
        CD* b = compileDataArgument<CD>(nrhs, in, 3);
        out[0] = variableResult(record, branch(*record.builder, textOf(in[1]), a, b));
        *nlhs = 1;
    }

private:
    // The type of a and b selects the overload, so one template serves across and through branches
    // without a run-time test.
    static SolverVariable* branch(LibraryElementBuilder& builder, pmu::string const& name, AcrossVariableCompileData* a,
                                  AcrossVariableCompileData* b) {
        return builder.createAcrossBranch(name, a, b);
    }
    static SolverVariable* branch(LibraryElementBuilder& builder, pmu::string const& name, ThroughVariableCompileData* a,
                                  ThroughVariableCompileData* b) {
        return builder.createThroughBranch(name, a, b);
    }
};

// "across" and "through": (builder, component variable, a[, b]) relates the component
// variable to the across or through variable between a and b.
template <class CD>
class RelateMi : public pmc::MethodInfo {
public:
    RelateMi(OBClass* cls, char const* name, int kind) {
        setName(name, true);
        OBDataType* variable = compileDataType(SchemaItemTypeId::COMPONENT_VARIABLE);
        // Same two forms as for branches, but with an existing component variable in place of the
        // name and without a result.
        addMethodSignature(builderSignature(cls, {variable, compileDataType(kind), compileDataType(kind)}, nullptr));
        addMethodSignature(builderSignature(cls, {variable, compileDataType(kind)}, nullptr));
    }
    void invoke(OBMethodSignature*, int* nlhs, void**, int nrhs, void** in) override {
        *nlhs = 0;
        BuilderRecord& record = liveRecord(in);
        auto* component = compileDataArgument<ComponentVariableCompileData>(nrhs, in, 1);
        // A datum without a solver variable is refused just like an argument of the wrong kind;
        // the message carries the method's name, "across" or "through".
        SolverVariable* variable = component ? component->getVariable() : nullptr;
        if (!variable) throw pmu::MessageException("network_engine:builder:InvalidFirstArgument", getName(), "", "", "");
        relate(*record.builder, *variable, compileDataArgument<CD>(nrhs, in, 2), compileDataArgument<CD>(nrhs, in, 3));
    }

private:
    // Chosen by the type of a and b, as in BranchMi; the variable is passed as const since it
    // already exists and is only related to the ends.
    static void relate(LibraryElementBuilder& builder, SolverVariable const& v, AcrossVariableCompileData* a,
                       AcrossVariableCompileData* b) {
        builder.addAcrossBranch(v, a, b);
    }
    static void relate(LibraryElementBuilder& builder, SolverVariable const& v, ThroughVariableCompileData* a,
                       ThroughVariableCompileData* b) {
        builder.addThroughBranch(v, a, b);
    }
};

// "equation": (builder, CustomEquationInfo) or (builder, host array).
class EquationMi : public pmc::MethodInfo {
public:
    explicit EquationMi(OBClass* cls) {
        setName("equation", true);
        // Must be added first: invoke recognises this form by comparing with signature 0, and the
        // other order would read a host array as a declaration.
        addMethodSignature(builderSignature(cls, {OBInterfaceType::getType(CustomEquationInfoObc::get())}, nullptr));
        addMethodSignature(builderSignature(cls, {OBTypeRepository::getType("Corvex array", true)}, nullptr));
    }
    void invoke(OBMethodSignature* signature, int* nlhs, void**, int nrhs, void** in) override {
        *nlhs = 0;
        BuilderRecord& record = liveRecord(in);
        ElementSchema const& schema = schemaOf(record);
        // The schema's client data is what later supplies the equation manager, so a schema
        // without it stops here and not during set-up.
        auto* client = host_client_data_of<ElementSchemaClientData>(schema);
        if (!client) throw std::bad_cast();
        LibraryElementSetupEquation* equation = nullptr;
        // Compares pointers, so the signature handed in has to be the registered object itself and
        // not an equal one.
        if (signature == getMethodSignatures()[0]) {
            CustomEquationInfo const* declaration =
                nrhs > 1 ? custom_equation_info_of(static_cast<OBInterface*>(in[1])) : nullptr;
            // Checked before the equation is allocated, so the refusal leaves nothing to free.
            if (!declaration)
                throw pmu::MessageException("network_engine:builder:InvalidFirstArgument", getName(), "", "", "");
            equation = new CustomSetupEquation(*client, schema.getName(), *declaration);
        } else {
            // A missing array is passed as null, which KqSetupEquation replaces by an empty
            // matrix.
            equation = new KqSetupEquation(*client, schema.getName(), nrhs > 1 ? static_cast<cxArray const*>(in[1]) : nullptr);
        }
        // Owned by the kernel builder before it is handed the equation to run.
        record.builder->attachGenericAuxilliaryData(new GenericAuxilliaryData<LibraryElementSetupEquation>(equation));
        // The level goes along with the equation, so it is tied to the schema being set up and not
        // to another one in the superclass chain.
        record.builder->addSetupEquation(equation, record.level);
    }
};

// "variable" and "discrete": (builder, name, dimension, unit) -> the new variable.
class VariableMi : public pmc::MethodInfo {
public:
    VariableMi(OBClass* cls, char const* name, SolverVariableId::Type kind) : fKind(kind) {
        setName(name, true);
        addMethodSignature(builderSignature(
            cls, {pmc::get_string_type(), pmc::get_dimension_type(), data_manager::get_unit_type()}, solverVariableType()));
    }
    void invoke(OBMethodSignature*, int* nlhs, void** out, int, void** in) override {
        BuilderRecord& record = liveRecord(in);
        // The casts have no checks of their own: the single signature fixes a string, a dimension
        // and a unit at positions 1 to 3.
        SolverVariable* variable =
            record.builder->addVariable(textOf(in[1]), *static_cast<pmu::Dimension const*>(in[2]),
                                        *static_cast<unit_manager::UnitExpression const*>(in[3]), fKind);
        // Registers the new variable's object in the record as well, so that it is detached when
        // the set-up ends.
        out[0] = variableResult(record, variable);
        *nlhs = 1;
    }

private:
    SolverVariableId::Type fKind;
};

// "parameter": (builder, name, value).
class ParameterMi : public pmc::MethodInfo {
public:
    explicit ParameterMi(OBClass* cls) {
        setName("parameter", true);
        addMethodSignature(builderSignature(cls, {pmc::get_string_type(), data_manager::get_value_type()}, nullptr));
    }
    void invoke(OBMethodSignature*, int* nlhs, void**, int, void** in) override {
        *nlhs = 0;
        BuilderRecord& record = liveRecord(in);
        // The value is cast on the strength of the signature, and the kernel builder is handed a
        // reference, not ownership.
        record.builder->addParameter(textOf(in[1]), *static_cast<data_manager::Value const*>(in[2]));
    }
};

}  // namespace

// ---- the class

LibraryElementEquationBuilderObc::LibraryElementEquationBuilderObc()
    : LibraryMadeObc("LibraryElementEquationBuilder", "shouldn't try to construct library element equation builder",
                     "nek_construction/nek_libraryelementequationbuilderobc", 617) {}

LibraryElementEquationBuilderObc* LibraryElementEquationBuilderObc::get() {
    // The lambda runs once. Inside it the methods are given c and must not call get(), because
    // re-entering the initialisation of the same static is undefined.
    static LibraryElementEquationBuilderObc* cls = [] {
        auto* c = new LibraryElementEquationBuilderObc;
        // Then the element's own ports, each standing for the interface item of its name.
        pmu::vector<ConnectionMethodRecord*> records =
            port_connection_records(AssemblyItemObc::get(AssemblyItemTypeId::SOURCE_SIGNAL));
        // Accepts a terminal either as schema data or as compile data. The second form is turned
        // into the inner assembly's InterfaceNode by the terminal's name; inputs and outputs below
        // work alike.
        records.push_back(new ConnectionMethodRecordTemplate<TerminalData, InterfaceNode>(
            SchemaDataObc::get(SchemaItemTypeId::TERMINAL), schema_data_argument<TerminalData>,
            SchemaCompileDataObc::get(SchemaItemTypeId::TERMINAL), interfaceItemArgument<InterfaceNode>));
        records.push_back(new ConnectionMethodRecordTemplate<InputData, InterfaceInputSignal>(
            SchemaDataObc::get(SchemaItemTypeId::INPUT), schema_data_argument<InputData>,
            SchemaCompileDataObc::get(SchemaItemTypeId::INPUT), interfaceItemArgument<InterfaceInputSignal>));
        records.push_back(new ConnectionMethodRecordTemplate<OutputData, InterfaceOutputSignal>(
            SchemaDataObc::get(SchemaItemTypeId::OUTPUT), schema_data_argument<OutputData>,
            SchemaCompileDataObc::get(SchemaItemTypeId::OUTPUT), interfaceItemArgument<InterfaceOutputSignal>));
        // Called after the three port records are in the list, so the connection methods cover
        // them; builderAssemblyOf directs those methods to the builder's inner assembly.
        add_assembly_methods(c, builderAssemblyOf, records);
        c->addMethod(new BranchMi<AcrossVariableCompileData>(c, "branch_across", SchemaItemTypeId::ACROSS_VARIABLE));
        c->addMethod(new BranchMi<ThroughVariableCompileData>(c, "branch_through", SchemaItemTypeId::THROUGH_VARIABLE));
        c->addMethod(new RelateMi<AcrossVariableCompileData>(c, "across", SchemaItemTypeId::ACROSS_VARIABLE));
        c->addMethod(new RelateMi<ThroughVariableCompileData>(c, "through", SchemaItemTypeId::THROUGH_VARIABLE));
        c->addMethod(new EquationMi(c));
        // This method and "discrete" share one class and differ in the kind they pass to
        // addVariable.
        c->addMethod(new VariableMi(c, "variable", SolverVariableId::X));
        c->addMethod(new VariableMi(c, "discrete", SolverVariableId::D));
        c->addMethod(new ParameterMi(c));
        // The class is made known to the application last, with its methods already in place.
        get_network_engine_application()->addClass(c);
        return c;
    }();
    return cls;
}

void LibraryElementEquationBuilderObc::destroyObject(OBInterface* object) {
    BuilderRecord* record = recordOf(object);
    // Makes a second call harmless: once the pointer is cleared there is no record, and nothing is
    // released twice.
    if (!record) return;
    // Cleared before the record is deleted, so a script that kept the builder finds no record, not
    // freed memory.
    object->setObject(nullptr);
    for (OBInterface* variable : record->variables) {
        // Detached before the reference is given back, since a script may hold the object longer;
        // from then on it has no kernel variable behind it.
        variable->setObject(nullptr);
        variable->releaseReference();
    }
    delete record;
}

OBInterface* create_equation_builder_interface(LibraryElementBuilder& builder, unsigned long level) {
    // The host object carries this record, and destroyObject deletes it.
    auto* record = new BuilderRecord(builder, level);
    OBInterface* object = make_kernel_host_object(record, LibraryElementEquationBuilderObc::get());
    try {
        // The properties come from the manager of the schema at this level, and their values are
        // reached through builderCompileDataOf, so they need the live record.
        add_schema_compile_data_properties(object, schemaOf(*record).getSchemaManager(), builderCompileDataOf,
                                           AccessType::PRIVATE);
    } catch (...) {
        // The caller gets no object to end when this fails, so the record and the half-made object
        // are taken down here before the exception goes on.
        end_equation_builder_interface(object);
        throw;
    }
    return object;
}

void end_equation_builder_interface(OBInterface* object) {
    if (!object) return;
    // The record goes first, which also detaches the variables; if disposing calls destroyObject
    // again, it finds no record and returns.
    LibraryElementEquationBuilderObc::get()->destroyObject(object);
    OBInterface::dispose(object);
}

// ---- set-up equations

namespace {

// A creator that gives no manager leaves the component without equations: refused.
EquationManager& managerOrRefusal(EquationManager* manager, pmu::string const& schemaName) {
    // The schema's name goes into the error, and callers can use the returned reference without a
    // null test of their own.
    if (!manager) throw pmu::MessageException("network_engine:equation_manager:NoManagerCreator", schemaName, "", "", "");
    return *manager;
}

}  // namespace

// Keeps a duplicate, so the equation does not depend on how long the caller's array lives; a null
// argument becomes a 0 by 0 real matrix, so fEquation is an array in both cases.
KqSetupEquation::KqSetupEquation(ElementSchemaClientData& schema, pmu::string const& schemaName, cxArray const* equation)
    : fSchema(&schema),
      fSchemaName(schemaName),
      fEquation(equation ? cxDuplicateArray(equation) : cxCreateDoubleMatrix(0, 0, cxREAL)) {
    cxSetArrayScope(fEquation, 0);
}

// The duplicate belongs to this object alone, so it is destroyed here; the client data behind
// fSchema is borrowed and left alone.
KqSetupEquation::~KqSetupEquation() { cxDestroyArray(fEquation); }

void KqSetupEquation::setup(LibraryElementBuilder& builder) {
    // Gets the manager at set-up time, not at construction, so building or loading the module
    // happens here, and a failure in it surfaces from setup. The group that setupEquations returns
    // is not used.
    managerOrRefusal(fSchema->getKqEquationManager(builder, fEquation), fSchemaName).setupEquations(builder);
}

CustomSetupEquation::~CustomSetupEquation() = default;

void CustomSetupEquation::setup(LibraryElementBuilder& builder) {
    // Same path as for host-language equations, but the manager is found from the declaration, and
    // the module build of KqEquationManager is not requested here.
    managerOrRefusal(fSchema->getCustomEquationManager(fDeclaration), fSchemaName).setupEquations(builder);
}

}  // namespace network_engine
