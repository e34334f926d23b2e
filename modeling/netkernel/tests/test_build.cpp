// The equation-system builder and the build: equalities and their resolution, the solver's
// vectors, the input and output records, equation rows, linear combinations.
#include <cstring>

#include "KernelTest.hpp"
#include "netkernel/system/LinearCombination.hpp"
#include "netkernel/system/VariableElement.hpp"
#include "netkernel/system/impl/LinearCombinationImpl.hpp"

namespace netkernel_test {
namespace {

using namespace network_engine;

// The body is empty because the tests here build systems and inspect their structure; an equation
// only needs some address to hold as its method.
void anyMethod(NeEqMethodInput const*, void*) {}

// Tests make variables with state() and input(), record relations with equal() or equation(), then
// call build() and read the solver's vectors, rows and records from the system it returns. As
// members of the derived class, builder and built are destroyed before the kernel context in the
// base class that they were made from.
class BuildTest : public KernelTest {
protected:
    BuildTest() : builder(newBuilder(context(), "sys")) {}

    // Makes an X variable, the kind the build solves for. A build may merge its elements into
    // others, which it does not do with those of input().
    SolverVariable* state(std::string const& name, pmu::Dimension const& d = pmu::Dimension(1, 1),
                          std::string const& unit = "1") {
        return addVariable(*builder, SolverVariableId::X, name, t.unit(unit), d);
    }
    SolverVariable* input(std::string const& name, pmu::Dimension const& d = pmu::Dimension(1, 1)) {
        return addVariable(*builder, SolverVariableId::U, name, t.unit("1"), d);
    }
    // The system while it is still under construction. Tests read the raw equalities and groups
    // here before the build, and afterwards use the reference that build() returns.
    EquationSystemInternal& system() const { return *builder->getSystem(); }
    // Records a = s * b.
    void equal(VariableElement& a, VariableElement& b, double s) {
        // The flags value 7 is arbitrary but fixed: tests look for it again on the recorded
        // equality and on the groups that the build makes from one.
        system().addEquality(a, b, nullptr, 7, s);
    }
    // A group over the elements with one equation that defines the derivative of input i
    // (none for -1).
    EquationGroup& equation(std::vector<VariableElement*> const& inputs, int differential = -1) {
        // The group gets the fixture's noItem as its origin, an object that lives as long as the
        // test.
        EquationGroup& g = *builder->addEquationGroup(noItem);
        for (VariableElement* e : inputs) g.addInput(e);
        Equation& e = g.addEquation();
        // The number is a position in this group's input list, not an element id: equation({&x0,
        // &x3, &u0}, 1) claims the derivative of x3.
        if (differential >= 0) {
            e.setMethod(NE_EQ_M1, &anyMethod);
            e.setDifferentialInput(differential);
        }
        return g;
    }
    EquationSystemInternal& build() {
        // Takes ownership of the new system and drops the one from an earlier build, so elements
        // of that earlier system must not be used after a second call. The downcast relies on the
        // kernel's builder making an EquationSystemInternal.
        built.reset(builder->build());
        return static_cast<EquationSystemInternal&>(*built);
    }
    // Reads equation 0 alone, so the group must have at least one equation. The coefficients stand
    // in the order of the group's inputs: {1, -2} over (a, b) means a - 2 b = 0.
    static std::vector<double> coefficients(EquationGroup const& g) {
        pmu::vector<double> c = g.getEquation(0).getLinearizedCoefficients();
        return std::vector<double>(c.begin(), c.end());
    }
    // The elements of one kind in the order of the solver's vector, which the build fixes and
    // which can differ from the order of creation.
    static std::vector<VariableElement*> list(EquationSystemInternal const& s,
                                              SolverVariableId::Type k) {
        std::vector<VariableElement*> out;
        for (unsigned long i = 0; i < s.getNumSolverElements(k); ++i)
            out.push_back(s.getSolverElement(k, i));
        return out;
    }
    // Copies the mM * mN entries of the record, or gives an empty list for a null array, so that a
    // variable without elements can be compared like the others.
    static std::vector<int32_t> indices(NeDsIoInfo const& record) {
        return record.mIndex
                   ? std::vector<int32_t>(record.mIndex, record.mIndex + record.mM * record.mN)
                   : std::vector<int32_t>();
    }

