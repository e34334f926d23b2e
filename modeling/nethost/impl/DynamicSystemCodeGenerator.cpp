// The C module of a dynamic system: the method IR, its lowering, the generated callbacks,
// output makers and administration functions, the create function with the system's sizes,
// inputs and outputs and data tables, the files and their post-processing.
#include "nethost/DynamicSystemCodeGenerator.hpp"

#include <cstring>
#include <memory>

#include "coreutil/Exception.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "ir/Context.hpp"
#include "ircodegen/ArrayInitializer.hpp"
#include "ircodegen/Cg.hpp"
#include "ircodegen/CgBuilder.hpp"
#include "netkernel/eval/DsIrBuilder.hpp"
#include "netkernel/foundation/NameTables.hpp"
#include "nethost/CgParams.hpp"
#include "nethost/KqContext.hpp"
#include "nethost/MethodIrSetup.hpp"
#include "nethost/impl/DsCodeGeneration.hpp"

namespace network_engine {

namespace {

// Turns a live dynamic system into a C source and header. The kernel's method IR is lowered to
// code-generation form, wrapped in callbacks of one common signature and joined by output makers,
// reference counting and a create function that writes the system's sizes, inputs, outputs and
// tables as constants. generate runs these steps in a fixed order, since later ones need what
// earlier ones register or create: the custom equations must be known before the extended record
// is laid out, and the callbacks must exist before their addresses are stored. One Generation
// object owns the contexts that all steps work in.
char const* const kIoConstants[NE_NUM_IO_TYPES] = {"NE_INPUT_IO_TYPE", "NE_OUTPUT_IO_TYPE"};
// The prefixes of the module's index and info tables of the inputs and the outputs.
char const* const kIoNames[NE_NUM_IO_TYPES] = {"input", "output"};

struct SizeField {
    char const* name;
    uint32_t NeDynamicSystem::*value;
};
// The create function writes one assignment per entry, in this order. A new size of type uint32_t
// in the system needs only a new line here.
SizeField const kSizeFields[] = {
    {"mNumVariables", &NeDynamicSystem::mNumVariables},
    {"mNumDifferentialVariables", &NeDynamicSystem::mNumDifferentialVariables},
    {"mNumDiscreteRealVariables", &NeDynamicSystem::mNumDiscreteRealVariables},
    {"mNumEquations", &NeDynamicSystem::mNumEquations},
    {"mNumModes", &NeDynamicSystem::mNumModes},
    {"mNumMajorModes", &NeDynamicSystem::mNumMajorModes},
    {"mNumZcs", &NeDynamicSystem::mNumZcs},
};

// The math functions of the expression IR, renamed to the support header's.
pmu::map<pmu::string, pmu::string> const& mathNames() {
    // Built once, on first use, and never freed. Each name maps to itself with a prefix, so "sqrt"
    // becomes "ne_sqrt"; functions not listed keep their names.
    static pmu::map<pmu::string, pmu::string> const* names = [] {
        auto* m = new pmu::map<pmu::string, pmu::string>;
        for (char const* f : {"sqrt", "asin", "acos", "log", "log10", "pow"}) m->emplace(f, pmu::string("ne_") + f);
        return m;
    }();
    return *names;
}

// Small makers over the types of the generation.
class Statements {
public:
    // Bound to one function: the node factory works on that function's body and the variable
    // factory on its local scope, so statements appended here cannot land in another function.
    Statements(DsCgTypes const& types, CG::Fcn& fcn)
        : fTypes(types), fT(types.getTypeFactory()), fFcn(fcn), fNodes(fcn.cfg()), fVars(fcn.localScope()) {}

