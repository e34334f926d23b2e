// The sparsity-pattern builder and manager, and the methods built on them: the constant
// matrices A, B, C, the Jacobians of F and M2, the output derivatives; then CACHE and UPDATE
// through the inverse mapper, and every method of the spring-mass-damper record through its
// output maker. Jacobians are checked against central differences of the methods they
// differentiate, on hand-made systems, the spring-mass-damper network and the chain.
#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <set>
#include <tuple>

#include "EvalTest.hpp"
#include "NetworkTest.hpp"
#include "netkernel/eval/impl/PatternMethods.hpp"
#include "netkernel/eval/impl/SparsityPattern.hpp"

namespace netkernel_test {
namespace {

using Doubles = std::vector<double>;
using Ints = std::vector<int32_t>;

// ---- The record's methods as plain values ----------------------------------------------------

struct Pattern {
    uint32_t rows = 0, cols = 0;
    Ints jc, ir;
};

Pattern patternOf(NeDynamicSystem* ds, NeDsMethodIdTag id, SystemInputData& in) {
    MethodOutput out(ds, id);
    NeSystemInput input = in.record();
    EXPECT_EQ(0, ds->mMethods[id](ds, &input, out.get())) << id;
    NeSparsityPattern const& p = out.get()->mPattern;
    Pattern r{p.mNumRow, p.mNumCol, Ints(p.mJc, p.mJc + p.mNumCol + 1), {}};
    r.ir.assign(p.mIr, p.mIr + r.jc.back());
    return r;
}

Doubles realsOf(NeDynamicSystem* ds, NeDsMethodIdTag id, SystemInputData& in) {
    MethodOutput out(ds, id);
    NeSystemInput input = in.record();
    EXPECT_EQ(0, ds->mMethods[id](ds, &input, out.get())) << id;
    return out.reals();
}

// A pattern and its values as a dense row-major matrix.
std::vector<Doubles> dense(Pattern const& p, Doubles const& values) {
    std::vector<Doubles> m(p.rows, Doubles(p.cols, 0.0));
    EXPECT_EQ(static_cast<std::size_t>(p.jc.back()), values.size());
    for (uint32_t c = 0; c < p.cols; ++c)
        for (int32_t k = p.jc[c]; k < p.jc[c + 1]; ++k) m.at(p.ir[k]).at(c) = values.at(k);
    return m;
}

// The member of the input that a column kind differentiates against.
std::vector<double>& member(SystemInputData& in, SolverVariableId::Type kind) {
    return kind == SolverVariableId::X ? in.x : kind == SolverVariableId::U ? in.u : in.t;
}

// The Jacobian that pattern and value methods publish against central differences of the
// function method, column by column, at the input.
void expectJacobian(NeDynamicSystem* ds, NeDsMethodIdTag patternId, NeDsMethodIdTag valueId,
                    NeDsMethodIdTag functionId, SolverVariableId::Type kind, SystemInputData in) {
    std::vector<Doubles> jacobian = dense(patternOf(ds, patternId, in), realsOf(ds, valueId, in));
    std::size_t const rows = realsOf(ds, functionId, in).size();
    ASSERT_EQ(rows, jacobian.size()) << patternId;
    std::size_t const cols = member(in, kind).size();
    double const h = 1e-4;
    for (std::size_t j = 0; j < cols; ++j) {
        SystemInputData plus = in, minus = in;
        member(plus, kind)[j] += h;
        member(minus, kind)[j] -= h;
        Doubles up = realsOf(ds, functionId, plus), down = realsOf(ds, functionId, minus);
        for (std::size_t i = 0; i < rows; ++i)
            EXPECT_NEAR((up[i] - down[i]) / (2 * h), jacobian[i].at(j), 1e-6)
                << "method " << valueId << " row " << i << " column " << j;
    }
}

// ---- The manager on its own -------------------------------------------------------------------

// Elements by name: states a, b, c; "-b", an alias of b with ratio -1; "2a", an alias of a
// with ratio 2; an input u.
class PatternFixture : public EvalTest {
protected:
    void makeElements() {
        for (char const* name : {"a", "b", "c"}) named[name] = &state(name);
        named["-b"] = &state("minus_b");
        named["2a"] = &state("two_a");
        named["u"] = &element(SolverVariableId::U, "u");
        builder->getSystem()->addEquality(*named["-b"], *named["b"], nullptr, 0, -1.0);
        builder->getSystem()->addEquality(*named["2a"], *named["a"], nullptr, 0, 2.0);
        build();
    }
    unsigned long column(std::string const& name) {
        return named.at(name)->getSpaceIndex(SolverVariableId::X);
    }
    std::map<std::string, VariableElement*> named;
};

struct NonZero {
    unsigned long row;
    char const* variable;
    double value;  // accumulated from the case's items
};

struct PatternCase {
    char const* title;
    std::vector<std::vector<char const*>> lists;
    std::vector<int> mask;  // one per item
    Doubles items;          // one per item
    std::vector<NonZero> expected;
};

void PrintTo(PatternCase const& c, std::ostream* os) { *os << c.title; }

class PatternTable : public PatternFixture, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(PatternTable, SelectedEntriesBecomeTheNonZeros) {
    PatternCase const& c = GetParam();
    makeElements();
    SparsityPatternBuilder b(internal());
    for (unsigned long r = 0; r < c.lists.size(); ++r) {
        b.setColumn(r);
        for (char const* name : c.lists[r]) b.add(named.at(name));
    }
    std::unique_ptr<SparsityPatternManager> m(b.createManager(SolverVariableId::X));
    ASSERT_EQ(c.mask.size(), m->getNumItems());
    std::vector<unsigned char> mask(c.mask.begin(), c.mask.end());
    mask.push_back(0);
    m->computePattern(mask.data());

    // The expected pattern, column by column, rows ascending.
    unsigned long const cols = internal().getNumSolverElements(SolverVariableId::X);
    std::vector<std::tuple<unsigned long, unsigned long, double>> byColumn;
    for (NonZero const& z : c.expected) byColumn.emplace_back(column(z.variable), z.row, z.value);
    std::sort(byColumn.begin(), byColumn.end());
    Ints jc(cols + 1, 0), ir;
    Doubles values;
    for (auto const& [col, row, value] : byColumn) {
        ++jc[col + 1];
        ir.push_back(static_cast<int32_t>(row));
        values.push_back(value);
    }
    for (unsigned long k = 0; k < cols; ++k) jc[k + 1] += jc[k];

