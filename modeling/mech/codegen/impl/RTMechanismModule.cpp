// The modules "rt_mechanism" (code-generation IR) and "rt_mechanism_map" (C text).
#include "mech/codegen/RTMechanismModule.hpp"

#include <cstdarg>
#include <cstdio>

#include "corvex/cxe.h"
#include "corvex/ut.h"
#include "ircodegen/structgen/cg_ir_emitter.hpp"
#include "mech/codegen/MechanismTypes.hpp"
#include "mech/data/EngineRecords.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RTCodeWriter.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/machine/Machine.hpp"

namespace {

// Given to the assertions of this file as the place they come from.
const char* const kSource = "rtmechanismmodule";

// The description of the engine's structures and its root "Mechanism": made by the first
// module and kept for every later code generation of the process.
brax_cg::context* mechanismTypeRegistry = nullptr;
// Points into the registry above, so the two are set together and live equally long.
brax_cg::struct_type* mechanismStructType = nullptr;

// A failed allocation leaves by exception, so a null result occurs only for size 0. Blocks come
// from utCalloc and must go back through cgFree.
void* cgAllocate(size_t size, void*) {
    if (size == 0) return nullptr;
    void* block = utCalloc(size, 1);
    if (!block) throwMallocError();
    return block;
}

void cgFree(void* block, void*) { utFree(block); }

// Turns the library's fatal error callback into an exception of the engine. The error code is not
// passed on.
void cgFatalError(int, void*) { throwAssertion("code_gen_cg_ir_setup", 41, nullptr, "Fatal error thown by cg_ir."); }

void cgPrint(void*, const char* format, va_list args) {
    // Longer messages are cut: vsnprintf writes at most 4095 characters and the final NUL.
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    // The finished text goes through "%s", so that a percent sign in it is not taken for a format.
    cxePrintf("%s", text);
}

void cgAssertionFailed(void*, const char* file, int line, const char* text) { throwAssertion(file, line, nullptr, text); }

// Machine identifiers come from model names: only a C identifier may reach the generated
// names and text.
bool isCIdentifier(const pmu::string& name) {
    if (name.empty()) return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
        const char c = name[k];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        // Digits are accepted from the second character on: "a1" passes, "1a" does not. The
        // explicit ranges keep the result independent of the locale.
        if (!letter && !(k > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

// Makes a string that belongs to the context, so createScopes must have set the context first.
const char* name(CG_Ctx* context, const pmu::string& text) { return cg_string_create(context, text.c_str()); }

}  // namespace

// Connects the library to the callbacks above, each with a null user pointer. The caller owns the
// result and ends it with cg_ctx_destroy.
CG_Ctx* createMechCgContext() {
    return cg_ctx_create(cgAllocate, nullptr, cgFree, nullptr, cgFatalError, nullptr, cgPrint, nullptr,
                         cgAssertionFailed, nullptr, nullptr, nullptr);
}

RTMechanismModule::RTMechanismModule(const pmu::string& prefix, const pmu::string& moduleName,
                                     const pmu::string& mapName)
    : fPrefix(prefix), fModuleName(moduleName), fMapName(mapName) {
    // Later modules find the registry in place and skip the description.
    if (!mechanismTypeRegistry) {
        mechanismTypeRegistry = new brax_cg::context;
        mechanismStructType = &describeMechanismTypes(*mechanismTypeRegistry);
    }
    // The writer exists from the start, whereas the context and its scopes wait for the first
    // machine or for finish().
    fWriter = new RTCodeWriter(fPrefix, fMapName);
}

RTMechanismModule::~RTMechanismModule() {
    cg_ctx_destroy(fContext);
    delete fWriter;
}

void RTMechanismModule::createScopes() {
    fContext = createMechCgContext();
    fModuleScope = cg_scope_create(cg_ctx_global_scope(fContext), name(fContext, fModuleName), nullptr);
    // The map header, which declares the mapping functions the getters refer to.
    CG_Scope* map = cg_scope_create(fModuleScope, name(fContext, fMapName), nullptr);
    char usage[128];
    // The quotes are part of the text: a map named "m" gives "m.h" in quotes, the form an #include
    // of a local header needs.
    std::snprintf(usage, sizeof usage, "\"%s.h\"", fMapName.c_str());
    cg_scope_set_usage(map, usage);
    cg_scope_import_scope(fModuleScope, map);
}

void RTMechanismModule::addMachine(Machine* machine) {
    MECH_ASSERT(machine != NULL && machine->getMechanism() != NULL, kSource);
    const pmu::string& identifier = machine->getIdentifier();
    // Checked before createScopes and before any output, so a refused machine leaves nothing half
    // written in the module or the map file.
    if (!isCIdentifier(identifier)) {
        const pmu::string text = "The machine identifier \"" + RTCodeWriter::escapeLiteral(identifier) +
                                 "\" is not a C identifier: no code can be generated for the machine.";
        // Thrown as a pointer, so a handler has to catch ErrExcept*, not a reference.
        throw new ErrExcept(CC_GenericError, text.c_str(), nullptr, nullptr, nullptr);
    }
    if (!fContext) createScopes();
    // The mapping function is written first, since the getter stores the constant that refers to
    // it.
    addMechanismGetter(machine, writeMapFunction(machine));
}

// Writes the C function that maps run-time parameters into the mechanism, then returns a constant
// through which the getter can name it. The body comes from the machine's RuntimeDataContext; the
// head, the local variables and the exit are added here.
CG_Const* RTMechanismModule::writeMapFunction(Machine* machine) {
    char function[127];
    std::snprintf(function, sizeof function, "%s%s", "rt_map_mechanism_params_", machine->getIdentifier().c_str());
    RuntimeDataContext& context = *machine->getKernel()->getRuntimeDataContext();
    RTCodeWriter& w = *fWriter;
    w.beginFunction(function, "boolean_T");
    w.addParameter("Mechanism *", "mechanism");
    w.addParameter("const real_T *", "input");
    w.addParameter("char_T *", "msg");
    w.addParameter("uint32_T", "msg_size");
    w.writeFunctionHead();
    w.writeWorkDeclaration(context.getWorkVector().size());
    // The generated locals are declared together ahead of the first assignment, as C90 demands.
    w.writeStatementf("real_T *output = 0");
    w.writeStatementf("boolean_T error = 0");
    // Set before the context's code is written, so that this code finds output pointing at the
    // mechanism's runtimeData.
    w.writeStatementf("output = mechanism->runtimeData");
    context.emitCode(w);
    w.writeExitPoint();
    // These two casts keep C compilers from warning about unused parameters when the body does not
    // need them.
    w.writeStatementf("(void)msg");
    w.writeStatementf("(void)msg_size");
    w.writeStatementf("return error");
    w.endFunction();

    // The function as the module refers to it: by its name, declared by the map header.
    CG_Type* type = cg_type_function_create_end(cg_type_function_create_start(fContext), nullptr, nullptr);
    static const unsigned char kNoValue[16] = {0};
    // The type describes neither parameters nor result, because this constant serves only to name
    // the function; the full signature is in the map file.
    return cg_const_create_deprecated(fContext, cg_string_create(fContext, function), nullptr, type, kNoValue);
}

// Builds a getter of this shape: if the static _mechanism is 0, fill it and set its
// mapRuntimeData; then return _mechanism. The tables are thus set up on the first call, and later
// calls return the same pointer.
void RTMechanismModule::addMechanismGetter(Machine* machine, CG_Const* mapFunction) {
    // Made once and reused by the getters of all machines in this module.
    if (!fMechanismPointer)
        fMechanismPointer = cg_type_pointer_create(fContext, cg_type_opaque_create(fContext, "Mechanism", nullptr));
    const pmu::string& identifier = machine->getIdentifier();
    CG_FcnBuilder* builder = cg_fcn_create_start(fContext);
    cg_fcn_create_add_output(builder, fMechanismPointer, nullptr);
    CG_Const* zero = cg_const_create_from_sint32(fContext, nullptr, nullptr, 0);
    // Two words of the engine's, exported beside the getter.
    for (const char* stem : {"rt_mech_visited_", "rt_mech_visited_loc_"}) {
        CG_Var* v = cg_var_create(fModuleScope, cg_ctx_type(fContext, CG_TYPE_INT32), name(fContext, stem + identifier));
        cg_var_set_initial_value(v, zero);
        // The flag is added to those already set, as also for the getter's symbol and the static
        // variable below.
        cg_var_set_flags(v, cg_var_flags(v) | CG_FLAG_EXPORT);
    }
    CG_Fcn* getter = cg_fcn_create_end(builder, name(fContext, "rt_get_mechanism_" + identifier), fModuleScope);
    CG_Symbol* symbol = cg_const_symbol(cg_fcn_const(getter));
    cg_symbol_set_flags(symbol, cg_symbol_flags(symbol) | CG_FLAG_EXPORT);
    CG_Var* output = cg_fcn_output(getter, 0);
    CG_Scope* local = cg_fcn_local_scope(getter);

    // static Mechanism *_mechanism = 0: the rebuilt mechanism once the tables are filled.
    CG_Var* mechanism = cg_var_create(local, fMechanismPointer, name(fContext, "_mechanism"));
    CG_Const* null = cg_const_create_from_sint32(fContext, nullptr, nullptr, 0);
    cg_var_set_initial_value(mechanism, null);
    // Static storage keeps the pointer between calls. An automatic variable would be reset to 0
    // and rebuild the mechanism each time.
    cg_var_set_flags(mechanism, cg_var_flags(mechanism) | CG_FLAG_STATIC);

    CG_Cfg* body = cg_fcn_cfg(getter);
    cg_cfg_start_construction(body, nullptr);
    CG_Node* unset = cg_cfg_append_new_node(body, CG_NODE_EQUAL, nullptr, 2,
                                            cg_cfg_append_new_node(body, CG_NODE_VAR, nullptr, 1, mechanism), null);
    cg_cfg_begin_if(body, unset);
    {
        // The inner block ends the emitter's life before the next node is added to the same body.
        // The walk starts from the machine's live Mechanism and writes through the local variable.
        brax_cg::cg_ir_emitter emitter(local, body, mechanism);
        mechanismTypeRegistry->parse(emitter, *mechanismStructType, machine->getMechanism());
    }
    // Assigned by hand, because the description of Mechanism ends before this field and the walk
    // does not produce it.
    CG_Node* slot = cg_cfg_append_new_node(body, CG_NODE_MEMBER, nullptr, 2,
                                           cg_cfg_append_new_node(body, CG_NODE_VAR, nullptr, 1, mechanism),
                                           cg_const_create_from_string(fContext, nullptr, nullptr, "mapRuntimeData"));
    cg_cfg_append_new_node(body, CG_NODE_ASSIGN, nullptr, 2, slot, mapFunction);
    // The mapping assignment belongs inside the condition, after the walk has given _mechanism its
    // value; the return value is set outside it, so every call delivers the pointer.
    cg_cfg_end_if(body);
    cg_cfg_append_new_node(body, CG_NODE_ASSIGN, nullptr, 2, output,
                           cg_cfg_append_new_node(body, CG_NODE_VAR, nullptr, 1, mechanism));
    cg_cfg_end_construction(body, nullptr, 0);
}

void RTMechanismModule::finish() {
    // Without machines the module is written all the same, empty, so that every module the
    // host is told of exists.
    if (!fModuleScope) createScopes();
    // The folder by the rule of every generated file: the prefix, with a "/" unless it ends
    // in one; the current folder for an empty prefix.
    const pmu::string folder = fPrefix.empty() ? pmu::string("./") : modulePath(fPrefix, "");
    // A result other than 0 means the module could not be written and is reported as a failed
    // assertion.
    if (cg_c_emit_module(fModuleScope, folder.c_str(), 0) != 0)
        throwAssertion(kSource, __LINE__, "cg_c_emit_module(moduleScope, prefix, false) == 0", nullptr);
    // Comes last, when every mapping function has been added; no machine may be added after this.
    fWriter->close();
}
