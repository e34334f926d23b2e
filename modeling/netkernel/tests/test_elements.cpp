// Variable elements and their states, and solver variables with their infos.
#include "KernelTest.hpp"
#include "corvex_standin/ut.hpp"
#include "netkernel/system/VariableElement.hpp"

namespace network_engine {
// Coefficients are compared exactly, without tolerance. The operator sits in network_engine, the
// namespace of LinearMapEntry, because argument-dependent lookup must find it from inside the
// comparison of two std::vector objects.
static bool operator==(LinearMapEntry const& a, LinearMapEntry const& b) {
    return a.field == b.field && a.coefficient == b.coefficient && a.index == b.index;
}
// Lets a failed comparison print its entries as {field, coefficient, index}; it sits in this
// namespace for the same lookup reason.
static std::ostream& operator<<(std::ostream& out, LinearMapEntry const& e) {
    return out << "{" << e.field << ", " << e.coefficient << ", " << e.index << "}";
}
}  // namespace network_engine

namespace netkernel_test {
namespace {

using namespace network_engine;

// A system input with the given members.
struct Input {
    // Only the time starts with an entry. A test must make the other vectors long enough for the
    // highest space index it reads.
    std::vector<double> t{0.0}, u, x, d;
    // The record gets the data pointers of these vectors, not copies. The Input must therefore
    // outlive the record, and a vector that is resized after this call leaves the record pointing
    // at old storage.
    NeSystemInput record() {
        // Value-initialised, so that the members not assigned below start out zero.
        NeSystemInput r{};
        r.mT = NeRealVector{static_cast<uint32_t>(t.size()), t.data()};
        r.mU = NeRealVector{static_cast<uint32_t>(u.size()), u.data()};
        r.mX = NeRealVector{static_cast<uint32_t>(x.size()), x.data()};
        r.mD = NeRealVector{static_cast<uint32_t>(d.size()), d.data()};
        return r;
    }
};

class ElementTest : public KernelTest {
protected:
    ElementTest()
        : builder(newBuilder(context(), "sys")), root(builder->getSystem()->getRootScope()) {}

    // The scope matters as much as the unit: a unit added to the scope becomes the solver unit,
    // and the element's scale is the factor from it to the declared unit. No element exists until
    // getElement or the call operator asks for one.
    SolverVariable* variable(Scope& scope, SolverVariableId::Type kind, std::string const& name,
                             std::string const& unit = "1",
                             pmu::Dimension const& d = pmu::Dimension(1, 1)) {
        return scope.createSolverVariable(kind, name, d, t.unit(unit), false, nullptr, true);
    }
    static std::vector<LinearMapEntry> map(VariableElement const& e) {
        // appendLinearMap adds to what it is given, so each call starts from an empty vector.
        pmu::vector<LinearMapEntry> entries;
        e.appendLinearMap(entries);
        return std::vector<LinearMapEntry>(entries.begin(), entries.end());
    }
    static std::string ir(VariableElement const& e) {
        // A fresh target for each call; the text is copied out as a std::string before the target
        // goes away.
        InputIrInfo info;
        return e.getIr(info).asString().str();
    }

