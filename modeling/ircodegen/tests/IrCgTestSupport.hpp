// A fixture with an IR context and helpers that build IR functions, a custom IR node with
// its code-generation builder, and the lowering of a module into a fresh code-generation
// context.
#ifndef PMIR_IRCODEGEN_TESTS_IRCGTESTSUPPORT_HPP
#define PMIR_IRCODEGEN_TESTS_IRCGTESTSUPPORT_HPP

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corvex/cg.hpp"
#include "corvex_standin/cg.hpp"
#include "corvex_standin/ut.hpp"
#include "ir/Context.hpp"
#include "ir/ExpressionData.hpp"
#include "ir/Scope.hpp"
#include "ir/Statement.hpp"
#include "ir/Type.hpp"
#include "ircodegen/Cg.hpp"
#include "ircodegen/CgBuilder.hpp"
#include "testutil/TestEnvironments.hpp"

namespace ircgtest {

using pmir::Expression;
using pmir::OpId;

// 2 * a + b, lowered by its own builder into one assignment of the result.
class TwicePlusBuilder : public pmir::CustomCgBuilder {
public:
    // The factor 2 goes to the first operand, so swapping the operands changes the value: a = 3
    // and b = 1 give 7, while a = 1 and b = 3 give 5. The value is not returned but assigned to
    // result, and the returned block has that one assignment as its only statement.
    CG::Region* build(CG::RegionFactory& regions, CG::NodeFactory& nodes, CG::TypeFactory&,
                      pmu::vector<CG::Expr*> const& operands, CG::Expr* result) override {
        ++builds;
        CG::ConstFactory consts(*nodes.ctx().handle());
        CG::Expr* twice = nodes.binaryExpr(CG::BinaryOp::Multiply, nodes.constExpr(consts.doubleConst(2.0)), operands[0]);
        CG::Expr* sum = nodes.binaryExpr(CG::BinaryOp::Add, twice, operands[1]);
        return regions.basicBlock(nodes.exprStmt(nodes.assignExpr(result, sum)));
    }
    // Counts the calls of build, so a test can tell how many nodes were lowered through this
    // builder.
    int builds = 0;
};

// Holds two operands and a reference to the builder that lowers them. The node does not own the
// builder, which must outlive the node and its clones.
class TwicePlus : public pmir::CustomExpressionDataShim<TwicePlus> {
public:
    TwicePlus(pmir::Context const& ctx, Expression const& a, Expression const& b, TwicePlusBuilder& builder)
        : CustomExpressionDataShim<TwicePlus>(ctx), fA(a), fB(b), fBuilder(builder) {}
    pmu::string asString() const override { return "twiceplus(" + fA.asString() + ", " + fB.asString() + ")"; }
    // The operands are cloned into f, but the builder is shared, so lowering a clone raises the
    // same build count.
    pmir::ExpressionData* clone(pmir::Function const& f) const override {
        return new TwicePlus(getContext(), fA.clone(f), fB.clone(f), fBuilder);
    }
    // Operands are compared position by position because 2 * a + b is not symmetric. The builder
    // takes no part in the comparison.
    bool isEquivalentTo(TwicePlus const& o) const { return fA.isEquivalent(o.fA) && fB.isEquivalent(o.fB); }
    pmir::Type const& getType() const override { return getContext().getBuiltinType(pmu::DataTypeId::REAL); }
    unsigned long getNumOperands() const override { return 2; }
    // An index other than 0 yields the second operand; the valid indices are 0 and 1, as
    // getNumOperands tells.
    Expression getOperand(unsigned long i) const override { return i == 0 ? fA : fB; }
    pmir::CustomCgBuilder* getCustomCgBuilder() const override { return &fBuilder; }

private:
    Expression fA, fB;
    TwicePlusBuilder& fBuilder;
};

class IrCgTest : public ::testing::Test {
public:
    IrCgTest() : ctx(pmir::Context::create(env)) {}
    // The code-generation context goes before the IR context it was created from. It is still null
    // in a test that never lowered anything. A test that sets cg itself hands it over to this
    // destructor.
    ~IrCgTest() override {
        if (cg) cg_ctx_destroy(cg);
        delete ctx;
    }