    // Replaced by tests that need another digest or a second build, because a builder refuses
    // further work once it has built.
    std::unique_ptr<EquationSystemBuilderImpl> builder;
    // Keeps the built system alive, and with it the variables and elements that tests hold by
    // plain reference.
    SystemPtr built;
    NoItem noItem;
};

TEST_F(BuildTest, EqualitiesAreRecordedWithTheEarlierElementFirst) {
    SolverVariable& v = *state("v", pmu::Dimension(2, 1));
    VariableElement& u = *input("u")->getElement(0);
    // States v(1) = 4 v(0). The record puts v(0) first, so the relation is turned round to v(0) =
    // 0.25 v(1) and the scale is inverted along with the swap.
    equal(*v.getElement(1), *v.getElement(0), 4.0);
    // Here the input outranks the solved-for element: v(0) = 2 u is kept as u = 0.5 v(0).
    equal(*v.getElement(0), u, 2.0);
    equal(*v.getElement(1), u, 0.0);
    ASSERT_EQ(3u, system().getNumEqualities());
    auto const& first = system().getEquality(0);
    EXPECT_EQ(v.getElement(0)->getId(), first.first);
    EXPECT_EQ(0.25, first.scale);
    EXPECT_EQ(7u, first.flags);
    EXPECT_EQ(u.getId(), system().getEquality(1).first);  // known first
    EXPECT_EQ(0.5, system().getEquality(1).scale);
    // Scale 0 states v(1) = 0: the zero element is known and comes first.
    EXPECT_EQ(system().getZeroElement()->getId(), system().getEquality(2).first);
    EXPECT_EQ(v.getElement(1)->getId(), system().getEquality(2).second);
}

TEST_F(BuildTest, SolvedForElementsMergeIntoTheEarliest) {
    SolverVariable& v = *state("v", pmu::Dimension(5, 1));
    VariableElement& b = *v.getElement(0);
    VariableElement& a = *v.getElement(1);
    equal(a, b, 2.0);
    // A chain e1 = 3 e2, e2 = 5 e3, e3 = 7 e4 among v(2), v(3), v(4) and v(1).
    equal(*v.getElement(4), *v.getElement(2), 3.0);
    equal(*v.getElement(2), *v.getElement(3), 5.0);
    // Ties the chain to the first pair. With v(1) = 2 v(0), v(3) is 7 * 2 = 14 times v(0), v(2) is
    // 5 * 14 = 70 times and v(4) is 3 * 70 = 210 times, so ratios must be multiplied along the
    // whole path to the root.
    equal(*v.getElement(3), a, 7.0);
    EquationSystemInternal& s = build();
    EXPECT_TRUE(b.isIndependent());
    EXPECT_EQ(2.0, a.getRatio());
    EXPECT_EQ(2.0 * 7.0, v.getElement(3)->getRatio());
    EXPECT_EQ(2.0 * 7.0 * 5.0, v.getElement(2)->getRatio());
    EXPECT_EQ(2.0 * 7.0 * 5.0 * 3.0, v.getElement(4)->getRatio());
    // One unknown is left for five elements; the merged ones take no place in the solver's vector.
    EXPECT_EQ(std::vector<VariableElement*>{&b}, list(s, SolverVariableId::X));
    // Each of the four equalities was used up by a merge, so none may remain as an equation as
    // well.
    EXPECT_EQ(0u, s.getNumEquationGroups());
    EXPECT_EQ(0u, s.getNumEquations());
}

TEST_F(BuildTest, KnownElementsStayApartInAnExplicitGroup) {
    VariableElement& a = *input("a")->getElement(0);
    VariableElement& b = *input("b")->getElement(0);
    // Both sides are inputs, so neither can be eliminated in favour of the other. The relation has
    // to survive as an equation row.
    equal(a, b, 2.0);
    equal(b, a, 2.0);  // the same relation stated the other way: a = 0.5 b
    EquationSystemInternal& s = build();
    ASSERT_EQ(2u, s.getNumEquationGroups());
    for (unsigned long i = 0; i < 2; ++i) {
        EquationGroup const& g = *s.getEquationGroup(i);
        // Both groups list a before b although the second equality was stated from b, so the swap
        // happened when it was recorded.
        EXPECT_EQ(&a, g.getInput(0));
        EXPECT_EQ(&b, g.getInput(1));
        EXPECT_EQ(7u, g.getFlags());
        EXPECT_EQ(i, g.getIndex());
    }
    // a = 2 b gives the row a - 2 b = 0; the second record, a = 0.5 b, gives a - 0.5 b = 0. The
    // two are not merged or compared with each other.
    EXPECT_EQ((std::vector<double>{1, -2}), coefficients(*s.getEquationGroup(0)));
    EXPECT_EQ((std::vector<double>{1, -0.5}), coefficients(*s.getEquationGroup(1)));
    // The partition swapped them: b was moved forward past the zero element.
    EXPECT_EQ((std::vector<VariableElement*>{&b, &a}), list(s, SolverVariableId::U));
    EXPECT_TRUE(a.isIndependent() && b.isIndependent());
    EXPECT_EQ(2u, s.getNumEquations());
}

// K = a, a = b, b = r K: the two records that begin with K make K the parent of a and b; the one
// between a and b then joins K with itself. With r = 1 it is implied and adds nothing (no zero
// row); with r = 2 it states K - 2 K = 0 and is kept.
TEST_F(BuildTest, CyclesThroughAKnownElement) {
    for (double r : {1.0, 2.0}) {
        SCOPED_TRACE(r);
        // A fresh builder for each round, since the one from the round before has already built.
        builder = newBuilder(context(), "sys");
        VariableElement& k = *input("K")->getElement(0);
        SolverVariable& v = *state("v", pmu::Dimension(2, 1));
        VariableElement& a = *v.getElement(0);
        VariableElement& b = *v.getElement(1);
        equal(k, a, 1.0);
        equal(a, b, 1.0);
        equal(b, k, r);
        EquationSystemInternal& s = build();
        EXPECT_TRUE(k.isIndependent());
        EXPECT_FALSE(a.isIndependent());
        EXPECT_FALSE(b.isIndependent());
        EXPECT_EQ(1.0, a.getRatio());
        // b takes its ratio from its own record with K, not through a, which would give 1 in both
        // rounds.
        EXPECT_EQ(r, b.getRatio());
        if (r == 1.0) {
            EXPECT_EQ(0u, s.getNumEquationGroups());
        } else {
            ASSERT_EQ(1u, s.getNumEquationGroups());
            // Both inputs are K because a and b are replaced by their parent, with their ratios
            // moved into the coefficients: a - b becomes 1 K - 2 K.
            EXPECT_EQ(&k, s.getEquationGroup(0)->getInput(0));
            EXPECT_EQ(&k, s.getEquationGroup(0)->getInput(1));
            EXPECT_EQ((std::vector<double>{1, -2}), coefficients(*s.getEquationGroup(0)));
        }
    }
}

// a = 2 b and b = a among solved-for elements leave only b = 0 possible: the second record
// must not vanish.
TEST_F(BuildTest, ACycleOfSolvedForElementsKeepsItsConstraint) {
    SolverVariable& v = *state("v", pmu::Dimension(2, 1));
    VariableElement& b = *v.getElement(0);
    VariableElement& a = *v.getElement(1);
    equal(a, b, 2.0);
    // The first record already made a = 2 b, so b = a now reads b = 2 b. Dropping it as a join of
    // b with itself would leave b free, although only 0 satisfies both relations.
    equal(b, a, 1.0);
    EquationSystemInternal& s = build();
    EXPECT_EQ(2.0, a.getRatio());
    ASSERT_EQ(1u, s.getNumEquationGroups());
    EXPECT_EQ(&b, s.getEquationGroup(0)->getInput(0));
    EXPECT_EQ(&b, s.getEquationGroup(0)->getInput(1));
    EXPECT_EQ((std::vector<double>{1, -2}), coefficients(*s.getEquationGroup(0)));  // b = 2 b
}

TEST_F(BuildTest, ZeroScaleAndZeroEqualities) {
    SolverVariable& v = *state("v", pmu::Dimension(2, 3));
    VariableElement& w = *state("w")->getElement(0);
    // With scale 0 the other side does not matter: this says w = 0 and ties w to the zero element,
    // not to v(0).
    equal(w, *v.getElement(0), 0.0);
    builder->setZero(v, nullptr, 2);
    // One equality for w and one for each of the six elements of v.
    ASSERT_EQ(7u, system().getNumEqualities());
    for (unsigned long i = 0; i < 6; ++i) {
        EXPECT_EQ(v.getElement(i)->getId(), system().getEquality(1 + i).second) << i;
        EXPECT_EQ(2u, system().getEquality(1 + i).flags);
    }
    EquationSystemInternal& s = build();
    EXPECT_FALSE(w.isIndependent());
    // A merged element reports the kind of the element it was merged into, so w is no longer an X.
    EXPECT_EQ(SolverVariableId::ZERO, w.getSolverVariableId());
    EXPECT_EQ(0u, s.getNumSolverElements(SolverVariableId::X));
    // The zero element itself is not counted in a solver vector, even with seven elements merged
    // into it.
    EXPECT_EQ(0u, s.getNumSolverElements(SolverVariableId::ZERO));
}

TEST_F(BuildTest, TimeAndZeroElements) {
    EquationSystemInternal& s = build();
    // Time and zero exist before any variable is added and take the first two ids, so even an
    // empty system has both.
    EXPECT_EQ(0u, s.getTimeElement()->getId());
    EXPECT_EQ(1u, s.getZeroElement()->getId());
    EXPECT_EQ(std::vector<VariableElement*>{s.getTimeElement()}, list(s, SolverVariableId::T));
    for (auto kind :
         {SolverVariableId::X, SolverVariableId::D, SolverVariableId::U, SolverVariableId::ZERO})
        EXPECT_EQ(0u, s.getNumSolverElements(kind));
    EXPECT_EQ(0u, s.getNumEquations());
    EXPECT_TRUE(s.isBuilt());
}

// The exact order that the two-ended partition gives a mixed element list:
// [time, zero, x0, u0, x1', d0, u1, x2, x3'] (' differential) becomes
// time | u1 u0 | x3' x1' | x2 x0 | d0.
TEST_F(BuildTest, ThePartitionFixesTheOrderOfTheSolversVectors) {
    CurrentScopeManager inner = builder->enterScope("inner");  // keep the inputs out of the records
    // Each element is fetched as soon as its variable is made. This fixes the creation order on
    // which the partition result below depends.
    VariableElement& x0 = *state("x0")->getElement(0);
    VariableElement& u0 = *input("u0")->getElement(0);
    VariableElement& x1 = *state("x1")->getElement(0);
    VariableElement& d0 =
        *addVariable(*builder, SolverVariableId::D, "d0", t.unit("1"))->getElement(0);
    VariableElement& u1 = *input("u1")->getElement(0);
    VariableElement& x2 = *state("x2")->getElement(0);
    VariableElement& x3 = *state("x3")->getElement(0);
    // Claims the derivative of x1; the next group claims that of x3, its input 1, and the third
    // claims none.
    EquationGroup& first = equation({&x1, &x2}, 0);
    EquationGroup& second = equation({&x0, &x3, &u0}, 1);
    EquationGroup& third = equation({&x0, &d0, &u1});
    EquationSystemInternal& s = build();
    EXPECT_EQ((std::vector<VariableElement*>{&x3, &x1, &x2, &x0}), list(s, SolverVariableId::X));
    EXPECT_EQ((std::vector<VariableElement*>{&u1, &u0}), list(s, SolverVariableId::U));
    EXPECT_EQ(std::vector<VariableElement*>{&d0}, list(s, SolverVariableId::D));
    // The differential states lead the X vector, so this count also marks where the plain ones
    // begin.
    EXPECT_EQ(2u, s.getNumDifferentialStates());
    EXPECT_EQ(0u, x3.getSpaceIndex(SolverVariableId::X));
    EXPECT_EQ(3u, x0.getSpaceIndex(SolverVariableId::X));
    EXPECT_EQ(1u, u0.getSpaceIndex(SolverVariableId::U));
    EXPECT_EQ(0u, d0.getSpaceIndex(SolverVariableId::D));

    // Derivative equations sit at their state's row, the others follow in group order.
    ASSERT_EQ(3u, s.getNumEquations());
    // x1 stands at position 1 of the X vector and x3 at position 0, so the first group's equation
    // gets row 1 and the second's row 0. The third defines no derivative and takes row 2, after
    // the two differential states.
    EXPECT_EQ(1u, first.getEquation(0).getIndex());
    EXPECT_EQ(0u, second.getEquation(0).getIndex());
    EXPECT_EQ(2u, third.getEquation(0).getIndex());
    EXPECT_EQ(&second.getEquation(0), s.getEquation(0));
    EXPECT_EQ(&first.getEquation(0), s.getEquation(1));
    // Only the equations are reordered; the groups keep the indices of the order they were added
    // in.
    EXPECT_EQ((std::vector<std::size_t>{0, 1, 2}),
              (std::vector<std::size_t>{first.getIndex(), second.getIndex(), third.getIndex()}));

    // The same positions in the order the elements and equations were made.
    auto made = [](pmu::vector<uint32_t> const& order) {
        return std::vector<uint32_t>(order.begin(), order.end());
    };
    // Entry i is the final position of the i-th X element made: x0 is at 3, x1 at 1, x2 at 2 and
    // x3 at 0.
    EXPECT_EQ((std::vector<uint32_t>{3, 1, 2, 0}),
              made(s.getSolverElementsInOrderOfCreation(SolverVariableId::X)));
    EXPECT_EQ((std::vector<uint32_t>{1, 0}),
              made(s.getSolverElementsInOrderOfCreation(SolverVariableId::U)));
    EXPECT_EQ(std::vector<uint32_t>{0},
              made(s.getSolverElementsInOrderOfCreation(SolverVariableId::D)));
    EXPECT_EQ(std::vector<uint32_t>{0},
              made(s.getSolverElementsInOrderOfCreation(SolverVariableId::T)));
    // Read the same way for equations: the first one made sits at row 1, the second at row 0, the
    // third at row 2.
    EXPECT_EQ((std::vector<uint32_t>{1, 0, 2}), made(s.getEquationsInOrderOfCreation()));
}

TEST_F(BuildTest, AStateClaimedByTwoEquationsIsReported) {
    VariableElement& x = *state("x")->getElement(0);
    equation({&x}, 0);
    // A second, separate group claims the same derivative. Both equations would need the single
    // row that belongs to x.
    equation({&x}, 0);
    RaisedError e = raised([&] { builder->build(); });
    EXPECT_EQ("network_engine:equation:DifferentialStateClaimedTwice", e.id);
    // The arguments name the variable by its path below the system's name, then the element's
    // index; the unused ones are empty.
    EXPECT_EQ((std::vector<std::string>{"sys.x", "0", "", ""}), e.args);
}

TEST_F(BuildTest, PartlyDifferentialVariablesAreReported) {
    SolverVariable& v = *state("v", pmu::Dimension(2, 1));
    // Only v(0) gets a derivative equation while v(1) is a plain input of the group. A variable
    // must be differential in all its elements or in none.
    equation({v.getElement(0), v.getElement(1)}, 0);
    RaisedError e = raised([&] { builder->build(); });
    EXPECT_EQ("network_engine:variable:PartialDifferential", e.id);
    // The error concerns the variable as a whole, so no element index is given.
    EXPECT_EQ((std::vector<std::string>{"sys.v", "", "", ""}), e.args);
}

TEST_F(BuildTest, InputAndOutputRecordsInNameOrder) {
    NamedObject* object = new NamedObject(context(), "source block");
    SolverVariable* b;
    {
        // The object is current only inside this block, so it becomes the descriptor of b and not
        // of the variables made later.
        CurrentObjectManager current = builder->pushObject(object);
        b = input("b", pmu::Dimension(2, 2));
    }
    // The test gives up its own reference here. The variable holds another, which keeps the
    // descriptor's name readable in the record below.
    object->releaseReference();
    SolverVariable& a = *input("a", pmu::Dimension(1, 2));
    // The last argument makes the variable a system output, which is what puts y and w among the
    // output records.
    SolverVariable& y =
        *addVariable(*builder, SolverVariableId::X, "y", t.unit("m/s"), pmu::Dimension(2, 1), true);
    SolverVariable& w =
        *addVariable(*builder, SolverVariableId::X, "w", t.unit("1"), pmu::Dimension(1, 2), true);
    {
        CurrentScopeManager inner = builder->enterScope("inner");
        input("hidden");  // a sub-scope input is no system input
    }
    // Only some elements are touched before the build; the rest are made before numbering.
    VariableElement& a1 = *a.getElement(1);
    VariableElement& b2 = *b->getElement(2);
    equation({&a1, &b2, y.getElement(0)});
    EquationSystemInternal& s = build();

    pmu::vector<NeDsIoInfo> const& inputs = s.getIoRecords(NE_INPUT_IO_TYPE);
    ASSERT_EQ(2u, inputs.size());
    // b was made before a, so this order comes from the names and not from creation.
    EXPECT_STREQ("a", inputs[0].mName);
    EXPECT_STREQ("b", inputs[1].mName);
    EXPECT_EQ(2u, inputs[1].mM);
    EXPECT_EQ(2u, inputs[1].mN);
    EXPECT_STREQ("1", inputs[0].mUnit);
    EXPECT_EQ(nullptr, inputs[0].mDescriptor);
    EXPECT_STREQ("source block", inputs[1].mDescriptor);
    // Every entry is the element's position among the inputs, row by row; none is -1.
    std::vector<int32_t> expected;
    // The expected entries are looked up by row and column instead of written as numbers, since
    // the partition decides where each input lands.
    for (unsigned long r = 0; r < 2; ++r)
        for (unsigned long c = 0; c < 2; ++c)
            expected.push_back(
                static_cast<int32_t>((*b)(r, c)->getSpaceIndex(SolverVariableId::U)));
    EXPECT_EQ(expected, indices(inputs[1]));
    for (int32_t i : indices(inputs[0])) EXPECT_GE(i, 0);
    // a has 2 elements and b has 4; the hidden input, whose element nothing asked for, adds none.
    EXPECT_EQ(6u, s.getNumSolverElements(SolverVariableId::U));

    pmu::vector<NeDsIoInfo> const& outputs = s.getIoRecords(NE_OUTPUT_IO_TYPE);
    ASSERT_EQ(2u, outputs.size());
    EXPECT_STREQ("w", outputs[0].mName);
    EXPECT_STREQ("y", outputs[1].mName);
    EXPECT_STREQ("m/s", outputs[1].mUnit);
    // Output entries count through the list of output elements, not through the X vector: w takes
    // 0 and 1, y takes 2 and 3.
    EXPECT_EQ((std::vector<int32_t>{0, 1}), indices(outputs[0]));
    EXPECT_EQ((std::vector<int32_t>{2, 3}), indices(outputs[1]));
    ASSERT_EQ(4u, s.getNumOutputElements());
    EXPECT_EQ(w.getElement(1), s.getOutputElement(1));
    EXPECT_EQ(y.getElement(1), s.getOutputElement(3));
    // Every output element must also have a place in the X vector; ~0ul stands for having none.
    for (unsigned long i = 0; i < 4; ++i)
        EXPECT_NE(~0ul, s.getOutputElement(i)->getSpaceIndex(SolverVariableId::X));
}

TEST_F(BuildTest, AVariableWithoutElementsHasNoIndexArray) {
    addVariable(*builder, SolverVariableId::U, "empty", t.unit("1"), pmu::Dimension(0, 3));
    EquationSystemInternal& s = build();
    ASSERT_EQ(1u, s.getIoRecords(NE_INPUT_IO_TYPE).size());
    // The record itself remains, with its shape, so readers have to test mIndex for null before
    // they use it.
    EXPECT_EQ(nullptr, s.getIoRecords(NE_INPUT_IO_TYPE)[0].mIndex);
    EXPECT_EQ(3u, s.getIoRecords(NE_INPUT_IO_TYPE)[0].mN);
}

TEST_F(BuildTest, EquateConvertsByFactor) {
    SolverVariable& a = *state("a", pmu::Dimension(2, 1), "m");
    SolverVariable& b = *state("b", pmu::Dimension(2, 1), "m");
    SolverVariable& c = *state("c", pmu::Dimension(2, 1), "cm");
    builder->equate(a, b, nullptr, 0, 3.0);
    // Equalities 0 and 1 came from the call before, so this one adds 2 and 3. In metres a(i) =
    // 0.01 c(i), because the factor 1 is multiplied by the conversion from cm to m.
    builder->equate(a, c, nullptr, 0, 1.0);
    EXPECT_EQ(3.0, system().getEquality(0).scale);
    EXPECT_EQ(c.getElement(0)->getId(), system().getEquality(2).second);
    EXPECT_EQ(0.01, system().getEquality(2).scale);
    // Metres and seconds have no conversion factor, so the call fails although the dimensions
    // match.
    EXPECT_EQ("unit_manager:expression:InvalidUnitConversion", errorOf([&] {
                  builder->equate(a, *state("t", pmu::Dimension(2, 1), "s"), nullptr, 0, 1.0);
              }));
}

// A shorter, a longer, or a same-sized variable of another shape is refused before any
// equality is recorded, whichever side it is on.
TEST_F(BuildTest, EquateRefusesVariablesOfAnotherDimensionBeforeRecordingAnything) {
    SolverVariable& a = *state("a", pmu::Dimension(2, 1), "m");
    struct Case {
        char const* name;
        pmu::Dimension dimension;
    };
    // The row has two elements like a, so a check that only counted elements would let it pass;
    // the empty one would pass unnoticed if the elements were just looped over.
    for (Case const& c : {Case{"shorter", pmu::Dimension(1, 1)}, Case{"longer", pmu::Dimension(3, 1)},
                          Case{"row", pmu::Dimension(1, 2)}, Case{"empty", pmu::Dimension(0, 1)}}) {
        SolverVariable& other = *state(c.name, c.dimension, "m");
        unsigned long const before = system().getNumEqualities();
        EXPECT_EQ("network_engine:builder:InconsistentDimensions",
                  errorOf([&] { builder->equate(a, other, nullptr, 0, 1.0); }))
            << c.name;
        EXPECT_EQ("network_engine:builder:InconsistentDimensions",
                  errorOf([&] { builder->equate(other, a, nullptr, 0, 1.0); }))
            << c.name;
        // The count must not move on either call: a check made while recording would already have
        // stored an equality before it ran out of elements.
        EXPECT_EQ(before, system().getNumEqualities()) << c.name;
    }
}

TEST_F(BuildTest, LinearCombinationsOfTwoTermsBecomeEqualities) {
    SolverVariable& v = *state("v", pmu::Dimension(2, 1), "m");
    SolverVariable& w = *state("w", pmu::Dimension(2, 1), "mm");
    LinearCombination& sum = *builder->createLinearCombination();
    sum.addTerm(v, 1.0);
    sum.addTerm(w, -1.0);
    auto const& terms = dynamic_cast<LinearCombinationImpl&>(sum).getTerms();
    // The first term sets the unit of the sum, here m, and each later coefficient is converted to
    // it: -1 mm becomes -0.001 m.
    EXPECT_EQ(-0.001, terms[1].coefficient);
    sum.setZero(nullptr, 3);
    ASSERT_EQ(2u, system().getNumEqualities());
    for (unsigned long i = 0; i < 2; ++i) {
        EXPECT_EQ(v.getElement(i)->getId(), system().getEquality(i).first);
        EXPECT_EQ(w.getElement(i)->getId(), system().getEquality(i).second);
        EXPECT_EQ(0.001, system().getEquality(i).scale);  // v(i) = 0.001 w(i)
        EXPECT_EQ(3u, system().getEquality(i).flags);
    }
    build();
    // v(1) is the root, so v(1) = 0.001 w(1) is read backwards as w(1) = 1000 v(1).
    EXPECT_EQ(1000.0, w.getElement(1)->getRatio());
}

TEST_F(BuildTest, LinearCombinationsOfMoreTermsBecomeLinearGroups) {
    SolverVariable& a = *state("a", pmu::Dimension(2, 2), "N");
    SolverVariable& b = *state("b", pmu::Dimension(2, 2), "kN");
    SolverVariable& c = *state("c", pmu::Dimension(2, 2), "N");
    SolverVariable& zero = *state("z", pmu::Dimension(2, 2), "N");
    LinearCombination& sum = *builder->createLinearCombination();
    sum.addTerm(a, 1.0);
    // The zero coefficient removes the term, so the groups below have three inputs and z appears
    // in none of them.
    sum.addTerm(zero, 0.0);  // dropped
    sum.addTerm(b, 2.0);
    sum.addTerm(c, -1.0);
    Origin origin("node");
    sum.setZero(&origin, 4);
    // The sum holds element by element, so a 2 by 2 dimension gives four groups of one equation
    // each.
    ASSERT_EQ(4u, system().getNumEquationGroups());
    for (unsigned long e = 0; e < 4; ++e) {
        EquationGroup const& g = *system().getEquationGroup(e);
        ASSERT_EQ(3u, g.getNumInputs());
        EXPECT_EQ(a.getElement(e), g.getInput(0));
        EXPECT_EQ(b.getElement(e), g.getInput(1));
        EXPECT_EQ(c.getElement(e), g.getInput(2));
        EXPECT_EQ(1u, g.getNumEquations());
        EXPECT_EQ(4u, g.getFlags());
        EXPECT_EQ("node", g.getPath());
        // The row is in N, the unit of the first term: 2 kN becomes 2000.
        EXPECT_EQ((std::vector<double>{1, 2000, -1}), coefficients(g));
    }
    sum.setZero(nullptr, 0);  // a second call adds again
    EXPECT_EQ(8u, system().getNumEquationGroups());
    EXPECT_EQ("", system().getEquationGroup(7)->getPath());
}

TEST_F(BuildTest, LinearCombinationEdgeCases) {
    SolverVariable& v = *state("v", pmu::Dimension(2, 1));
    SolverVariable& other = *state("o", pmu::Dimension(1, 2));
    LinearCombination& single = *builder->createLinearCombination();
    // A single term can only be zero, so the coefficient 5 plays no part: each element of v is set
    // equal to the zero element.
    single.addTerm(v, 5.0);
    single.setZero(nullptr, 0);
    ASSERT_EQ(2u, system().getNumEqualities());
    EXPECT_EQ(system().getZeroElement()->getId(), system().getEquality(1).first);

    LinearCombination& zeros = *builder->createLinearCombination();
    zeros.addTerm(v, 0.0);
    zeros.addTerm(other, 0.0);  // the first term was dropped: no dimension to compare with
    zeros.setZero(nullptr, 0);
    // With every term dropped nothing is left to state, and setZero() records nothing; the two
    // equalities are those of the single term.
    EXPECT_EQ(2u, system().getNumEqualities());
    EXPECT_EQ(0u, system().getNumEquationGroups());

    LinearCombination& mismatch = *builder->createLinearCombination();
    mismatch.addTerm(v, 1.0);
    // Here the first term was kept, so the 1 by 2 variable is compared with its 2 by 1 dimension
    // and refused when it is added, before any setZero().
    RaisedError e = raised([&] { mismatch.addTerm(other, 1.0); });
    EXPECT_EQ("network_engine:linear_combination:InconsistentDimension", e.id);
    EXPECT_EQ((std::vector<std::string>{"", "", "", ""}), e.args);
}

TEST_F(BuildTest, SystemReferencesAndTheDynamicSystemFactory) {
    EquationSystemInternal& s = build();
    EquationSystem* reference = s.getReference();
    // Gives back one reference instead of deleting the system outright.
    EquationSystem::destroy(reference);
    EXPECT_TRUE(s.isBuilt());  // still alive: the fixture holds the last reference
    EquationSystem::destroy(nullptr);

    // The record and the pointer are static so that the lambda can use them without a capture,
    // which lets it convert to a plain function pointer.
    static NeDynamicSystem record;
    static EquationSystem const* seen = nullptr;
    auto first = [](EquationSystem const& system) -> NeDynamicSystem* {
        seen = &system;
        return &record;
    };
    // Returns null so that the result tells the two factories apart: if the later registration
    // took over, made would be null.
    auto second = [](EquationSystem const&) -> NeDynamicSystem* { return nullptr; };
    EXPECT_TRUE(EquationSystem::registerDynamicSystemFactory(first));
    EXPECT_TRUE(EquationSystem::registerDynamicSystemFactory(second));
    NeDynamicSystem* made = s.createDynamicSystem();
    // If seen is still null, the first lambda was not called, so another factory was in force
    // before this test.
    if (!seen) {
        // A factory registered when the library loaded stays in force; give its record back.
        ASSERT_NE(nullptr, made);
        made->mReleaseReference(made);
        return;
    }
    EXPECT_EQ(&record, made);
    EXPECT_EQ(&s, seen);
}

TEST_F(BuildTest, AnUnbuiltSystemDiesWithItsBuilder) {
    // Counts are compared with this starting value, not with 0, so objects already alive elsewhere
    // do not disturb the test.
    int before = NamedObject::live();
    NamedObject* object = new NamedObject(context(), "o");
    {
        CurrentObjectManager current = builder->pushObject(object);
        state("x");
    }
    object->releaseReference();
    EXPECT_EQ(before + 1, NamedObject::live());  // the variable holds it
    // No build() took the system over, so the builder destroys it, and with it the variable and
    // its reference to the object.
    builder.reset();
    EXPECT_EQ(before, NamedObject::live());
}

TEST_F(BuildTest, TheBuilderIsDoneAfterItsBuild) {
    unsigned char digest[16];
    // Gives the bytes 0, 17, 34 and so on up to 15 * 17 = 255, which just fits. All sixteen
    // differ, so a shortened or reordered copy would show.
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<unsigned char>(i * 17);
    builder = newBuilder(context(), "sys", digest);
    EquationSystemInternal& s = build();
    EXPECT_EQ(0, std::memcmp(digest, s.getDigest(), 16));
    // The refusal covers calls that only prepare further work, not just a second build().
    EXPECT_EQ("network_engine:builder:BuilderAlreadyBuilt",
              errorOf([&] { builder->enterScope("a"); }));
    EXPECT_EQ("network_engine:builder:BuilderAlreadyBuilt", errorOf([&] { builder->build(); }));
}

TEST_F(BuildTest, IntermediateVariablesAndTheSolverVariableBuilder) {
    IntermediateVariable* p = builder->addIntermediateVariable("p");
    EXPECT_EQ(pmu::Dimension(1, 1), p->getDimension());
    EXPECT_TRUE(p->getUnit().isOne());
    // Intermediate and solver variables share one numbering in order of creation: p gets 0 here
    // and q gets 1 below.
    EXPECT_EQ(0, p->getVariableId());
    // Only the kind and the name are given; unit 1, a 1 by 1 dimension, listed and not a system
    // output are the defaults checked below.
    SolverVariableBuilder defaults(*builder, SolverVariableId::X, "q");
    EXPECT_TRUE(defaults.getUnit().isOne());
    SolverVariable* q = defaults.build();
    EXPECT_EQ(pmu::Dimension(1, 1), q->getDimension());
    EXPECT_TRUE(q->isListed());
    EXPECT_FALSE(q->isSystemOutput());
    EXPECT_EQ(1, q->getVariableId());

    // Only the kernel's own builder can make solver variables.
    class OtherBuilder : public EquationSystemBuilder {
    public:
        using EquationSystemBuilder::EquationSystemBuilder;
        // This and the other overrides are stubs that only make the class concrete.
        CurrentScopeManager enterScope(pmu::string const&) override {
            return CurrentScopeManager(*this);
        }
        void leaveScope() override {}
        CurrentObjectManager pushObject(ObjectDescriptor*) override {
            return CurrentObjectManager(*this);
        }
        void popObject() override {}
        ObjectDescriptor* getCurrentObject() const override { return nullptr; }
        void addUnit(unit_manager::UnitExpression const&) override {}
        using EquationSystemBuilder::addIntermediateVariable;
        // Overriding this one form would hide the inherited overloads of the same name, which is
        // why they are brought back in just above.
        IntermediateVariable* addIntermediateVariable(
            pmu::string const&, pmu::Dimension const&,
            unit_manager::UnitExpression const&) override {
            return nullptr;
        }
        EquationGroup* addEquationGroup(EquationGroupInfo const&) override { return nullptr; }
        VariableElement* getTimeVariable() const override { return nullptr; }
        void setZero(SolverVariable const&, EquationGroupInfo const*, uint32_t) override {}
        void equate(SolverVariable const&, SolverVariable const&, EquationGroupInfo const*,
                    uint32_t, double) override {}
        LinearCombination* createLinearCombination() override { return nullptr; }
        EquationSystem* build() override { return nullptr; }
    } other(context());
    // The constructor takes any EquationSystemBuilder but casts the reference to the kernel's own
    // type. A failed cast of a reference throws std::bad_cast where a pointer would give null.
    EXPECT_THROW(SolverVariableBuilder(other, SolverVariableId::X, "r"), std::bad_cast);
}

}  // namespace
}  // namespace netkernel_test
