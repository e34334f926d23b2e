// The methods of the package called as the host calls them: the conversions of the slots, the
// refusal of inputs that would leave a toolkit call without data, sharing and lifetimes, and
// the worked examples of the classes.
#include "HostSession.hpp"

#include <unistd.h>

#include <functional>

namespace {

using namespace cadbind_test;

// GoogleTest builds a new fixture for each test, so each one starts with a fresh Session. The
// helpers wrap the longer constructor calls and pass objects on as slot words, the form in which a
// method receives them.
class Methods : public ::testing::Test {
public:
    // Public, because the lambdas of the refusal table reach the session and the helpers from
    // outside the class.
    Session s;

    // Uses the three-input constructor, which leaves the position at zero and the orientation at
    // the identity; tests that read either without setting it rely on that.
    Obj frame(const std::string& name = "F", int32_t id = 1) {
        return s.make("Frame", {s.text(name), Session::i32(id), s.text("m")});
    }
    // The ten inputs are positional: name, mass and unit, inertia and unit, a number in m^3, a
    // number in m^2 and a file name made from the name. The body starts with no links and no CG
    // frame.
    Obj body(const std::string& name, double mass = 1.0) {
        return s.make("Body", {s.text(name), Session::num(mass), s.text("kg"), s.identity(), s.text("kg*m^2"),
                               Session::num(0.5), s.text("m^3"), Session::num(0.25), s.text("m^2"),
                               s.text(name + ".stl")});
    }
    // The ground shares the frame it is given, so a later change through either one shows in the
    // other.
    Obj ground(const std::string& name, Obj f) { return s.make("Ground", {s.text(name), f.word}); }
    // The five texts are fillers that the tests here do not read back; only the top subsystem
    // matters to them.
    Obj model(Obj top) {
        return s.make("KNModel", {s.text("u"), s.text("f"), s.text("o"), s.text("b"), s.text("M"), top.word});
    }
    std::vector<double> position(Obj f) { return s.values("Frame", "getPosition", {f.word}); }
};

// ---- Slot conversions ------------------------------------------------------------------------

struct ArrayCase {
    // Becomes the last part of the test name, so it must be unique within the table and hold only
    // letters, digits or underscores.
    const char* label;
    const char* method;  // of "pmimport.Frame"
    // Rows and columns, in the order the matrix constructor takes them; the array holds m * n
    // elements.
    std::size_t m, n;
    cxClassID type;
    bool accepted;
};

// Methods already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DoubleArrays : public Methods, public ::testing::WithParamInterface<ArrayCase> {};

TEST_P(DoubleArrays, AreTakenOnlyInTheirShapeAndAsRealDoubles) {
    const ArrayCase& c = GetParam();
    Obj f = frame();
    cxArray* a = cxCreateNumericMatrix(c.m, c.n, c.type, cxREAL);
    // The array is made with the toolkit call and not by a session helper, so it is entered in the
    // session's list by hand.
    s.arrays.push_back(a);
    // Only double arrays are filled. Three single or int32 elements take 12 bytes, and writing
    // three doubles (24 bytes) into them would run past their data. For the 0 by 0 case the loop
    // does nothing.
    if (c.type == cxDOUBLE_CLASS)
        for (std::size_t k = 0; k < c.m * c.n; ++k) cxGetPr(a)[k] = double(k + 1);
    // Goes through std::string because comparing two char pointers would compare addresses, not
    // text. The result picks the getter that matches the setter under test.
    const bool orientation = std::string(c.method) == "setOrientation";
    // Read before the call, so that a refusal can be shown to leave the stored value untouched and
    // not merely to report an error.
    const std::vector<double> before =
        s.values("Frame", orientation ? "getOrientation" : "getPosition", {f.word});
    // error holds the identifier and the message of the host error; an empty identifier means that
    // the call went through.
    const auto error = s.error("Frame", c.method, {f.word, sq::word(a)});
    const std::vector<double> after =
        s.values("Frame", orientation ? "getOrientation" : "getPosition", {f.word});
    if (c.accepted) {
        EXPECT_EQ(error.first, "");
        std::vector<double> expected;
        // Values are compared in storage order, so a row and a column both give 1, 2, 3. A matrix
        // goes in and comes out column by column, so it gives 1 to 9 and this check cannot reveal
        // a transposed text.
        for (std::size_t k = 0; k < c.m * c.n; ++k) expected.push_back(double(k + 1));
        EXPECT_EQ(after, expected);
    } else {
        EXPECT_EQ(error.first, "pmimport:binding:BadArray");
        EXPECT_NE(error.second.find(std::string("pmimport.Frame.") + c.method), std::string::npos) << error.second;
        EXPECT_EQ(after, before);
    }
}

// Shape decides, not the number of elements: 9 by 1 holds as many values as 3 by 3 and is still
// refused, while a vector may lie either way. The Single and Int32 cases have a valid shape and
// fail on their type alone.
INSTANTIATE_TEST_SUITE_P(
    Shapes, DoubleArrays,
    ::testing::Values(ArrayCase{"Column", "setPosition", 3, 1, cxDOUBLE_CLASS, true},
                      ArrayCase{"Row", "setPosition", 1, 3, cxDOUBLE_CLASS, true},
                      ArrayCase{"Matrix", "setOrientation", 3, 3, cxDOUBLE_CLASS, true},
                      ArrayCase{"TwoByTwo", "setOrientation", 2, 2, cxDOUBLE_CLASS, false},
                      ArrayCase{"NineByOne", "setOrientation", 9, 1, cxDOUBLE_CLASS, false},
                      ArrayCase{"MatrixAsVector", "setPosition", 3, 3, cxDOUBLE_CLASS, false},
                      ArrayCase{"Single", "setPosition", 3, 1, cxSINGLE_CLASS, false},
                      ArrayCase{"Int32", "setPosition", 1, 3, cxINT32_CLASS, false},
                      ArrayCase{"Empty", "setPosition", 0, 0, cxDOUBLE_CLASS, false}),
    [](const ::testing::TestParamInfo<ArrayCase>& info) { return std::string(info.param.label); });

// Element (row, column) is stored at index row + 3 * column, so the first row of the text comes
// from indexes 0, 3 and 6, which hold 1, 2 and 3. The matrix is not symmetric, so a mix-up of rows
// and columns would show.
TEST_F(Methods, AMatrixIsTakenInColumnOrderAndWrittenRowByRow) {
    Obj f = frame();
    // The host matrix [1,2,3;4,5,6;7,8,9], stored column after column.
    s.run("Frame", "setOrientation", {f.word, s.doubles({1, 4, 7, 2, 5, 8, 3, 6, 9}, 3, 3)});
    EXPECT_EQ(s.str("Frame", "getOrientationString", {f.word}), "[1,2,3;4,5,6;7,8,9]");
    std::size_t m = 0, n = 0;
    // The getter gives back the same column order as was passed in, with the 3 by 3 shape
    // restored.
    EXPECT_EQ(s.values("Frame", "getOrientation", {f.word}, &m, &n),
              (std::vector<double>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
    EXPECT_EQ(m, 3u);
    EXPECT_EQ(n, 3u);
    // Setting the type changes only the label; the stored matrix is not converted, as the
    // unchanged text below shows.
    s.run("Frame", "setOrientationType", {f.word, s.text("Euler Z-Y-X")});
    EXPECT_EQ(s.str("Frame", "getOrientationType", {f.word}), "Euler Z-Y-X");
    EXPECT_EQ(s.str("Frame", "getOrientationString", {f.word}), "[1,2,3;4,5,6;7,8,9]");
}

TEST_F(Methods, FrameTextsAndUnits) {
    Obj f = frame();
    EXPECT_EQ(s.str("Frame", "getPositionString", {f.word}), "[0,0,0]");
    EXPECT_EQ(s.str("Frame", "getOrientationString", {f.word}), "[1,0,0;0,1,0;0,0,1]");
    EXPECT_EQ(s.str("Frame", "getOrientationUnits", {f.word}), "rad");
    EXPECT_EQ(s.str("Frame", "getOrientationType", {f.word}), "3x3 Transform");
    EXPECT_EQ(s.str("Frame", "getPosRefFrame", {f.word}), "WORLD");
    // An element that is tiny beside the others is written as 0. The same 1e-13 is kept when it
    // stands alone, as the next call shows, so the cut-off is relative and not a fixed limit.
    s.run("Frame", "setPosition", {f.word, s.vec(1, 1e-13, 0)});
    EXPECT_EQ(s.str("Frame", "getPositionString", {f.word}), "[1,0,0]");
    s.run("Frame", "setPosition", {f.word, s.vec(1e-13, 0, 0)});
    EXPECT_EQ(s.str("Frame", "getPositionString", {f.word}), "[1e-13,0,0]");
    // A text that is not a known unit raises no host error; the getter then gives the empty text
    // instead of the unit set by the constructor.
    for (const char* unit : {"meters", "M"}) {
        s.run("Frame", "setPositionUnits", {f.word, s.text(unit)});
        EXPECT_EQ(s.str("Frame", "getPositionUnits", {f.word}), "");
    }
    // The full constructor, with the position passed as a row. The two reference frames get
    // different texts, so that mixing them up would fail the last check.
    Obj full = s.make("Frame", {s.text("Full"), Session::i32(2), s.doubles({1, 2, 3}, 1, 3), s.text("cm"),
                                s.text("Here"), s.identity(), s.text("deg"), s.text("Quaternion"), s.text("There")});
    EXPECT_EQ(position(full), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(s.str("Frame", "getOrientationUnits", {full.word}), "deg");
    EXPECT_EQ(s.str("Frame", "getOrientationRefFrame", {full.word}), "There");
}

// Each getFrame call hands out a new host object over the same frame. The instances therefore
// differ, yet a position set through one is read through the other.
TEST_F(Methods, AFrameReferenceNamedByItsFrameSharesIt) {
    Obj f = frame("First");
    Obj ref = s.make("FrameRef", {f.word});
    EXPECT_EQ(s.name(ref), "First");
    Obj one = s.object("FrameRef", "getFrame", {ref.word});
    Obj two = s.object("FrameRef", "getFrame", {ref.word});
    EXPECT_NE(one.instance(), two.instance());
    s.run("Frame", "setPosition", {one.word, s.vec(7, 7, 7)});
    EXPECT_EQ(position(two), (std::vector<double>{7, 7, 7}));
    // The reference has no name of its own here: once it points to another frame, it reports that
    // frame's name.
    s.run("FrameRef", "setFrame", {ref.word, frame("Second").word});
    EXPECT_EQ(s.name(ref), "Second");
    // A body without a CG frame gives an empty frame object. The FrameRef constructor accepts it
    // and stays without a frame, whereas addLink refuses such an object with EmptyObject.
    Obj none = s.make("FrameRef", {s.object("Body", "getCGFrame", {body("B").word}).word});
    EXPECT_TRUE(s.isEmpty(s.object("FrameRef", "getFrame", {none.word})));
}

// The array is built by hand to get two rows. The number of elements, 2 * 3 = 6, sets the length
// of the text, not the number of columns; the order of the characters is not checked.
TEST_F(Methods, ATwoByThreeCharArrayIsReadAsSixCharacters) {
    Obj b = s.make("KNBase", {});
    const std::size_t dims[2] = {2, 3};
    cxArray* chars = cxCreateCharArray(2, dims);
    s.arrays.push_back(chars);
    const char text[] = "abcdef";
    // Stops at six, because text has a seventh element, the terminating zero, for which the array
    // has no room.
    for (int k = 0; k < 6; ++k) cxGetChars(chars)[k] = static_cast<cxChar>(text[k]);
    s.run("KNBase", "setName", {b.word, sq::word(chars)});
    EXPECT_EQ(s.name(b).size(), 6u);
    // A number where text is declared reads as the empty text.
    s.run("KNBase", "setName", {b.word, s.doubles({65}, 1, 1)});
    // 65 is the character code of A, so the empty name also shows that a number is not turned into
    // a character. The six characters set before are gone, so an empty name does overwrite.
    EXPECT_EQ(s.name(b), "");
}

// The comparisons are exact because the values 0.5 and -7 must come through unchanged, the sign
// included. The mass text uses the short general notation, hence 1e-07 with a two-digit exponent.
TEST_F(Methods, ScalarsArriveAsTheirWords) {
    Obj b = body("B", 0.5);
    EXPECT_EQ(s.number("Body", "getMass", {b.word}), 0.5);
    EXPECT_EQ(s.str("Body", "getMassString", {b.word}), "0.5");
    EXPECT_EQ(s.str("Body", "getMassString", {body("C", 1e-7).word}), "1e-07");
    EXPECT_EQ(s.int32("Frame", "getID", {frame("F", -7).word}), -7);
}

// n is the number passed to setAutoName, counted from zero; name is the text expected from it.
struct AutoNameCase {
    uint32_t n;
    const char* name;
};

class AutoNames : public Methods, public ::testing::WithParamInterface<AutoNameCase> {};

// The frame starts with a name and the id 3, which shows that setAutoName replaces an existing
// name and leaves the id alone.
TEST_P(AutoNames, AreCSAndTheNumberPlusOneInSigned32Bits) {
    Obj f = frame("named", 3);
    s.run("Frame", "setAutoName", {f.word, Session::u32(GetParam().n)});
    EXPECT_EQ(s.name(f), GetParam().name);
    EXPECT_EQ(s.int32("Frame", "getID", {f.word}), 3);
}

// The sum wraps at 32 bits and is then read as signed: 4294967295 + 1 gives 0, 2147483647 + 1
// gives -2147483648, and 4294967294 + 1 gives -1.
INSTANTIATE_TEST_SUITE_P(Numbers, AutoNames,
                         ::testing::Values(AutoNameCase{0, "CS1"}, AutoNameCase{4, "CS5"},
                                           AutoNameCase{4294967295u, "CS0"},
                                           AutoNameCase{2147483647u, "CS-2147483648"},
                                           AutoNameCase{4294967294u, "CS-1"}));

// ---- Refused inputs -------------------------------------------------------------------------

struct Refusal {
    const char* label;
    // The identifier must match in full, while the message is only searched for the method name.
    const char* id;
    const char* method;  // named in the message
    // Builds the objects its case needs in the session of the running test, makes the one call
    // that must fail, and returns the identifier and message of its error.
    std::function<std::pair<std::string, std::string>(Methods&)> call;
};

class Refusals : public Methods, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, RaiseAHostErrorNamingTheMethod) {
    const auto error = GetParam().call(*this);
    EXPECT_EQ(error.first, GetParam().id);
    EXPECT_NE(error.second.find(GetParam().method), std::string::npos) << error.second;
}

// The empty frame of an index out of range.
Obj emptyFrame(Session& s, Obj b) { return s.object("Body", "getLinkAt", {b.word, Session::i32(5)}); }

INSTANTIATE_TEST_SUITE_P(
    Inputs, Refusals,
    ::testing::Values(
        Refusal{"GetterOfAnEmptyFrame", "pmimport:binding:EmptyObject", "pmimport.Frame.getPosition",
                [](Methods& m) {
                    Session& s = m.s;
                    Obj b = m.body("B");
                    // The body has no links, so index 5 yields an empty object without an error.
                    // The refusal comes only when a method needs the data behind it.
                    return s.error("Frame", "getPosition", {emptyFrame(s, b).word});
                }},
        Refusal{"LinkThatIsEmpty", "pmimport:binding:EmptyObject", "pmimport.Body.addLink",
                [](Methods& m) {
                    Session& s = m.s;
                    Obj b = m.body("B");
                    // An empty object is refused as an argument too, not only as the object a
                    // method is called on.
                    return s.error("Body", "addLink", {b.word, emptyFrame(s, b).word});
                }},
        Refusal{"FrameWhereABodyIsDeclared", "pmimport:binding:WrongClass", "pmimport.BodyRef.BodyRef",
                [](Methods& m) {
                    Session& s = m.s;
                    Obj f = m.frame();
                    // A Frame and a Body are both objects of the package, so the input passes as
                    // an object and fails on its class.
                    return s.error("BodyRef", "BodyRef", {s.text("r"), f.word});
                }},
        Refusal{"JointOnAFrame", "pmimport:binding:BadNode", "pmimport.Joint.Joint",
                [](Methods& m) {
                    Session& s = m.s;
                    Obj f = s.make("Frame", {s.text("F"), Session::i32(1), s.text("m")});
                    Obj g = s.make("Ground", {s.text("G"), f.word});
                    Obj top = s.make("Subsystem", {s.text("top")});
                    Obj model = s.make("KNModel", {s.text("u"), s.text("f"), s.text("o"), s.text("b"),
                                                   s.text("M"), top.word});
                    // A joint side may be a Body or a Ground, so a frame here is reported as
                    // BadNode and not as WrongClass. The other side is a valid ground, which
                    // leaves the frame as the only cause.
                    return s.error("Joint", "Joint", {model.word, f.word, g.word, s.vec(0, 0, 0), s.vec(0, 0, 0),
                                                      s.text("m"), s.text("J")});
                }},
        Refusal{"PrimitiveAxisOfTwo", "pmimport:binding:BadArray", "pmimport.Primitive.Primitive",
                [](Methods& m) {
                    Session& s = m.s;
                    // An axis needs three elements; this column has two.
                    return s.error("Primitive", "Primitive", {s.text("revolute"), s.doubles({0, 1}, 2, 1),
                                                              s.text("WORLD")});
                }},
        Refusal{"EmptyJointIntoASubsystem", "pmimport:binding:EmptyObject", "pmimport.Subsystem.addJoint",
                [](Methods& m) {
                    Session& s = m.s;
                    Obj top = s.make("Subsystem", {s.text("top")});
                    // The subsystem has no joints, so even index 0 is out of range and gives an
                    // empty joint.
                    Obj none = s.object("Subsystem", "getJointAt", {top.word, Session::u32(0)});
                    return s.error("Subsystem", "addJoint", {top.word, none.word});
                }},
        Refusal{"TooFewInputs", "pmimport:binding:InputCount", "pmimport.Frame.setPosition",
                [](Methods& m) {
                    Session& s = m.s;
                    Obj f = s.make("Frame", {s.text("F"), Session::i32(1), s.text("m")});
                    // setPosition takes the frame and one vector; the second vector makes the
                    // number of inputs wrong, and InputCount is raised.
                    return s.error("Frame", "setPosition", {f.word, s.vec(1, 2, 3), s.vec(1, 2, 3)});
                }},
        Refusal{"NumberWhereAnObjectIsDeclared", "pmimport:binding:NotAnObject", "pmimport.Ground.Ground",
                [](Methods& m) {
                    Session& s = m.s;
                    // A 1 by 1 double array is no object at all, which is reported apart from an
                    // object of the wrong class.
                    return s.error("Ground", "Ground", {s.text("G"), s.doubles({1}, 1, 1)});
                }}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.label); });

// ---- Empty references, sharing and lifetimes -------------------------------------------------

TEST_F(Methods, ANewKNBaseHasEmptyTextsAndAnEmptyParent) {
    Obj b = s.make("KNBase", {});
    EXPECT_EQ(s.name(b), "");
    EXPECT_EQ(s.str("KNBase", "getNodeID", {b.word}), "");
    Obj parent = s.object("KNBase", "getParent", {b.word});
    // A missing parent comes back as an object with nothing behind it, so callers must test for
    // emptiness. The new KNBase itself is not empty, even though its texts are.
    EXPECT_TRUE(s.isEmpty(parent));
    EXPECT_FALSE(s.isEmpty(b));
    s.run("KNBase", "setNodeID", {b.word, s.text("id")});
    // An empty node id is ignored and the former one stays, unlike setName, where an empty text
    // replaces the name.
    s.run("KNBase", "setNodeID", {b.word, s.text("")});
    EXPECT_EQ(s.str("KNBase", "getNodeID", {b.word}), "id");
}

// A child does not keep its parent alive: once the last reference to the parent is gone, getParent
// gives an empty object instead of a dangling one.
TEST_F(Methods, GetParentAfterTheParentIsGoneGivesAnEmptyObject) {
    Obj child = body("Child");
    Obj parent = s.make("Subsystem", {s.text("Parent")});
    s.run("KNBase", "setParent", {child.word, parent.word});
    Obj found = s.object("Body", "getParent", {child.word});
    EXPECT_STREQ(found.instance()->getClassName(), "pmimport.KNBase");  // the declared type
    EXPECT_EQ(s.name(found), "Parent");
    // found shares the subsystem with parent, so the subsystem would live on if either of the two
    // were left.
    found.instance()->destroy();
    parent.instance()->destroy();  // the last reference to the subsystem
    Obj gone = s.object("Body", "getParent", {child.word});
    EXPECT_TRUE(s.isEmpty(gone));
}

// Ownership runs downwards: the model holds the subsystem, which holds the body reference, which
// holds the body. Destroying the host objects drops only their own share, and the data is still
// reached through the model.
TEST_F(Methods, ObjectsReleasedFirstLiveOnWhileReferredTo) {
    Obj b = body("Kept", 4.0);
    Obj ref = s.make("BodyRef", {s.text("R"), b.word});
    Obj top = s.make("Subsystem", {s.text("Top")});
    s.run("Subsystem", "addBodyRef", {top.word, ref.word});
    Obj m = model(top);
    b.instance()->destroy();
    ref.instance()->destroy();
    top.instance()->destroy();
    Obj again = s.object("KNModel", "getTopSubsystem", {m.word});
    EXPECT_EQ(s.name(again), "Top");
    Obj r = s.object("Subsystem", "getBodyRefAt", {again.word, Session::u32(0)});
    Obj kept = s.object("BodyRef", "getBody", {r.word});
    EXPECT_EQ(s.number("Body", "getMass", {kept.word}), 4.0);
    // With one reference stored, index 1 is just past the end and gives an empty object, not an
    // error.
    EXPECT_TRUE(s.isEmpty(s.object("Subsystem", "getBodyRefAt", {again.word, Session::u32(1)})));
}

// Automatic names count the unnamed frames of one body. A keeps its name and uses up no number, so
// the fourth link becomes CS3 and not CS4.
TEST_F(Methods, LinksAreNamedAndSharedAndCountedPerBody) {
    Obj b = body("B");
    Obj other = body("Other");
    Obj f1 = s.make("Frame", {s.text(""), Session::i32(1), s.text("m")});
    Obj f2 = s.make("Frame", {s.text(""), Session::i32(2), s.text("m")});
    Obj a = frame("A");
    Obj f3 = s.make("Frame", {s.text(""), Session::i32(3), s.text("m")});
    // The order of the calls matters, since it sets both the numbers in the names and the link
    // indexes.
    for (Obj f : {f1, f2, a, f3}) s.run("Body", "addLink", {b.word, f.word});
    EXPECT_EQ(s.name(f1), "CS1");
    EXPECT_EQ(s.name(f2), "CS2");
    EXPECT_EQ(s.name(a), "A");
    EXPECT_EQ(s.name(f3), "CS3");
    EXPECT_EQ(s.int32("Body", "getLinkCount", {b.word}), 4);
    // Counting starts again for another body. The frame's id is 4 and its name is still CS1, so
    // the id plays no part.
    Obj fresh = s.make("Frame", {s.text(""), Session::i32(4), s.text("m")});
    s.run("Body", "addLink", {other.word, fresh.word});
    EXPECT_EQ(s.name(fresh), "CS1");
    // Indexes start at zero, so 3 is the fourth link, f3. The object returned shares that frame,
    // and the new position is seen through f3.
    Obj third = s.object("Body", "getLinkAt", {b.word, Session::i32(3)});
    s.run("Frame", "setPosition", {third.word, s.vec(1, 2, 3)});
    EXPECT_EQ(position(f3), (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(s.isEmpty(s.object("Body", "getLinkAt", {b.word, Session::i32(4)})));
    EXPECT_TRUE(s.isEmpty(s.object("Body", "getLinkAt", {b.word, Session::i32(-1)})));
    EXPECT_TRUE(s.isEmpty(s.object("Body", "getCGFrame", {b.word})));
    s.run("Body", "setCGFrame", {b.word, a.word});
    EXPECT_EQ(s.name(s.object("Body", "getCGFrame", {b.word})), "A");
    // The origin frame was never set and comes back empty; passing it on clears the CG frame
    // instead of raising an error.
    s.run("Body", "setCGFrame", {b.word, s.object("Body", "getOriginFrame", {b.word}).word});
    EXPECT_TRUE(s.isEmpty(s.object("Body", "getCGFrame", {b.word})));
    // A body whose colour was not set reports -1 for each component.
    EXPECT_EQ(s.values("Body", "getColor", {b.word}), (std::vector<double>{-1, -1, -1}));
}

// The inertia text takes the stored values three at a time without transposing them, so 1 to 9
// reads [1,2,3;4,5,6;7,8,9]. A frame's orientation stored in that order would read
// [1,4,7;2,5,8;3,6,9].
TEST_F(Methods, InertiaTextGroupsTheStoredValuesByThree) {
    auto withInertia = [&](std::vector<double> inertia) {
        return s.make("Body", {s.text("B"), Session::num(1), s.text("KG"), s.doubles(inertia, 3, 3),
                               s.text("kg*m^2"), Session::num(1), s.text("m^3"), Session::num(1),
                               s.text("m^2"), s.text("")});
    };
    Obj diagonal = withInertia({1, 0, 0, 0, 2, 0, 0, 0, 3});
    EXPECT_EQ(s.str("Body", "getInertiaString", {diagonal.word}), "[1,0,0;0,2,0;0,0,3]");
    EXPECT_EQ(s.str("Body", "getMassUnits", {diagonal.word}), "");  // "KG" is no unit
    EXPECT_EQ(s.str("Body", "getInertiaUnits", {diagonal.word}), "kg*m^2");
    // Beside elements of 1, values of 1e-15 are written as 0, the same relative rounding as for
    // positions.
    const double t = 1e-15;
    EXPECT_EQ(s.str("Body", "getInertiaString", {withInertia({1, t, t, t, 1, t, t, t, 1}).word}),
              "[1,0,0;0,1,0;0,0,1]");
    // Diagonal values read the same in either order, so only this matrix proves how the text is
    // grouped.
    Obj skew = withInertia({1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(s.str("Body", "getInertiaString", {skew.word}), "[1,2,3;4,5,6;7,8,9]");
    EXPECT_EQ(s.values("Body", "getInertia", {skew.word}), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(Methods, PrimitivesNormaliseTheirAxisAndTheirConstructorsReportNoOutputs) {
    // Starts at a value no constructor here reports, so a 0 proves that the call wrote the count.
    uint32_t reported = 9;
    Obj p = s.make("Primitive", {s.text("revolute"), s.vec(0, 0, 2), s.text("WORLD")}, &reported);
    EXPECT_EQ(reported, 0u);
    EXPECT_EQ(s.str("Primitive", "getType", {p.word}), "revolute");
    EXPECT_EQ(s.name(p), "revolute");
    EXPECT_EQ(s.values("Primitive", "getAxis", {p.word}), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(s.str("Primitive", "getAxisString", {p.word}), "[0,0,1]");
    // The length is 5, so the stored axis becomes 3/5, 4/5 and 0. Above, an axis of length 2
    // became a unit vector in the same way.
    s.run("Primitive", "setAxis", {p.word, s.doubles({3, 4, 0}, 1, 3)});
    EXPECT_EQ(s.str("Primitive", "getAxisString", {p.word}), "[0.6,0.8,0]");
    // So short an axis is stored as given and not scaled to length 1, so getAxis does not promise
    // a unit vector.
    s.run("Primitive", "setAxis", {p.word, s.vec(1e-7, 0, 0)});
    EXPECT_EQ(s.values("Primitive", "getAxis", {p.word}), (std::vector<double>{1e-7, 0, 0}));
    Obj weld = s.make("Primitive", {s.text("weld")}, &reported);
    EXPECT_EQ(reported, 0u);
    // The primitive has its type but no name, unlike the revolute one above, which was named after
    // its type.
    EXPECT_EQ(s.name(weld), "");
    EXPECT_EQ(s.str("Primitive", "getRefFrame", {weld.word}), "WORLD");
    // Type texts are matched with their case: Revolute is unknown, which leaves type and name
    // empty and raises no error.
    Obj odd = s.make("Primitive", {s.text("Revolute"), s.vec(1, 0, 0), s.text("WORLD")});
    EXPECT_EQ(s.str("Primitive", "getType", {odd.word}), "");
    EXPECT_EQ(s.name(odd), "");
    Obj link = s.make("Link", {}, &reported);
    // Link reports its output and Primitive does not, although both calls yield an object, so the
    // count cannot tell whether an object was made.
    EXPECT_EQ(reported, 1u);
    EXPECT_EQ(s.name(link), "");
}

TEST_F(Methods, AGroundNamesItsFrameAndReportsNoOutputs) {
    Obj f = s.make("Frame", {s.text(""), Session::i32(1), s.text("m")});
    uint32_t reported = 9;
    Obj g = s.make("Ground", {s.text("G"), f.word}, &reported);
    EXPECT_EQ(reported, 0u);
    // The ground gives an unnamed frame its automatic name in the caller's own frame, because the
    // frame is shared and not copied.
    EXPECT_EQ(s.name(f), "CS1");
    Obj one = s.object("Ground", "getFrame", {g.word});
    s.run("Frame", "setPosition", {one.word, s.vec(4, 5, 6)});
    EXPECT_EQ(position(f), (std::vector<double>{4, 5, 6}));
}

TEST_F(Methods, JointsBetweenBodiesAndGrounds) {
    Obj top = s.make("Subsystem", {s.text("top")});
    Obj m = model(top);
    Obj a = body("A"), b = body("B");
    Obj j = s.make("Joint", {m.word, a.word, b.word, s.vec(1, 0, 0), s.vec(0, 2, 0), s.text("m"), s.text("J")});
    // The name is built from the two sides; the last input, J, does not appear in it.
    EXPECT_EQ(s.name(j), "A--B");
    EXPECT_EQ(s.str("Joint", "getType", {j.word}), "SimpleJoint");
    EXPECT_EQ(s.int32("Joint", "getPrimitiveCount", {j.word}), 0);
    // The joint adds a frame of its own to the body as a link, placed at the point given for that
    // side.
    EXPECT_EQ(s.int32("Body", "getLinkCount", {a.word}), 1);
    Obj baseSide = s.object("FrameRef", "getFrame", {s.object("Joint", "getBaseFrame", {j.word}).word});
    EXPECT_EQ(position(baseSide), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(s.int32("KNModel", "getNextFrameId", {m.word}), 2);  // the joint took 0 and 1

    Obj gf = frame("GF", 9);
    // GF is the ground's own frame. The weld call below writes a position into it, so the change
    // also shows through gf.
    Obj g = ground("G", gf);
    Obj weld = s.object("Joint", "knCreateWeldJoint",
                        {m.word, g.word, b.word, s.vec(1, 1, 1), s.vec(7, 8, 9), s.text("m"), s.text("W")});
    EXPECT_STREQ(weld.instance()->getClassName(), "pmimport.Joint");
    EXPECT_EQ(s.str("Joint", "getType", {weld.word}), "SimpleJoint");
    EXPECT_EQ(s.str("Joint", "getTypeName", {weld.word}), "SimpleJoint");
    EXPECT_EQ(s.int32("Joint", "getPrimitiveCount", {weld.word}), 1);
    EXPECT_EQ(position(gf), (std::vector<double>{7, 8, 9}));  // the follower point

    // Three sliding primitives and one spherical primitive give the 3 + 3 degrees of freedom. The
    // order is part of the check: indexes 0 to 2 are prismatic, 3 is spherical and 4 is out of
    // range.
    Obj six = s.object("Joint", "knCreateSixDOFJoint",
                       {m.word, a.word, b.word, s.vec(0, 0, 0), s.vec(0, 0, 0), s.text("m"), s.text("S")});
    std::vector<std::string> types;
    for (uint32_t i = 0; i < 4; ++i)
        types.push_back(s.str("Primitive", "getType",
                              {s.object("Joint", "getPrimitiveAt", {six.word, Session::u32(i)}).word}));
    EXPECT_EQ(types, (std::vector<std::string>{"prismatic", "prismatic", "prismatic", "spherical"}));
    EXPECT_TRUE(s.isEmpty(s.object("Joint", "getPrimitiveAt", {six.word, Session::u32(4)})));

    // The two axes add two primitives to the one the weld already has, which gives 3, and the
    // joint's type changes with them.
    s.run("Joint", "addMassLessConnectorPrims",
          {weld.word, s.text("MasslessConnectorPS"), s.vec(1, 0, 0), s.text("A"), s.vec(0, 1, 0), s.text("B")});
    EXPECT_EQ(s.int32("Joint", "getPrimitiveCount", {weld.word}), 3);
    EXPECT_EQ(s.str("Joint", "getType", {weld.word}), "MasslessConnector");
    Obj p = s.make("Primitive", {s.text("revolute")});
    s.run("Joint", "addPrimitive", {j.word, p.word});
    // Set after the primitive was added, which shows that the joint shares it. The axis of length
    // 5 is stored as (0,0,1).
    s.run("Primitive", "setAxis", {p.word, s.vec(0, 0, 5)});
    EXPECT_EQ(s.values("Primitive", "getAxis", {s.object("Joint", "getPrimitiveAt", {j.word, Session::u32(0)}).word}),
              (std::vector<double>{0, 0, 1}));
    // The status is kept as any text, while types and units are matched against known ones.
    s.run("Joint", "setStatus", {j.word, s.text("free text")});
    EXPECT_EQ(s.str("Joint", "getStatus", {j.word}), "free text");
}

TEST_F(Methods, BothSetTypeSignaturesSetTheSameType) {
    Obj top = s.make("Subsystem", {s.text("top")});
    Obj m = model(top);
    Obj j = s.make("Joint", {m.word, body("A").word, body("B").word, s.vec(0, 0, 0), s.vec(0, 0, 0), s.text("m"),
                             s.text("J")});
    // Takes both method infos straight from the class, because a call by name would not show that
    // each signature works.
    std::vector<qobs::COSMethodInfo*> setType =
        qobs::COSClass::getClass(qobs::COSNameID("pmimport.Joint"))->findMethods("setType");
    ASSERT_EQ(setType.size(), 2u);
    for (qobs::COSMethodInfo* method : setType) {
        // Each text changes the type left by the one before, also when the second method starts
        // over, so a call that did nothing would be noticed. An unknown text such as weld empties
        // the type.
        for (const char* text : {"Weld", "weld", "MasslessConnectorRS"}) {
            // An instance method takes its object as the first input, ahead of the declared text.
            uint64_t ins[2] = {j.word, s.text(text)};
            uint64_t outs[1] = {0};
            uint32_t count = 9;
            method->invoke(nullptr, &count, outs, 2, ins);
            EXPECT_EQ(count, 0u);
            const std::string expected = std::string(text) == "Weld" ? "SimpleJoint"
                                         : std::string(text) == "weld" ? ""
                                                                        : "MasslessConnectorRS";
            EXPECT_EQ(s.str("Joint", "getType", {j.word}), expected) << text;
        }
    }
}

TEST_F(Methods, SubsystemsCountTheirListsAndCastByRunTimeClass) {
    Obj top = s.make("Subsystem", {s.text("top")});
    for (const char* count : {"getBodyRefCount", "getPortCount", "getGroundCount", "getJointCount",
                              "getSubsystemRefCount"})
        EXPECT_EQ(s.int32("Subsystem", count, {top.word}), 0) << count;
    EXPECT_TRUE(s.isEmpty(s.object("Subsystem", "getRootBodyRef", {top.word})));
    Obj cg = frame("CG");
    s.run("Subsystem", "setCGFrame", {top.word, cg.word});
    // The root body reference does not exist yet, so this call creates it, with the units given
    // here.
    Obj root = s.object("Subsystem", "getOrCreateRootBodyRef",
                        {top.word, s.text("kg"), s.text("kg*m^2"), s.text("m^3"), s.text("m^2")});
    EXPECT_EQ(s.name(root), "RootPartRef");
    EXPECT_EQ(s.str("KNBase", "getNodeID", {cg.word}), "RootPart::CG(AUTOGEN)");
    // The second call finds the existing reference and ignores its other units: the mass unit
    // stays kg and the count stays 1.
    Obj again = s.object("Subsystem", "getOrCreateRootBodyRef",
                         {top.word, s.text("g"), s.text("g*cm^2"), s.text("mm^3"), s.text("mm^2")});
    Obj rootBody = s.object("BodyRef", "getBody", {again.word});
    EXPECT_EQ(s.str("Body", "getMassUnits", {rootBody.word}), "kg");
    EXPECT_EQ(s.int32("Subsystem", "getBodyRefCount", {top.word}), 1);

    Obj asBase = s.object("KNBase", "getParent", {s.make("KNBase", {}).word});  // an empty object
    // A failed cast gives an empty object and no error, both for an object without data and, in
    // the next check, for one of another class.
    EXPECT_TRUE(s.isEmpty(s.object("Subsystem", "dynamiccast", {asBase.word})));
    EXPECT_TRUE(s.isEmpty(s.object("Subsystem", "dynamiccast", {body("B").word})));
    s.run("KNBase", "setParent", {cg.word, top.word});
    Obj parent = s.object("KNBase", "getParent", {cg.word});
    // getParent returns its result as a KNBase. The cast looks at the class of the data behind it
    // and so makes the Subsystem methods available.
    Obj cast = s.object("Subsystem", "dynamiccast", {parent.word});
    ASSERT_FALSE(s.isEmpty(cast));
    Obj ref = s.make("BodyRef", {s.text("R"), body("C").word, s.identity(), s.doubles({1, 2, 3}, 1, 3)});
    s.run("Subsystem", "addBodyRef", {cast.word, ref.word});
    // The cast shares the subsystem with top, so the root reference and R are both counted there.
    EXPECT_EQ(s.int32("Subsystem", "getBodyRefCount", {top.word}), 2);

    Obj emptySub = s.object("Subsystem", "dynamiccast", {asBase.word});
    // A SubsystemRef may be made on an empty subsystem; it then has none to give back.
    Obj onNothing = s.make("SubsystemRef", {s.text("N"), emptySub.word});
    EXPECT_TRUE(s.isEmpty(s.object("SubsystemRef", "getSubsystem", {onNothing.word})));
}

// File failures come back as an output text and not as a host error, and writing reports the same
// text as reading.
TEST_F(Methods, ModelFilesThatCannotBeWrittenOrReadGiveTheReadErrorText) {
    Obj m = model(s.make("Subsystem", {s.text("top")}));
    EXPECT_EQ(s.str("KNModel", "writeToXML", {m.word, s.text("/nonexistent-folder/x.xml")}), "XML Read error");
    // readFromXML returns two outputs, the model and then the text, so the raw call is used and
    // both slots are checked.
    sq::InvokeResult r = s.call("KNModel", "readFromXML", {s.text("/nonexistent-folder/x.xml")});
    EXPECT_EQ(r.count, 2u);
    Obj read = s.keep(r.outputs.at(0));
    EXPECT_TRUE(s.isEmpty(read));
    EXPECT_EQ(s.textOf(r.outputs.at(1)), "XML Read error");
    // The failed write took no frame id. Reading the next id also uses it up, hence 0 and then 1.
    EXPECT_EQ(s.int32("KNModel", "getNextFrameId", {m.word}), 0);
    EXPECT_EQ(s.int32("KNModel", "getNextFrameId", {m.word}), 1);
}

}  // namespace
