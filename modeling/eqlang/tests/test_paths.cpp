// Queries and conditions per path, the branch tree and its path order, and the emitted IR.
#include <iterator>

#include "../impl/EquationGroupImpl.hpp"
#include "EqlangTestSupport.hpp"
#include "corvex_standin/ut.hpp"
#include "eqlang/EquationNode.hpp"
#include "eqlang/EquationPath.hpp"

using namespace eqlang_test;
using el::Matrix;
using el::PathValueId;
using el::ScalarValue;

namespace {

// The reference cast throws if the group is of another implementation, so tests stop here instead
// of reading a wrong object.
el::EquationGroupImpl& impl(el::EquationGroup& group) {
    return dynamic_cast<el::EquationGroupImpl&>(group);
}

// Counts the nodes below node by type.
void countNodes(el::EquationNode const* node, int& branches, int& terminals, bool& allTrue) {
    // A null node adds nothing, so the recursion needs no test before it descends into a child.
    if (node == nullptr) return;
    if (node->getType() == el::EquationNode::TERMINAL) {
        ++terminals;
        return;
    }
    // Anything that is neither null nor terminal must be a branch, or the cast throws. The caller
    // therefore starts below the entry node.
    auto const& b = dynamic_cast<el::BranchNode const&>(*node);
    ++branches;
    // The flag can only go from true to false, and the counters only grow, so the caller must pass
    // true and zeros.
    allTrue = allTrue && b.getState();
    countNodes(b.getChild(true), branches, terminals, allTrue);
    countNodes(b.getChild(false), branches, terminals, allTrue);
}

class PathTest : public EqlangTest {
protected:
    // The input is added before each test body, since run reads in[0].
    void SetUp() override { addInput("x"); }

    // Evaluates body, which gets the input x and writes "T"/"F" per branch into the current
    // path's trace; returns the traces in path order.
    std::vector<std::string> run(std::function<Matrix(Matrix const&, std::string&)> body) {
        std::vector<std::string> traces;
        LambdaFunction f([&](pmu::vector<Matrix> const& in) {
            // evaluate calls the function once per path, so a new trace per call gives one entry
            // per path. body appends to that last entry through the reference.
            traces.emplace_back();
            return body(in[0], traces.back());
        });
        group->evaluate(f);
        return traces;
    }
    static bool test(Matrix const& condition, std::string& trace) {
        // This cast is what asks the group for a branch; the trace records the answer it gave on
        // the current path.
        bool const taken = static_cast<bool>(condition);
        trace += taken ? 'T' : 'F';
        return taken;
    }
    // The fixture's list keeps the query, so the returned reference can be used by conditions,
    // other queries and emitter pairs after the statement ends.
    el::ValueQuery const& keep(el::ValueQuery* q) {
        queries.push_back(q);
        return *q;
    }
    // The query names a value by kind and index and holds no expression, so it can be read again
    // after another evaluate.
    el::ValueQuery const& residual(unsigned long i = 0) {
        return keep(new el::FunctionQuery(PathValueId::EQUATIONS, i));
    }
};

}  // namespace

// ---- Branch tree

TEST_F(PathTest, PathOrderFollowsTheBinaryCounter) {
    // The answers behave like digits with the last test as the lowest: all start as true, the last
    // true one turns false, and the tests after it are asked afresh. Two tests in sequence give
    // TT, TF, FT, FF.
    struct Case {
        char const* name;
        std::function<Matrix(Matrix const&, std::string&)> body;
        std::vector<std::string> traces;
        int branchNodes;
    } const cases[] = {
        {"no test", [](Matrix const& x, std::string&) { return x; }, {""}, 0},
        {"one test",
         [](Matrix const& x, std::string& t) { return test(x > 0.0, t) ? x : -x; },
         {"T", "F"},
         1},
        {"two tests in sequence",
         [](Matrix const& x, std::string& t) {
             // The second test is reached from both sides of the first and gets a node under each,
             // which makes 1 + 2 = 3 branch nodes.
             Matrix r = test(x > 0.0, t) ? x : -x;
             return test(x > 1.0, t) ? r * 2.0 : r;
         },
         {"TT", "TF", "FT", "FF"},
         3},
        {"second test on the true side only",
         [](Matrix const& x, std::string& t) {
             // Here the false side ends at once, so there are 2 branch nodes and the paths have
             // different lengths.
             if (test(x > 0.0, t)) return test(x > 1.0, t) ? x : x * 2.0;
             return -x;
         },
         {"TT", "TF", "F"},
         2},
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        // The same group serves all cases, so each evaluation has to replace the previous tree.
        std::vector<std::string> const traces = run(k.body);
        EXPECT_EQ(k.traces, traces);
        auto& g = impl(*group);
        EXPECT_EQ(k.traces.size(), g.getNumPaths());
        int branches = 0, terminals = 0;
        bool allTrue = true;
        // The root is the entry node, which countNodes cannot handle, so counting starts at its
        // child. Without any test that child is already the terminal.
        countNodes(g.getRoot()->getChild(), branches, terminals, allTrue);
        EXPECT_EQ(k.branchNodes, branches);
        EXPECT_EQ(static_cast<int>(k.traces.size()), terminals);
        EXPECT_TRUE(allTrue);  // every counter digit is back to true
    }
}

