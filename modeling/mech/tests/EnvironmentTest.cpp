// The machine and model settings: records, enumerations, their host classes read and written
// through the object library, the environment-info feature, the model checksum stream, the
// real-matrix data types and the "disp" method.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CaughtError.hpp"
#include "HostArrayText.hpp"
#include "corvex/KqException.hpp"
#include "corvex/cx.h"
#include "corvex/interp.h"
#include "corvex/obd.hpp"
#include "corvex/ut.h"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/data/EnvironmentClasses.hpp"
#include "mech/data/EnvironmentInfo.hpp"
#include "mech/data/MachineEnvironment.hpp"
#include "mech/data/MechApplication.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/ModelEnvironment.hpp"
#include "mech/data/RealMatrixDataType.hpp"
#include "mech/testsupport/RaisedErrors.hpp"

namespace {

namespace obd = corvex_standin::obd;
using Owned = OwnedArray;

// A host object of a "MECH" class, held by a host handle until the fixture ends.
class HostObjects : public ::testing::Test {
protected:
    // The handle is taken before dispose gives up the reference that construct returned, because
    // `held` is then what keeps the object alive. The returned pointer is borrowed: it can be used
    // until TearDown clears `held`, and the caller must not dispose of it again.
    OBInterface* make(const char* fullName) {
        OBInterface* o = obd::construct(fullName, {});
        held.push_back(own(obd::handleOf(o)));
        OBInterface::dispose(o);
        return o;
    }
    // Handles are dropped here rather than in the fixture's destructor, so pointers from make must
    // not be used after teardown. A derived fixture that overrides TearDown has to call this one,
    // as Display does.
    void TearDown() override { held.clear(); }
    std::vector<Owned> held;
};

// A property's expected reading: a text, or numbers.
struct Reading {
    // Full class name with its "MECH." package, in the form that obd::construct takes.
    const char* cls;
    const char* property;
    const char* text;  // null: compare numbers
    std::vector<double> numbers;
};

// Each Reading becomes its own test with a fresh object, so one wrong default doesn't hide the
// others.
class DefaultReading : public HostObjects, public ::testing::WithParamInterface<Reading> {};

TEST_P(DefaultReading, NewObjectReadsTheRecordDefault) {
    const Reading& r = GetParam();
    OBInterface* o = make(r.cls);
    Owned value = own(obd::get(o, r.property));
    // The choice is made on the pointer and not on the length. AviFileName expects "", which is
    // non-null, so it is compared as text and not as an empty list of numbers.
    if (r.text)
        EXPECT_EQ(textOf(value.get()), r.text) << r.property;
    else
        EXPECT_EQ(numbersOf(value.get()), r.numbers) << r.property;
}

// These rows pin the record defaults as host code sees them, after conversion to text or numbers.
// Numbers are compared exactly and without regard to row or column shape. The trailing {} of a
// text row is not read.
INSTANTIATE_TEST_SUITE_P(
    Settings, DefaultReading,
    ::testing::Values(
        Reading{"MECH.MachineEnvironment", "Gravity", nullptr, {0, -9.81, 0}},
        Reading{"MECH.MachineEnvironment", "GravityUnits", "m/s^2", {}},
        Reading{"MECH.MachineEnvironment", "GravityAsSignal", "off", {}},
        Reading{"MECH.MachineEnvironment", "Dimensionality", "Auto-detect", {}},
        Reading{"MECH.MachineEnvironment", "AnalysisType", "Forward dynamics", {}},
        Reading{"MECH.MachineEnvironment", "LinearAssemblyTolerance", nullptr, {0.001}},
        Reading{"MECH.MachineEnvironment", "AngularAssemblyToleranceUnits", "rad", {}},
        Reading{"MECH.MachineEnvironment", "ConstraintSolverType", "Stabilizing", {}},
        Reading{"MECH.MachineEnvironment", "ConstraintRelTolerance", nullptr, {1e-4}},
        Reading{"MECH.MachineEnvironment", "RedundancyAnalysisTolerance", nullptr, {1e-14}},
        Reading{"MECH.MachineEnvironment", "RedundancyAnalysisToleranceType", "Automatically select tolerance", {}},
        Reading{"MECH.MachineEnvironment", "StatePerturbationType", "Adaptive", {}},
        Reading{"MECH.MachineEnvironment", "VisualizeMachine", "on", {}},
        Reading{"MECH.MachineEnvironment", "BodyVisualizationType", "Use model default body geometries", {}},
        Reading{"MECH.MachineEnvironment", "BodyColorSelMode", "Use model default", {}},
        Reading{"MECH.MachineEnvironment", "DefaultBodyColor", nullptr, {1, 0, 0}},
        Reading{"MECH.ModelEnvironment", "WarnOnRedundantConstraints", "on", {}},
        Reading{"MECH.ModelEnvironment", "ShowCutJoints", "off", {}},
        Reading{"MECH.ModelEnvironment", "AnimationDelay", nullptr, {3}},
        Reading{"MECH.ModelEnvironment", "CamHeight", nullptr, {-1}},
        Reading{"MECH.ModelEnvironment", "AviFileName", "", {}},
        Reading{"MECH.ModelEnvironment", "AutoFitVis", "off", {}},
        Reading{"MECH.ModelEnvironment", "LastVizWinPosition", nullptr, {-1, -1, -1, -1}},
        Reading{"MECH.ModelEnvironment", "CamTarget", nullptr, {0, 0, -1}},
        Reading{"MECH.ModelEnvironment", "CamUpVector", nullptr, {0, 1, 0}},
        Reading{"MECH.ModelEnvironment", "VisBackgroundColor", nullptr, {0.9, 0.9, 0.95}},
        Reading{"MECH.ModelEnvironment", "MDLBodyVisualizationType", "Convex hull from body CS locations", {}},
        Reading{"MECH.ModelEnvironment", "OVRRIDBodyVisualizationType", "NONE", {}}));

TEST_F(HostObjects, TunabilitiesHaveOnlyGravityOn) {
    OBInterface* o = make("MECH.EnvironmentTunabilities");
    const std::vector<OBPropInfo*> properties = o->getClass()->getProperties();
    // The exact count makes a newly added tunability fail here until this test is updated, and it
    // stops an empty property list from passing the loop below without a check.
    ASSERT_EQ(properties.size(), 21u);
    for (OBPropInfo* p : properties) {
        Owned value = own(obd::get(o, p->getName()));
        // Every property is read through the host conversion, so the flags are compared as "on"
        // and "off" rather than as booleans.
        EXPECT_EQ(textOf(value.get()), std::strcmp(p->getName(), "Gravity") == 0 ? "on" : "off") << p->getName();
    }
}

// Follows a write in three places: the C++ record behind the host object, the value read back
// through the property, and a separate copy of the record.
TEST_F(HostObjects, WritesReachTheRecordAndItsCopy) {
    OBInterface* o = make("MECH.MachineEnvironment");
    Owned tolerancing = own(cxCreateString("Tolerancing"));
    obd::set(o, "ConstraintSolverType", tolerancing.get());
    // A 0x0 matrix is a legal value for Gravity: it empties the vector, where one might expect a
    // refusal or a return to the default of three elements.
    Owned empty = own(cxCreateDoubleMatrix(0, 0, cxREAL));
    obd::set(o, "Gravity", empty.get());
    // getObject gives the record inside the host object and not a copy, so this pointer sees later
    // writes and is valid only while the object is held.
    auto* record = static_cast<MachineEnvironment*>(o->getObject());
    EXPECT_EQ(record->ConstraintSolverType, ENV_TOLERANCING);
    EXPECT_TRUE(record->Gravity.empty());
    Owned gravity = own(obd::get(o, "Gravity"));
    EXPECT_EQ(cxGetNumberOfElements(gravity.get()), 0u);

    // fromCxArray gives an independent copy of the host object's record.
    Owned handle = own(obd::handleOf(o));
    // The caller owns the record that fromCxArray returns, hence the unique_ptr.
    std::unique_ptr<MachineEnvironment> copy(MachineEnvironment::fromCxArray(handle.get()));
    EXPECT_EQ(copy->ConstraintSolverType, ENV_TOLERANCING);
    // Changing the copy and then looking at the original shows that the two share no storage: the
    // original still has its default analysis type.
    copy->AnalysisType = ENV_TRIMMING;
    EXPECT_EQ(record->AnalysisType, ENV_FORWARD_DYNAMICS);
}

TEST_F(HostObjects, EnumerationValuesOutsideTheTableAreRefusedAndReadAsDefault) {
    OBInterface* o = make("MECH.MachineEnvironment");
    OBPropInfo* p = o->getProperty("AnalysisType");
    // The analysis types are numbered 0 to 3, so 4 is the first value past the end. setValue takes
    // a pointer to the raw integer, which goes round the text conversion and reaches the range
    // check itself.
    int32_t four = 4;
    GenericException* refused = caughtError<GenericException>([&] { p->setValue(nullptr, o, &four); });
    ASSERT_NE(refused, nullptr);
    EXPECT_STREQ(refused->getMessage(), "4 is not a value of the enumeration EnvAnalysisType.");
    // The library throws pointers to heap objects, so whoever catches one must delete it.
    delete refused;
    auto* record = static_cast<MachineEnvironment*>(o->getObject());
    // A refused write leaves the earlier value in place.
    EXPECT_EQ(record->AnalysisType, ENV_FORWARD_DYNAMICS);
    // Assigning to the record directly skips the setter's check, which is how a bad value gets in
    // at all. Reading is more lenient than writing: -3 comes back as the default text and raises
    // nothing.
    record->Dimensionality = -3;  // as a corrupted record might hold
    Owned read = own(obd::get(o, "Dimensionality"));
    EXPECT_EQ(textOf(read.get()), "Auto-detect");
}

// Two kinds of wrong input are tried: an array that is no object handle, and a handle to an object
// of a different settings class. The second shows that the class is checked, not just that the
// array holds an object.
TEST(MachineEnvironmentRecord, AnotherValueIsNotASettingsObject) {
    Owned number = own(cxCreateDoubleScalar(1));
    ErrExcept* e = caughtError<ErrExcept>([&] { MachineEnvironment::fromCxArray(number.get()); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getId(), CC_GenericError);
    delete e;
    // There is no fixture here, so the test repeats the sequence of HostObjects::make by hand:
    // construct, take a handle, then dispose.
    OBInterface* other = obd::construct("MECH.ModelEnvironment", {});
    Owned handle = own(obd::handleOf(other));
    OBInterface::dispose(other);
    e = caughtError<ErrExcept>([&] { MachineEnvironment::fromCxArray(handle.get()); });
    ASSERT_NE(e, nullptr);
    delete e;
}

// Goes through the host function by name, as a caller holding just a block handle would, and
// converts the object it answers with into a record.
TEST(MachineEnvironmentRecord, HostDefaultObjectGivesDefaults) {
    cxArray* out = nullptr;
    cxArray* block = cxCreateDoubleScalar(3);
    ASSERT_EQ(inCallFcn(1, &out, 1, &block, "mech_machine_environment"), 0);
    // Both arrays become owned only after the call has succeeded, since `out` has no value before
    // it.
    Owned answer = own(out), in = own(block);
    std::unique_ptr<MachineEnvironment> env(MachineEnvironment::fromCxArray(answer.get()));
    EXPECT_EQ(env->Gravity, (pmu::vector<double>{0, -9.81, 0}));
    EXPECT_EQ(env->Dimensionality, ENV_AUTO_DETECT);
    EXPECT_TRUE(env->VisualizeMachine);
}

// The two functions of one enumeration. Values run from 0 to count - 1. fromString returns a
// signed number because -1 stands for a text that isn't in the table.
struct EnumCase {
    const char* (*toString)(uint32_t);
    int32_t (*fromString)(const pmu::string&);
    uint32_t count;
    const char* last;
};

class EnumerationTable : public ::testing::TestWithParam<EnumCase> {};

// Checks the round trip from value to text and back for the whole table, then what happens just
// outside it.
TEST_P(EnumerationTable, TextsAndValuesAgreeAndStopAtTheEnd) {
    const EnumCase& c = GetParam();
    for (uint32_t v = 0; v < c.count; ++v) {
        // Has to be an ASSERT: the next line builds a string from this pointer, which must not be
        // null.
        ASSERT_NE(c.toString(v), nullptr);
        EXPECT_EQ(c.fromString(pmu::string(c.toString(v))), static_cast<int32_t>(v));
    }
    EXPECT_STREQ(c.toString(c.count - 1), c.last);
    EXPECT_EQ(c.toString(c.count), nullptr);
    // Matching is exact: one trailing space is enough to make a text unknown.
    EXPECT_EQ(c.fromString(pmu::string(c.last) + " "), -1);
    EXPECT_EQ(c.fromString(pmu::string("")), -1);
}

// Only the last text of each table is fixed here; the earlier ones are merely required to convert
// back to their own value. For the first row, 3 must give "Trimming" and 4 must give null.
INSTANTIATE_TEST_SUITE_P(
    Enumerations, EnumerationTable,
    ::testing::Values(
        EnumCase{envAnalysisTypeToString, stringToEnvAnalysisType, 4, "Trimming"},
        EnumCase{envDimensionalityTypeToString, stringToEnvDimensionalityType, 3, "Auto-detect"},
        EnumCase{envConstraintSolverTypeToString, stringToEnvConstraintSolverType, 3, "Machine precision"},
        EnumCase{envStatePerturbationTypeToString, stringToEnvStatePerturbationType, 2, "Fixed"},
        EnumCase{envRedundancyAnalysisToleranceTypeToString, stringToEnvRedundancyAnalysisToleranceType, 2,
                 "Specify tolerance"},
        EnumCase{envBodyVisualizationTypeToString, stringToEnvBodyVisualizationType, 3,
                 "Equivalent ellipsoid from mass properties"},
        EnumCase{envBodyColorSelModeToString, stringToEnvBodyColorSelMode, 2, "Specify"},
        EnumCase{mdlBodyVisualizationTypeToString, stringToMDLBodyVisualizationType, 2,
                 "Equivalent ellipsoid from mass properties"},
        EnumCase{ovrridBodyVisualizationTypeToString, stringToOVRRIDBodyVisualizationType, 3, "NONE"}));

// ---- Environment infos

// The feature's answer for one input (a text, or no input for null).
Owned askFeature(cxArray* input) {
    // The argument array always has two slots. For a null input the count passed is 1, so the
    // feature sees a call with just its name.
    Owned name = own(cxCreateString("KinetraEnvironmentInfo"));
    cxArray* in[2] = {name.get(), input};
    cxArray* out = nullptr;
    EXPECT_EQ(inCallFcn(1, &out, input ? 2 : 1, in, "feature"), 0);
    return own(out);
}

// cxGetField lends a pointer into the structure, so the text is copied out while the structure is
// still owned by the caller.
std::string fieldText(const cxArray* s, const char* field) { return textOf(cxGetField(s, 0, field)); }

// Group descriptions are compared with the message catalogue instead of literals, so rewording a
// message doesn't break the test, while group names and labels are fixed here.
TEST(EnvironmentInfo, RegisteredNamesAnswerTheirTexts) {
    Owned gravity = askFeature(cxCreateString("Gravity"));
    ASSERT_TRUE(cxIsStruct(gravity.get()));
    EXPECT_EQ(fieldText(gravity.get(), "Group"), "Parameters");
    EXPECT_EQ(fieldText(gravity.get(), "GroupDescription"),
              ut_get_message(utGetMessageContext(), CC_ParametersGroupDescription));
    EXPECT_EQ(fieldText(gravity.get(), "Label"), "Gravity vector");
    // The model environment registers first: its group description wins for the shared name.
    Owned colour = askFeature(cxCreateString("DefaultBodyColor"));
    EXPECT_EQ(fieldText(colour.get(), "GroupDescription"), "");
    EXPECT_EQ(fieldText(colour.get(), "Label"), "Default body color (RGB)");
    Owned selection = askFeature(cxCreateString("BodyColorSelMode"));
    EXPECT_EQ(fieldText(selection.get(), "GroupDescription"),
              ut_get_message(utGetMessageContext(), CC_MachineVisualizationGroupDescription));
    // An empty label still counts as registered: the answer is a structure with "" in it, not the
    // empty matrix given for unknown names.
    Owned emptyLabel = askFeature(cxCreateString("ShowCG"));
    EXPECT_EQ(fieldText(emptyLabel.get(), "Label"), "");
}

TEST(EnvironmentInfo, OtherQuestionsAnswerAnEmptyMatrix) {
    // The three inputs are a name in the wrong case, which shows that lookup is case-sensitive, a
    // value that is not text, and no input at all.
    for (cxArray* input : {cxCreateString("gravity"), cxCreateDoubleScalar(1), static_cast<cxArray*>(nullptr)}) {
        Owned in = own(input);
        Owned answer = askFeature(input);
        // An unknown name is answered with a real 0x0 double array and no error, so a null answer
        // would be a failure in itself.
        ASSERT_TRUE(answer);
        EXPECT_TRUE(cxIsDouble(answer.get()));
        EXPECT_EQ(cxGetM(answer.get()), 0u);
        EXPECT_EQ(cxGetN(answer.get()), 0u);
    }
}

// All three message codes differ from Gravity's own, so an overwrite would show in the group. As
// the second registration is ignored, the registry stays usable by the other tests, whatever their
// order.
TEST(EnvironmentInfo, FirstRegistrationOfANameIsKept) {
    registerEnvironmentInfo("Gravity", CC_ConstraintGroup, CC_ConstraintGroup, CC_ConstraintGroup);
    Owned gravity = askFeature(cxCreateString("Gravity"));
    EXPECT_EQ(fieldText(gravity.get(), "Group"), "Parameters");
}

// ---- The model checksum stream

struct Digest {
    unsigned int words[4];
    // `words` is a member array, so sizeof gives the size of all four words and not of a pointer.
    bool operator==(const Digest& o) const { return std::memcmp(words, o.words, sizeof words) == 0; }
};

// Starts a new MD5 for each record, so digests can be compared without one record's bytes running
// into another's.
Digest digestOf(const ModelEnvironment& env) {
    pmu::MD5 md5;
    env.addToChecksum(md5);
    Digest d;
    md5.hashIt(d.words);
    return d;
}

// Builds the expected byte stream by hand from the default values. Reordering, adding or retyping
// a hashed field changes the digest of every model, and this test makes such a change visible.
TEST(ModelEnvironmentChecksum, StreamIsTheFieldsBytesInOrder) {
    std::vector<unsigned char> bytes;
    auto flag = [&](bool b) { bytes.push_back(b ? 1 : 0); };
    // Lengths are written as 64 bits, lowest byte first: count(3) appends 3 and then seven zero
    // bytes.
    auto count = [&](uint64_t n) {
        for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<unsigned char>(n >> (8 * k)));
    };
    // A real goes in as its eight bytes in memory, without rounding or formatting.
    auto real = [&](double v) {
        unsigned char b[8];
        std::memcpy(b, &v, 8);
        bytes.insert(bytes.end(), b, b + 8);
    };
    // A vector is its length followed by its elements, so reals({0, 1, 0}) adds 8 + 24 = 32 bytes.
    auto reals = [&](std::initializer_list<double> vs) {
        count(vs.size());
        for (double v : vs) real(v);
    };
    flag(true), flag(false), flag(false), flag(false), flag(false), flag(true);
    real(0);
    flag(false), flag(true), flag(true), flag(false), flag(true);
    real(0), real(3);
    flag(false), flag(true);
    count(0), count(3);  // "" then "off"
    bytes.push_back('o'), bytes.push_back('f'), bytes.push_back('f');
    flag(true);
    reals({-1, -1, -1, -1}), reals({0, 0, 0}), reals({0, 0, -1}), reals({0, 1, 0});
    real(-1), real(0);
    reals({0.9, 0.9, 0.95}), reals({1, 0, 0});
    // Two 32-bit enumeration values, lowest byte first: 0 for the convex hull default of
    // MDLBodyVisualizationType and 2 for "NONE" of OVRRIDBodyVisualizationType.
    bytes.insert(bytes.end(), {0, 0, 0, 0, 2, 0, 0, 0});
    // 14 flags, 5 reals, 3 characters, 19 vector elements, 2 enumeration values and the
    // lengths of 2 strings and 6 vectors.
    ASSERT_EQ(bytes.size(), 14u + 5 * 8 + 3 + 19 * 8 + 2 * 4 + 8 * 8);
    // The stream has 281 bytes by the sum above. Checking that first separates a miscount in this
    // test from a real difference, since two unequal digests don't tell where the streams part.
    pmu::MD5 md5;
    md5.addBytes(bytes.data(), bytes.data() + bytes.size());
    Digest expected;
    md5.hashIt(expected.words);
    EXPECT_TRUE(digestOf(ModelEnvironment()) == expected);
}

TEST(ModelEnvironmentChecksum, EveryFieldChangeShowsAlsoAtStringBoundaries) {
    const ModelEnvironment base;
    ModelEnvironment angle;
    // The default is 0, so this is a change too small to survive any rounding, yet its bytes
    // differ.
    angle.CamViewAngle = 1e-300;
    ModelEnvironment name;
    name.AviFileName = "a";
    // Default and moved record hold the same characters in a row, "" + "off" against "o" + "ff".
    // Only the lengths, 0 and 3 against 1 and 2, tell them apart, which is why each string's
    // length must be hashed.
    ModelEnvironment moved;
    moved.AviFileName = "o";
    moved.AutoFitVis = "ff";
    EXPECT_FALSE(digestOf(angle) == digestOf(base));
    EXPECT_FALSE(digestOf(name) == digestOf(base));
    EXPECT_FALSE(digestOf(moved) == digestOf(base));
}

TEST(ModelEnvironmentFetch, NeedsAPositiveHandleAndCopiesTheHostObject) {
    // Replaces the host function with one whose object has a delay of 7. The record default is 3,
    // so a 7 in the result must have come from the host object.
    corvex_standin::interp::define("mech_model_environment", [](int, cxArray** plhs, int, cxArray**) {
        OBInterface* o = obd::construct("MECH.ModelEnvironment", {});
        static_cast<ModelEnvironment*>(o->getObject())->AnimationDelay = 7;
        plhs[0] = obd::handleOf(o);
        OBInterface::dispose(o);
    });
    // Zero is refused as well as negative handles, and by an assertion rather than by a null
    // result.
    for (double handle : {0.0, -1.0})
        EXPECT_TRUE(mechtest::raisesAssertion([&] { fetchModelEnvironment(handle); })) << handle;
    std::unique_ptr<ModelEnvironment> env(fetchModelEnvironment(2.0));
    EXPECT_EQ(env->AnimationDelay, 7);
    EXPECT_EQ(env->OVRRIDBodyVisualizationType, OVRRID_NONE);
    // The record has six vector settings, so with numbering from 0 the index 6 is the first one
    // out of range.
    EXPECT_TRUE(mechtest::raisesAssertion([] { modelEnvironmentDefaultVector(6); }));
}

// ---- Real-matrix data types

struct MatrixCase {
    const char* type;
    std::size_t rows, columns;
    cxClassID cls;
    const char* error;  // null: accepted
};

// Each case passes one array through a data type's conversion and expects either the same values
// back or one exact message.
class RealMatrixConversion : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(RealMatrixConversion, AcceptsTheRightShapesOnly) {
    const MatrixCase& c = GetParam();
    OBDataType* type = OBTypeRepository::getType(c.type, true);
    Owned array = own(cxCreateNumericMatrix(c.rows, c.columns, c.cls, cxREAL));
    // Only double arrays are filled, as cxGetPr is for real doubles; the other classes are
    // expected to be refused. Values start at 1 so that a result left at zero can't pass.
    if (c.cls == cxDOUBLE_CLASS)
        for (std::size_t k = 0; k < c.rows * c.columns; ++k) cxGetPr(array.get())[k] = k + 1.0;
    // The exception is kept for later, so that an unexpected error and a missing one are both
    // reported against the case.
    GenericException* e = nullptr;
    void* value = nullptr;
    try {
        value = type->getCorvexConversion()->convertFromCorvexArray(array.get());
    } catch (GenericException* thrown) {
        e = thrown;
    }
    if (!c.error) {
        ASSERT_EQ(e, nullptr) << e->getMessage();
        const double* d = static_cast<const double*>(value);
        // Values must come out in the array's own storage order, so a 3x3 matrix is neither
        // transposed nor reordered.
        for (std::size_t k = 0; k < c.rows * c.columns; ++k) EXPECT_EQ(d[k], k + 1.0);
        // The converted value was allocated by the type and has to be released through it, not
        // with delete.
        type->freeValue(value);
    } else {
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->getMessage(), c.error);
        delete e;
    }
}