    // Must stay declared before root: members are initialised in declaration order, and root is
    // read through the builder.
    std::unique_ptr<EquationSystemBuilderImpl> builder;
    Scope& root;
};

TEST_F(ElementTest, StateElementsScaleFromTheSolverUnit) {
    Scope* s = root.createSubScope("s");
    // With km as solver unit and m as declared unit, one solver unit is 1000 m, hence the scale of
    // 1000 below.
    s->addUnit(t.unit("km"));
    VariableElement& e =
        *variable(*s, SolverVariableId::X, "x", "m", pmu::Dimension(2, 1))->getElement(1);
    // No build runs in this test, so the position in the state vector is given by hand. It picks
    // 0.25 out of {7.0, 0.25}, and 0.25 * 1000 gives the 250 expected below.
    e.setSpaceIndex(1);
    EXPECT_EQ(1000.0, e.getScale());
    EXPECT_EQ(1.0, e.getRatio());
    EXPECT_EQ(SolverVariableId::X, e.getSolverVariableId());
    EXPECT_TRUE(e.isIndependent());
    EXPECT_FALSE(e.isKnown());
    Input in;
    in.x = {7.0, 0.25};
    NeSystemInput record = in.record();
    EXPECT_EQ(250.0, e.getValue(record));
    // The scale ends up as the coefficient of the entry, so that the map turns solver values into
    // declared units without a further step.
    EXPECT_EQ((std::vector<LinearMapEntry>{{5, 1000.0, 1}}), map(e));
    EXPECT_EQ("1e+03 * X(1, 0)", ir(e));
    // A plain state is not known; the differential mark is what turns isKnown to true.
    e.setDifferential();
    e.setReinitializable();
    EXPECT_TRUE(e.isKnown());
    EXPECT_TRUE(e.isDifferential());
    EXPECT_TRUE(e.isReinitializable());
}

TEST_F(ElementTest, KindsOtherThanStates) {
    Input in;
    in.t = {2.5};
    // Only entry 7 is nonzero, so reading any other index would show as 0.
    in.u = {0, 0, 0, 0, 0, 0, 0, 4.0};
    in.d = {0, 9.0};
    NeSystemInput record = in.record();

    VariableElement& u = *variable(root, SolverVariableId::U, "u")->getElement(0);
    u.setSpaceIndex(7);
    EXPECT_EQ(7u, u.getSpaceIndex(SolverVariableId::U));
    // Asked for the index in a vector of another kind, an element answers with all bits set
    // instead of its own index.
    EXPECT_EQ(~0ul, u.getSpaceIndex(SolverVariableId::X));
    EXPECT_TRUE(u.isKnown());
    EXPECT_EQ(4.0, u.getValue(record));
    EXPECT_EQ((std::vector<LinearMapEntry>{{3, 1.0, 7}}), map(u));
    EXPECT_EQ("U(7, 0)", ir(u));

    // Declared in km, but this test adds no unit to the root scope, so the scale stays 1 and 9.0
    // is read unchanged.
    VariableElement& d = *variable(root, SolverVariableId::D, "d", "km")->getElement(0);
    d.setSpaceIndex(1);
    EXPECT_EQ(1.0, d.getScale());
    EXPECT_EQ(9.0, d.getValue(record));
    EXPECT_EQ((std::vector<LinearMapEntry>{{6, 1.0, 1}}), map(d));
    EXPECT_EQ("D(1, 0)", ir(d));

    VariableElement& time = *builder->getTimeVariable();
    EXPECT_EQ(0u, time.getId());
    EXPECT_EQ(SolverVariableId::T, time.getSolverVariableId());
    EXPECT_EQ(2.5, time.getValue(record));
    EXPECT_EQ((std::vector<LinearMapEntry>{{2, 1.0, 0}}), map(time));
    EXPECT_EQ("T(0, 0)", ir(time));
    // Time accepts an index and ignores it: its place in the time vector stays 0. The zero
    // element, by contrast, asserts on the same call.
    time.setSpaceIndex(5);
    EXPECT_EQ(0u, time.getSpaceIndex(SolverVariableId::T));

    VariableElement& zero = *builder->getSystem()->getZeroElement();
    EXPECT_EQ(1u, zero.getId());
    EXPECT_EQ(SolverVariableId::ZERO, zero.getSolverVariableId());
    EXPECT_FALSE(zero.isIndependent());
    EXPECT_TRUE(zero.isKnown());
    EXPECT_EQ(0.0, zero.getValue(record));
    EXPECT_EQ(~0ul, zero.getSpaceIndex(SolverVariableId::ZERO));
    // The zero still gives one entry, marked by field -1. The size is a fatal check because the
    // next line reads the first entry.
    ASSERT_EQ(1u, map(zero).size());
    EXPECT_EQ(-1, map(zero)[0].field);
    EXPECT_EQ("0.0", ir(zero));
}

TEST_F(ElementTest, EqualElementsFollowTheirRepresentative) {
    Scope* s = root.createSubScope("s");
    s->addUnit(t.unit("cm"));
    VariableElement& x = *variable(*s, SolverVariableId::X, "x", "m")->getElement(0);
    VariableElement& alias = *variable(*s, SolverVariableId::X, "y", "m")->getElement(0);
    x.setSpaceIndex(3);
    // From here on alias stands for -2 times x and has no place of its own: index, kind and marks
    // are read through x.
    alias.setEqual(x, -2.0);
    Input in;
    in.x = {0, 0, 0, 50.0};
    NeSystemInput record = in.record();
    EXPECT_EQ(-2.0, alias.getRatio());
    EXPECT_EQ(0.02, alias.getScale());  // |0.01 * -2|
    // 50 * 0.01 * -2 = -1. The sign that getScale drops is kept in the value and in the map's
    // coefficient.
    EXPECT_EQ(-1.0, alias.getValue(record));
    EXPECT_EQ((std::vector<LinearMapEntry>{{5, -0.02, 3}}), map(alias));
    EXPECT_EQ("-2.0 * (0.01 * X(3, 0))", ir(alias));
    EXPECT_FALSE(alias.isIndependent());
    EXPECT_EQ(3u, alias.getSpaceIndex(SolverVariableId::X));
    EXPECT_FALSE(alias.isKnown());
    // Marks set on the representative after the equality was made still reach the alias, except
    // the reinitializable one, which stays with x alone.
    x.setDifferential();
    x.setReinitializable();
    EXPECT_TRUE(alias.isKnown());
    EXPECT_TRUE(alias.isDifferential());
    EXPECT_FALSE(alias.isReinitializable());

    VariableElement& input = *variable(root, SolverVariableId::U, "u")->getElement(0);
    VariableElement& fromInput = *variable(root, SolverVariableId::X, "w")->getElement(0);
    // The kind follows the representative too: w was created as a state but now reports U, and so
    // has no index among the states.
    fromInput.setEqual(input, 0.5);
    EXPECT_EQ(SolverVariableId::U, fromInput.getSolverVariableId());
    EXPECT_EQ(~0ul, fromInput.getSpaceIndex(SolverVariableId::X));
}

// The marks and indexes a kind must never receive, with the text of their assertion.
TEST_F(ElementTest, ForbiddenCallsAssert) {
    VariableElement& d = *variable(root, SolverVariableId::D, "d")->getElement(0);
    VariableElement& u = *variable(root, SolverVariableId::U, "u")->getElement(0);
    VariableElement& time = *builder->getTimeVariable();
    VariableElement& zero = *builder->getSystem()->getZeroElement();
    VariableElement& alias = *variable(root, SolverVariableId::X, "a")->getElement(0);
    VariableElement& x = *variable(root, SolverVariableId::X, "x")->getElement(0);
    // Needed before the rows run: the last three expect the texts given for an equal element, not
    // for a free state.
    alias.setEqual(x, 1.0);
    struct Row {
        std::function<void()> call;
        char const* text;
    } const rows[] = {
        {[&] { d.setDifferential(); }, "setting discrete variable to differential"},
        {[&] { d.setReinitializable(); }, "setting discrete variable to reinitializable"},
        {[&] { u.setDifferential(); }, "setting differential on input"},
        {[&] { u.setReinitializable(); }, "setting reinitializable on input"},
        {[&] { time.setDifferential(); }, "setting time to differential"},
        {[&] { time.setReinitializable(); }, "setting time to reinitializable"},
        {[&] { zero.setDifferential(); }, "setting zero to differential"},
        {[&] { zero.setReinitializable(); }, "setting zero to reinitializable"},
        {[&] { zero.setSpaceIndex(0); }, "setting space index on zero is invalid"},
        {[&] { alias.setDifferential(); }, "setting differential on an equal state"},
        {[&] { alias.setReinitializable(); }, "setting reinitializable on an equal state"},
        {[&] { alias.setSpaceIndex(0); }, "setting space index on equal element"},
    };
    for (Row const& row : rows) {
        // Cleared for each row, so that the count of one below belongs to this call only.
        corvex_standin::ut::clearAssertions();
        row.call();
        auto const& seen = corvex_standin::ut::assertions();
        ASSERT_EQ(1u, seen.size()) << row.text;
        EXPECT_EQ(row.text, seen[0].text);
        EXPECT_NE(std::string::npos, seen[0].file.find("ElementStates.cpp"));
    }
    // A recorded assertion does not stop the call, so check that it also changed nothing: neither
    // the mark on d nor, through alias, one on x.
    EXPECT_FALSE(d.isDifferential());
    EXPECT_FALSE(x.isDifferential());
}

TEST_F(ElementTest, SolverVariableElements) {
    SolverVariable& v = *variable(root, SolverVariableId::X, "v", "m", pmu::Dimension(2, 3));
    // Elements are made on first access, and the count before that access is also the id the next
    // one gets.
    unsigned long before = builder->getSystem()->getNumElements();
    VariableElement* e = v(1, 2);
    // Elements are numbered column by column: row 1, column 2 of a 2x3 variable is 1 + 2 * 2 = 5.
    EXPECT_EQ(5u, e->getIndex());
    EXPECT_EQ(before, e->getId());
    EXPECT_EQ(e, v.getElement(5));
    EXPECT_EQ(before + 1, builder->getSystem()->getNumElements());
    EXPECT_EQ(&v, &e->getSolverVariable());
    // Row and column are checked separately: v(2, 0) would give the linear index 2, which is
    // within the six elements, and still has to fail.
    for (auto call : std::vector<std::function<void()>>{[&] { v(2, 0); }, [&] { v(0, 3); },
                                                        [&] { v.getElement(6); }}) {
        RaisedError error = raised(call);
        EXPECT_EQ("network_engine:variable:IndexOutOfRange", error.id);
        EXPECT_EQ((std::vector<std::string>{"", "", "", ""}), error.args);
    }
    // The refused accesses made no elements.
    EXPECT_EQ(before + 1, builder->getSystem()->getNumElements());

    SolverVariable& w = *variable(root, SolverVariableId::X, "w", "1", pmu::Dimension(3, 1));
    // Only element 1 is ever made, and it reads the first state. Elements 0 and 2 must come out as
    // 0 without being created.
    w.getElement(1)->setSpaceIndex(0);
    Input in;
    in.x = {4.0};
    NeSystemInput record = in.record();
    // Starts at -1 to show that getValues writes every entry, including those without an element.
    double out[3] = {-1, -1, -1};
    w.getValues(record, out);
    EXPECT_EQ(0.0, out[0]);
    EXPECT_EQ(4.0, out[1]);
    EXPECT_EQ(0.0, out[2]);
}

TEST_F(ElementTest, PartialDifferentialCountsOnlyMadeElements) {
    SolverVariable& v = *variable(root, SolverVariableId::X, "v", "1", pmu::Dimension(3, 1));
    // Elements 1 and 2 do not exist yet, so the single differential element counts as the whole
    // variable and the check passes.
    v.getElement(0)->setDifferential();
    EXPECT_EQ("", errorOf([&] { v.checkPartialDifferential(); }));
    // Merely asking for the element creates it without the mark, and now the variable is only
    // partly differential.
    v.getElement(2);
    Scope* s = root.createSubScope("s");
    (void)s;
    RaisedError e = raised([&] { v.checkPartialDifferential(); });
    EXPECT_EQ("network_engine:variable:PartialDifferential", e.id);
    EXPECT_EQ((std::vector<std::string>{"sys.v", "", "", ""}), e.args);
}

TEST_F(ElementTest, InitialValues) {
    Scope* s = root.createSubScope("s");
    s->addUnit(t.unit("mm"));
    SolverVariable& v = *variable(*s, SolverVariableId::X, "v", "m", pmu::Dimension(2, 1));
    SolverVariableInfo& info = v.getInfo();
    EXPECT_FALSE(info.isInitialValueRequired());
    // The zero is made when first asked for; the elements read 0 before and after.
    EXPECT_FALSE(info.hasInitialValue());
    EXPECT_EQ(0.0, v.getElement(0)->getInitialValue());
    EXPECT_FALSE(info.hasInitialValue());
    // The default is a real zero in the variable's own dimension and declared unit, not in the
    // solver unit mm.
    EXPECT_EQ(pmu::DataTypeId::REAL, info.getInitialValue().getDataType());
    EXPECT_TRUE(info.hasInitialValue());
    EXPECT_EQ(pmu::Dimension(2, 1), info.getInitialValue().getDimension());
    EXPECT_EQ("m", info.getInitialValue().getUnit().convertToString());
    EXPECT_EQ(0.0, v.getElement(1)->getInitialValue());

    // The conversion happens on reading: 2 km is 2.0e6 mm. The second argument sets the required
    // flag.
    info.setInitialValue(t.real({1.5, 2.0}, "km", pmu::Dimension(2, 1)), true);
    EXPECT_TRUE(v.getElement(0)->isInitialValueRequired());
    EXPECT_EQ("km", info.getInitialValue().getUnit().convertToString());  // stored as given
    EXPECT_EQ(2.0e6, v.getElement(1)->getInitialValue());                 // in the solver's mm

    SolverVariable& temperature = *variable(root, SolverVariableId::X, "T", "K");
    // One value has a compatible unit with an offset, the other a unit of another quantity; each
    // is refused with its own error.
    for (auto const& [value, id] : std::vector<std::pair<data_manager::Value, std::string>>{
             {t.real(20.0, "degC"), "network_engine:initial_condition:AffineUnitsDisallowed"},
             {t.real(20.0, "s"), "unit_manager:expression:InvalidUnitConversion"}}) {
        EXPECT_EQ(id, errorOf([&] { temperature.getInfo().setInitialValue(value, true); }));
        // A refused value must leave no trace: the flag passed along with it is not set, and the
        // value still reads in K.
        EXPECT_FALSE(temperature.getInfo().isInitialValueRequired());
        EXPECT_EQ("K", temperature.getInfo().getInitialValue().getUnit().convertToString());
    }
}

TEST_F(ElementTest, AnInitialValueThatIsTooShortReadsAsZero) {
    SolverVariable& v = *variable(root, SolverVariableId::X, "v", "m", pmu::Dimension(2, 1));
    // A 1x1 value is accepted for a 2x1 variable; only reading an element beyond its end asserts.
    v.getInfo().setInitialValue(t.real(3.0, "m"), false);
    EXPECT_EQ(3.0, v.getElement(0)->getInitialValue());
    corvex_standin::ut::clearAssertions();
    EXPECT_EQ(0.0, v.getElement(1)->getInitialValue());
    EXPECT_EQ(1u, corvex_standin::ut::assertions().size());
}

TEST_F(ElementTest, TheOrderOfRepresentatives) {
    Scope* s = root.createSubScope("s");
    SolverVariable& a = *variable(root, SolverVariableId::X, "a", "1", pmu::Dimension(2, 1));
    SolverVariable& deep = *variable(*s, SolverVariableId::X, "deep");
    // Made before element 0 and so with the lower id, which shows that the order within a variable
    // goes by index and not by creation.
    VariableElement& a1 = *a.getElement(1);
    VariableElement& a0 = *a.getElement(0);
    VariableElement& d = *deep.getElement(0);
    VariableElement& u = *variable(*s, SolverVariableId::U, "u")->getElement(0);
    EXPECT_TRUE(a0 < a1);  // by index within the variable
    EXPECT_TRUE(a1 < d);   // by the tree order of the variables
    // The input lies in the subscope and was made last, yet being known outweighs the place in the
    // tree.
    EXPECT_TRUE(u < a0);   // a known element first
    EXPECT_FALSE(a0 < u);
    // The mark makes d known and moves it ahead of a0. The order depends on marks, so anything
    // sorted before they are set may be out of order afterwards.
    d.setDifferential();
    EXPECT_TRUE(d < a0);
}

}  // namespace
}  // namespace netkernel_test