TEST_F(PathTest, NodeMisuseIsAssertedAndRefused) {
    // Assertions are collected in a shared list; clearing it leaves only those raised below.
    corvex_standin::ut::clearAssertions();
    // The nodes are built by hand, because an evaluation would not make these calls on an entry or
    // terminal node.
    el::EntryNode entry(*group);
    EXPECT_FALSE(entry.getState());
    el::TerminalNode terminal(*group, &entry, nullptr);
    EXPECT_FALSE(terminal.getState());
    // A misused node raises its assertion and then still returns, with false for the state and
    // null for a new node.
    EXPECT_EQ(nullptr, terminal.branch(c(1.0)));
    EXPECT_EQ(nullptr, terminal.terminate(nullptr));

    // The entries stand in the order of the four calls above. File and line are compared too, so
    // they are part of what the nodes must report.
    struct Expected {
        char const* text;
        char const* file;
        int line;
    } const expected[] = {
        {"shouldn't try to query state of EntryNode", "elk_eq/elk_entrynode", 104},
        {"attempting to query state of terminal node", "elk_eq/elk_terminalnode", 106},
        {"attempting to branch at a terminal node", "elk_eq/elk_terminalnode", 112},
        {"attempting to terminate a terminal node", "elk_eq/elk_terminalnode", 123},
    };
    auto const& raised = corvex_standin::ut::assertions();
    // The loop indexes expected by the number of raised assertions, so a longer list must stop the
    // test here.
    ASSERT_EQ(std::size(expected), raised.size());
    for (std::size_t k = 0; k < raised.size(); ++k) {
        EXPECT_EQ(expected[k].text, raised[k].text);
        EXPECT_EQ(expected[k].file, raised[k].file);
        EXPECT_EQ(expected[k].line, raised[k].line);
    }
}

// ---- Queries

TEST_F(PathTest, MassMatrixEntries) {
    addParameter("p");
    // Either error or check is used. A case with an error leaves check empty, and calling an empty
    // std::function would throw.
    struct Case {
        char const* name;
        std::function<Matrix(Matrix const&)> residual;
        std::string error;
        std::function<void(ScalarValue const&, ScalarValue const&)> check;
    } const cases[] = {
        {"x' * 2.0", [](Matrix const& x) { return x.der() * 2.0; }, "",
         [](ScalarValue const& m, ScalarValue const&) { EXPECT_EQ(-2.0, real(m)); }},
        {"x' * x'", [](Matrix const& x) { return x.der() * x.der(); },
         "equation_language:equation:NonlinearTimeDerivativeTerm", {}},
        {"x' * x",
         [](Matrix const& x) { return x.der() * x; }, "",
         [](ScalarValue const& m, ScalarValue const& x) {
             // The entry is the negated derivative of the residual with respect to x'. For x' * x
             // that is -x, for x' * 2.0 it is -2, and without x' it is 0; x' * x' is refused
             // because its derivative still contains x'.
             EXPECT_TRUE(m.isEquivalent(x.applyOperator(el::ScalarOpId::UMINUS)));
         }},
        {"sin(x)", [](Matrix const& x) { return x.sin(); }, "",
         [](ScalarValue const& m, ScalarValue const&) { EXPECT_EQ(0.0, real(m)); }},
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        ScalarValue* x = nullptr;
        LambdaFunction f([&](pmu::vector<Matrix> const& in) {
            // A further path would call this again, so the earlier copy is freed first; on the
            // first call the pointer is null and delete does nothing.
            delete x;
            x = new ScalarValue(in[0](0));
            return k.residual(in[0]);
        });
        group->evaluate(f);
        // Ownership passes to the smart pointer only after evaluate, as the lambda assigns the raw
        // pointer.
        std::unique_ptr<ScalarValue> owner(x);
        el::MassMatrixQuery const mass(residual(), 0);
        if (!k.error.empty()) {
            // The nonlinear term is reported when the value is asked for, not when the query is
            // built.
            EXPECT_EQ(k.error, errorOf([&] { group->getFirstPathValue(mass); }));
            continue;
        }
        k.check(group->getFirstPathValue(mass), *x);
    }
}