    ASSERT_EQ(c.lists.size(), m->getNumRows());
    ASSERT_EQ(cols, m->getNumColumns());
    ASSERT_EQ(ir.size(), m->getNumNonZeros());
    Ints gotJc(cols + 1), gotIr(ir.size());
    m->copyColumnStarts(gotJc.data());
    m->copyRowIndices(gotIr.data());
    EXPECT_EQ(jc, gotJc);
    EXPECT_EQ(ir, gotIr);
    Doubles items = c.items;
    items.push_back(0.0);
    Doubles got(ir.size() + 1, -1.0);
    EXPECT_EQ(ir.size(), m->accumulateValues(items.data(), got.data()));
    got.pop_back();
    EXPECT_EQ(values, got);
    // Every active entry's position holds a non-zero of its own row and column.
    for (auto const& e : m->getEntries()) {
        if (!e.active) continue;
        ASSERT_LT(e.position, ir.size());
        EXPECT_EQ(static_cast<int32_t>(e.row), ir[e.position]);
        EXPECT_TRUE(jc[e.column] <= static_cast<int32_t>(e.position) &&
                    static_cast<int32_t>(e.position) < jc[e.column + 1]);
    }
    // "mIr" only with non-zeros.
    struct Fields : MethodOutputVisitor {
        void visit(pmu::string const& name, pmu::DataTypeId::Type, std::size_t n) override {
            text += name.str() + ":" + std::to_string(n) + " ";
        }
        std::string text;
    } fields;
    m->visitPatternOutputs(fields);
    EXPECT_EQ("mJc:" + std::to_string(cols + 1) + " " +
                  (ir.empty() ? "" : "mIr:" + std::to_string(ir.size()) + " "),
              fields.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatternTable,
    ::testing::Values(
        PatternCase{
            "twoAliasesShareOneNonZero", {{"b", "-b"}}, {1, 1}, {3.0, 5.0}, {{0, "b", 3.0 - 5.0}}},
        PatternCase{
            "onlyTheSecondAliasSelected", {{"b", "-b"}}, {0, 1}, {3.0, 5.0}, {{0, "b", -5.0}}},
        PatternCase{"theSecondOfThreeUnselected",
                    {{"a", "2a", "a"}},
                    {1, 0, 1},
                    {1.0, 10.0, 100.0},
                    {{0, "a", 101.0}}},
        PatternCase{
            "anEmptyColumn", {{"a"}, {"c"}}, {1, 1}, {1.0, 2.0}, {{0, "a", 1.0}, {1, "c", 2.0}}},
        PatternCase{"columnsAfterTheLastEntry", {{"a"}}, {1}, {4.0}, {{0, "a", 4.0}}},
        PatternCase{"noLists", {}, {}, {}, {}},
        PatternCase{"aRowWithoutSelectedEntriesStillCounts",
                    {{"a"}, {"b"}, {}},
                    {0, 1},
                    {1.0, 2.0},
                    {{1, "b", 2.0}}},
        PatternCase{
            "otherKindsNeverEnter", {{"u", "a", "u"}}, {1, 1, 1}, {7.0, 3.0, 7.0}, {{0, "a", 3.0}}},
        PatternCase{"rowsOfOneColumnInOrder",
                    {{"c", "a"}, {"a"}, {"2a", "c"}},
                    {1, 1, 1, 1, 1},
                    {1.0, 2.0, 3.0, 4.0, 5.0},
                    {{0, "a", 2.0}, {0, "c", 1.0}, {1, "a", 3.0}, {2, "a", 8.0}, {2, "c", 5.0}}}),
    [](auto const& info) { return std::string(info.param.title); });

TEST_F(PatternFixture, ValuesAreScaledByTheirColumnAndRow) {
    makeElements();
    SparsityPatternBuilder b(internal());
    b.setColumn(1);  // row 0 has no list of its own until asked: it counts, empty
    b.add(named["a"]);
    b.add(named["c"]);
    std::unique_ptr<SparsityPatternManager> m(b.createManager(SolverVariableId::X));
    ASSERT_EQ(2u, m->getNumRows());
    unsigned char mask[] = {1, 1, 0};
    m->computePattern(mask);
    double items[] = {2.0, 3.0, 0.0};
    double values[2];
    m->accumulateValues(items, values);
    pmu::vector<double> rowScales{100.0, 0.5};
    pmu::vector<double> columnScales(internal().getNumSolverElements(SolverVariableId::X), 1.0);
    columnScales[column("a")] = 10.0;
    columnScales[column("c")] = 7.0;
    m->scaleValues(rowScales, columnScales, values);
    bool aFirst = column("a") < column("c");
    EXPECT_EQ((Doubles{aFirst ? 10.0 : 10.5, aFirst ? 10.5 : 10.0}), Doubles(values, values + 2));
}

// The entries of the pattern's first description: for each column, each list, each element of
// the list that stands for the column's variable.
std::vector<std::tuple<unsigned long, unsigned long, unsigned long, double>> doubleLoopEntries(
    std::vector<std::vector<VariableElement const*>> const& lists, SolverVariableId::Type kind,
    unsigned long columns) {
    std::vector<std::tuple<unsigned long, unsigned long, unsigned long, double>> entries;
    for (unsigned long col = 0; col < columns; ++col) {
        unsigned long item = 0;
        for (unsigned long r = 0; r < lists.size(); ++r)
            for (VariableElement const* e : lists[r]) {
                if (e->getSpaceIndex(kind) == col)
                    entries.emplace_back(r, col, item, e->getRatio());
                ++item;
            }
    }
    return entries;
}

TEST_F(EvalTest, EntriesBucketedByColumnAreThoseOfTheDoubleLoop) {
    std::mt19937 random(20261217);
    std::vector<VariableElement*> pool;
    for (int i = 0; i < 24; ++i) pool.push_back(&state("s" + std::to_string(i)));
    for (int i = 0; i < 6; ++i)
        pool.push_back(&element(SolverVariableId::U, "u" + std::to_string(i)));
    for (int i = 0; i < 8; ++i) {
        VariableElement& alias = state("alias" + std::to_string(i));
        builder->getSystem()->addEquality(alias, *pool[random() % 24], nullptr, 0,
                                          1.0 + static_cast<double>(random() % 5));
        pool.push_back(&alias);
    }
    EquationSystemInternal& s = build();
    pool.push_back(s.getTimeElement());
    pool.push_back(s.getZeroElement());
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<std::vector<VariableElement const*>> lists(1 + random() % 40);
        SparsityPatternBuilder b(s);
        // Resolved runs stay where they are until the managers are made.
        std::deque<std::vector<InputColumn>> runs;
        // The lists filled in order, or (every other trial) in bits, in a random order of lists,
        // the elements added one by one or (every third turn) as a run already resolved.
        for (int bit = 0; bit < (trial % 2 ? 4 : 1); ++bit) {
            std::vector<unsigned long> order(lists.size());
            for (unsigned long r = 0; r < order.size(); ++r) order[r] = r;
            if (trial % 2) std::shuffle(order.begin(), order.end(), random);
            for (unsigned long r : order) {
                b.setColumn(r);
                bool const asRun = random() % 3 == 0;
                if (asRun) runs.emplace_back();
                for (unsigned long k = random() % 4; k > 0; --k) {
                    lists[r].push_back(pool[random() % pool.size()]);
                    if (asRun) runs.back().emplace_back(*lists[r].back());
                    else b.add(lists[r].back());
                }
                if (asRun) b.add(runs.back().data(), runs.back().size());
            }
        }
        for (SolverVariableId::Type kind :
             {SolverVariableId::X, SolverVariableId::U, SolverVariableId::T}) {
            std::unique_ptr<SparsityPatternManager> m(b.createManager(kind));
            auto expected = doubleLoopEntries(lists, kind, s.getNumSolverElements(kind));
            std::vector<std::tuple<unsigned long, unsigned long, unsigned long, double>> got;
            for (auto const& e : m->getEntries()) got.emplace_back(e.row, e.column, e.item, e.gain);
            ASSERT_EQ(expected, got) << "trial " << trial << " kind " << kind;
            // The pattern of a random mask: a row is in a column when any of its selected
            // entries is.
            std::vector<unsigned char> mask(m->getNumItems() + 1);
            for (auto& byte : mask) byte = random() % 3 == 0;
            m->computePattern(mask.data());
            std::set<std::pair<unsigned long, unsigned long>> cells;
            for (auto const& [row, col, item, gain] : expected)
                if (mask[item]) cells.emplace(col, row);
            Ints jc(m->getNumColumns() + 1), ir(m->getNumNonZeros());
            m->copyColumnStarts(jc.data());
            m->copyRowIndices(ir.data());
            std::set<std::pair<unsigned long, unsigned long>> gotCells;
            for (unsigned long c = 0; c + 1 < jc.size(); ++c)
                for (int32_t k = jc[c]; k < jc[c + 1]; ++k) {
                    EXPECT_TRUE(k == jc[c] || ir[k - 1] < ir[k]);
                    gotCells.emplace(c, ir[k]);
                }
            EXPECT_EQ(cells, gotCells);
        }
    }
}

// ---- Constant matrices --------------------------------------------------------------------

// The constant coefficients of a hand-made equation: its row's c.
void rowCoefficients(void* setup, double* c) {
    Row const& row = *static_cast<Row const*>(setup);
    std::copy(row.c.begin(), row.c.end(), c);
}

// The pattern's and the values' answers: has output, fields, size fields.
std::string describe(Evaluator const& evaluator, NeDsMethodIdTag id) {
    struct Fields : MethodOutputVisitor {
        void visit(pmu::string const& name, pmu::DataTypeId::Type, std::size_t n) override {
            text += name.str() + ":" + std::to_string(n) + " ";
        }
        std::string text;
    } fields;
    RuntimeMethod const& method = evaluator.getMethod(id);
    method.visitOutputs(fields);
    SizeFieldList sizes;
    method.appendSizeFields(sizes);
    for (auto const& size : sizes)
        fields.text += size.first.str() + "=" + std::to_string(size.second) + " ";
    return std::to_string(method.hasOutput()) + " " + fields.text;
}

TEST_F(EvalTest, WithoutParameterMethodsTheConstantMatricesAreEmpty) {
    VariableElement& a = state("a");
    VariableElement& b = state("b");
    equation({&a, &b}, row({1.0, 2.0}));
    equation({&b}, row({3.0}));
    dynamicSystem();
    // Rows but no non-zeros: the patterns still have output, the values have none.
    EXPECT_EQ("1 mJc:3 mNumCol=2 mNumRow=2 ", describe(evaluator(), NE_DS_METHOD_A_P));
    EXPECT_EQ("0 mX:0 mN=0 ", describe(evaluator(), NE_DS_METHOD_A));
    EXPECT_EQ("1 mJc:1 mNumCol=0 mNumRow=2 ", describe(evaluator(), NE_DS_METHOD_B_P));
    EXPECT_EQ("1 mJc:2 mNumCol=1 mNumRow=2 ", describe(evaluator(), NE_DS_METHOD_C_P));
    SystemInputData in = input();
    Pattern p = patternOf(record.get(), NE_DS_METHOD_A_P, in);
    EXPECT_EQ((Ints{0, 0, 0}), p.jc);
    EXPECT_EQ(2u, p.rows);
    EXPECT_TRUE(realsOf(record.get(), NE_DS_METHOD_A, in).empty());
}

TEST_F(EvalTest, ASystemWithoutEquationsHasNoConstantPattern) {
    state("a");
    dynamicSystem();
    EXPECT_EQ("0 mJc:2 mNumCol=1 mNumRow=0 ", describe(evaluator(), NE_DS_METHOD_A_P));
}

TEST_F(EvalTest, ConstantMatricesScaleTheirColumnsByTheirKindsScales) {
    // x in m with solver unit km (scale 1000), an input and the time; the equation
    // 2 x + 3 u + 4 t + 6 y = 0 with y = -0.5 x an alias: row scale 1 / max(2000, 3000).
    VariableElement& x = state("x", "m", "km");
    VariableElement& y = state("y", "m", "km");
    VariableElement& u = element(SolverVariableId::U, "u");
    builder->getSystem()->addEquality(y, x, nullptr, 0, -0.5);
    EquationSystemInternal& s = *builder->getSystem();
    Equation& e = equation({&x, &u, s.getTimeElement(), &y}, row({2.0, 3.0, 4.0, 6.0}), "none");
    e.setParameterMethod(NE_EQ_PARAM_C1, &rowCoefficients);
    equation({&u}, row({0.0}), "none").setParameterMethod(NE_EQ_PARAM_C1, &rowCoefficients);
    dynamicSystem();
    ASSERT_EQ(1000.0, x.getScale());
    double const rowScale = 1.0 / 3000.0;
    ASSERT_DOUBLE_EQ(rowScale, record->mEquationData[0].mScale);
    SystemInputData in = input();
    // A: one non-zero for x and its alias: (2 + 6 * -0.5) * 1000 * row scale.
    Pattern a = patternOf(record.get(), NE_DS_METHOD_A_P, in);
    EXPECT_EQ((Ints{0, 1}), a.jc);
    EXPECT_EQ((Ints{0}), a.ir);
    EXPECT_EQ(2u, a.rows);
    Doubles av = realsOf(record.get(), NE_DS_METHOD_A, in);
    ASSERT_EQ(1u, av.size());
    EXPECT_DOUBLE_EQ(-1.0 * 1000.0 * rowScale, av[0]);
    // B and C: the inputs' and the time's scales (1), not the states'; the second row's zero
    // coefficient is no entry.
    EXPECT_EQ((Ints{0, 1}), patternOf(record.get(), NE_DS_METHOD_B_P, in).jc);
    EXPECT_EQ((Doubles{3.0 * rowScale}), realsOf(record.get(), NE_DS_METHOD_B, in));
    EXPECT_EQ((Doubles{4.0 * rowScale}), realsOf(record.get(), NE_DS_METHOD_C, in));
    // A longer record: mN becomes the count.
    double buffer[3] = {9.0, 9.0, 9.0};
    NeRealVector longer{3, buffer};
    ASSERT_EQ(0, call(NE_DS_METHOD_B, in, &longer));
    EXPECT_EQ(1u, longer.mN);
    // The IR: the values as constants.
    std::unique_ptr<DsIrBuilder> ir = irBuilderOf(record.get());
    InputIrInfo target;
    OutputIrInfo out(target.getFunction());
    out.declare(*ir, NE_DS_METHOD_C_P);
    ir->emitIr(NE_DS_METHOD_C_P, target, out);
    ir->emitIr(NE_DS_METHOD_C, target, out);
    EXPECT_EQ(
        "function f(Q: REAL, M: REAL, T: REAL, U: REAL, V: REAL, X: REAL, D: REAL) -> "
        "(mJc: INTEGER[2x1], mIr: INTEGER[1x1], mX: REAL)\n"
        "  mJc(0, 0) = 0\n"
        "  mJc(1, 0) = 1\n"
        "  mIr(0, 0) = 0\n"
        "  mX(0, 0) = 0.0013333333333333333\n"
        "end\n",
        target.getFunction().asString().str());
}

// ---- Jacobians of F and M2 ---------------------------------------------------------------

// Flags input 0 only, whatever the row's coefficients.
void firstInputOnly(NeEqMethodInput const* in, void* out) {
    Row const& r = rows::of(in);
    for (std::size_t i = 0; i < r.c.size(); ++i) static_cast<unsigned char*>(out)[i] = i == 0;
}

// The tables a dynamic system reads its equations and their inputs from are made for it and
// dropped once its methods are: a second dynamic system of the same equations, made after the
// first, gives every pattern and every value the first gives.
TEST_F(EvalTest, EveryDynamicSystemOfOneSystemGivesTheSamePatternsAndValues) {
    VariableElement& a = state("a", "m", "km");
    VariableElement& b = state("b");
    VariableElement& minus = state("minus");
    VariableElement& u = element(SolverVariableId::U, "u");
    builder->getSystem()->addEquality(minus, b, nullptr, 0, -2.0);
    EquationSystemInternal& s = *builder->getSystem();
    NeEqParamMethod const constants = [](void* setup, double* c) {
        Row const& r = *static_cast<Row const*>(setup);
        std::copy(r.c.begin(), r.c.end(), c);
    };
    equation({&a, &u, &minus}, row({2.0, 7.0, 3.0}, 0.5, 1.0), "M2", 0)
        .setParameterMethod(NE_EQ_PARAM_C1, constants);
    equation({&b, s.getTimeElement(), &minus}, row({4.0, 9.0, 1.0}), "M1", 0)
        .setParameterMethod(NE_EQ_PARAM_C1, constants);
    equation({&a, &b}, row({1.0, -1.0})).setParameterMethod(NE_EQ_PARAM_C1, constants);
    NeDynamicSystem& first = dynamicSystem();
    DynamicSystemPtr second(system->createDynamicSystem());
    SystemInputData in = input({0.25, -0.5, 1.5});
    for (NeDsMethodIdTag id : {NE_DS_METHOD_A_P, NE_DS_METHOD_B_P, NE_DS_METHOD_C_P,
                               NE_DS_METHOD_DXF_P, NE_DS_METHOD_DUF_P, NE_DS_METHOD_DTF_P,
                               NE_DS_METHOD_DXM2_P, NE_DS_METHOD_DUM2_P, NE_DS_METHOD_DTM2_P,
                               NE_DS_METHOD_DXY_P, NE_DS_METHOD_DUY_P, NE_DS_METHOD_DTY_P}) {
        Pattern const p = patternOf(&first, id, in), q = patternOf(second.get(), id, in);
        EXPECT_EQ(p.rows, q.rows) << id;
        EXPECT_EQ(p.jc, q.jc) << id;
        EXPECT_EQ(p.ir, q.ir) << id;
    }
    for (NeDsMethodIdTag id : {NE_DS_METHOD_A, NE_DS_METHOD_B, NE_DS_METHOD_C, NE_DS_METHOD_DXF,
                               NE_DS_METHOD_DUF, NE_DS_METHOD_DTF, NE_DS_METHOD_DXM2,
                               NE_DS_METHOD_F, NE_DS_METHOD_M1, NE_DS_METHOD_M2})
        EXPECT_EQ(realsOf(&first, id, in), realsOf(second.get(), id, in)) << id;
    EXPECT_FALSE(patternOf(&first, NE_DS_METHOD_A_P, in).ir.empty());
    EXPECT_FALSE(realsOf(&first, NE_DS_METHOD_DXF, in).empty());
}

TEST_F(EvalTest, AliasedInputsShareOneJacobianEntry) {
    // F = 3 b + 5 (-b) with b in m, solver unit km: row scale 1 / (5 * 1000), and the one entry
    // (3 - 5) * row scale * 1000.
    VariableElement& b = state("b", "m", "km");
    VariableElement& minus = state("minus", "m", "km");
    builder->getSystem()->addEquality(minus, b, nullptr, 0, -1.0);
    equation({&b, &minus}, row({3.0, 5.0}));
    dynamicSystem();
    SystemInputData in = input();
    Pattern p = patternOf(record.get(), NE_DS_METHOD_DXF_P, in);
    ASSERT_EQ((Ints{0, 1}), p.jc);
    EXPECT_EQ((Ints{0}), p.ir);
    Doubles dxf = realsOf(record.get(), NE_DS_METHOD_DXF, in);
    ASSERT_EQ(1u, dxf.size());
    EXPECT_DOUBLE_EQ((3.0 - 5.0) / 5000.0 * 1000.0, dxf[0]);
    expectJacobian(record.get(), NE_DS_METHOD_DXF_P, NE_DS_METHOD_DXF, NE_DS_METHOD_F,
                   SolverVariableId::X, input({0.3}));
}

TEST_F(EvalTest, JacobianColumnsAreTheirKindsAndAbsentInputsAddNothing) {
    VariableElement& a = state("a");
    VariableElement& b = state("b");
    VariableElement& u = element(SolverVariableId::U, "u");
    EquationSystemInternal& s = *builder->getSystem();
    // Row 0: 2 a + 7 u + 0 b (b absent); row 1: 4 b + 9 t, b flagged absent although its
    // derivative is written.
    equation({&a, &u, &b}, row({2.0, 7.0, 0.0}));
    Equation& second = equation({s.getTimeElement(), &b}, row({9.0, 4.0}));
    second.setMethod(NE_EQ_DF_P, &firstInputOnly);
    dynamicSystem();
    SystemInputData in = input();
    unsigned long const ai = a.getSpaceIndex(SolverVariableId::X);
    Pattern dx = patternOf(record.get(), NE_DS_METHOD_DXF_P, in);
    EXPECT_EQ(2u, dx.rows);
    EXPECT_EQ(2u, dx.cols);
    EXPECT_EQ((Ints{0}), dx.ir);  // only a, in row 0
    EXPECT_EQ(ai == 0 ? (Ints{0, 1, 1}) : (Ints{0, 0, 1}), dx.jc);
    EXPECT_EQ((Doubles{2.0 * 0.5}), realsOf(record.get(), NE_DS_METHOD_DXF, in));
    // The u of row 0 enters DUF only; the time of row 1 DTF only (row scale 1: no state).
    Pattern du = patternOf(record.get(), NE_DS_METHOD_DUF_P, in);
    EXPECT_EQ((Ints{0, 1}), du.jc);
    EXPECT_EQ((Ints{0}), du.ir);
    EXPECT_EQ((Doubles{7.0 * 0.5}), realsOf(record.get(), NE_DS_METHOD_DUF, in));
    Pattern dt = patternOf(record.get(), NE_DS_METHOD_DTF_P, in);
    EXPECT_EQ((Ints{0, 1}), dt.jc);
    EXPECT_EQ((Ints{1}), dt.ir);
    EXPECT_EQ((Doubles{9.0}), realsOf(record.get(), NE_DS_METHOD_DTF, in));
    // mN becomes the count in a longer record.
    double buffer[4] = {};
    NeRealVector longer{4, buffer};
    ASSERT_EQ(0, call(NE_DS_METHOD_DUF, in, &longer));
    EXPECT_EQ(1u, longer.mN);
    // The M2 patterns have no rows: no equation has M2.
    EXPECT_EQ("0 mJc:3 mNumCol=2 mNumRow=0 ", describe(evaluator(), NE_DS_METHOD_DXM2_P));
    EXPECT_EQ("0 mX:0 mN=0 ", describe(evaluator(), NE_DS_METHOD_DXM2));
}

TEST_F(EvalTest, WithoutDerivativeMethodsRowsOwnNoItems) {
    VariableElement& a = state("a");
    equation({&a}, row({1.0}), "none");
    equation({&a}, row({1.0}), "none");
    dynamicSystem();
    EXPECT_EQ("1 mJc:2 mNumCol=1 mNumRow=2 ", describe(evaluator(), NE_DS_METHOD_DXF_P));
    EXPECT_EQ("0 mX:0 mN=0 ", describe(evaluator(), NE_DS_METHOD_DXF));
}

TEST_F(EvalTest, DerivativesAreEmittedThroughTheirItems) {
    VariableElement& a = state("a");
    equation({&a}, row({2.0}));
    dynamicSystem();
    std::unique_ptr<DsIrBuilder> ir = irBuilderOf(record.get());
    InputIrInfo target;
    OutputIrInfo out(target.getFunction());
    out.declare(*ir, NE_DS_METHOD_DXF);
    ir->emitIr(NE_DS_METHOD_DXF, target, out);
    std::string const a0 = "X(" + std::to_string(a.getSpaceIndex(SolverVariableId::X)) + ", 0)";
    EXPECT_EQ(
        "function f(Q: REAL, M: REAL, T: REAL, U: REAL, V: REAL, X: REAL, D: REAL) -> "
        "(mX: REAL[1x1])\n"
        "  var x: REAL[2x1]\n"
        "  var x1: REAL[2x1]\n"
        "  x(0, 0) = 0.0\n"
        "  x(1, 0) = 0.0\n"
        "  x[0:1) = false\n"  // the test's IR of every method but F and M
        "  x1(0, 0) = 0.0\n"
        "  x1(1, 0) = 0.0\n"
        "  x1(0, 0) = x1(0, 0) + x(0, 0) * 1.0\n"
        "  mX(0, 0) = x1(0, 0) * 1.0 * 0.5\n"
        "end\n",
        target.getFunction().asString().str());
}

// ---- Output derivatives ------------------------------------------------------------------

TEST_F(EvalTest, WithoutOutputsTheOutputDerivativesAreEmpty) {
    state("a");
    element(SolverVariableId::U, "u");
    dynamicSystem();
    EXPECT_EQ("0 mJc:2 mNumCol=1 mNumRow=0 ", describe(evaluator(), NE_DS_METHOD_DXY_P));
    EXPECT_EQ("0 mX:0 mN=0 ", describe(evaluator(), NE_DS_METHOD_DXY));
    EXPECT_EQ("0 mJc:2 mNumCol=1 mNumRow=0 ", describe(evaluator(), NE_DS_METHOD_DUY_P));
    EXPECT_EQ("0 mJc:2 mNumCol=1 mNumRow=0 ", describe(evaluator(), NE_DS_METHOD_DTY_P));
}

TEST_F(EvalTest, AnOutputOfTheTimeHasOneTimeEntryAndOneOfZeroNone) {
    SolverVariable& time = *addVariable(*builder, SolverVariableId::X, "clock", t.unit("1"),
                                        pmu::Dimension(1, 1), true);
    SolverVariable& zero = *addVariable(*builder, SolverVariableId::X, "nothing", t.unit("1"),
                                        pmu::Dimension(1, 1), true);
    EquationSystemInternal& s = *builder->getSystem();
    s.addEquality(*time.getElement(0), *s.getTimeElement(), nullptr, 0, 1.0);
    s.addZeroEquality(*zero.getElement(0), nullptr, 0);
    dynamicSystem();
    ASSERT_EQ(2u, internal().getNumOutputElements());
    SystemInputData in = input();
    Pattern dt = patternOf(record.get(), NE_DS_METHOD_DTY_P, in);
    EXPECT_EQ(2u, dt.rows);
    EXPECT_EQ((Ints{0, 1}), dt.jc);
    unsigned long row =
        internal().getOutputElement(0)->getSolverVariableId() == SolverVariableId::T ? 0 : 1;
    EXPECT_EQ((Ints{static_cast<int32_t>(row)}), dt.ir);
    EXPECT_EQ((Doubles{1.0}), realsOf(record.get(), NE_DS_METHOD_DTY, in));
    EXPECT_EQ((Ints{0}), patternOf(record.get(), NE_DS_METHOD_DXY_P, in).jc);
    EXPECT_EQ("1 mJc:1 mNumCol=0 mNumRow=2 ", describe(evaluator(), NE_DS_METHOD_DXY_P));
}

TEST_F(EvalTest, OutputDerivativesAreTheFiniteDifferencesOfTheOutputs) {
    // Outputs: p = -x (x in m, solver unit km), q [mm] = x, r = -u, w = z.
    VariableElement& x = state("x", "m", "km");
    VariableElement& z = state("z");
    VariableElement& u = element(SolverVariableId::U, "u");
    auto output = [&](char const* name, char const* unit) -> VariableElement& {
        return *addVariable(*builder, SolverVariableId::X, name, t.unit(unit), pmu::Dimension(1, 1),
                            true)
                    ->getElement(0);
    };
    EquationSystemInternal& s = *builder->getSystem();
    s.addEquality(output("p", "m"), x, nullptr, 0, -1.0);
    s.addEquality(output("q", "mm"), x, nullptr, 0, 1000.0);
    s.addEquality(output("r", "1"), u, nullptr, 0, -1.0);
    s.addEquality(output("w", "1"), z, nullptr, 0, 1.0);
    dynamicSystem();
    ASSERT_EQ(4u, internal().getNumOutputElements());
    SystemInputData in = input({0.25, -0.5});
    in.u = {2.0};
    expectJacobian(record.get(), NE_DS_METHOD_DXY_P, NE_DS_METHOD_DXY, NE_DS_METHOD_Y,
                   SolverVariableId::X, in);
    expectJacobian(record.get(), NE_DS_METHOD_DUY_P, NE_DS_METHOD_DUY, NE_DS_METHOD_Y,
                   SolverVariableId::U, in);
    // p's entry is its ratio times x's scale, not that product times p's own scale again.
    Doubles dxy = realsOf(record.get(), NE_DS_METHOD_DXY, in);
    EXPECT_NE(dxy.end(), std::find(dxy.begin(), dxy.end(), -1000.0));
    EXPECT_EQ((Doubles{-1.0}), realsOf(record.get(), NE_DS_METHOD_DUY, in));
    // The same values as IR constants.
    std::unique_ptr<DsIrBuilder> ir = irBuilderOf(record.get());
    InputIrInfo target;
    OutputIrInfo out(target.getFunction());
    ir->emitIr(NE_DS_METHOD_DUY, target, out);
    EXPECT_EQ(
        "function f(Q: REAL, M: REAL, T: REAL, U: REAL, V: REAL, X: REAL, D: REAL) -> "
        "(mX: REAL)\n"
        "  mX(0, 0) = -1.0\n"
        "end\n",
        target.getFunction().asString().str());
}

// ---- CACHE and UPDATE ----------------------------------------------------------------------

// A group's discrete values: its row's c, one per element it updates.
void writeRow(NeEqMethodInput const* in, void* out) {
    Row const& r = rows::of(in);
    std::copy(r.c.begin(), r.c.end(), static_cast<double*>(out));
}

class DiscreteTest : public EvalTest {
protected:
    // A group over the inputs whose CACHE and UPDATE write values, with the sizes given.
    EquationGroup& discreteGroup(std::vector<VariableElement*> const& inputs, Doubles values,
                                 std::size_t cacheSize, std::size_t updateSize) {
        RowSetup& setup = newSetup(row(std::move(values)));
        EquationGroup& g = *builder->addEquationGroup(noItem);
        for (VariableElement* e : inputs) g.addInput(e);
        g.setSetup(&setup);
        g.setIrBuilder(&newIr(setup.row));
        if (cacheSize) {
            g.setMethod(NE_EQ_GROUP_CACHE, &writeRow);
            g.setMethodSize(NE_EQ_GROUP_CACHE, cacheSize);
        }
        if (updateSize) {
            g.setMethod(NE_EQ_GROUP_UPDATE, &writeRow);
            g.setMethodSize(NE_EQ_GROUP_UPDATE, updateSize);
        }
        return g;
    }
    std::vector<VariableElement*> discrete(int n) {
        std::vector<VariableElement*> d;
        for (int i = 0; i < n; ++i)
            d.push_back(&element(SolverVariableId::D, "d" + std::to_string(i)));
        return d;
    }
};

TEST_F(DiscreteTest, CacheListsTheDiscreteValuesInTheirIndexOrder) {
    std::vector<VariableElement*> d = discrete(4);
    // One group lists d0 to d3 with the values 0, 10, 20, 30; a later group's d4 has 40.
    discreteGroup({d[0], d[1], d[2], d[3]}, {0.0, 10.0, 20.0, 30.0}, 4, 0);
    VariableElement& last = element(SolverVariableId::D, "d4");
    discreteGroup({&last}, {40.0}, 1, 0);
    d.push_back(&last);
    dynamicSystem();
    auto index = [](VariableElement const* e) { return e->getSpaceIndex(SolverVariableId::D); };
    // The build numbers the discrete elements in an order of its own, which is not the
    // groups' order.
    bool inGroupOrder = true;
    for (int i = 0; i + 1 < 5; ++i) inGroupOrder = inGroupOrder && index(d[i]) < index(d[i + 1]);
    ASSERT_FALSE(inGroupOrder);
    Doubles expected(5);
    for (int i = 0; i < 5; ++i) expected.at(index(d[i])) = 10.0 * i;
    SystemInputData in = input();
    EXPECT_EQ(expected, reals(NE_DS_METHOD_CACHE, in));
    EXPECT_EQ("1 mX:5 mN=5 ", describe(evaluator(), NE_DS_METHOD_CACHE));
    EXPECT_EQ("0 mX:0 mN=0 ", describe(evaluator(), NE_DS_METHOD_UPDATE));
    // The IR: the groups' values into a local, then the scatter in the groups' order.
    std::unique_ptr<DsIrBuilder> ir = irBuilderOf(record.get());
    InputIrInfo target;
    OutputIrInfo out(target.getFunction());
    out.declare(*ir, NE_DS_METHOD_CACHE);
    ir->emitIr(NE_DS_METHOD_CACHE, target, out);
    std::string text =
        "function f(Q: REAL, M: REAL, T: REAL, U: REAL, V: REAL, X: REAL, D: REAL) -> "
        "(mX: REAL[5x1])\n"
        "  var x: REAL[5x1]\n";
    for (int i = 0; i < 5; ++i) text += "  x(" + std::to_string(i) + ", 0) = 0.0\n";
    text += "  x[0:4) = D(" + std::to_string(index(d[0])) + ", 0)\n";
    text += "  x[4:5) = D(" + std::to_string(index(d[4])) + ", 0)\n";
    for (int i = 0; i < 5; ++i)
        text += "  mX(" + std::to_string(index(d[i])) + ", 0) = 1.0 * x(" + std::to_string(i) +
                ", 0)\n";
    EXPECT_EQ(text + "end\n", target.getFunction().asString().str());
}

TEST_F(DiscreteTest, UpdateListsDiscreteValuesThenReinitializableStatesInSolverUnits) {
    std::vector<VariableElement*> d = discrete(1);
    VariableElement& s1 = state("s1", "m", "km");  // scale 1000
    VariableElement& s2 = state("s2");
    VariableElement& plain = state("plain");  // not reinitialisable: never listed
    VariableElement& u = element(SolverVariableId::U, "u");
    EquationGroup& g = discreteGroup({&s2, &plain, d[0], &u, &s1}, {7.0, 2.0, 5000.0}, 0, 3);
    g.addReinitializableInput(0);
    g.addReinitializableInput(4);
    dynamicSystem();
    ASSERT_TRUE(s1.isReinitializable());
    SystemInputData in = input();
    bool s1First = s1.getSpaceIndex(SolverVariableId::X) < s2.getSpaceIndex(SolverVariableId::X);
    EXPECT_EQ(s1First ? (Doubles{2.0, 5.0, 7.0}) : (Doubles{2.0, 7.0, 5.0}),
              reals(NE_DS_METHOD_UPDATE, in));
    // A record too short is refused untouched.
    corvex_standin::ut::clearAssertions();
    double buffer[2] = {-1.0, -1.0};
    NeRealVector shorter{2, buffer};
    EXPECT_NE(0, call(NE_DS_METHOD_UPDATE, in, &shorter));
    EXPECT_EQ((Doubles{-1.0, -1.0}), Doubles(buffer, buffer + 2));
    EXPECT_EQ((std::vector<std::string>{"network_engine:eval:InvalidOutputSize"}),
              assertionTexts());
}

TEST_F(DiscreteTest, WithoutGroupMethodsNothingIsListed) {
    std::vector<VariableElement*> d = discrete(2);
    discreteGroup({d[0], d[1]}, {1.0, 2.0}, 0, 0);  // owns discrete elements, has no method
    dynamicSystem();
    EXPECT_EQ("0 mX:0 mN=0 ", describe(evaluator(), NE_DS_METHOD_CACHE));
    EXPECT_EQ("0 mX:0 mN=0 ", describe(evaluator(), NE_DS_METHOD_UPDATE));
    SystemInputData in = input();
    EXPECT_TRUE(reals(NE_DS_METHOD_CACHE, in).empty());
}

TEST_F(DiscreteTest, AGroupWhoseSizeIsNotItsElementsIsReportedAndLeftOut) {
    std::vector<VariableElement*> d = discrete(3);
    discreteGroup({d[0]}, {1.0}, 1, 0);
    // Three values for two discrete elements: they would land on the next group's element.
    discreteGroup({d[1], d[2]}, {20.0, 30.0, 40.0}, 3, 0);
    corvex_standin::ut::clearAssertions();
    dynamicSystem();
    std::vector<std::string> texts = assertionTexts();
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ("the CACHE size of group #1 (3) is the number of its elements it updates (2)",
              texts[0]);
    SystemInputData in = input();
    EXPECT_EQ((Doubles{1.0}), reals(NE_DS_METHOD_CACHE, in));
}

// ---- The spring-mass-damper network and the chain ----------------------------------------

class BuiltNetworkTest : public NetworkTest {
protected:
    void make(Network& network) {
        system = build(network);
        ASSERT_TRUE(system);
        record.reset(system->createDynamicSystem());
    }
    // X at random values in -1 to 1.
    SystemInputData randomState(std::mt19937& random) {
        SystemInputData in = inputFor(*record);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        for (double& x : in.x) x = value(random);
        in.t = {value(random)};
        return in;
    }
    SystemPtr system;
    DynamicSystemPtr record;
};

TEST_F(BuiltNetworkTest, EveryMethodOfTheSpringMassDamperEvaluatesIntoItsMakersRecord) {
    SpringMassDamper smd(context(), library);
    make(*smd.network);
    corvex_standin::ut::clearAssertions();
    SystemInputData in = inputFor(*record);
    for (int id = 0; id < NE_DS_NUM_METHODS; ++id) {
        MethodOutput out(record.get(), NeDsMethodIdTag(id));
        ASSERT_NE(nullptr, out.get()) << id;
        NeSystemInput input = in.record();
        EXPECT_EQ(0, record->mMethods[id](record.get(), &input, out.get())) << id;
    }
    EXPECT_TRUE(corvex_standin::ut::assertions().empty());
    // The mass's output y is a state of its own: one DXY entry of 1 in its column.
    Pattern dxy = patternOf(record.get(), NE_DS_METHOD_DXY_P, in);
    std::vector<Doubles> m = dense(dxy, realsOf(record.get(), NE_DS_METHOD_DXY, in));
    ASSERT_EQ(1u, m.size());
    for (unsigned j = 0; j < record->mNumVariables; ++j)
        EXPECT_EQ(std::string(record->mVariableData[j].mFullPath) == "smd.y" ? 1.0 : 0.0, m[0][j]);
}

TEST_F(BuiltNetworkTest, JacobiansAreTheCentralDifferencesOfTheirFunctions) {
    std::mt19937 random(17);
    SpringMassDamper smd(context(), library);
    MassSpringChain chain(context(), library, 6);
    for (Network* network : {smd.network.get(), chain.network.get()}) {
        make(*network);
        for (int trial = 0; trial < 3; ++trial) {
            SystemInputData in = randomState(random);
            expectJacobian(record.get(), NE_DS_METHOD_DXF_P, NE_DS_METHOD_DXF, NE_DS_METHOD_F,
                           SolverVariableId::X, in);
            expectJacobian(record.get(), NE_DS_METHOD_DTF_P, NE_DS_METHOD_DTF, NE_DS_METHOD_F,
                           SolverVariableId::T, in);
            expectJacobian(record.get(), NE_DS_METHOD_DXM2_P, NE_DS_METHOD_DXM2, NE_DS_METHOD_M2,
                           SolverVariableId::X, in);
            expectJacobian(record.get(), NE_DS_METHOD_DXY_P, NE_DS_METHOD_DXY, NE_DS_METHOD_Y,
                           SolverVariableId::X, in);
        }
        SystemInputData in = inputFor(*record);
        EXPECT_EQ(0u, patternOf(record.get(), NE_DS_METHOD_DUF_P, in).cols);  // no inputs
    }
}

TEST_F(BuiltNetworkTest, TheResidualIsThatOfTheElementEquationsTimesTheirRowScales) {
    std::mt19937 random(5);
    SpringMassDamper smd(context(), library);
    make(*smd.network);
    ASSERT_EQ(8u, record->mNumEquations);
    for (int trial = 0; trial < 4; ++trial) {
        SystemInputData in = randomState(random);
        // F + A X + B U + C t.
        Doubles r = realsOf(record.get(), NE_DS_METHOD_F, in);
        std::vector<Doubles> a = dense(patternOf(record.get(), NE_DS_METHOD_A_P, in),
                                       realsOf(record.get(), NE_DS_METHOD_A, in));
        std::vector<Doubles> c = dense(patternOf(record.get(), NE_DS_METHOD_C_P, in),
                                       realsOf(record.get(), NE_DS_METHOD_C, in));
        EXPECT_EQ(0u, patternOf(record.get(), NE_DS_METHOD_B_P, in).cols);
        for (std::size_t i = 0; i < r.size(); ++i) {
            for (std::size_t j = 0; j < in.x.size(); ++j) r[i] += a[i][j] * in.x[j];
            r[i] += c[i][0] * in.t[0];
        }
        // The variables by path (all scales 1: SI units throughout).
        std::map<std::string, double> v;
        for (unsigned j = 0; j < record->mNumVariables; ++j) {
            ASSERT_EQ(1.0, record->mVariableData[j].mScale);
            v[record->mVariableData[j].mFullPath] = in.x[j];
        }
        double const k = 10.0, b = 3.0;
        // The elements' own equations (der(x) = v, m der(v) = M.f, f - k x = 0, b v - f = 0,
        // y - v = 0), exactly; the branch and node equations the build writes (the spring's
        // and the damper's v against the node's, the sum of the flows at n1), up to their sign.
        struct Expected {
            double value;
            bool signFree;
        } const expected[] = {
            {v["smd.spring.v"], false},
            {v["smd.mass.M.f"], false},
            {v["smd.spring.v"] - v["smd.mass.v"], true},
            {(v["smd.spring.f"] - k * v["smd.spring.x"]) * 0.1, false},
            {v["smd.damper.v"] - v["smd.mass.v"], true},
            {(b * v["smd.damper.v"] - v["smd.damper.f"]) / 3.0, false},
            {v["smd.y"] - v["smd.mass.v"], false},
            {v["smd.spring.f"] + v["smd.damper.f"] + v["smd.mass.M.f"], true},
        };
        for (std::size_t i = 0; i < 8; ++i) {
            if (expected[i].signFree)
                EXPECT_NEAR(std::fabs(expected[i].value), std::fabs(r[i]), 1e-12) << i;
            else EXPECT_NEAR(expected[i].value, r[i], 1e-12) << i;
        }
    }
}

}  // namespace
}  // namespace netkernel_test