// The vector types look at the element count and ignore the shape: 2x2 will do for a VectorAngle.
// Transform3 needs the shape too, so 1x9 is refused although it has nine elements. The right size
// in single or int32 is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RealMatrixConversion,
    ::testing::Values(MatrixCase{"Position3", 1, 3, cxDOUBLE_CLASS, nullptr},
                      MatrixCase{"Position3", 3, 1, cxDOUBLE_CLASS, nullptr},
                      MatrixCase{"Position3", 1, 4, cxDOUBLE_CLASS, "Parameter must be double array of length 3."},
                      MatrixCase{"Position3", 1, 3, cxSINGLE_CLASS, "Parameter must be double array of length 3."},
                      MatrixCase{"VectorAngle", 2, 2, cxDOUBLE_CLASS, nullptr},
                      MatrixCase{"VectorAngle", 1, 4, cxINT32_CLASS, "Parameter must be double array of length 4."},
                      MatrixCase{"Transform3", 3, 3, cxDOUBLE_CLASS, nullptr},
                      MatrixCase{"Transform3", 1, 9, cxDOUBLE_CLASS, "Parameter must be an 3x3 double matrix."}));

// A null value converts to a full-size row of zeros, not to an empty array.
TEST(RealMatrixType, NullBecomesZerosAndNaNIsNeverEqual) {
    OBDataType* angle = OBTypeRepository::getType("VectorAngle", true);
    Owned zeros = own(angle->getCorvexConversion()->convertToCorvexArray(nullptr));
    EXPECT_EQ(cxGetM(zeros.get()), 1u);
    EXPECT_EQ(numbersOf(zeros.get()), (std::vector<double>{0, 0, 0, 0}));
    OBDataType* transform = OBTypeRepository::getType("Transform3", true);
    // The arrays differ in nothing but holding a NaN each in the last element, so that element
    // alone decides the results below.
    double a[9] = {1, 0, 0, 0, 1, 0, 0, 0, std::nan("")};
    double b[9] = {1, 0, 0, 0, 1, 0, 0, 0, std::nan("")};
    EXPECT_FALSE(transform->isEqual(a, b));
    // 2 is the result for values that can't be ordered, distinct from the usual less, equal and
    // greater.
    EXPECT_EQ(transform->compare(a, b), 2);
    // An array is equal to itself even with a NaN inside, so the NaN rule holds between two
    // different arrays and not for one pointer given twice.
    EXPECT_TRUE(transform->isEqual(a, a));
    EXPECT_FALSE(transform->isEqual(a, nullptr));
    // The two sizes use different units: 9 * 64 = 576 is in bits, while the 72 on the next line is
    // 9 * 8 bytes.
    EXPECT_EQ(transform->getValueSize(), 9u * 64);
    EXPECT_EQ(transform->getValueCount(a), 72u);
    void* copy = transform->copyValue(b);
    // The source is changed after copying; the copy still reads 1, so it has storage of its own.
    b[0] = 5;
    EXPECT_EQ(static_cast<double*>(copy)[0], 1);
    transform->freeValue(copy);
}