TEST_F(PathTest, DerivativeAndFunctionQueries) {
    run([](Matrix const& x, std::string&) {
        // Six distinct modes on the one path.
        Matrix r = x;
        // The comparisons are used as numbers and never cast to bool, so they add six modes but no
        // branches.
        for (double k = 1; k <= 6; ++k) r = r + ((x > k) * 1.0);
        return r;
    });
    // The last argument separates x' from x. The residual has no x', so this derivative is 0,
    // while the one for x is 1: the six comparisons contribute nothing to it.
    el::DerivativeQuery const dt(residual(), 0, 1);
    EXPECT_EQ(0.0, real(group->getFirstPathValue(dt)));
    el::DerivativeQuery const dx(residual(), 0, 0);
    EXPECT_EQ(1.0, real(group->getFirstPathValue(dx)));
    el::FunctionQuery const sixth(PathValueId::MODES, 5);
    ScalarValue const mode = group->getFirstPathValue(sixth);
    EXPECT_TRUE(mode.isEquivalent(impl(*group).getModeCondition(5)));
    // Index 6 is one past the last mode. The query answers with an INTEGER zero instead of
    // failing, since paths may have different numbers of modes.
    el::FunctionQuery const beyond(PathValueId::MODES, 6);
    ScalarValue const zero = group->getFirstPathValue(beyond);
    EXPECT_EQ(pmu::DataTypeId::INTEGER, zero.getDataType());
    EXPECT_TRUE(zero.isZero());
    el::ConstantQuery const ci7(*group, 7);
    // The argument's type selects the constant's type. A literal 1 would be an int and give
    // INTEGER, so LOGICAL needs an unsigned char.
    unsigned char const t = 1;
    el::ConstantQuery const cl(*group, t);
    EXPECT_EQ(pmu::DataTypeId::INTEGER, group->getFirstPathValue(ci7).getDataType());
    EXPECT_EQ(7.0, real(group->getFirstPathValue(ci7)));
    EXPECT_EQ(pmu::DataTypeId::LOGICAL, group->getFirstPathValue(cl).getDataType());
}

TEST_F(PathTest, FunctionQueryOnAPathWithoutValues) {
    // The lists are passed to the query directly, without an evaluation. Since no value is present
    // from which a group could be found, the query cannot make the zero it gives for a missing
    // mode, and it fails.
    pmu::vector<ScalarValue> const empty[3];
    el::FunctionQuery const q(PathValueId::EQUATIONS, 0);
    EXPECT_EQ("equation_language:equation:NoPathValues", errorOf([&] { q.getScalarValue(empty); }));
    EXPECT_EQ(nullptr, el::ValueQuery::getEquationGroup(empty));
}

