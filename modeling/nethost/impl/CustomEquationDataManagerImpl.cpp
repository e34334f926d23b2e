// The custom equations of a generated dynamic-system module: their numbering, the set-up and
// clean-up of their run-time data in the module, and the rewrite of the placeholder calls the
// lowering of their method calls leaves.
#include <cstring>

#include "ircodegen/Cg.hpp"
#include "nethost/impl/DsCodeGeneration.hpp"

namespace network_engine {

namespace {

// _ds->mRtlData[index]: the place of one entry.
CG::Expr* entry(DsCgTypes const& types, CG::NodeFactory& nodes, CG::Expr* extended, CG::Expr* index) {
    CG::TypeFactory& t = types.getTypeFactory();
    // The field is typed as an array with one element for each custom equation, so the number of
    // equations must be settled before this type is built.
    CG::Type* array = t.matrixType(types.type(DsCgTypes::RTL_EQ_INFO), types.getNumCustomEquations());
    return nodes.elementPlaceExpr(types.field(nodes, extended, "mRtlData", array), index,
                                  t.pointerType(types.type(DsCgTypes::RTL_EQ_INFO)));
}

CG::Expr* entryField(DsCgTypes const& types, CG::NodeFactory& nodes, CG::Expr* extended, CG::Expr* index,
                     char const* name) {
    // Fields reached through here are typed as void pointers, which fits the two used below,
    // mMethods and mData.
    CG::Type* pointer = types.getTypeFactory().pointerType(types.getTypeFactory().voidType());
    return types.field(nodes, entry(types, nodes, extended, index), name, pointer);
}

// _ds->mRtlData[i].name, with _ds the variable extended.
CG::Expr* entryField(DsCgTypes const& types, CG::NodeFactory& nodes, CG::Var* extended, std::size_t i,
                     char const* name) {
    CG::Expr* index = nodes.constExpr(types.getConstFactory().signedInt32Const(static_cast<int32_t>(i)));
    return entryField(types, nodes, types.load(nodes, extended), index, name);
}

bool isNamed(CG::Expr* callee, pmu::string const& name) {
    // A callee computed at run time has no constant to compare, so it never matches. The name is
    // tested for null before the comparison.
    if (!CG::ConstExpr::isa(callee)) return false;
    CG::Const* c = static_cast<CG::ConstExpr*>(callee)->constant();
    return c && c->name() && name == c->name();
}

// The first input that points to NeDynamicSystem (const or not).
CG::Var* systemInput(DsCgTypes const& types, CG::Fcn& fcn) {
    for (std::size_t i = 0; i < fcn.numInputs(); ++i) {
        CG::Var* v = fcn.input(i);
        CG::Type* pointee = v && v->type() ? v->type()->pointee() : nullptr;
        // Qualifiers are stripped from the pointee, so a pointer to a const system matches as
        // well.
        if (pointee && pointee->stripQualifiers() == types.type(DsCgTypes::DYNAMIC_SYSTEM)) return v;
    }
    return nullptr;
}

}  // namespace

// The manager owns the copies registerEquation made.
CustomEquationDataManagerImpl::~CustomEquationDataManagerImpl() {
    for (CustomEquationData* data : fEquations) delete data;
}

// Returns the equation's index in mRtlData, reusing that of an equal one: registering A, B, A
// gives 0, 1, 0. The index is the position in fEquations, so entries must not be reordered or
// removed once an index has been given out.
unsigned CustomEquationDataManagerImpl::registerEquation(CustomEquationData const& data) {
    for (std::size_t i = 0; i < fEquations.size(); ++i)
        if (*fEquations[i] == data) return static_cast<unsigned>(i);
    fEquations.push_back(new CustomEquationData(data));
    return static_cast<unsigned>(fEquations.size() - 1);
}

// Emits two assignments for each equation: mMethods receives the result of the block's own
// function, then mData the result of the run-time set-up function, which is given mMethods, the
// number of values, the values and their sizes.
void CustomEquationDataManagerImpl::appendSetup(DsCgTypes const& types, CG::Var* extended, CG::VarFactory& vars,
                                                CG::NodeFactory& nodes) const {
    if (fEquations.empty()) return;
    types.appendComment(nodes, "setup custom data");
    CG::ConstFactory& consts = types.getConstFactory();
    // The block functions are declared in the global scope through this second factory; the
    // integer constants come from the types' own one.
    CG::ConstFactory global(*types.getScope().ctx().handle(), &types.getScope().ctx().globalScope());
    for (std::size_t i = 0; i < fEquations.size(); ++i) {
        CustomEquationData const& data = *fEquations[i];
        // The function's name comes from the equation: data named "foo" calls nertl_foo, without
        // arguments.
        CG::Fcn* block = global.untypedExternalFunction(("nertl_" + data.getName()).c_str(), 0, 1, false);
        CG::Type* pointer = types.getTypeFactory().pointerType(types.getTypeFactory().voidType());
        types.appendAssignment(nodes, entryField(types, nodes, extended, i, "mMethods"),
                               nodes.callExpr(nodes.constExpr(block), nullptr, 0, pointer));
        CG::Var* values = data.createDataArray(vars, nodes, static_cast<int>(i));
        CG::Var* sizes = data.createSizeArray(vars, nodes, static_cast<int>(i));
        // Reads back the field assigned just above, so the mMethods assignment has to be emitted
        // first.
        CG::Expr* methods = types.value(nodes, entryField(types, nodes, extended, i, "mMethods"), pointer);
        CG::Expr* args[] = {methods,
                            nodes.constExpr(consts.signedInt32Const(static_cast<int32_t>(data.getValues().size()))),
                            types.load(nodes, values), types.load(nodes, sizes)};
        types.appendAssignment(nodes, entryField(types, nodes, extended, i, "mData"),
                               nodes.callExpr(nodes.constExpr(types.getRtlSetupFunction()), args, 4, pointer));
    }
}

// Builds the clean-up calls as a region and leaves placing it to the caller. Without equations the
// result is null, not an empty region, so the caller must test for it.
CG::Region* CustomEquationDataManagerImpl::cleanupRegion(DsCgTypes const& types, CG::Var* extended,
                                                         CG::NodeFactory& nodes, CG::RegionFactory& regions) const {
    if (fEquations.empty()) return nullptr;
    CG::Type* pointer = types.getTypeFactory().pointerType(types.getTypeFactory().voidType());
    CG::Region* region = regions.emptyRegion();
    for (std::size_t i = 0; i < fEquations.size(); ++i) {
        // The clean-up function gets the same two pointers the set-up stored in this entry, so the
        // region must run while they are still in place.
        CG::Expr* args[] = {
            types.value(nodes, entryField(types, nodes, extended, i, "mMethods"), pointer),
            types.value(nodes, entryField(types, nodes, extended, i, "mData"), pointer)};
        region->concat(regions.basicBlock(nodes.exprStmt(nodes.callExpr(
            nodes.constExpr(types.getRtlCleanupFunction()), args, 2, types.getTypeFactory().voidType()))));
    }
    return region;
}

// Replaces each placeholder call whose result is used with a read of the matching field. A methods
// call with index 2 becomes _ds->mRtlData[2].mMethods, and a data call reads mData of the same
// entry. Functions without a pointer to the dynamic system among their inputs are left alone, as
// nothing there leads to the entries.
void CustomEquationDataManagerImpl::rewriteAccessors(DsCgTypes const& types, CG::Scope& scope) const {
    if (fEquations.empty()) return;
    pmu::string const methodsName = getMethodsAccessorName(), dataName = getDataAccessorName();
    CG::Type* pointer = types.getTypeFactory().pointerType(types.getTypeFactory().voidType());
    for (std::size_t s = 0; s < scope.numSymbols(); ++s) {
        CG::Const* c = dynamic_cast<CG::Const*>(scope.symbol(s));
        CG::Fcn* fcn = c ? c->asFcn() : nullptr;
        // Symbols that are not functions are skipped, and so are external functions, which are
        // declared here without a body to rewrite.
        if (!fcn || fcn->isExternal()) continue;
        CG::Var* ds = systemInput(types, *fcn);
        if (!ds) continue;
        CG::NodeFactory nodes(fcn->cfg());
        pmir::MemPoolManager pool(*scope.ctx().handle());
        CG::List<CG::Node*> all{CG::PoolAllocator<CG::Node*>(pool.getPool())};
        // The nodes are gathered before anything changes, so the loop does not walk over nodes the
        // rewrite itself adds.
        CG::collect_nodes(fcn->cfg(), all);
        // A method callback may still hold its own _ds, assigned first.
        char const* const localName = types.name("_" + pmu::string(ds->name()));
        // For an input named "ds" this looks for a local "_ds". One that is found is reused, and a
        // null result makes the loop create it when first needed.
        CG::Var* extended = dynamic_cast<CG::Var*>(fcn->localScope().lookup(localName));
        for (CG::Node* n : all) {
            if (!CG::CallExpr::isa(n)) continue;
            auto* call = static_cast<CG::CallExpr*>(n);
            // The call needs an argument to serve as the index and a consumer to receive the
            // replacement.
            if (call->numArgs() < 1 || !call->outData()) continue;
            // Input 0 of a call node is its callee; the name decides which field is read, and
            // other calls stay as they are.
            char const* field = isNamed(static_cast<CG::Expr*>(call->inData(0)), methodsName) ? "mMethods"
                                : isNamed(static_cast<CG::Expr*>(call->inData(0)), dataName) ? "mData"
                                                                                              : nullptr;
            if (!field) continue;
            if (!extended) {
                // The new pointer is read-only when the input is, so the cast does not drop the
                // const.
                bool const readOnly = ds->type()->pointee()->typeKind() == CG::TypeKind::ReadOnly;
                CG::Type* type = types.pointer(DsCgTypes::EXTENDED_SYSTEM, readOnly);
                CG::VarFactory vars(fcn->localScope());
                // extended stays set for the rest of this function's nodes, so the variable is
                // created and assigned once however many calls are replaced.
                extended = vars.createVar(type, localName);
                CG::RegionFactory regions(nodes, pool.getPool());
                CG::Stmt* assignment = nodes.exprStmt(
                    nodes.assignExpr(nodes.varExpr(extended), nodes.castExpr(types.load(nodes, ds), type)));
                // Placed at the very start of the function, so that the variable has its value
                // before any rewritten use.
                fcn->cfg().insert(fcn->cfg().startEdge(), regions.basicBlock(assignment));
            }
            CG::Node* consumer = call->outData();
            std::size_t const slot = call->outDataDstIndex();
            // The call's own first argument becomes the array index, so it may be any expression
            // and not just a constant.
            CG::Expr* replacement =
                types.value(nodes, entryField(types, nodes, types.load(nodes, extended), call->arg(0), field), pointer);
            // The replacement takes the call's place in the consumer's input slot, which leaves
            // the consumer's other inputs untouched.
            consumer->setInData(slot, replacement);
        }
    }
}

}  // namespace network_engine
