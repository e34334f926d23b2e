// The code-generation types of a generated dynamic-system module and the makers of its
// statements.
#include "nethost/DsCgTypes.hpp"

#include "ircodegen/Cg.hpp"

namespace network_engine {

namespace {

// Holds the types and constants that the generated module's code is built from, and makes the
// expressions and statements its functions share. The constructor fills one type table, indexed by
// the class's enumeration; only the extended record depends on the number of custom equations, so
// that number must be final beforehand. The makers come in two kinds: some return an expression
// for the caller to place, the append methods put a statement at the end of the function the node
// factory works on. The generated code therefore runs in the order of the append calls.
char const* const kOpaqueNames[] = {"NeDynamicSystem", "NeSystemInput", "NeDsMethodOutput", "NeDsMethod",
                                    "NeAllocator",     "NeDsIoInfo",    "NeRtlEqInfo"};
char const* const kExtendedFields[] = {"mBase", "mRefCnt", "mAlloc"};

}  // namespace

DsCgTypes::DsCgTypes(CG::Scope& scope, std::size_t customEquations)
    : fScope(scope),
      fNumCustomEquations(customEquations),
      fTypeTable{},
      fSizeof(nullptr),
      fRtlSetup(nullptr),
      fRtlCleanup(nullptr),
      fTypes(new CG::TypeFactory(*scope.ctx().handle())),
      fConsts(new CG::ConstFactory(*scope.ctx().handle())) {
    CG::Ctx& ctx = scope.ctx();
    CG::TypeFactory& t = *fTypes;
    // The loop index selects both the name and the table slot, so the names must stand in the
    // order of the enumeration.
    for (int i = DYNAMIC_SYSTEM; i <= RTL_EQ_INFO; ++i)
        fTypeTable[i] = t.namedType(ctx.string(kOpaqueNames[i]), t.voidType());

    // The two table records are the headers' records: they live in the global scope, so the
    // module never defines them.
    CG::Scope* global = &ctx.globalScope();
    {
        // Names, types and their order must follow the C struct: the module's tables are filled by
        // copying live records and finding their text fields at offsets computed from this list.
        char const* names[] = {"mFullPath", "mIndex", "mFlags", "mObject", "mScale"};
        CG::Type* types[] = {t.textType(), t.unsignedInt32Type(), t.unsignedInt32Type(), t.textType(),
                             t.doubleType()};
        fTypeTable[EQUATION_DATA] = t.recordType("NeEquationData ", nullptr, names, types, 5, global);
    }
    {
        char const* names[] = {"mFullPath", "mIndex", "mObject", "mScale", "mICEnabled", "mICValue",
                               "mIsReinitializable"};
        CG::Type* types[] = {t.textType(), t.unsignedInt32Type(), t.textType(), t.doubleType(),
                             t.boolType(), t.doubleType(), t.boolType()};
        fTypeTable[VARIABLE_DATA] = t.recordType("NeVariableData ", nullptr, names, types, 7, global);
    }
    fTypeTable[VOID_TYPE] = t.voidType();

    fSizeof = fConsts->untypedExternalFunction("sizeof", 1, 1, false);
    fRtlSetup = fConsts->untypedExternalFunction("ne_rtl_setup", 4, 1, true);
    fRtlCleanup = fConsts->untypedExternalFunction("ne_rtl_cleanup", 2, 0, true);

    char const* names[4] = {kExtendedFields[0], kExtendedFields[1], kExtendedFields[2], "mRtlData"};
    // mBase comes first so that a pointer to the extended record can be cast to a pointer to the
    // system and back.
    CG::Type* types[4] = {fTypeTable[DYNAMIC_SYSTEM], t.signedInt32Type(), fTypeTable[ALLOCATOR], nullptr};
    std::size_t n = sizeof kExtendedFields / sizeof kExtendedFields[0];
    // The array is added only when it has elements: with 2 custom equations n goes from 3 to 4 and
    // mRtlData has 2 entries; with none the record ends at mAlloc.
    if (customEquations > 0) types[n++] = t.matrixType(fTypeTable[RTL_EQ_INFO], customEquations);
    pmu::string extended = pmu::string("_") + kOpaqueNames[DYNAMIC_SYSTEM];
    fTypeTable[EXTENDED_SYSTEM] =
        t.recordType(extended.c_str(), (extended + "Tag").c_str(), names, types, n, &scope);
}

DsCgTypes::~DsCgTypes() {
    delete fTypes;
    delete fConsts;
}

// The read-only qualifier goes on what is pointed to, not on the pointer.
CG::Type* DsCgTypes::pointer(Index index, bool readOnly) const {
    CG::Type* t = fTypeTable[index];
    return fTypes->pointerType(readOnly ? fTypes->readOnlyType(t) : t);
}

CG::Type* DsCgTypes::mappedType(pmu::DataTypeId::Type type) const { return pmir::Cg::mapType(*fTypes, type); }

// Callers pass temporary strings and keep the result, so it has to be the context's pointer and
// not the argument's.
char const* DsCgTypes::name(pmu::string const& text) const { return fScope.ctx().string(text.c_str()); }

// The value is 1 whatever the text; the name tells these constants apart. They stand for
// enumerators used as array indices and for the type name inside sizeof.
CG::Const* DsCgTypes::namedConstant(char const* text) const { return fConsts->signedInt32Const(1, name(text)); }

CG::Const* DsCgTypes::textConstant(char const* text) const {
    // A null text stays a null pointer in the constant instead of becoming an empty string.
    char const* interned = text ? name(text) : nullptr;
    return CG::Const::fromHandle(
        cg_const_create_deprecated(fScope.ctx().handle(), nullptr, nullptr, fTypes->textType()->handle(), &interned));
}

char const* DsCgTypes::cName(CG::Type* type) const {
    // Qualifiers go first, so a read-only type gets the same name as the plain one. Builtin types
    // without a case of their own end as "double".
    CG::Type* t = type->stripQualifiers();
    if (t->typeKind() != CG::TypeKind::Builtin) return cg_type_name(t->handle());
    switch (t->builtinId()) {
        case CG_TYPE_BOOL: return "bool";
        case CG_TYPE_CHAR: return "char";
        case CG_TYPE_INT32: return "int32_t";
        case CG_TYPE_UINT32: return "uint32_t";
        default: return "double";
    }
}

// ---- Makers -----------------------------------------------------------------------------

CG::Expr* DsCgTypes::load(CG::NodeFactory& nodes, CG::Var* var) const {
    // A variable expression is a place, fit as the target of an assignment; reading the variable
    // takes this dereference.
    return nodes.derefExpr(nodes.varExpr(var), var->type());
}

CG::Expr* DsCgTypes::field(CG::NodeFactory& nodes, CG::Expr* pointer, char const* fieldName, CG::Type* type) const {
    // The result is the field's address, hence the added pointer type. Pass it to value to read
    // the field, or to appendAssignment to write it.
    return nodes.memberExpr(pointer, name(fieldName), fTypes->pointerType(type));
}

CG::Expr* DsCgTypes::value(CG::NodeFactory& nodes, CG::Expr* place, CG::Type* type) const {
    return nodes.derefExpr(place, type);
}

void DsCgTypes::append(CG::NodeFactory& nodes, CG::Stmt* statement) const {
    CG::RegionFactory regions(nodes, nullptr);
    nodes.cfg().insert(nodes.cfg().endEdge(), regions.basicBlock(statement));
}

void DsCgTypes::appendAssignment(CG::NodeFactory& nodes, CG::Expr* target, CG::Expr* value) const {
    append(nodes, nodes.exprStmt(nodes.assignExpr(target, value)));
}

void DsCgTypes::appendComment(CG::NodeFactory& nodes, char const* text) const {
    append(nodes, nodes.commentStmt(name(text)));
}

// Builds (T*)allocator->mCallocFcn(allocator, sizeof(T), count). For three reals that is
// (double*)allocator->mCallocFcn(allocator, sizeof(double), 3). The result may be null at run
// time, which the caller's generated code has to test.
CG::Expr* DsCgTypes::allocation(CG::NodeFactory& nodes, CG::Var* allocator, CG::Type* type, int32_t count) const {
    CG::Type* callocType = fTypes->pointerType(fTypes->untypedType());
    CG::Expr* callee = value(nodes, field(nodes, load(nodes, allocator), "mCallocFcn", callocType), callocType);
    CG::Expr* sizeArgs[] = {nodes.constExpr(namedConstant(cName(type)))};
    CG::Expr* size = nodes.callExpr(nodes.constExpr(fSizeof), sizeArgs, 1, fTypes->unsignedInt32Type());
    CG::Expr* args[] = {load(nodes, allocator), size, nodes.constExpr(fConsts->signedInt32Const(count))};
    CG::Expr* call = nodes.callExpr(callee, args, 3, fTypes->pointerType(fTypes->voidType()));
    return nodes.castExpr(call, fTypes->pointerType(type));
}

CG::Stmt* DsCgTypes::freeStatement(CG::NodeFactory& nodes, CG::Expr* allocator, CG::Expr* allocatorCopy,
                                   CG::Expr* pointer) const {
    CG::Type* freeType = fTypes->pointerType(fTypes->untypedType());
    CG::Expr* callee = value(nodes, field(nodes, allocator, "mFreeFcn", freeType), freeType);
    // The allocator occurs twice in the call, to reach mFreeFcn and as its first argument, so the
    // caller supplies two separate expressions for it.
    CG::Expr* args[] = {allocatorCopy, pointer};
    return nodes.exprStmt(nodes.callExpr(callee, args, 2, fTypes->voidType()));
}

CG::Var* DsCgTypes::extendedRecordLocal(CG::VarFactory& vars, CG::NodeFactory& nodes, CG::Var* input) const {
    CG::Type* pointee = input->type()->pointee();
    // The local takes over the input's constness: a callback with a read-only ds gets a read-only
    // _ds, while the reference-count functions get one they can write through.
    bool const readOnly = pointee && pointee->typeKind() == CG::TypeKind::ReadOnly;
    CG::Type* type = pointer(EXTENDED_SYSTEM, readOnly);
    CG::Var* local = vars.createVar(type, name(pmu::string("_") + input->name()));
    appendAssignment(nodes, nodes.varExpr(local), nodes.castExpr(load(nodes, input), type));
    return local;
}

}  // namespace network_engine
