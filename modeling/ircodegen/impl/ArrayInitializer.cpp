// The static and dynamic array initialisers of generated data tables.
#include <cstring>

#include "coreutil/String.hpp"
#include "ircodegen/ArrayInitializer.hpp"
#include "ircodegen/Cg.hpp"

namespace pmir {

StaticArrayInitializer::~StaticArrayInitializer() = default;
DynamicArrayInitializer::~DynamicArrayInitializer() = default;

namespace {

// With no element: a pointer to the element type initialised to the integer 0 named "NULL".
CG::Var* nullPointer(CG::VarFactory& vars, CG_Ctx& ctx, CG::Type* element, pmu::string const& name) {
    CG::TypeFactory types(ctx);
    CG::ConstFactory consts(ctx);
    CG::Var* var = vars.createVar(types.pointerType(element), name.c_str());
    var->setInitialValue(consts.signedInt32Const(0, "NULL"));
    return var;
}

// Collects each element as raw bytes and turns them into one constant in finish, so the whole
// table is the variable's initial value and no statement is added to fill it.
class StaticArrayInitializerImpl : public StaticArrayInitializer {
public:
    StaticArrayInitializerImpl(CG::VarFactory& vars, CG_Ctx* ctx, CG::Type* element, char const* name)
        : fVars(vars), fCtx(ctx), fElement(element), fName(name), fSize(cg_type_fixedsize(element->handle())),
          fStatic(false) {}

    // Copies the bytes at once, so the caller may reuse the buffer for the next element. A null
    // pointer adds an element of zero bytes; otherwise fSize bytes must be readable, 8 for a
    // double.
    void add(void const* bytes) override {
        pmu::string element(fSize, '\0');
        if (bytes && fSize) std::memcpy(&element[0], bytes, fSize);
        fElements.push_back(element);
    }

    void setStatic() override { fStatic = true; }

    CG::Var* finish() override {
        MemPoolManager pool(*fCtx);
        CG::TypeFactory types(*fCtx);
        CG::ConstFactory consts(*fCtx);
        std::size_t n = fElements.size();
        CG::Var* var;
        if (n > 0) {
            CG::Type* type = types.matrixType(fElement, &n, 1, nullptr);
            var = fVars.createVar(type, fName.c_str());
            CG::ValueFactory values(*fCtx);
            CG::Value* value = values.matrixValue(type);
            for (std::size_t i = 0; i < n; ++i) value->setElement(i, fElements[i].data());
            var->setInitialValue(consts.createConst(value, nullptr));
            // Or-ing keeps the flags that createVar set. The null pointer of an empty table does
            // not get this flag, but does get the one below when setStatic was called.
            var->setFlags(var->flags() | CG_FLAG_TABLE);
        } else {
            var = nullPointer(fVars, *fCtx, fElement, fName);
        }
        if (fStatic) var->setFlags(var->flags() | CG_FLAG_EXPORT1);
        return var;
    }

private:
    CG::VarFactory& fVars;
    CG_Ctx* fCtx;
    CG::Type* fElement;
    pmu::string fName;
    std::size_t fSize;
    bool fStatic;
    pmu::vector<pmu::string> fElements;
};

// Counterpart for elements held in variables: finish makes an array without an initial value and
// appends one assignment per element to the graph of the node factory.
class DynamicArrayInitializerImpl : public DynamicArrayInitializer {
public:
    DynamicArrayInitializerImpl(CG::VarFactory& vars, CG::NodeFactory& nodes, CG::Type* element, char const* name)
        : fVars(vars), fNodes(nodes), fElement(element), fName(name) {}

    void add(CG::Var* element) override { fElements.push_back(element); }

    CG::Var* finish() override {
        CG_Ctx& ctx = *fNodes.ctx().handle();
        MemPoolManager pool(ctx);
        CG::TypeFactory types(ctx);
        CG::ConstFactory consts(ctx);
        std::size_t n = fElements.size();
        // Returns before the graph is touched, so an empty array adds no statement.
        if (n == 0) return nullPointer(fVars, ctx, fElement, fName);
        CG::Var* array = fVars.createVar(types.matrixType(fElement, &n, 1, nullptr), fName.c_str());
        CG::RegionFactory regions(fNodes, pool.getPool());
        CG::Cfg& cfg = fNodes.cfg();
        for (std::size_t i = 0; i < n; ++i) {
            CG::Expr* place = fNodes.elementPlaceExpr(fNodes.derefExpr(fNodes.varExpr(array)),
                                                      fNodes.constExpr(consts.signedInt32Const(static_cast<std::int32_t>(i))));
            CG::Expr* value = fNodes.castExpr(fNodes.derefExpr(fNodes.varExpr(fElements[i])), fElement);
            // The end edge is fetched anew on each turn, so the assignments stand after the
            // existing code and in order of i. For elements a and b they read array[0] = (T)a,
            // then array[1] = (T)b, with T the element type.
            cfg.insert(cfg.endEdge(), regions.basicBlock(fNodes.exprStmt(fNodes.assignExpr(place, value))));
        }
        return array;
    }

private:
    CG::VarFactory& fVars;
    CG::NodeFactory& fNodes;
    CG::Type* fElement;
    pmu::string fName;
    pmu::vector<CG::Var*> fElements;
};

}  // namespace

// The caller owns the result. The name is copied, but vars is held by reference and ctx and
// element as pointers, so all three must stay valid until finish has run.
StaticArrayInitializer* StaticArrayInitializer::create(CG::VarFactory& vars, CG_Ctx* ctx, CG::Type* element,
                                                       char const* name) {
    return new StaticArrayInitializerImpl(vars, ctx, element, name);
}

DynamicArrayInitializer* DynamicArrayInitializer::create(CG::VarFactory& vars, CG::NodeFactory& nodes,
                                                         CG::Type* element, char const* name) {
    return new DynamicArrayInitializerImpl(vars, nodes, element, name);
}

}  // namespace pmir
