// The generation of the C module of a compiled equation library from an element's IR source.
#include <memory>

#include "ir/Scope.hpp"
#include "ir/Type.hpp"
#include "ircodegen/Cg.hpp"
#include "nethost/ArgumentCallRec.hpp"
#include "nethost/EquationModule.hpp"
#include "nethost/FunctionArgumentList.hpp"

namespace network_engine {

IrSource::~IrSource() = default;

pmir::Context const& IrSource::getContext() const { return getModule().getContext(); }

// Maps C math names to the names the library uses, such as "sin" to "el_sin" and "atan2" to
// "el_atan2". The map is built on first use and not freed, so the reference stays valid.
pmu::map<pmu::string, pmu::string> const& equation_library_function_names() {
    static auto const* const names = [] {
        auto* m = new pmu::map<pmu::string, pmu::string>();
        for (char const* name :
             {"exp", "sin", "cos", "tan", "atan", "atan2", "sqrt", "asin", "acos", "log", "log10", "pow", "sign"})
            (*m)[pmu::string(name)] = pmu::string("el_") + name;
        return m;
    }();
    return *names;
}

// Expects a matrix type over a builtin type; the reference casts throw std::bad_cast for another
// type. With several outputs, the last one visited decides the result.
void OutputTypeDetermine::visit(pmir::Variable const& variable) {
    auto const& matrix = dynamic_cast<pmir::MatrixType const&>(variable.getType());
    *fType = dynamic_cast<pmir::BuiltinType const&>(matrix.getBaseType()).getType();
}

namespace {

// Module-local: kept when unreferenced, without external linkage.
void markModuleLocal(CG::Symbol& symbol) { symbol.setFlags((symbol.flags() & ~CG_FLAG_EXPORT) | CG_FLAG_EXPORT1); }

// A variable expression stands for the place of the variable, so reading its value takes a
// dereference with the variable's own type. Assignments use the plain varExpr as their target.
CG::Expr* valueOf(CG::NodeFactory& nodes, CG::Var* variable) {
    return nodes.derefExpr(nodes.varExpr(variable), variable->type());
}

// The lowered element type of the IR function's output.
CG::Type* outputElementType(CG::TypeFactory& types, pmir::Function const& function) {
    // The visitor writes through a reference to this number, so the function needs at least one
    // output variable for -1 to be replaced by a real type.
    int32_t type = -1;
    OutputTypeDetermine determine(type);
    function.getConstFunctionScope(pmir::FunctionScopeType::OUTPUTS).visitItems(determine);
    return pmir::Cg::mapType(types, static_cast<pmu::DataTypeId::Type>(type));
}

// Appends the call of the lowered IR function with the record's arguments and out.
void callLowered(CG::Fcn& wrapper, ArgumentCallRec& record, pmir::CgSymbolTable& symbols,
                 pmir::Function const& function, FunctionArgumentList const& arguments, CG::Var* out) {
    CG::NodeFactory& nodes = record.getNodeFactory();
    // The method function is the library's way in; the lowered function becomes its body.
    symbols.makeInternal(function);
    CG::Expr* callee = symbols.reference(nodes, function);
    CallArguments args;
    // The record decides how each argument is reached from the wrapper's input. The output pointer
    // is pushed after all of them, so it is the last argument of the lowered function.
    arguments.addCallArguments(record, args);
    args.push_back(valueOf(nodes, out));
    CG::Expr* call = nodes.callExpr(callee, args.data(), args.size(), record.getTypeFactory().voidType());
    wrapper.cfg().body().append(nodes.exprStmt(call));
}

// The prefix keeps the wrapper apart from the lowered function in the same scope: a function f1
// gets the wrapper eqn_f1.
pmu::string methodFunctionName(pmir::Function const& function) { return pmu::string("eqn_") + function.getName(); }

}  // namespace

// Creates a function with the parameters input and out whose body is one call of the lowered
// function. The result goes back through out, which is why the call has type void.
CG::Fcn* EquationModuleGenerator::generateMethodFunction(CG::Scope& scope, CG::TypeFactory& types,
                                                         pmir::CgSymbolTable& symbols, CG::Type* inputType,
                                                         CG::Type* dataType, pmir::Function const& function,
                                                         FunctionArgumentList const& arguments) {
    CG::FcnBuilder builder(scope, methodFunctionName(function).c_str(), scope.pool(), false);
    CG::Type* element = outputElementType(types, function);
    CG::Var* input = builder.createInput(inputType, "input");
    CG::Var* out = builder.createInput(types.pointerType(element), "out");
    CG::Fcn* f = builder.create();
    markModuleLocal(*f);
    // The record knows both the method input and the type of the set-up data, so arguments can
    // come from either. dataType is null when the library has no set-up data.
    ArgumentCallRecFull record(*f, *input, dataType, types);
    callLowered(*f, record, symbols, function, arguments, out);
    return f;
}

// Unlike a method function, this one gets the set-up data directly as its first parameter and has
// no method input, so its arguments can only be reached through that data.
CG::Fcn* EquationModuleGenerator::generateParamMethodFunction(CG::Scope& scope, CG::TypeFactory& types,
                                                              pmir::CgSymbolTable& symbols, CG::Type* dataType,
                                                              pmir::Function const& function,
                                                              FunctionArgumentList const& arguments) {
    CG::FcnBuilder builder(scope, methodFunctionName(function).c_str(), scope.pool(), false);
    CG::Type* element = outputElementType(types, function);
    // Without set-up data the parameter becomes a void pointer, so the function still has two
    // parameters and callLowered can build the call in the same way.
    CG::Var* input = builder.createInput(dataType ? dataType : types.pointerType(types.voidType()), "input");
    CG::Var* out = builder.createInput(types.pointerType(element), "out");
    CG::Fcn* f = builder.create();
    markModuleLocal(*f);
    ArgumentCallRecPartial record(1, *f, *input, types);
    callLowered(*f, record, symbols, function, arguments, out);
    return f;
}

// The generated setup_eqn allocates one zeroed EqData record, fills it from the parameters and
// hands it back as a void pointer. Statements are appended in that order, since each step uses the
// result of the one before.
CG::Fcn* EquationModuleGenerator::generateSetupFunction(CG::Scope& scope, CG::Type* dataType, CG::TypeFactory& types,
                                                        FunctionArgumentList const& arguments) {
    CG::Type* infoType =
        types.pointerType(types.readOnlyType(types.namedType("NeElementEquationGroupInfo", types.voidType())));
    CG::Type* voidPointer = types.pointerType(types.voidType());
    CG::FcnBuilder builder(scope, "setup_eqn", scope.pool(), false);
    CG::Var* info = builder.createInput(infoType, "info");
    CG::Var* out = builder.createOutput(voidPointer, "out");
    CG::Fcn* f = builder.create();
    markModuleLocal(*f);
    CG::Var* data = CG::VarFactory(f->localScope()).createVar(dataType, "data");

    CG::ConstFactory constants(*scope.ctx().handle());
    CG::Fcn* calloc = constants.untypedExternalFunction("pmu_calloc", 2, 1, true);
    CG::Fcn* size = constants.untypedExternalFunction("sizeof", 1, 1, false);
    CG::NodeFactory nodes(f->cfg());
    // The dereferenced pointer is only the operand of sizeof, which C does not evaluate, so it
    // does no harm that data has no value yet. The size follows the record type by itself.
    CG::Expr* record = nodes.derefExpr(valueOf(nodes, data), dataType->pointee());
    CG::Expr* bytes = nodes.callExpr(nodes.constExpr(size), &record, 1, types.unsignedInt32Type());
    CG::Expr* callocArgs[] = {nodes.constExpr(constants.signedInt32Const(1)), bytes};
    CG::Expr* allocation = nodes.castExpr(nodes.callExpr(nodes.constExpr(calloc), callocArgs, 2, voidPointer), dataType);
    f->cfg().body().append(nodes.exprStmt(nodes.assignExpr(nodes.varExpr(data), allocation)));

    {
        // This appends the statements that write the fields, so it must come after the allocation
        // has been appended and before the result is assigned.
        SetupEqnDataInit init(*f, *info, *data, types);
        arguments.visitSetupData(init);
    }
    CG::Expr* result = nodes.castExpr(valueOf(nodes, data), voidPointer);
    f->cfg().body().append(nodes.exprStmt(nodes.assignExpr(nodes.varExpr(out), result)));
    return f;
}

// One pmu_free is enough, because the fields of the record are scalars or arrays stored inside it
// and it holds no separately allocated memory.
CG::Fcn* EquationModuleGenerator::generateCleanupFunction(CG::Scope& scope, CG::TypeFactory& types) {
    CG::FcnBuilder builder(scope, "cleanup_eqn", scope.pool(), false);
    CG::Var* data = builder.createInput(types.pointerType(types.voidType()), "data");
    CG::Fcn* f = builder.create();
    markModuleLocal(*f);
    CG::Fcn* release = CG::ConstFactory(*scope.ctx().handle()).untypedExternalFunction("pmu_free", 1, 0, true);
    CG::NodeFactory nodes(f->cfg());
    CG::Expr* argument = valueOf(nodes, data);
    f->cfg().body().append(
        nodes.exprStmt(nodes.callExpr(nodes.constExpr(release), &argument, 1, types.voidType())));
    return f;
}

// Lowers the IR module first, then adds the wrappers, the set-up code and the gateway to the same
// scope. The renaming and the final passes come last, because they must see every function added
// before them.
CG::Scope* EquationModuleGenerator::generate(CG_Ctx& ctx) const {
    FunctionArgumentList const& arguments = fSource.getArguments();
    pmir::MemPoolManager pool(ctx);
    // The symbol table below is obtained from this builder and used for each wrapper, so the
    // builder is kept alive until the function returns.
    std::unique_ptr<pmir::CgBuilder> builder(pmir::CgBuilder::create(fSource.getContext(), ctx));
    CG::Scope* scope = builder->build(fSource.getModule(), true);
    pmir::CgSymbolTable& symbols = *builder->getSymbolTable();

    // #include "ne_kqi_pub.h"
    CG_Scope* header = cg_scope_create(scope->handle(), "ne_kqi_pub", nullptr);
    cg_scope_set_usage(header, "\"ne_kqi_pub.h\"");
    cg_scope_import_scope(scope->handle(), header);

    CG::TypeFactory types(ctx);
    // Stays null if no parameter needs set-up data. This one value then decides the parameter type
    // of the parameter methods and whether set-up and cleanup functions are made at all.
    CG::Type* dataType = nullptr;
    {
        SetupEqnDataType record(types);
        arguments.visitSetupData(record);
        if (record.hasFields()) dataType = types.pointerType(record.createRecord(*scope));
    }
    CG::Type* inputType = types.pointerType(types.readOnlyType(types.opaqueType("NeEqMethodInput")));

    // The statements of the set-up function follow the order the builder interface expects:
    // the group, its inputs, each equation with its methods, the group methods, the set-up data.
    GroupSetupEmitter emitter(*scope, types);
    arguments.emitInputs(emitter);
    for (std::size_t i = 0; i < fSource.getNumEquations(); ++i) {
        emitter.addEquation();
        // kNoInput marks an equation without such an input; nothing is emitted for it.
        std::size_t const input = fSource.getDiffInput(i);
        if (input != IrSource::kNoInput) emitter.setDiffInput(input);
        if (pmir::Function const* c1 = fSource.getParamMethod(0, i))
            emitter.setParamMethod(0, *generateParamMethodFunction(*scope, types, symbols, dataType, *c1, arguments));
        // The source returns null for a method that the equation lacks, and that id is skipped.
        // The ids 0 to 8 are asked in rising order for each equation, after its parameter method.
        for (int id = 0; id < 9; ++id)
            if (pmir::Function const* m = fSource.getMethod(id, i))
                emitter.setMethod(id,
                                  *generateMethodFunction(*scope, types, symbols, inputType, dataType, *m, arguments));
    }
    // Group methods get the same kind of wrapper as equation methods, but are made once for the
    // whole group and are registered together with their size.
    for (int id = 0; id < 4; ++id)
        if (pmir::Function const* m = fSource.getGroupMethod(id))
            emitter.setGroupMethod(id, fSource.getGroupMethodSize(id),
                                   *generateMethodFunction(*scope, types, symbols, inputType, dataType, *m, arguments));
    // The two functions come as a pair: a record that setup_eqn allocates needs cleanup_eqn to
    // release it.
    if (dataType) {
        CG::Fcn* cleanup = generateCleanupFunction(*scope, types);
        CG::Fcn* setup = generateSetupFunction(*scope, dataType, types, arguments);
        emitter.setSetupFunctions(*setup, *cleanup);
    }

    // The library's entry: ne_eqn_gateway_set_setup_fcn(info, local_equation_group_setup).
    {
        CG::FcnBuilder gateway(*scope, "ne_eqn_gateway", scope->pool(), false);
        CG::Var* info = gateway.createInput(types.pointerType(types.namedType("NeGatewayInfo", types.voidType())), "info");
        CG::Fcn* f = gateway.create();
        // The other functions generated here lose the export flag in markModuleLocal. The gateway
        // gains it, since it has to be found from outside the library.
        f->setFlags(f->flags() | CG_FLAG_EXPORT);
        CG::Fcn* store =
            CG::ConstFactory(ctx).untypedExternalFunction("ne_eqn_gateway_set_setup_fcn", 2, 0, true);
        CG::NodeFactory nodes(f->cfg());
        // The group set-up function is passed as a constant, so the gateway only hands over the
        // function and does not call it.
        CG::Expr* args[] = {valueOf(nodes, info), nodes.constExpr(&emitter.getFunction())};
        f->cfg().body().append(nodes.exprStmt(nodes.callExpr(nodes.constExpr(store), args, 2, types.voidType())));
    }

    // The name el_div is not a key of the name map, so the renaming below leaves these calls
    // alone.
    rewrite_divisions(*scope, "el_div");
    // The lowering declares a math function for each use, outside the module: the names are
    // changed where the module's functions call them.
    pmu::map<pmu::string, pmu::string> const& names = equation_library_function_names();
    pmir::Cg::remapConsts(*scope, names);
    // Only constants that hold a function are handled, and the calls inside that function are
    // renamed. A call of sin becomes el_sin. Since el_sin is not a key itself, a name met twice
    // does not get a second prefix.
    for (std::size_t i = 0; i < scope->numSymbols(); ++i)
        if (auto* c = dynamic_cast<CG::Const*>(scope->symbol(i)))
            if (CG::Fcn* f = c->asFcn()) pmir::Cg::remapConsts(*f, names, pool);
    // These passes work on the whole scope, so code added after them would not be covered.
    pmir::Cg::typePropagate(*scope, false);
    pmir::Cg::xform(*scope);
    return scope;
}

}  // namespace network_engine
