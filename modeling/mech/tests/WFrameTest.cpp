// Working frames: dialog records in mixed units and rotation kinds converted to SI positions and
// rotation matrices, the rotation validity bounds, composition with reference frames, ports
// matched by "Tag", and the values of the static output.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/data/MechApplication.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/Serialize.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/testsupport/RaisedErrors.hpp"

namespace {

namespace fm = corvex_standin::flowmara;
namespace ut = corvex_standin::ut;
using mechtest::errorOf;
using mechtest::raisesAssertion;

using Values = std::vector<double>;

// The length of want decides how many values are read, so got must hold at least that many. The
// tolerance is absolute, 1e-12. A null pointer ends only this helper, because ASSERT_NE returns
// from the function it stands in; the calling test goes on.
void expectNear(const double* got, const Values& want, const char* what) {
    ASSERT_NE(got, nullptr) << what;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << what << " value " << i;
}

// Column-major rotation matrices about the axes by 90 degrees.
const Values kRx90 = {1, 0, 0, 0, 0, 1, 0, -1, 0};
// The first column (0, 0, -1) is the image of x, so x turns to -z and z turns to x. The same nine
// numbers stand in the dialog text of frame C, which is therefore read column by column too.
const Values kRy90 = {0, 0, -1, 0, 1, 0, 1, 0, 0};
const Values kRz90 = {0, 1, 0, -1, 0, 0, 0, 0, 1};

// A body's frame array: the static half parsed from its dialog text, the run-time half the
// values that text's numbers evaluate to.
class WFrameTest : public ::testing::Test {
protected:
    void SetUp() override { ut::captureOutput(true); }
    // Frames go first, then the parsed text they were built from; the run-time context is a member
    // and outlives both. A test that deletes these itself has to clear the vector and null the
    // pointer, or they would be deleted twice here.
    void TearDown() override {
        for (WFrame* f : frames) delete f;
        delete statics;
        ut::captureOutput(false);
    }

    // Takes one pair of position and orientation per record of the text, in the same order. The
    // values are the raw dialog numbers, still in the record's own units, since the conversion to
    // SI is what the frames are tested for. Nothing is compiled here, so tests can look at a frame
    // before and after that step.
    void build(const std::string& dialogText, const std::vector<std::pair<Values, Values>>& evaluated,
               const pmu::vector<double>& ports = {}) {
        StaticParameter::SchemaField field{"WorkingFrames", 0, WFrame::getStaticSchema(), CC_GenericError, nullptr};
        cxArray* text = cxCreateString(dialogText.c_str());
        statics = static_cast<CompoundStaticData*>(WFrame::getStaticSchema()->parse(field, text, CC_GenericError, nullptr));
        cxDestroyArray(text);
        context.getCreator();
        CompoundRuntimeData* runtime = context.createCompound(evaluated.size());
        for (std::size_t i = 0; i < evaluated.size(); ++i) {
            // Twelve slots match the twelve "$" fields that record() writes. Position and
            // orientation are the two filled in; the other fields are read from the static half.
            CompoundRuntimeData* r = context.createCompound(12);
            r->setValue(WFrame::FIELD_POSITION, context.createParameter("Pos", 3, evaluated[i].first.data()));
            // The count comes from the data: 3 for Euler angles, 4 for a quaternion, 9 for a
            // matrix.
            r->setValue(WFrame::FIELD_ORIENTATION,
                        context.createParameter("Rot", static_cast<unsigned>(evaluated[i].second.size()),
                                                evaluated[i].second.data()));
            runtime->setValue(i, r);
        }
        // Fetched after the parameters exist. Tests hand this pointer to compile and the compute
        // calls, so build() has to run before them.
        manipulator = context.getManipulator();
        WFrame::createWorkingFrames(ports, *statics, *runtime, frames);
    }