TEST_F(PathTest, ConditionsCombineOverPaths) {
    Matrix p = addParameter("p");
    // The last argument makes q a parameter that is not fixed, which the DISCRETE checks at the
    // end depend on.
    Matrix q = addParameter("q", "1", pmu::Dimension(1, 1), false);
    // Path 1: x * 2, path 2: x * 2, path 3: the constant 0.
    run([&](Matrix const& x, std::string& t) {
        // The traces are T, FT and FF, so the paths are numbered in the order of these returns.
        if (test(x > 0.0, t)) return x * 2.0;
        if (test(x < -1.0, t)) return x * 2.0;
        return x * 0.0;
    });
    el::ValueQuery const& r = residual();
    // The condition holds on paths 1 and 2 and fails on the 0 of path 3, which tells the forms for
    // all, any and first path apart.
    el::NonZeroCondition const nonZero(r);
    EXPECT_FALSE(group->isTrueOnAllPaths(nonZero));
    EXPECT_TRUE(group->isTrueOnAnyPath(nonZero));
    EXPECT_TRUE(group->isTrueOnFirstPath(nonZero));
    // Paths 1 and 2 hold the same expression; the 0 on path 3 is what makes the check over all
    // paths fail.
    el::EquivalentCondition const same(r, *group);
    EXPECT_TRUE(group->isTrueOnFirstPath(same));
    EXPECT_FALSE(group->isTrueOnAllPaths(same));
    el::LinearCondition const linear(r, el::Variability::CONTINUOUS);
    EXPECT_TRUE(group->isTrueOnFirstPath(linear));
    // The constant on path 3 has no continuous variability, so any path succeeds and all paths
    // fail.
    el::VariabilityCondition const continuous(r, el::Variability::CONTINUOUS);
    EXPECT_TRUE(group->isTrueOnAnyPath(continuous));
    EXPECT_FALSE(group->isTrueOnAllPaths(continuous));

    // Residuals of parameters only: discrete only when a parameter is not fixed.
    LambdaFunction fp([&](pmu::vector<Matrix> const&) { return p * 2.0; });
    // Evaluating again replaces the three paths by one. r still means residual 0 and now reads p *
    // 2.
    group->evaluate(fp);
    el::VariabilityCondition const discrete(r, el::Variability::DISCRETE);
    EXPECT_FALSE(group->isTrueOnAllPaths(discrete));
    // A single parameter that is not fixed is enough to make the product p * q discrete.
    LambdaFunction fq([&](pmu::vector<Matrix> const&) { return p * q; });
    group->evaluate(fq);
    EXPECT_TRUE(group->isTrueOnAllPaths(discrete));
    // With only one path the residual agrees with itself, so the check over all paths holds.
    el::EquivalentCondition const sameEverywhere(r, *group);
    EXPECT_TRUE(group->isTrueOnAllPaths(sameEverywhere));
}

// ---- Emission

namespace {

class EmitTest : public PathTest, public IrFixture {
protected:
    void SetUp() override {
        // The group's input x comes first; the IR function then gets a variable of the same name
        // for the emitted text to refer to.
        PathTest::SetUp();
        input("x");
        // Mode k is read from row k of this column. It is used only by infos that say the modes
        // are supplied.
        addVariable(pmir::FunctionScopeType::INPUTS, "modes", pmu::DataTypeId::INTEGER, pmu::Dimension(4, 1));
        // Two rows let a test show that the emitter's index reaches the emitted assignment.
        output = &addVariable(pmir::FunctionScopeType::OUTPUTS, "y", pmu::DataTypeId::REAL,
                              pmu::Dimension(2, 1));
        flag = &addVariable(pmir::FunctionScopeType::OUTPUTS, "b", pmu::DataTypeId::LOGICAL);
    }
    // The factors 2 and 3 differ so that the text shows which path a statement came from.
    void twoPaths() {
        run([](Matrix const& x, std::string& t) {
            if (test(x > 0.0, t)) return x * 2.0;
            return x * 3.0;
        });
    }
    // The text covers everything emitted into the function so far, so a test that emits twice sees
    // both.
    std::string body() const { return function->getStatements().asString().str(); }

    // Both pointers are set in SetUp to variables that addVariable returned by reference, so
    // nothing is freed here.
    pmir::Variable* output = nullptr;
    pmir::Variable* flag = nullptr;
    std::vector<std::string> log;
};

}  // namespace