    CG::NodeFactory& nodes() { return fNodes; }
    CG::VarFactory& vars() { return fVars; }
    CG::Expr* int32(int64_t v) {
        return fNodes.constExpr(fTypes.getConstFactory().signedInt32Const(static_cast<int32_t>(v)));
    }
    // The value is 0; the name makes it appear as NULL.
    CG::Expr* null() { return fNodes.constExpr(fTypes.getConstFactory().signedInt32Const(0, "NULL")); }
    CG::Expr* load(CG::Var* v) { return fTypes.load(fNodes, v); }
    // The place p->name, typed a pointer to type.
    CG::Expr* field(CG::Expr* pointer, char const* name, CG::Type* type) {
        return fTypes.field(fNodes, pointer, name, type);
    }
    CG::Expr* value(CG::Expr* place, CG::Type* type) { return fTypes.value(fNodes, place, type); }
    void assign(CG::Expr* place, CG::Expr* value) { fTypes.appendAssignment(fNodes, place, value); }
    void comment(char const* text) { fTypes.appendComment(fNodes, text); }
    CG::Expr* compare(CG::BinaryOp op, CG::Expr* a, CG::Expr* b) {
        return fNodes.binaryExpr(op, a, b, fT.boolType());
    }
    // allocator->mFreeFcn(allocator, pointer).
    CG::Stmt* free(CG::Var* allocator, CG::Expr* pointer) {
        return fTypes.freeStatement(fNodes, load(allocator), load(allocator), pointer);
    }
    // Also serves as a mark: taken before some statements are appended, it tells guardFrom where
    // they begin.
    std::size_t size() const { return fFcn.cfg().body().size(); }
    // Moves the statements from position from on into an if on the condition, appended.
    void guardFrom(std::size_t from, CG::Expr* condition) {
        CG::Block& body = fFcn.cfg().body();
        if (from >= body.size()) return;
        // The tail is collected first because inserting the if and moving statements into it both
        // change the body being read. With from = 1 and four statements, the body ends as the
        // first statement and an if that holds the other three. When nothing follows the mark, no
        // if is made.
        pmu::vector<CG::Stmt*> tail;
        for (std::size_t i = from; i < body.size(); ++i) tail.push_back(body.at(i));
        pmir::MemPoolManager pool(*fFcn.ctx().handle());
        CG::RegionFactory regions(fNodes, pool.getPool());
        CG::Region* region = regions.ifRegion(condition, nullptr, nullptr);
        auto* guard = static_cast<CG::IfStmt*>(region->at(0));
        fFcn.cfg().insert(fFcn.cfg().endEdge(), region);
        for (CG::Stmt* s : tail) guard->thenBlock().append(s);
    }
    // Appends if (condition) { statements }.
    void appendIf(CG::Expr* condition, pmu::vector<CG::Stmt*> const& statements) {
        // Unlike guardFrom, this takes statements that are not yet in the body, so the caller must
        // not have appended them.
        pmir::MemPoolManager pool(*fFcn.ctx().handle());
        CG::RegionFactory regions(fNodes, pool.getPool());
        CG::Region* then = regions.emptyRegion();
        for (CG::Stmt* s : statements) then->concat(regions.basicBlock(s));
        fFcn.cfg().insert(fFcn.cfg().endEdge(), regions.ifRegion(condition, then, nullptr));
    }

private:
    DsCgTypes const& fTypes;
    CG::TypeFactory& fT;
    CG::Fcn& fFcn;
    CG::NodeFactory fNodes;
    CG::VarFactory fVars;
};

// The member out->m<NAME> of a method's output record (typed void) and the place of one of
// its fields, typed a pointer to a pointer to the field's elements.
class OutputMember {
public:
    OutputMember(Statements& s, CG::Var* out, pmu::string const& name, CG::TypeFactory& types)
        : fS(s), fOut(out), fName("m" + name), fTypes(types) {}
    CG::Expr* field(pmu::string const& name, CG::Type* type) {
        // For the method name "F" and the field mX this is the place out->mF.mX. Each call builds
        // new nodes, so the result can be used once and asked for again.
        return fS.field(fS.field(fS.load(fOut), fName.c_str(), fTypes.voidType()), name.c_str(), type);
    }

private:
    Statements& fS;
    CG::Var* fOut;
    pmu::string fName;
    CG::TypeFactory& fTypes;
};

// Allocates each output array of a method in its output maker. An array of no elements stays
// NULL, as the engine's own records keep it.
class SetupOutputCreateVisitor : public MethodOutputVisitor {
public:
    SetupOutputCreateVisitor(DsCgTypes const& types, Statements& s, OutputMember& member, CG::Var* allocator)
        : fTypes(types), fS(s), fMember(member), fAllocator(allocator) {}
    void visit(pmu::string const& name, pmu::DataTypeId::Type type, std::size_t count) override {
        if (count == 0) return;
        CG::Type* element = fTypes.mappedType(type);
        CG::Type* pointer = fTypes.getTypeFactory().pointerType(element);
        fS.assign(fMember.field(name, pointer),
                  fTypes.allocation(fS.nodes(), fAllocator, element, static_cast<int32_t>(count)));
        // Only arrays that were really requested are listed. An empty one is NULL on purpose, and
        // listing it would make the maker take it for a failed allocation.
        allocated.push_back(std::make_pair(name, pointer));
    }
    pmu::vector<std::pair<pmu::string, CG::Type*>> allocated;

private:
    DsCgTypes const& fTypes;
    Statements& fS;
    OutputMember& fMember;
    CG::Var* fAllocator;
};

// Adds out->m<NAME>.<field> to the call of a method's lowered IR function, per output field.
class SetupCallVisitor : public MethodOutputVisitor {
public:
    SetupCallVisitor(DsCgTypes const& types, Statements& s, pmu::vector<CG::Expr*>& args, OutputMember& member)
        : fTypes(types), fS(s), fArgs(args), fMember(member) {}
    void visit(pmu::string const& name, pmu::DataTypeId::Type type, std::size_t) override {
        CG::Type* pointer = fTypes.getTypeFactory().pointerType(fTypes.mappedType(type));
        // Fields without elements are passed too, as the NULL the record holds: the IR function
        // has an output for each field, and leaving one out would shift those after it.
        fArgs.push_back(fS.value(fMember.field(name, pointer), pointer));
    }

private:
    DsCgTypes const& fTypes;
    Statements& fS;
    pmu::vector<CG::Expr*>& fArgs;
    OutputMember& fMember;
};

// Replaces one export flag by the other and leaves the symbol's remaining flags as they are.
void makeModuleLocal(CG::Symbol* symbol) { symbol->setFlags((symbol->flags() & ~CG_FLAG_EXPORT) | CG_FLAG_EXPORT1); }

// The bytes of a table record for the module: the live entry's, each text field holding the
// module's copy of its whole text (a null text stays null).
pmu::string tableEntry(DsCgTypes const& types, CG::Type* record, void const* live) {
    // The copy takes the size of the module's record type from the live entry, so the caller must
    // first check that this size equals the live struct's.
    std::size_t const size = record->fixedSize();
    pmu::string bytes(size, '\0');
    std::memcpy(&bytes[0], live, size);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < record->numFields(); ++i) {
        CG::Type* f = record->fieldType(i);
        std::size_t const a = f->alignment();
        // Rounds up to the field's alignment, as the C compiler does. In a variable entry with
        // 8-byte pointers, mIndex ends at 12 and the text after it needs alignment 8: (12 + 7) / 8
        // * 8 = 16.
        offset = (offset + a - 1) / a * a;
        if (f->stripNamesAndQualifiers()->builtinId() == CG_TYPE_TEXT) {
            char const* text;
            // The text pointer is moved by memcpy in both directions, because the bytes are a
            // character buffer and not an object of the record's type.
            std::memcpy(&text, &bytes[offset], sizeof text);
            char const* copy = text ? types.name(text) : nullptr;
            std::memcpy(&bytes[offset], &copy, sizeof copy);
        }
        offset += f->fixedSize();
    }
    return bytes;
}

// Everything one generation makes, released in reverse order whatever happens; the current
// custom-equation data manager is cleared with it.
struct Generation {
    // The order matters: the builder and the pool were made on the code-generation context and go
    // before it, and the IR context goes last. The manager stops being the current one before it
    // is deleted, so the current pointer never refers to a dead object. Members not yet set are
    // null, which lets this run after a failure at any step.
    ~Generation() {
        delete builder;
        delete pool;
        if (cg) cg_ctx_destroy(cg);
        CustomEquationDataManager::clearCurrent();
        delete manager;
        delete importer;
        delete ir;
    }
    pmir::Context* ir = nullptr;
    IrFunctionImporter* importer = nullptr;
    CustomEquationDataManagerImpl* manager = nullptr;
    CG_Ctx* cg = nullptr;
    pmir::MemPoolManager* pool = nullptr;
    pmir::CgBuilder* builder = nullptr;
};

}  // namespace