    RuntimeDataContext context;
    CompoundStaticData* statics = nullptr;
    RuntimeDataManipulator* manipulator = nullptr;
    pmu::vector<WFrame*> frames;
};

// Writes one frame as twelve fields joined by "$", with "#" left to the caller as the separator
// between frames. An argument must therefore contain neither character. The three WORLD fields
// mean that a frame built from this text has no other frame as its reference.
std::string record(const std::string& name, const std::string& pos, const std::string& units, const std::string& rot,
                   const std::string& type, const std::string& rotUnits) {
    return "Left$" + name + "$" + pos + "$WORLD$WORLD$" + units + "$" + rot + "$" + type + "$" + rotUnits +
           "$WORLD$false$none";
}

// Three frames, each with a different length unit and rotation kind, and each a turn of 90 degrees
// about a different axis: A about x, B about z, C about y. B's quaternion is scalar last: (0, 0,
// sin 45, cos 45).
const std::string kMixedText =
    record("A", "[10 20 30]", "mm", "[90 0 0]", "Euler X-Y-Z", "deg") + "#" +
    record("B", "[0 1 0]", "in", "[0 0 0.7071067811865476 0.7071067811865476]", "Quaternion", "deg") + "#" +
    record("C", "[1 1 1]", "ft", "[0 0 -1 0 1 0 1 0 0]", "3x3 Transform", "rad");
// Must stay in step with the numbers in kMixedText, record by record. It copies kRy90 during
// static initialization, so it has to be defined after that constant in this file.
const std::vector<std::pair<Values, Values>> kMixedValues = {
    {{10, 20, 30}, {90, 0, 0}},
    {{0, 1, 0}, {0, 0, M_SQRT1_2, M_SQRT1_2}},
    {{1, 1, 1}, kRy90}};

// The expected positions are 10, 20, 30 mm = 0.01, 0.02, 0.03 m; 1 in = 0.0254 m; 1 ft = 0.3048 m.
// The type numbers 1, 12 and 13 belong to Euler X-Y-Z, Quaternion and 3x3 Transform.
TEST_F(WFrameTest, DialogTextInMixedUnitsGivesSIPositionsAndRotationMatrices) {
    build(kMixedText, kMixedValues);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0]->getName(), "A");
    EXPECT_EQ(frames[0]->getRotationType(), 1);
    EXPECT_EQ(frames[1]->getRotationType(), 12);
    EXPECT_EQ(frames[2]->getRotationType(), 13);
    const Values positions[] = {{0.01, 0.02, 0.03}, {0, 0.0254, 0}, {0.3048, 0.3048, 0.3048}};
    const Values* rotations[] = {&kRx90, &kRz90, &kRy90};
    for (std::size_t i = 0; i < 3; ++i) {
        WFrame* f = frames[i];
        f->compile(*manipulator);
        // A null reference stands for World. Orientation is computed before position, the order
        // used throughout these tests.
        f->computeOrientation(*manipulator, nullptr);
        f->computePosition(*manipulator, nullptr, nullptr);
        // All references World: the frame's own values, without further manipulations.
        EXPECT_EQ(f->getActOrientation(), f->getOrigRotation());
        EXPECT_EQ(f->getActPosition(), f->getOrigPosition());
        expectNear(f->getActPositionValues(), positions[i], "position");
        expectNear(f->getActOrientationValues(), *rotations[i], "rotation");
    }
    // The values were first read while the context was still being built. Reading them again after
    // makeRunnable checks that the same getters still give the converted numbers.
    context.makeRunnable();
    expectNear(frames[1]->getActOrientationValues(), kRz90, "evaluated rotation");
    expectNear(frames[2]->getActPositionValues(), positions[2], "evaluated position");
}

