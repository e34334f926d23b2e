// The emitter of the set-up function of compiled equation libraries.
#include "nethost/EquationModule.hpp"

namespace network_engine {

namespace {

// Builds the syntax tree of a function, local_equation_group_setup, that takes a builder pointer,
// creates an equation group and returns it filled. The constructor sets up types, constants,
// externals, the function and its first statement; each later method appends calls through emit,
// so the order of method calls is the order of the generated statements. The generated code keeps
// the current equation and the current variable element in one local each. Hence addEquation must
// come before the setters of that equation, and these act on the equation added last.
struct ExternalRow {
    char const* name;
    // The number of arguments, which must equal the length of the list passed to emit for this
    // row; the element variable call, for instance, takes three: builder, path and element.
    std::size_t inputs;
    // True when the call yields a value, which emit then assigns to a destination variable.
    bool output;
};

// In the emitter's order of its External enumeration.
ExternalRow const kExternals[] = {
    {"ne_builder_add_group", 1, true},
    {"ne_builder_get_time", 1, true},
    {"ne_builder_get_element_variable", 3, true},
    {"ne_eqn_group_add_input", 2, false},
    {"ne_eqn_group_add_equation", 1, true},
    {"ne_eqn_set_m", 2, false},
    {"ne_eqn_set_method", 3, false},
    {"ne_eqn_set_param_method", 3, false},
    {"ne_eqn_group_set_method_size", 3, false},
    {"ne_eqn_group_set_method", 3, false},
    {"ne_eqn_group_set_setup_cleanup_fcn", 3, false},
};

// The header's names of the method ids, by id.
char const* const kParamMethodIdNames[] = {"NE_EQ_PARAM_C1"};
// The position is the id, from 0 for NE_EQ_M1 to 8 for NE_EQ_DF. The constructor's loop bound of 9
// has to follow the length of this table.
char const* const kMethodIdNames[] = {"NE_EQ_M1",  "NE_EQ_M2",   "NE_EQ_DM2_P", "NE_EQ_DM2", "NE_EQ_F",
                                      "NE_EQ_VMF", "NE_EQ_VMM2", "NE_EQ_DF_P",  "NE_EQ_DF"};
char const* const kGroupMethodIdNames[] = {"NE_EQ_GROUP_ZC", "NE_EQ_GROUP_MODE", "NE_EQ_GROUP_CACHE",
                                           "NE_EQ_GROUP_UPDATE"};

}  // namespace

GroupSetupEmitter::GroupSetupEmitter(CG::Scope& scope, CG::TypeFactory& types)
    : fScope(scope), fTypes(types), fFunction(nullptr), fNodes(nullptr), fExternals{}, fBuilder(nullptr),
      fGroup(nullptr), fEquation(nullptr), fElement(nullptr), fParamMethodIds{}, fMethodIds{}, fGroupMethodIds{} {
    CG::Type* const voidType = types.voidType();
    CG::Type* builderType = types.pointerType(types.namedType("NeLibraryElementBuilder", voidType));
    CG::Type* groupType = types.pointerType(types.namedType("NeEquationGroup", voidType));
    CG::Type* equationType = types.pointerType(types.namedType("NeEquation", voidType));
    CG::Type* elementType = types.pointerType(types.readOnlyType(types.namedType("NeVariableElement", voidType)));
    fMethodType = types.namedType("NeEqMethod", voidType);
    fParamMethodType = types.namedType("NeEqParamMethod", voidType);

    CG::ConstFactory constants(*scope.ctx().handle());
    fParamMethodIds[0] = constants.signedInt32Const(0, kParamMethodIdNames[0]);
    // Each constant carries both the number and its header name.
    for (int id = 0; id < 9; ++id) fMethodIds[id] = constants.signedInt32Const(id, kMethodIdNames[id]);
    for (int id = 0; id < 4; ++id) fGroupMethodIds[id] = constants.signedInt32Const(id, kGroupMethodIdNames[id]);
    // The builder interface changes the system under construction: no call may be dropped.
    for (int k = 0; k < NUM_EXTERNALS; ++k)
        fExternals[k] = constants.untypedExternalFunction(kExternals[k].name, kExternals[k].inputs,
                                                          kExternals[k].output ? 1 : 0, true);

    CG::FcnBuilder function(scope, "local_equation_group_setup", scope.pool(), false);
    fBuilder = function.createInput(builderType, "builderPtr");
    fGroup = function.createOutput(groupType, "groupPtr");
    // The input and output are declared on the function builder before this call, and the node
    // factory and the locals need the finished function, so the steps cannot be swapped.
    fFunction = function.create();
    fNodes = new CG::NodeFactory(fFunction->cfg());
    CG::VarFactory locals(fFunction->localScope());
    fEquation = locals.createVar(equationType, "eqnPtr");
    fElement = locals.createVar(elementType, "varElementPtr");
    // Comes last in the constructor because emit already needs the externals, the function and the
    // node factory. Later calls read the group from the variable assigned here.
    emit(ADD_GROUP, fGroup, {value(fBuilder)});
}

// Frees just the node factory; the generated function is left in place.
GroupSetupEmitter::~GroupSetupEmitter() { delete fNodes; }

// Reads a variable by dereferencing its node. The bare varExpr names the place, which is the form
// emit uses as the target of an assignment.
CG::Expr* GroupSetupEmitter::value(CG::Var* variable) {
    return fNodes->derefExpr(fNodes->varExpr(variable), variable->type());
}

CG::Expr* GroupSetupEmitter::constant(CG::Const* c) { return fNodes->constExpr(c); }

// The value is narrowed to 32 bits, so sizes and indices must not exceed 2147483647.
CG::Expr* GroupSetupEmitter::integer(std::size_t v) {
    return constant(CG::ConstFactory(*fScope.ctx().handle()).signedInt32Const(static_cast<int32_t>(v)));
}

CG::Expr* GroupSetupEmitter::function(CG::Fcn& f, CG::Type* as) {
    CG::Expr* e = fNodes->constExpr(&f);
    return as ? fNodes->castExpr(e, as) : e;
}

void GroupSetupEmitter::emit(External external, CG::Var* destination, std::initializer_list<CG::Expr*> arguments) {
    pmu::vector<CG::Expr*> args(arguments.begin(), arguments.end());
    // The destination decides the result type: with one, the call takes its type and is wrapped in
    // an assignment; without one, it is a void call standing as a statement.
    CG::Expr* call = fNodes->callExpr(fNodes->constExpr(fExternals[external]), args.data(), args.size(),
                                      destination ? destination->type() : fTypes.voidType());
    if (destination) call = fNodes->assignExpr(fNodes->varExpr(destination), call);
    fFunction->cfg().body().append(fNodes->exprStmt(call));
}

void GroupSetupEmitter::addTimeInput() {
    // The element local is overwritten by each fetch, so the input has to be added before the next
    // element is fetched.
    emit(GET_TIME, fElement, {value(fBuilder)});
    emit(ADD_INPUT, nullptr, {value(fGroup), value(fElement)});
}

void GroupSetupEmitter::addVariableInput(pmu::vector<pmu::string> const& path, std::size_t element) {
    pmu::string joined;
    // Joins the components with dots and puts none in front of the first: {"a", "b"} becomes
    // "a.b".
    for (std::size_t k = 0; k < path.size(); ++k) {
        if (k) joined += ".";
        joined += path[k];
    }
    // The path reaches the C text as a string literal the emitter escapes.
    CG::Const* text = CG::ConstFactory(*fScope.ctx().handle()).stringConst(joined.c_str(), joined.size(), nullptr);
    emit(GET_ELEMENT_VARIABLE, fElement, {value(fBuilder), constant(text), integer(element)});
    emit(ADD_INPUT, nullptr, {value(fGroup), value(fElement)});
}

void GroupSetupEmitter::addEquation() { emit(ADD_EQUATION, fEquation, {value(fGroup)}); }

void GroupSetupEmitter::setDiffInput(std::size_t input) { emit(SET_M, nullptr, {value(fEquation), integer(input)}); }

void GroupSetupEmitter::setParamMethod(int id, CG::Fcn& method) {
    // C1 is the only parameter method.
    (void)id;
    emit(SET_PARAM_METHOD, nullptr, {value(fEquation), constant(fParamMethodIds[0]), function(method, fParamMethodType)});
}

void GroupSetupEmitter::setMethod(int id, CG::Fcn& method) {
    // The id indexes the table unchecked and must lie between 0 and 8.
    emit(SET_METHOD, nullptr, {value(fEquation), constant(fMethodIds[id]), function(method, fMethodType)});
}

void GroupSetupEmitter::setGroupMethod(int id, std::size_t size, CG::Fcn& method) {
    // The size is emitted ahead of the method for the same id, which must lie between 0 and 3.
    emit(SET_METHOD_SIZE, nullptr, {value(fGroup), constant(fGroupMethodIds[id]), integer(size)});
    emit(SET_GROUP_METHOD, nullptr, {value(fGroup), constant(fGroupMethodIds[id]), function(method, fMethodType)});
}

void GroupSetupEmitter::setSetupFunctions(CG::Fcn& setup, CG::Fcn& cleanup) {
    // A null type leaves both function pointers uncast, unlike the methods above.
    emit(SET_SETUP_CLEANUP, nullptr, {value(fGroup), function(setup, nullptr), function(cleanup, nullptr)});
}

}  // namespace network_engine