// Does not refuse a null system or one without an IR builder; it leaves fIrBuilder null, and
// generate throws on that. The builder obtained here belongs to the generator and is deleted by
// its destructor.
DynamicSystemCodeGenerator::DynamicSystemCodeGenerator(NeDynamicSystem* system, CgParams const* parameters)
    : fIrBuilder(system && system->mCreateIrBuilder ? static_cast<DsIrBuilder*>(system->mCreateIrBuilder(system))
                                                     : nullptr),
      fSystem(system),
      fParameters(parameters) {
    uint64_t lengths[SystemInputArgumentInfo::kNumMembers] = {};
    if (system) {
        // U and V hold one entry per scalar input (an input of m x n elements takes m x n).
        uint64_t const inputs = ne_ds_num_scalar_io(system, NE_INPUT_IO_TYPE);
        // The order is that of the member names Q, M, T, U, V, X, D. T has one element. For a
        // system with a 2 x 3 input and a scalar one, U and V are 7 long each.
        uint64_t const l[] = {system->mNumMajorModes, system->mNumModes, 1, inputs, inputs, system->mNumVariables,
                              system->mNumDiscreteRealVariables};
        for (int i = 0; i < SystemInputArgumentInfo::kNumMembers; ++i) lengths[i] = l[i];
    }
    // All seven arguments are made, also those of length 0, so the position in fArguments equals
    // the member index. Unused ones are filtered where the arguments are read.
    for (uint32_t i = 0; i < SystemInputArgumentInfo::kNumMembers; ++i)
        fArguments.push_back(new SystemInputArgumentInfo(i, lengths));
}

DynamicSystemCodeGenerator::~DynamicSystemCodeGenerator() {
    delete fIrBuilder;
    for (SystemInputArgumentInfo* a : fArguments) delete a;
}