// Places B relative to A, although both records say World, by passing A's results as the
// reference. Rx90 sends y to z and z to -y, so the columns of Rz90, (0, 1, 0), (-1, 0, 0), (0, 0,
// 1), become (0, 0, 1), (-1, 0, 0), (0, -1, 0).
TEST_F(WFrameTest, ReferencesComposeAsRTimesFrame) {
    build(kMixedText, kMixedValues);
    WFrame* a = frames[0];
    WFrame* b = frames[1];
    a->compile(*manipulator);
    b->compile(*manipulator);
    a->computeOrientation(*manipulator, nullptr);
    a->computePosition(*manipulator, nullptr, nullptr);
    // A's orientation and position must be computed by now, because they are the inputs here. B's
    // offset of 0.0254 along y turns into 0.0254 along z before A's origin is added.
    b->computeOrientation(*manipulator, a->getActOrientation());
    b->computePosition(*manipulator, a->getActPosition(), a->getActOrientation());
    // Rx90 * Rz90 and o + Rx90 * (0, 0.0254, 0).
    expectNear(b->getActOrientationValues(), {0, 0, 1, -1, 0, 0, 0, -1, 0}, "R_A R_B");
    expectNear(b->getActPositionValues(), {0.01, 0.02, 0.03 + 0.0254}, "o + R p");
}

// Guards the order of calls: computing or reading the actual values before compile raises an
// assertion instead of giving an unset result.
TEST_F(WFrameTest, CompileRunsOnceAndUseBeforeItIsAnAssertion) {
    build(kMixedText, kMixedValues);
    EXPECT_TRUE(raisesAssertion([&] { frames[0]->computeOrientation(*manipulator, nullptr); }));
    EXPECT_TRUE(raisesAssertion([&] { frames[0]->getActPosition(); }));
    EXPECT_TRUE(raisesAssertion([&] { frames[0]->getActOrientation(); }));
    frames[0]->compile(*manipulator);
    // The size of the work vector shows whether compile added anything. A second call has to leave
    // it unchanged.
    const std::size_t work = context.getWorkVector().size();
    frames[0]->compile(*manipulator);
    EXPECT_EQ(context.getWorkVector().size(), work);
    // A copy keeps the name but not the compiled state: it has no rotation of its own yet, even
    // though its source is already compiled.
    WFrame copy(*frames[0]);
    EXPECT_FALSE(copy.isCompiled());
    EXPECT_EQ(copy.getName(), "A");
    EXPECT_EQ(copy.getOrigRotation(), nullptr);
}

struct BoundCase {
    // Becomes part of the generated test's name, so it has to be unique and made of letters,
    // digits or underscores.
    const char* name;
    const char* type;
    Values orientation;
    const char* error;  // "" when accepted
};

// These texts are compared in full, so a change of wording or spacing in the message fails the
// test.
const char* const kNonUnitQuat =
    "The quaternion in this block does not have unit magnitude, i.e., q*q = 1 is not satisfied.";
const char* const kNonOrtho =
    "The orientation matrix is not orthonormal, i.e., R'*R = I, det(R) = 1, are not satisfied. Please replace with a "
    "valid rotation matrix or use another representation.";

// WithParamInterface adds the parameter without a second ::testing::Test base, which WFrameTest
// already brings; TestWithParam would add one.
class RotationBounds : public WFrameTest, public ::testing::WithParamInterface<BoundCase> {};

// The rotation text is an empty "[]" while the evaluated values differ per case, so it is the
// run-time values that are judged. The refusal comes from compile; build has to succeed first, as
// it stands outside errorOf.
TEST_P(RotationBounds, JustInsideIsAcceptedJustOutsideRefused) {
    const BoundCase& c = GetParam();
    build(record("F", "[0 0 0]", "m", "[]", c.type, "rad"), {{{0, 0, 0}, c.orientation}});
    EXPECT_EQ(errorOf([&] { frames[0]->compile(*manipulator); }), c.error);
}

// A multiple of the identity is symmetric, so row or column order plays no part, and s alone sets
// how far the matrix is from a rotation.
Values scaledIdentity(double s) { return {s, 0, 0, 0, s, 0, 0, 0, s}; }

