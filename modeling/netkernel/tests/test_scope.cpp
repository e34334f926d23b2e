// The scope tree: indexes, walks, tree order, paths, preferred units and the builder's guards.
#include <algorithm>
#include <random>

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

// A scope holds its first children one way and, past a few, another: for a count on either
// side, every name is found, a walk reports the children in name order and each child keeps
// the index of its addition.
TEST_F(ScopeTest, ManyChildrenAreFoundAndWalkedInNameOrder) {
    std::mt19937 random(69);
    for (int count : {3, 16, 17, 40}) {
        Scope* s = root.createSubScope("s" + std::to_string(count));
        std::vector<std::string> names;
        for (int k = 0; k < count; ++k) names.push_back("n" + std::to_string(k));
        std::shuffle(names.begin(), names.end(), random);
        std::vector<ScopeItem*> made;
        for (std::size_t k = 0; k < names.size(); ++k) {
            made.push_back(k % 3 ? static_cast<ScopeItem*>(variable(*s, names[k]))
                                 : s->createSubScope(names[k]));
            // Each name is found as soon as it is added, and so are all before it.
            for (std::size_t j = 0; j <= k; ++j) ASSERT_EQ(made[j], s->findItem(names[j])) << count;
            EXPECT_EQ(nullptr, s->findItem("m"));
            EXPECT_EQ(k + 1, s->getScopeData().getNumChildren());
        }
        for (std::size_t k = 0; k < made.size(); ++k) EXPECT_EQ(k, made[k]->getIndex());
        struct Names : GeneralScopeTreeVisitor {
            std::vector<std::string> seen;
            void visit(ScopeItem& item) override { seen.push_back(item.getName().str()); }
        } walk;
        s->getScopeData().visitChildren(walk);
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, walk.seen) << count;
        EXPECT_EQ("network_engine:scope:ScopeItemNameReused",
                  raised([&] { variable(*s, names.front()); }).id);
    }
}

// The tree order as numbers that the build sorts by agrees with the order of the items
// themselves, across depths, scopes and indexes, in scopes of few children and of many (the
// first 40 items go to the root, whose names "i1", "i10", ... are not in index order).
TEST_F(ScopeTest, TheBuildsTreeOrderIsTheItemsOrder) {
    std::mt19937 random(6969);
    std::vector<Scope*> scopes{&root};
    std::vector<ScopeItem const*> items;
    for (int k = 0; k < 160; ++k) {
        Scope& parent = k < 40 ? root : *scopes[random() % scopes.size()];
        std::string const name = "i" + std::to_string(k);
        if (random() % 3 == 0) {
            scopes.push_back(parent.createSubScope(name));
            items.push_back(scopes.back());
        } else {
            items.push_back(variable(parent, name));
        }
    }
    auto const& system = dynamic_cast<EquationSystemInternal const&>(*builder->getSystem());
    system.numberTreeOrder();
    for (ScopeItem const* a : items)
        for (ScopeItem const* b : items)
            ASSERT_EQ(*a < *b, a->getTreeOrder() < b->getTreeOrder())
                << path(*a) << " " << path(*b);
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