// Writes the module's files or throws. The numbered steps depend on each other's results, so their
// order is part of the contract. The live system is read throughout: by the IR builder for the
// methods and by the create function for sizes, names and tables.
void DynamicSystemCodeGenerator::generate() {
    // Every step needs the kernel's IR of the methods: a system that the engine did not compile
    // (the test system, a generated one) is refused before anything is made.
    if (!fIrBuilder || !fSystem || !fParameters)
        throw pmu::MessageException("network_engine:system:NoIrBuilder", "", "", "", "");
    DynamicSystemMethodName const& names = *DynamicSystemMethodName::get();
    pmu::string const& moduleName = fParameters->getModuleName();
    // Declared before every object built on its contexts. Locals are destroyed in reverse order,
    // so the type tables and factories made below are gone before the contexts are released, also
    // when a step throws.
    Generation g;

    // 1. The IR side.
    g.ir = create_ir_context();
    auto& module = dynamic_cast<pmir::Module&>(
        g.ir->getGlobalScope().addGenericScopeItem(pmir::ScopeItemType::MODULE, moduleName));
    g.importer = new IrFunctionImporter(module.getModuleScope());
    g.manager = new CustomEquationDataManagerImpl;
    // Must be set before the lowering, during which the equations register with the current
    // manager.
    CustomEquationDataManager::setCurrent(g.manager);

    // 2. The IR function of each present method.
    pmir::Function* irFunctions[NE_DS_NUM_METHODS] = {};
    // A method the kernel reports as empty keeps a null entry. Step 6 skips it and step 13 gives
    // it the stub.
    for (int i = 0; i < NE_DS_NUM_METHODS; ++i) {
        NeDsMethodIdTag const id = static_cast<NeDsMethodIdTag>(i);
        if (fIrBuilder->isNonEmpty(id)) irFunctions[i] = &createMethodFunction(id, module, *g.importer);
    }

    // 3. Lowering; the custom equations register themselves with the manager here.
    g.cg = pmir::Cg::createCgContext(*g.ir);
    g.pool = new pmir::MemPoolManager(*g.cg);
    g.builder = pmir::CgBuilder::create(*g.ir, *g.cg);
    CG::Scope& scope = *g.builder->build(module, true);
    pmir::CgSymbolTable& symbols = *g.builder->getSymbolTable();
    CG_Pool* pool = g.pool->getPool();

    // 4. and 5. The record types, and the include of the support header.
    DsCgTypes const types(scope, g.manager->size());
    // The extended record was laid out just above with the manager's entry count, so an equation
    // registered after this point would have no place in mRtlData.
    CG::TypeFactory& t = types.getTypeFactory();
    {
        CG_Scope* header = cg_scope_create(scope.handle(), "ne_ds", pool);
        cg_scope_set_usage(header, "\"ne_ds.h\"");
        cg_scope_import_scope(scope.handle(), header);
    }
    CG::Type* int32 = t.signedInt32Type();
    // Present callbacks and the stub share this signature, since pointers to both go into the same
    // mMethods array.
    auto methodSignature = [&](char const* name) {
        CG::FcnBuilder b(scope, scope.ctx().string(name), pool, false);
        b.createInput(types.pointer(DsCgTypes::DYNAMIC_SYSTEM, true), "ds");
        b.createInput(types.pointer(DsCgTypes::SYSTEM_INPUT, true), "in");
        b.createInput(types.pointer(DsCgTypes::METHOD_OUTPUT, false), "out");
        b.createOutput(int32, "o");
        return b.create();
    };

    // 6. The callbacks of the present methods, each calling its lowered IR function.
    CG::Fcn* methods[NE_DS_NUM_METHODS] = {};
    for (int i = 0; i < NE_DS_NUM_METHODS; ++i) {
        if (!irFunctions[i]) continue;
        NeDsMethodIdTag const id = static_cast<NeDsMethodIdTag>(i);
        symbols.makeInternal(*irFunctions[i]);
        // The IR function is named "s_" plus the method's lower-case name, so the prefix turns
        // "s_f" into the callback "ds_f".
        CG::Fcn* f = methodSignature(("d" + irFunctions[i]->getName()).c_str());
        Statements s(types, *f);
        CG::Var* extended = types.extendedRecordLocal(s.vars(), s.nodes(), f->input(0));
        // The order must be that of the IR function's signature: first the used inputs in the
        // order of fArguments, then the output fields in the order visitOutputs reports them.
        pmu::vector<CG::Expr*> args;
        for (SystemInputArgumentInfo const* a : fArguments)
            if (a->isUsed()) args.push_back(a->createCallArgument(types, s.nodes(), extended, f->input(1)));
        OutputMember member(s, f->input(2), names.getName(id), t);
        SetupCallVisitor call(types, s, args, member);
        fIrBuilder->visitOutputs(id, call);
        CG::Expr* callee = symbols.reference(s.nodes(), *irFunctions[i]);
        types.append(s.nodes(), s.nodes().exprStmt(s.nodes().callExpr(callee, args.data(), args.size(), t.voidType())));
        s.assign(s.nodes().varExpr(f->output(0)), s.int32(0));
        // The callback stays exported while the following steps transform the module; the loop
        // that stores its address in mMethods makes it local.
        f->setFlags(f->flags() | CG_FLAG_EXPORT);
        methods[i] = f;
    }

    // 7. and 8. The bodies inlined, the math functions and the divisions of the support header.
    pmir::Cg::typePropagate(scope, false);
    // Runs after the callbacks are complete, because it is here that the IR functions' bodies move
    // into them. The renaming of math functions and divisions then sees the merged code.
    pmir::Cg::xform(scope);
    pmir::Cg::remapConsts(scope, mathNames());
    // The lowering declares the math functions in the global scope.
    pmir::Cg::remapConsts(scope.ctx().globalScope(), mathNames());
    rewrite_divisions(scope, "ne_div");

    // 9. The callback of every absent method.
    CG::Fcn* stub = methodSignature("stub_method");
    {
        Statements s(types, *stub);
        // The stub touches neither input nor output and reports 0, the same result a present
        // callback gives.
        s.assign(s.nodes().varExpr(stub->output(0)), s.int32(0));
        makeModuleLocal(stub);
    }

    // 10. The custom equations' data, read from the extended record.
    g.manager->rewriteAccessors(types, scope);

    // 11. The output makers, every method's.
    CG::Fcn* makers[NE_DS_NUM_METHODS] = {};
    // Absent methods get a maker too: every mMakeOutput slot is filled from this array and, unlike
    // mMethods, has no stand-by.
    for (int i = 0; i < NE_DS_NUM_METHODS; ++i) {
        NeDsMethodIdTag const id = static_cast<NeDsMethodIdTag>(i);
        CG::FcnBuilder b(scope, scope.ctx().string(("ds_output_" + names.getLowerName(id)).c_str()), pool, false);
        b.createInput(types.pointer(DsCgTypes::DYNAMIC_SYSTEM, true), "ds");
        CG::Var* allocator = b.createInput(types.pointer(DsCgTypes::ALLOCATOR, false), "allocator");
        CG::Var* out = b.createOutput(types.pointer(DsCgTypes::METHOD_OUTPUT, false), "out");
        CG::Fcn* f = b.create();
        makeModuleLocal(f);
        Statements s(types, *f);
        s.assign(s.nodes().varExpr(out), types.allocation(s.nodes(), allocator, types.type(DsCgTypes::METHOD_OUTPUT), 1));
        // Everything appended from here on writes through out, so it is moved under the test for a
        // null record at the end of the round.
        std::size_t const afterAllocation = s.size();
        OutputMember member(s, out, names.getName(id), t);
        SizeFieldList sizes;
        fIrBuilder->collectSizes(id, sizes);
        for (auto const& size : sizes) s.assign(member.field(size.first, int32), s.int32(static_cast<int64_t>(size.second)));
        SetupOutputCreateVisitor create(types, s, member, allocator);
        fIrBuilder->visitOutputs(id, create);
        // A failed allocation frees what the maker took and gives NULL.
        if (!create.allocated.empty()) {
            // All allocations are tried before this one test, so by then each array pointer is
            // either valid or NULL. For arrays a and b the condition is a == NULL || b == NULL.
            CG::Expr* failed = nullptr;
            for (auto const& a : create.allocated) {
                CG::Expr* missing = s.compare(CG::BinaryOp::Equal, s.value(member.field(a.first, a.second), a.second), s.null());
                failed = failed ? s.compare(CG::BinaryOp::Or, failed, missing) : missing;
            }
            pmu::vector<CG::Stmt*> release;
            pmir::MemPoolManager scratch(*scope.ctx().handle());
            CG::RegionFactory regions(s.nodes(), scratch.getPool());
            for (auto const& a : create.allocated) {
                if (create.allocated.size() == 1) break;  // the one array is the missing one
                // When several arrays were requested, some may have succeeded, so each is tested
                // on its own before it is freed.
                CG::Expr* present = s.compare(CG::BinaryOp::NotEqual, s.value(member.field(a.first, a.second), a.second), s.null());
                CG::Region* one = regions.ifRegion(present, regions.basicBlock(s.free(allocator, s.value(member.field(a.first, a.second), a.second))), nullptr);
                release.push_back(one->at(0));
            }
            // The record goes after its arrays, whose pointers are read through it, and out
            // becomes NULL last, because the free call still needs its value.
            release.push_back(s.free(allocator, s.load(out)));
            release.push_back(s.nodes().exprStmt(s.nodes().assignExpr(s.nodes().varExpr(out), s.null())));
            s.appendIf(failed, release);
        }
        // The failure branch ends up inside this guard: out = allocation; if (out != NULL) {
        // sizes; arrays; if (failed) { release } }.
        s.guardFrom(afterAllocation, s.compare(CG::BinaryOp::NotEqual, s.load(out), s.null()));
        makers[i] = f;
    }

    // 12. The reference count.
    CG::Fcn* release = nullptr;
    CG::Fcn* acquire = nullptr;
    // One loop makes both functions, which differ only after the extended record and its count are
    // at hand. The order of the names does not matter, as each result is stored by name.
    for (char const* name : {"release_reference", "get_reference"}) {
        CG::FcnBuilder b(scope, scope.ctx().string(name), pool, false);
        CG::Var* ds = b.createInput(types.pointer(DsCgTypes::DYNAMIC_SYSTEM, false), "ds");
        CG::Fcn* f = b.create();
        makeModuleLocal(f);
        Statements s(types, *f);
        CG::Var* extended = types.extendedRecordLocal(s.vars(), s.nodes(), ds);
        // A function and not a value, because the count's place is needed twice in one statement,
        // as target and as operand, and each use gets its own nodes.
        auto count = [&] { return s.field(s.load(extended), "mRefCnt", int32); };
        if (std::strcmp(name, "get_reference") == 0) {
            s.assign(count(), s.nodes().binaryExpr(CG::BinaryOp::Add, s.value(count(), int32), s.int32(1), int32));
            acquire = f;
            continue;
        }
        // The assignment is itself the left side of the comparison, giving if ((_ds->mRefCnt =
        // _ds->mRefCnt - 1) == 0). From 2 the result is 1 and nothing is released; from 1 it is 0
        // and the branch runs.
        CG::Expr* decremented =
            s.nodes().assignExpr(count(), s.nodes().binaryExpr(CG::BinaryOp::Subtract, s.value(count(), int32), s.int32(1), int32));
        pmir::MemPoolManager scratch(*scope.ctx().handle());
        CG::RegionFactory regions(s.nodes(), scratch.getPool());
        pmu::vector<CG::Stmt*> last;
        // The custom equations' clean-up precedes the freeing of the record, since their data is
        // reached through mRtlData inside it. Without custom equations the region is null and the
        // record is simply freed.
        if (CG::Region* cleanup = g.manager->cleanupRegion(types, extended, s.nodes(), regions))
            for (std::size_t k = 0; k < cleanup->size(); ++k) last.push_back(cleanup->at(k));
        CG::Expr* allocator = s.field(s.load(extended), "mAlloc", types.type(DsCgTypes::ALLOCATOR));
        CG::Expr* allocatorCopy = s.field(s.load(extended), "mAlloc", types.type(DsCgTypes::ALLOCATOR));
        last.push_back(types.freeStatement(s.nodes(), allocator, allocatorCopy, s.load(extended)));
        s.appendIf(s.compare(CG::BinaryOp::Equal, decremented, s.int32(0)), last);
        release = f;
    }

    // 13. The create function.
    {
        CG::FcnBuilder b(scope, scope.ctx().string(fParameters->getCreateFcnName().c_str()), pool, false);
        CG::Var* allocator = b.createInput(types.pointer(DsCgTypes::ALLOCATOR, false), "allocator");
        // Part of the create function's signature; no statement built below reads it.
        b.createInput(t.pointerType(t.readOnlyType(t.voidType())), "params");
        CG::Var* out = b.createOutput(types.pointer(DsCgTypes::DYNAMIC_SYSTEM, false), "out");
        CG::Fcn* f = b.create();
        f->setFlags(f->flags() | CG_FLAG_EXPORT);
        Statements s(types, *f);
        CG::Var* ds = s.vars().createVar(types.pointer(DsCgTypes::DYNAMIC_SYSTEM, false), "ds");
        CG::Var* extended = s.vars().createVar(types.pointer(DsCgTypes::EXTENDED_SYSTEM, false), "_ds");
        CG::Type* extendedType = types.type(DsCgTypes::EXTENDED_SYSTEM);

        s.comment("allocate dynamic system data and extended data");
        s.assign(s.nodes().varExpr(extended), types.allocation(s.nodes(), allocator, extendedType, 1));
        std::size_t const afterAllocation = s.size();
        // The allocator is copied by value into the record, so release_reference can free the
        // record without the pointer the creator passed.
        s.assign(s.field(s.load(extended), "mAlloc", types.type(DsCgTypes::ALLOCATOR)),
                 s.value(s.load(allocator), types.type(DsCgTypes::ALLOCATOR)));
        // The new system starts with one reference, so a single release_reference frees it if
        // nobody called get_reference.
        s.assign(s.field(s.load(extended), "mRefCnt", int32), s.int32(1));
        // Must come before the sizes, the inputs and outputs and the methods, which are all
        // written through ds.
        s.assign(s.nodes().varExpr(ds), s.field(s.load(extended), "mBase", types.type(DsCgTypes::DYNAMIC_SYSTEM)));
        g.manager->appendSetup(types, extended, s.vars(), s.nodes());

        s.comment("setup sizes");
        // The sizes are read from the live system now and become literal numbers in the module,
        // which therefore fits this system only.
        for (SizeField const& field : kSizeFields) s.assign(s.field(s.load(ds), field.name, int32), s.int32(fSystem->*field.value));
        s.assign(s.field(s.load(ds), "mIsOutputLinear", int32), s.int32(fSystem->mIsOutputLinear ? 1 : 0));

        s.comment("setup io");
        CG::Type* ioInfo = types.type(DsCgTypes::IO_INFO);
        CG::Type* text = t.textType();
        for (int io = 0; io < NE_NUM_IO_TYPES; ++io) {
            uint32_t const n = fSystem->mNumIo[io];
            // Gives the place of one array element, such as ds->mNumIo[NE_INPUT_IO_TYPE]; the
            // index appears by its constant's name, not as a number.
            auto indexed = [&](char const* field, CG::Type* element) {
                return s.nodes().elementPlaceExpr(s.field(s.load(ds), field, t.matrixType(element, NE_NUM_IO_TYPES)),
                                                  s.nodes().constExpr(types.namedConstant(kIoConstants[io])),
                                                  t.pointerType(element));
            };
            // Written before the test below, so that a direction without entries still states its
            // count of 0.
            s.assign(indexed("mNumIo", t.unsignedInt32Type()), s.int32(n));
            NeDsIoInfo const* entries = fSystem->mIo[io];
            if (n == 0 || !entries) continue;
            pmu::string const lower = kIoNames[io];
            // The index values of all entries of one direction are joined into a single list, and
            // each entry later points into it at its own offset.
            std::unique_ptr<pmir::StaticArrayInitializer> list(
                pmir::StaticArrayInitializer::create(s.vars(), scope.ctx().handle(), int32, (lower + "_index").c_str()));
            for (uint32_t e = 0; e < n; ++e)
                for (uint64_t k = 0; entries[e].mIndex && k < uint64_t(entries[e].mM) * entries[e].mN; ++k)
                    list->add(&entries[e].mIndex[k]);
            CG::Var* index = list->finish();
            // One entry per input or output, however many elements each has.
            CG::Var* info = s.vars().createVar(t.matrixType(ioInfo, n), types.name(lower + "_info"));
            // Static because mIo keeps pointing at this table after the create function has
            // returned.
            info->setFlags(info->flags() | CG_FLAG_STATIC);
            uint64_t offset = 0;
            for (uint32_t e = 0; e < n; ++e) {
                NeDsIoInfo const& entry = entries[e];
                auto place = [&](char const* field, CG::Type* type) {
                    return s.field(s.nodes().elementPlaceExpr(s.nodes().varExpr(info), s.int32(e), t.pointerType(ioInfo)),
                                   field, type);
                };
                // Widened to 64 bits before multiplying, so the product of two 32-bit extents
                // cannot wrap.
                uint64_t const count = uint64_t(entry.mM) * entry.mN;
                s.assign(place("mDescriptor", text), s.nodes().constExpr(types.textConstant(entry.mDescriptor)));
                CG::Type* indexPointer = t.pointerType(t.readOnlyType(int32));
                // An entry without elements or without index values gets NULL instead of a pointer
                // into the list.
                s.assign(place("mIndex", indexPointer),
                         count && entry.mIndex
                             ? s.nodes().binaryExpr(CG::BinaryOp::PointerOffset, s.load(index), s.int32(static_cast<int64_t>(offset)), indexPointer)
                             : s.null());
                s.assign(place("mM", int32), s.int32(entry.mM));
                s.assign(place("mN", int32), s.int32(entry.mN));
                s.assign(place("mName", text), s.nodes().constExpr(types.textConstant(entry.mName)));
                s.assign(place("mUnit", text), s.nodes().constExpr(types.textConstant(entry.mUnit)));
                // Advances only for entries that added values to the list, in step with the loop
                // that filled it. Take a 2 x 3 entry with indices, a scalar without and a 2 x 1
                // with: their mIndex values become the list's start, NULL and the start plus 6.
                if (entry.mIndex) offset += count;
            }
            s.assign(indexed("mIo", t.pointerType(ioInfo)), s.load(info));
        }

        s.comment("setup administration methods");
        CG::Type* reference = t.pointerType(t.voidType());
        s.assign(s.field(s.load(ds), "mReleaseReference", reference), s.nodes().constExpr(release));
        s.assign(s.field(s.load(ds), "mGetReference", reference), s.nodes().constExpr(acquire));

        s.comment("setup evaluation methods");
        CG::Type* method = types.type(DsCgTypes::METHOD);
        for (int i = 0; i < NE_DS_NUM_METHODS; ++i) {
            NeDsMethodIdTag const id = static_cast<NeDsMethodIdTag>(i);
            // The same constant indexes both arrays, so a method's callback and its output maker
            // share one position.
            pmu::string const constant = "NE_DS_METHOD_" + names.getName(id);
            auto slot = [&](char const* field) {
                return s.nodes().elementPlaceExpr(s.field(s.load(ds), field, t.matrixType(method, NE_DS_NUM_METHODS)),
                                                  s.nodes().constExpr(types.namedConstant(constant.c_str())),
                                                  t.pointerType(method));
            };
            // The callback is reachable through mMethods from here on and no longer needs its own
            // export.
            if (methods[i]) makeModuleLocal(methods[i]);
            s.assign(slot("mMethods"), s.nodes().constExpr(methods[i] ? methods[i] : stub));
            s.assign(slot("mMakeOutput"), s.nodes().constExpr(makers[i]));
        }

        // One row per data table: where its live entries are, how many there are, and the live
        // struct's size, which serves both as the step between entries and as the check against
        // the module's record type.
        struct Table {
            char const* comment;
            char const* field;
            char const* name;
            DsCgTypes::Index type;
            void const* entries;
            std::size_t count;
            std::size_t liveSize;
        } const tables[] = {
            {"equation data", "mEquationData", "s_equation_data", DsCgTypes::EQUATION_DATA, fSystem->mEquationData,
             fSystem->mNumEquations, sizeof(NeEquationData)},
            {"continuous variable data", "mVariableData", "s_variable_data", DsCgTypes::VARIABLE_DATA,
             fSystem->mVariableData, fSystem->mNumVariables, sizeof(NeVariableData)},
            {"discrete variable data", "mDiscreteData", "s_discrete_data", DsCgTypes::VARIABLE_DATA,
             fSystem->mDiscreteData, fSystem->mNumDiscreteRealVariables, sizeof(NeVariableData)},
        };
        // Bound to the module's scope and not to the create function, so the tables become module
        // variables that the system's pointers can refer to for good.
        CG::VarFactory moduleVars(scope);
        for (Table const& table : tables) {
            CG::Type* record = types.type(table.type);
            std::unique_ptr<pmir::StaticArrayInitializer> array(
                pmir::StaticArrayInitializer::create(moduleVars, scope.ctx().handle(), record, table.name));
            array->setStatic();
            // Live entries are copied only if both layouts have the same size; a null table or a
            // differing size adds no rows.
            if (table.entries && record->fixedSize() == table.liveSize)
                for (std::size_t k = 0; k < table.count; ++k)
                    array->add(tableEntry(types, record, static_cast<char const*>(table.entries) + k * table.liveSize).data());
            CG::Var* v = array->finish();
            s.comment(table.comment);
            s.assign(s.field(s.load(ds), table.field, t.pointerType(record)), s.load(v));
        }
        // The cast keeps the address, since mBase is the record's first field; release_reference
        // relies on this when it casts back.
        s.assign(s.nodes().varExpr(out), s.nodes().castExpr(s.load(extended), types.pointer(DsCgTypes::DYNAMIC_SYSTEM, false)));
        // Nothing is written through a record the allocator could not give.
        s.guardFrom(afterAllocation, s.compare(CG::BinaryOp::NotEqual, s.load(extended), s.null()));
    }

    // 14. and 15. The files. The functions made since the lowering's naming bring names of
    // their own (the create function's is the caller's): the locals named before give way.
    pmir::Cg::renameClashes(scope);
    // Runs once all functions are complete, because only then is it settled which inputs no
    // statement reads.
    pmir::VoidUnusedInputVariables::process(scope);
    pmu::string directory = fParameters->getDirectory();
    // An empty directory means the current one.
    if (directory.empty()) directory = ".";
    pmu::string folder = directory;
    // The emitter gets the folder with its closing slash: "gen" becomes "gen/", and "gen/" stays
    // as it is.
    if (folder.back() != '/') folder += "/";
    cg_scope_core2classic(scope.handle());
    // A nonzero result means the module was not written, and throwing here keeps the
    // post-processing from starting on files that may not exist.
    if (cg_c_emit_module(&scope, folder.c_str(), false) != 0)
        throw pmu::MessageException("network_engine:system:ModuleNotWritten", moduleName, folder, "", "");

    // 16. The host's post-processing of both files.
    static cxArray* const postprocess = get_private_function("ne_postprocesscg");
    pmc::CxCleaner cleaner;
    // The cell array and the header string are registered with the cleaner, which outlives the
    // call below. The function handle is not, because it is static and used again by the next
    // generation.
    cxArray* files = cleaner.addCxArray(cxCreateCellMatrix(1, 2));
    cxSetCell(files, 0, cxCreateString((directory + "/" + moduleName + ".c").c_str()));
    cxSetCell(files, 1, cxCreateString((directory + "/" + moduleName + ".h").c_str()));
    // The first input of feval is the function to call, so the host function receives the two file
    // names and the comments header, and returns nothing.
    cxArray* inputs[] = {postprocess, files, cleaner.createString(fParameters->getCommentsHeader())};
    pmc::call_corvex(0, nullptr, 3, inputs, "feval");
}

}  // namespace network_engine