INSTANTIATE_TEST_SUITE_P(
    Bounds, RotationBounds,
    ::testing::Values(BoundCase{"QuatInside", "Quaternion", {0, 0, 0, 1.0099}, ""},
                      BoundCase{"QuatOutside", "Quaternion", {0, 0, 0, 1.0101}, kNonUnitQuat},
                      BoundCase{"QuatShortOutside", "Quaternion", {0, 0, 0, 0.9899}, kNonUnitQuat},
                      // |I - M'M| = sqrt(3) |1 - s^2|, det = s^3.
                      BoundCase{"MatrixInside", "3x3 Transform", scaledIdentity(1.014), ""},
                      BoundCase{"MatrixOutside", "3x3 Transform", scaledIdentity(1.0145), kNonOrtho},
                      BoundCase{"MatrixReflection", "3x3 Transform", {1, 0, 0, 0, 1, 0, 0, 0, -1}, kNonOrtho}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return info.param.name; });

// The text parses and the frame is created; the unit is looked up in compile. An error raised
// earlier, in build, would escape errorOf and fail the test.
TEST_F(WFrameTest, UnknownUnitNamesTheText) {
    build(record("F", "[0 0 0]", "furlong", "[0 0 0]", "Euler X-Y-Z", "deg"), {{{0, 0, 0}, {0, 0, 0}}});
    EXPECT_EQ(errorOf([&] { frames[0]->compile(*manipulator); }),
              "Unit furlong is invalid. Please select one of the available units in the dialog.");
}

TEST_F(WFrameTest, PortsAreMatchedByTagAndTheFirstSameTagWins) {
    fm::addModel("m");
    const double p1 = fm::addBlock("m/Body/P1");
    const double p2 = fm::addBlock("m/Body/P2");
    const double p3 = fm::addBlock("m/Body/P3");
    // Tags by port: p1 is "B", p2 is "A", p3 is "B". The ports are deliberately not in frame
    // order, so matching by position would give A the handle p1 and fail.
    const char* tags[] = {"B", "A", "B"};
    const double handles[] = {p1, p2, p3};
    for (int i = 0; i < 3; ++i) {
        cxArray* t = cxCreateString(tags[i]);
        fm::setParameter(handles[i], "Tag", t);
        cxDestroyArray(t);
    }
    build(kMixedText, kMixedValues, {p1, p2, p3});
    EXPECT_EQ(frames[0]->getPortHandle(), p2);    // "A"
    EXPECT_EQ(frames[1]->getPortHandle(), p1);    // "B": the first of two
    EXPECT_EQ(frames[2]->getPortHandle(), -1.0);  // "C": no port
}

// With one port tagged "C", the last frame gets it and the first keeps -1, so a single port does
// not fall to the first frame.
TEST_F(WFrameTest, OnePortAndNoPorts) {
    fm::addModel("m");
    const double p = fm::addBlock("m/Body/P");
    cxArray* t = cxCreateString("C");
    fm::setParameter(p, "Tag", t);
    cxDestroyArray(t);
    build(kMixedText, kMixedValues, {p});
    EXPECT_EQ(frames[2]->getPortHandle(), p);
    EXPECT_EQ(frames[0]->getPortHandle(), -1.0);
    // Does the work of TearDown early, in the same order. Clearing the vector and nulling statics
    // keeps TearDown from deleting them again.
    for (WFrame* f : frames) delete f;
    frames.clear();
    delete statics;
    statics = nullptr;
}