    pmir::Type const& builtin(pmu::DataTypeId::Type t) const { return ctx->getBuiltinType(t); }
    pmir::Type const& real() const { return builtin(pmu::DataTypeId::REAL); }
    pmir::Type const& integer() const { return builtin(pmu::DataTypeId::INTEGER); }
    pmir::Type const& logical() const { return builtin(pmu::DataTypeId::LOGICAL); }
    pmir::MatrixType matrix(pmir::Type const& element, unsigned long m, unsigned long n) const {
        return pmir::MatrixType(*ctx, element, pmu::Dimension(m, n));
    }

    // The casts to references here and in the helpers below throw std::bad_cast if the scope
    // creates an item of another class, so a mismatch ends the test at once.
    pmir::Module& addModule(char const* name) {
        return dynamic_cast<pmir::Module&>(ctx->getGlobalScope().addGenericScopeItem(pmir::ScopeItemType::MODULE, name));
    }
    // Functions are exported by default because the lowering drops a function that is neither
    // exported nor called.
    static pmir::Function& addFunction(pmir::Module& m, char const* name, bool exported = true) {
        auto& f = dynamic_cast<pmir::Function&>(m.getModuleScope().addGenericScopeItem(pmir::ScopeItemType::FUNCTION, name));
        f.setExported(exported);
        return f;
    }
    static pmir::Variable& add(pmir::Function& f, pmir::FunctionScopeType::Type kind, char const* name,
                               pmir::Type const& type) {
        auto& v = dynamic_cast<pmir::Variable&>(
            f.getFunctionScope(kind).addGenericScopeItem(pmir::ScopeItemType::VARIABLE, name));
        v.setType(type);
        return v;
    }
    static pmir::Variable& input(pmir::Function& f, char const* name, pmir::Type const& type) {
        return add(f, pmir::FunctionScopeType::INPUTS, name, type);
    }
    static pmir::Variable& output(pmir::Function& f, char const* name, pmir::Type const& type) {
        return add(f, pmir::FunctionScopeType::OUTPUTS, name, type);
    }
    static pmir::Variable& local(pmir::Function& f, char const* name, pmir::Type const& type) {
        return add(f, pmir::FunctionScopeType::LOCALS, name, type);
    }
    // The expression must take hold of the node before the creator's reference is released; in the
    // other order the node could be gone before it is wrapped.
    Expression custom(Expression const& a, Expression const& b) {
        auto* node = new TwicePlus(*ctx, a, b, twicePlus);
        Expression e(node);
        node->releaseReference();
        return e;
    }

    // Lowers the module into a new code-generation context of the fixture.
    CG::Scope* lower(pmir::Module const& m) {
        // Created on the first call and reused by later ones, so two modules lowered in one test
        // share types and the global scope.
        if (!cg) cg = pmir::Cg::createCgContext(*ctx);
        return pmir::Cg::convertModule(*cg, m);
    }

    // Declared before ctx because members are initialised in declaration order and the context is
    // created from it.
    pmtest::IrEnvironment env;
    pmir::Context* ctx;
    CG_Ctx* cg = nullptr;
    // Still alive while the destructor's body deletes ctx, since members are destroyed only after
    // that body.
    TwicePlusBuilder twicePlus;
};

// Structure of lowered code.
inline CG::Fcn* functionNamed(CG::Scope& scope, char const* name) {
    // An unknown name gives null here, and the cast passes null on, so an absent symbol and one
    // that is not a constant both end in a null result.
    CG::Symbol* s = scope.lookup(name);
    CG::Const* c = dynamic_cast<CG::Const*>(s);
    return c ? c->asFcn() : nullptr;
}

// A symbol without a name becomes an empty string instead of being skipped, so positions in the
// result match positions in the scope.
inline std::vector<std::string> names(CG::Scope& scope) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < scope.numSymbols(); ++i)
        out.push_back(scope.symbol(i)->name() ? scope.symbol(i)->name() : "");
    return out;
}

inline std::vector<CG::Node*> nodesOf(CG::Fcn& f) {
    // The list takes its memory from this pool. The inner block ends the list's life before the
    // pool is destroyed, and the nodes are copied to a vector that outlives both.
    CG_Pool* pool = cg_pool_create_(f.ctx().handle(), __FILE__, __LINE__);
    std::vector<CG::Node*> out;
    {
        CG::List<CG::Node*> nodes{CG::PoolAllocator<CG::Node*>(pool)};
        CG::collect_nodes(f.cfg(), nodes);
        out.assign(nodes.begin(), nodes.end());
    }
    cg_pool_destroy(pool);
    return out;
}

}  // namespace ircgtest

#endif