// ---- disp

class Display : public HostObjects {
protected:
    // Clearing after capture is switched on removes text left by an earlier test, which would
    // otherwise appear at the front of shown().
    void SetUp() override {
        corvex_standin::ut::captureOutput(true);
        corvex_standin::ut::clearCapturedOutput();
    }
    void TearDown() override {
        corvex_standin::ut::captureOutput(false);
        HostObjects::TearDown();
    }
    std::string shown() { return corvex_standin::ut::capturedOutput(); }
};

TEST_F(Display, OneObjectShowsItsClassThenItsProperties) {
    OBInterface* o = make("MECH.MachineEnvironment");
    obd::invoke(o, "disp", {});
    const std::string text = shown();
    // rfind with position 0 finds the text only at the very start, so this is a prefix test: the
    // properties after GravityUnits are left open. Reals show four decimals, hence -9.8100, while
    // whole numbers show none.
    EXPECT_EQ(text.rfind("\tMachineEnvironment\n\n    Gravity: [0 -9.8100 0]\n    GravityUnits: m/s^2\n", 0), 0u)
        << text;
}

TEST_F(Display, AFailedGetShowsOnlyTheClass) {
    OBInterface* o = make("MECH.MachineEnvironment");
    // "get" is replaced by a function that raises an error. disp must have written the class line
    // before asking for the properties, and must not pass the error on to its caller.
    corvex_standin::interp::define("get", [](int, cxArray**, int, cxArray**) {
        cxErrMsgIdAndTxt("Test:get:Failed", "no properties today");
    });
    obd::invoke(o, "disp", {});
    EXPECT_EQ(shown(), "\tMachineEnvironment\n\n");
}

TEST_F(Display, VectorsShowTheirSizeAndClass) {
    OBClass* cls = getMachineEnvironmentClass();
    std::unique_ptr<DisplayMI> disp(DisplayMI::create(cls));
    // The second signature is the one for object vectors. at() throws if it is missing, where []
    // would read past the end.
    OBMethodSignature* vectorSignature = disp->getMethodSignatures().at(1);
    Vector none;
    void* in[1] = {&none};
    int nlhs = 0;
    disp->invokeMethod(vectorSignature, &nlhs, nullptr, 1, in);
    Vector three;
    // The vector holds plain pointers; the fixture's handles keep the three objects alive during
    // the call.
    for (int k = 0; k < 3; ++k) three.addElement(make("MECH.MachineEnvironment"));
    in[0] = &three;
    disp->invokeMethod(vectorSignature, &nlhs, nullptr, 1, in);
    // With no inputs the method prints nothing, which is why the expected output has two entries
    // for three calls.
    disp->invokeMethod(vectorSignature, &nlhs, nullptr, 0, in);
    EXPECT_EQ(shown(), "\t[]\n\n\t[3x1 MachineEnvironment]\n\n");
    EXPECT_EQ(getMechApplication(), getMechApplication());
}

}  // namespace