// Before compile a frame has no values bound to it, and the output falls back to zero position,
// identity matrix and a turn of 0 about z. Rot holds an axis and then an angle in radians, so B's
// 90 degrees about z read as (0, 0, 1, pi/2).
TEST_F(WFrameTest, StaticOutputOfUnboundValuesIsZerosAndIdentity) {
    build(kMixedText, kMixedValues);
    // The sevens make an element that was left unwritten show up, since a zero would pass as a
    // correct result.
    double pos[3] = {7, 7, 7}, rot[4] = {7, 7, 7, 7}, t[9];
    frames[0]->getStaticOutputValues(pos, rot, t);
    expectNear(pos, {0, 0, 0}, "pos");
    expectNear(rot, {0, 0, 1, 0}, "rot");
    expectNear(t, {1, 0, 0, 0, 1, 0, 0, 0, 1}, "T");
    frames[1]->compile(*manipulator);
    frames[1]->computeOrientation(*manipulator, nullptr);
    frames[1]->computePosition(*manipulator, nullptr, nullptr);
    frames[1]->getStaticOutputValues(pos, rot, t);
    expectNear(pos, {0, 0.0254, 0}, "bound pos");
    expectNear(rot, {0, 0, 1, M_PI / 2}, "bound rot");
    expectNear(t, kRz90, "bound T");
}

// Unlike an unknown unit, an unknown rotation type is reported while the frames are being built,
// so build itself runs inside errorOf. The test asks for a message but not for its wording.
TEST_F(WFrameTest, OrientationTypeOutsideTheTableIsABlockError) {
    EXPECT_NE(errorOf([&] { build(record("F", "[0 0 0]", "m", "[0 0 0]", "Euler Q-Q-Q", "deg"), {}); }), "");
}

}  // namespace