TEST_F(EmitTest, TwoPathsEmitAsIfElse) {
    twoPaths();
    // The last argument is the element written, which appears as y(1u, 0) below.
    RecordingEmitter record(log, output, 1);
    el::EmitterQueryPairs const pairs{{&record, &residual()}};
    TestIrInfo info(*function);
    group->emit(info, pairs);
    // The branch condition becomes the if, and each terminal emits its own path's value, with the
    // true side first.
    EXPECT_EQ(
        "if (x > 0.0) {\n"
        "  y(1u, 0) = x * 2.0\n"
        "} else {\n"
        "  y(1u, 0) = x * 3.0\n"
        "}\n",
        body());
    EXPECT_EQ((std::vector<std::string>{"x * 2.0", "x * 3.0"}), log);
}

TEST_F(EmitTest, SuppliedModesAreReadInsteadOfComputed) {
    twoPaths();
    RecordingEmitter record(log, output, 0);
    // Without an output variable this emitter only logs its value and adds no statement to the
    // body.
    RecordingEmitter zc(log);
    el::EmitterQueryPairs const pairs{{&record, &residual()},
                                      {&zc, &keep(new el::FunctionQuery(PathValueId::ZERO_CROSSINGS, 0))}};
    // With true the modes count as supplied, so the branch reads modes(0, 0) and does not compute
    // x > 0.0.
    TestIrInfo info(*function, true);
    group->emit(info, pairs);
    EXPECT_EQ(
        "if (modes(0, 0)) {\n"
        "  y(0u, 0) = x * 2.0\n"
        "} else {\n"
        "  y(0u, 0) = x * 3.0\n"
        "}\n",
        body());
    // The pairs run in list order on one path before the next path starts. The zero crossing of x
    // > 0.0 is x on both.
    EXPECT_EQ((std::vector<std::string>{"x * 2.0", "x", "x * 3.0", "x"}), log);
    EXPECT_EQ("modes(0, 0)", group->getModeIr(info, 0).asString().str());
    // The same group gives the other form for another info, so the choice is made at emission and
    // not stored by evaluate.
    TestIrInfo computed(*function, false);
    EXPECT_EQ("x > 0.0", group->getModeIr(computed, 0).asString().str());
}

TEST_F(EmitTest, FirstPathAndConditionEmission) {
    twoPaths();
    RecordingEmitter record(log, output, 0);
    TestIrInfo info(*function);
    // Only one path is emitted, so there is no if around the assignment.
    group->emitFirstPath(info, {{&record, &residual()}});
    EXPECT_EQ("y(0u, 0) = x * 2.0\n", body());

    el::ValueQuery const& r = residual();
    el::EquivalentCondition const same(r, *group);
    el::NonZeroCondition const nonZero(r);
    RecordingEmitter any(log), all(log);
    // emitFirstPath has already logged its value, and the check below expects only the three
    // conditions.
    log.clear();
    // Conditions are reduced over the paths to one constant. The residual matches on the first
    // path, so any path gives true; x * 2.0 and x * 3.0 differ, so all paths give false for same,
    // but neither is zero, so nonZero gives true.
    group->emitAnyPath(info, {{&any, &same}});
    group->emitAllPaths(info, {{&all, &same}, {&all, &nonZero}});
    EXPECT_EQ((std::vector<std::string>{"true", "false", "true"}), log);
}

TEST_F(EmitTest, SequentialTestsNestTrueBranchesFirst) {
    // Where x > 0.0 is false, x > 1.0 cannot hold either, but the conditions are not compared with
    // each other: the combination is still evaluated as a path of its own.
    run([](Matrix const& x, std::string& t) {
        Matrix const r = test(x > 0.0, t) ? x : -x;
        return test(x > 1.0, t) ? r * 2.0 : r;
    });
    RecordingEmitter record(log, output, 0);
    TestIrInfo info(*function);
    group->emit(info, {{&record, &residual()}});
    // The second test is emitted once under each side of the first, matching its two nodes in the
    // tree, and the four assignments follow the path order TT, TF, FT, FF.
    EXPECT_EQ(
        "if (x > 0.0) {\n"
        "  if (x > 1.0) {\n"
        "    y(0u, 0) = x * 2.0\n"
        "  } else {\n"
        "    y(0u, 0) = x\n"
        "  }\n"
        "} else {\n"
        "  if (x > 1.0) {\n"
        "    y(0u, 0) = -x * 2.0\n"
        "  } else {\n"
        "    y(0u, 0) = -x\n"
        "  }\n"
        "}\n",
        body());
}
