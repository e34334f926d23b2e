// The scope tree: indexes, walks, tree order, paths, preferred units and the builder's guards.
#include "KernelTest.hpp"
#include "netkernel/system/VariableElement.hpp"

namespace netkernel_test {
namespace {

using namespace network_engine;

class ScopeTest : public KernelTest {
protected:
    ScopeTest()
        : builder(newBuilder(context(), "sys")), root(builder->getSystem()->getRootScope()) {}

    SolverVariable* variable(Scope& scope, std::string const& name, std::string const& unit = "1",
                             SolverVariableId::Type kind = SolverVariableId::X) {
        return scope.createSolverVariable(kind, name, pmu::Dimension(1, 1), t.unit(unit), false,
                                          nullptr, true);
    }
    static std::string path(ScopeItem const& item) {
        pmu::string p;
        item.buildPath(p);
        return p.str();
    }
    // The items a walk reports, by path.
    struct Walk : GeneralScopeTreeVisitor {
        std::vector<std::string> seen;
        void visit(ScopeItem& item) override { seen.push_back(path(item)); }
    };

    std::unique_ptr<EquationSystemBuilderImpl> builder;
    Scope& root;
};

TEST_F(ScopeTest, IndexesWalkAndTreeOrder) {
    Scope* s = root.createSubScope("s");
    Scope* x = s->createSubScope("x");
    SolverVariable* a = variable(*s, "a");
    IntermediateVariable* m = s->createIntermediateVariable("m", pmu::Dimension(1, 1), t.unit("1"));
    EXPECT_EQ(0u, x->getIndex());
    EXPECT_EQ(1u, a->getIndex());
    EXPECT_EQ(2u, m->getIndex());
    EXPECT_EQ(x, s->findItem("x"));
    EXPECT_EQ(nullptr, s->findItem("y"));
    EXPECT_TRUE(*x < *a && *a < *m);
    EXPECT_FALSE(*a < *x);
    EXPECT_FALSE(*a < *a);

    variable(*x, "deep");
    Walk walk;
    root.visit(walk);
    // The root's own children are the built-in variables and s; each level in name order.
    EXPECT_EQ((std::vector<std::string>{"sys", "sys.s", "sys.time__", "sys.zero__", "sys.s.a",
                                        "sys.s.m", "sys.s.x", "sys.s.x.deep"}),
              walk.seen);
}

TEST_F(ScopeTest, DepthDecidesBeforeIndexes) {
    Scope* first = root.createSubScope("first");
    Scope* second = root.createSubScope("second");
    SolverVariable* grandchild = variable(*first, "g");
    SolverVariable* child = variable(root, "c");  // added last, index 4 of the root
    EXPECT_EQ(1u, root.getDepth());
    EXPECT_EQ(2u, child->getDepth());
    EXPECT_EQ(3u, grandchild->getDepth());
    EXPECT_TRUE(*child < *grandchild);
    SolverVariable* cousin = variable(*second, "a");
    EXPECT_TRUE(*grandchild < *cousin);  // the parents decide, not the names
    EXPECT_FALSE(*cousin < *grandchild);
}

TEST_F(ScopeTest, NamesAreUniquePerScope) {
    Scope* a = root.createSubScope("a");
    Scope* b = a->createSubScope("b");
    variable(*b, "v");
    RaisedError e = raised([&] { b->createSubScope("v"); });
    EXPECT_EQ("network_engine:scope:ScopeItemNameReused", e.id);
    EXPECT_EQ((std::vector<std::string>{"v", "sys.a.b", "", ""}), e.args);
    EXPECT_EQ(1u, b->getScopeData().getNumChildren());
    EXPECT_EQ("network_engine:scope:ScopeItemNameReused", errorOf([&] {
                  root.createIntermediateVariable("time__", pmu::Dimension(), t.unit("1"));
              }));
    EXPECT_NE(nullptr, a->createSubScope("v"));  // another scope may reuse it
    EXPECT_EQ("sys.a.b.v", path(*b->findItem("v")));
}

TEST_F(ScopeTest, AnEmptySystemNameLeavesNothingBeforeTheFirstStop) {
    auto unnamed = newBuilder(context(), "");
    Scope* a = unnamed->getSystem()->getRootScope().createSubScope("a");
    EXPECT_EQ(".a.v", path(*variable(*a, "v")));
}

TEST_F(ScopeTest, PreferredUnits) {
    Scope* s = root.createSubScope("s");
    s->addUnit(t.unit("1"));
    EXPECT_TRUE(s->getScopeData().findUnit(t.unit("1")) == nullptr);
    s->addUnit(t.unit("m"));
    s->addUnit(t.unit("km"));  // commensurate with m: skipped
    s->addUnit(t.unit("s"));
    Scope* inner = s->createSubScope("inner");
    EXPECT_EQ("m", variable(*inner, "d", "km")->getSolverUnit().convertToString());
    EXPECT_EQ("s", variable(*inner, "t", "ms")->getSolverUnit().convertToString());
    EXPECT_EQ("kg", variable(*inner, "w", "kg")->getSolverUnit().convertToString());
    EXPECT_EQ("km", variable(root, "far", "km")->getSolverUnit().convertToString());
    inner->addUnit(t.unit("mm"));
    EXPECT_EQ("mm", variable(*inner, "e", "km")->getSolverUnit().convertToString());
}

TEST_F(ScopeTest, GuardsLeaveOnceOnTheLastCopy) {
    CurrentScopeManager outer = builder->enterScope("a");
    {
        CurrentScopeManager guard = builder->enterScope("b");
        CurrentScopeManager copy1(guard);
        { CurrentScopeManager copy2(copy1); }
        EXPECT_EQ("sys.a.b.v", path(*addVariable(*builder, SolverVariableId::X, "v", t.unit("1"))));
    }
    // Three copies destroyed, one scope left: the next variable is in a, not at the root.
    EXPECT_EQ("sys.a.w", path(*addVariable(*builder, SolverVariableId::X, "w", t.unit("1"))));
}

TEST_F(ScopeTest, ObjectsOfNestedPushes) {
    auto* d = new NamedObject(context(), "d");
    {
        CurrentObjectManager outer = builder->pushObject(d);
        {
            CurrentObjectManager inner = builder->pushObject(nullptr);
            EXPECT_EQ(d, builder->getCurrentObject());
            SolverVariable* v = addVariable(*builder, SolverVariableId::X, "v", t.unit("1"));
            EXPECT_EQ(d, v->getObject());
        }
        EXPECT_EQ(d, builder->getCurrentObject());
    }
    EXPECT_EQ(nullptr, builder->getCurrentObject());
    // The variable keeps its reference; the builder's is released.
    EXPECT_EQ(1u, d->releaseReference());
    EXPECT_EQ(nullptr, addVariable(*builder, SolverVariableId::X, "w", t.unit("1"))->getObject());
}

}  // namespace
}  // namespace netkernel_test