namespace {

// Copies n doubles out before releaseValue, after which the property's buffer must not be read.
// The property must hold at least n doubles, as the cast is unchecked. An unknown name gives an
// empty vector, which the comparisons in the test then report.
std::vector<double> propertyValues(OBInterface* object, const char* name, std::size_t n) {
    OBPropInfo* p = object->getClass()->getProperty(name);
    if (!p) return {};
    void* v = p->getValue(nullptr, object);
    std::vector<double> out(static_cast<double*>(v), static_cast<double*>(v) + n);
    p->releaseValue(nullptr, object, v);
    return out;
}

TEST_F(WFrameTest, StaticOutputObjectCarriesNamePositionAndRotation) {
    build(kMixedText, kMixedValues);
    WFrame* c = frames[2];
    OBInterface* unbound = c->createStaticOutput();
    ASSERT_NE(unbound, nullptr);
    EXPECT_STREQ(unbound->getClass()->getName(), "WFrameStaticOutput");
    EXPECT_EQ(unbound->getClass()->getApplication(), getMechApplication());
    // Exact comparison works here because the fallback consists of plain zeros and ones; the
    // computed values further down need the tolerance of expectNear.
    EXPECT_EQ(propertyValues(unbound, "T", 9), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(propertyValues(unbound, "Pos", 3), (std::vector<double>{0, 0, 0}));
    OBInterface::dispose(unbound);

    c->compile(*manipulator);
    c->computeOrientation(*manipulator, nullptr);
    c->computePosition(*manipulator, nullptr, nullptr);
    context.makeRunnable();
    // A second object is created because the first was made, and disposed of, before the frame had
    // values.
    OBInterface* out = c->createStaticOutput();
    OBPropInfo* nameProperty = out->getClass()->getProperty("Name");
    void* name = nameProperty->getValue(nullptr, out);
    // The value is a pointer to a std::string, compared before it is released.
    EXPECT_EQ(*static_cast<std::string*>(name), "C");
    nameProperty->releaseValue(nullptr, out, name);
    std::vector<double> pos = propertyValues(out, "Pos", 3);
    expectNear(pos.data(), {0.3048, 0.3048, 0.3048}, "Pos");
    std::vector<double> rot = propertyValues(out, "Rot", 4);
    expectNear(rot.data(), {0, 1, 0, M_PI / 2}, "Rot");  // 90 degrees about y
    std::vector<double> t = propertyValues(out, "T", 9);
    expectNear(t.data(), kRy90, "T");
    OBInterface::dispose(out);
}

}  // namespace

namespace {

// What the run-time schema asks of each record: parameter names, kinds and the errors of a
// value of the wrong shape, with their exact arguments.
struct FieldErrorCase {
    const char* type;
    // Expected parameter kind: 1 for a vector of three, 2 for a quaternion, 3 for a 3x3 matrix.
    int32_t kind;
    uint64_t id;
    // Error arguments in order: frame name, rotation type, then one size or two. Fewer than four
    // entries means the remaining arguments must be null.
    std::vector<std::string> args;
};

class FrameFieldErrors : public ::testing::TestWithParam<FieldErrorCase> {};

// The dialog value stays "[0 0 0]" in each case and just the type changes, so kind and sizes must
// come from the type field, not from the value.
TEST_P(FrameFieldErrors, OrientationSizeErrorsNameFrameTypeAndSize) {
    const FieldErrorCase& c = GetParam();
    StaticParameter::SchemaField field{"WorkingFrames", 0, WFrame::getStaticSchema(), CC_GenericError, nullptr};
    cxArray* text = cxCreateString(record("Tip", "[0 0 0]", "m", "[0 0 0]", c.type, "deg").c_str());
    auto* parsed = static_cast<CompoundStaticData*>(WFrame::getStaticSchema()->parse(field, text, CC_GenericError, nullptr));
    cxDestroyArray(text);
    // A reference into parsed, which is why parsed is deleted at the very end.
    const CompoundStaticData& rec = *parsed->getCompound(0);
    EXPECT_EQ(WFrame::runtimeParameterName(WFrame::FIELD_ORIENTATION, rec), "TipRot");
    EXPECT_EQ(WFrame::runtimeParameterName(WFrame::FIELD_POSITION, rec), "TipPos");
    EXPECT_EQ(WFrame::runtimeParameterKind(WFrame::FIELD_ORIENTATION, rec), c.kind);
    EXPECT_EQ(WFrame::runtimeParameterKind(WFrame::FIELD_POSITION, rec), 1);
    // Errors are thrown as pointers, so the catching side owns the object and deletes it after its
    // arguments have been read.
    ErrExcept* e = nullptr;
    try {
        WFrame::runtimeParameterError(WFrame::FIELD_ORIENTATION, rec);
    } catch (ErrExcept* caught) {
        e = caught;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getId(), c.id);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_STREQ(e->getArg(i), i < c.args.size() ? c.args[i].c_str() : nullptr) << "argument " << i;
    delete e;
    // The position error asks for length 3 whatever the rotation type is.
    EXPECT_EQ(errorOf([&] { WFrame::runtimeParameterError(WFrame::FIELD_POSITION, rec); }),
              "Coordinate system Tip has an invalid origin position.  Origin position must evaluate to a real vector "
              "of length 3. Check and reconfigure the origin position.");
    delete parsed;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FrameFieldErrors,
    ::testing::Values(FieldErrorCase{"Euler Z-Y-X", 1, CC_InvalidNByOrientation, {"Tip", "Euler Z-Y-X", "3"}},
                      FieldErrorCase{"Quaternion", 2, CC_InvalidNByOrientation, {"Tip", "Quaternion", "4"}},
                      FieldErrorCase{"3x3 Transform", 3, CC_InvalidMByNOrientation, {"Tip", "3x3 Transform", "3", "3"}}));

// A body's frame list through its run-time schema: each frame's "<name>Pos" and "<name>Rot"
// dialog values become its run-time data, and a value of the wrong shape is the frame's error.
TEST(WFrameRuntimeSchema, ConvertsTheValuesEachFrameNames) {
    // This test has no fixture, so capture is switched on and off by hand.
    ut::captureOutput(true);
    StaticParameter::SchemaField field{"WorkingFrames", 4, WFrame::getStaticSchema(), CC_GenericError, nullptr};
    const std::string text = record("A", "[10 20 30]", "mm", "[90 0 0]", "Euler X-Y-Z", "deg") + "#" +
                             record("B", "[0 1 0]", "in", "[0 0 1 0]", "Quaternion", "deg");
    cxArray* dialog = cxCreateString(text.c_str());
    // Slot 4 holds the frame list, and the same 4 goes to the schema field and to
    // createRuntimeSchema, which has to find the list in this block. The run-time field index, 3,
    // is a separate number.
    CompoundStaticData block(6);
    block.setValue(4, WFrame::getStaticSchema()->parse(field, dialog, CC_GenericError, nullptr));
    cxDestroyArray(dialog);

    // Makes a 1 by N real array that the caller has to destroy; held collects them for that.
    auto row = [](const Values& v) {
        cxArray* a = cxCreateDoubleMatrix(1, v.size(), cxREAL);
        for (std::size_t i = 0; i < v.size(); ++i) cxGetPr(a)[i] = v[i];
        return a;
    };
    // The fifth row has three values and is kept back for the failing conversion, where a
    // quaternion needs four.
    std::vector<cxArray*> held = {row({10, 20, 30}), row({90, 0, 0}), row({0, 1, 0}), row({0, 0, 1, 0}),
                                  row({0, 0, 1})};
    ParameterValueMap values;
    // Keys are the frame name followed by Pos or Rot, the names that runtimeParameterName gives.
    values["APos"] = held[0];
    values["ARot"] = held[1];
    values["BPos"] = held[2];
    values["BRot"] = held[3];
    std::unique_ptr<PMSerializeRuntimeParameter> schema(WFrame::createRuntimeSchema(4));
    const RuntimeSchema::SchemaField runtimeField{"WorkingFrames", 3, schema.get(), CC_GenericError, nullptr};
    {
        // The inner scope ends this context, and the data made in it, before the second conversion
        // starts. The frames are deleted just before that.
        RuntimeDataContext context;
        auto* runtime = static_cast<CompoundRuntimeData*>(schema->create(
            *context.getCreator(), runtimeField, nullptr, &block, values, CC_GenericError, nullptr));
        ASSERT_EQ(runtime->size(), 2u);
        EXPECT_STREQ(runtime->getCompound(0)->getData(WFrame::FIELD_POSITION)->name, "APos");
        EXPECT_EQ(runtime->getCompound(1)->getData(WFrame::FIELD_ORIENTATION)->count, 4u);
        pmu::vector<WFrame*> frames;
        WFrame::createWorkingFrames({}, *block.getCompound(4), *runtime, frames);
        RuntimeDataManipulator* manipulator = context.getManipulator();
        for (WFrame* f : frames) {
            f->compile(*manipulator);
            f->computeOrientation(*manipulator, nullptr);
            f->computePosition(*manipulator, nullptr, nullptr);
        }
        expectNear(frames[0]->getActPositionValues(), {0.01, 0.02, 0.03}, "A position");
        expectNear(frames[0]->getActOrientationValues(), kRx90, "A orientation");
        expectNear(frames[1]->getActPositionValues(), {0, 0.0254, 0}, "B position");
        // The quaternion [0 0 1 0] (scalar last) turns half a revolution about z.
        expectNear(frames[1]->getActOrientationValues(), {-1, 0, 0, 0, -1, 0, 0, 0, 1}, "B orientation");
        for (WFrame* f : frames) delete f;
    }
    // Frame A's values are still good, so the error has to name B and the four values its
    // quaternion calls for.
    values["BRot"] = held[4];
    RuntimeDataContext again;
    ErrExcept* e = nullptr;
    try {
        schema->create(*again.getCreator(), runtimeField, nullptr, &block, values, CC_GenericError, nullptr);
    } catch (ErrExcept* caught) {
        e = caught;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getId(), static_cast<uint64_t>(CC_InvalidNByOrientation));
    EXPECT_STREQ(e->getArg(0), "B");
    EXPECT_STREQ(e->getArg(2), "4");
    delete e;
    // The map holds these same pointers, so they are destroyed after the last conversion has read
    // them.
    for (cxArray* a : held) cxDestroyArray(a);
    ut::captureOutput(false);
}

}  // namespace
