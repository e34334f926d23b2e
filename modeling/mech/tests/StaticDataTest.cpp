// Static block data: the parsers of dialog values as tables of cases, schemas, typed reads and
// the checksum's byte stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/StaticData.hpp"

namespace {

// Host arrays that the test owns.
struct Arrays {
    // Arrays passed to keep belong to this struct and are destroyed with it, so a test must not
    // destroy one itself or use the pointer after the fixture has gone.
    std::vector<cxArray*> all;
    ~Arrays() {
        for (cxArray* a : all) cxDestroyArray(a);
    }
    cxArray* keep(cxArray* a) {
        all.push_back(a);
        return a;
    }
    cxArray* text(const char* t) { return keep(cxCreateString(t)); }
    // Values go in by linear index, which walks down the columns. Surplus values are dropped by
    // the k < m * n test, and a list that is too short leaves the remaining elements as the host
    // created them.
    cxArray* matrix(std::size_t m, std::size_t n, std::vector<double> values = {}) {
        cxArray* a = keep(cxCreateDoubleMatrix(m, n, cxREAL));
        for (std::size_t k = 0; k < values.size() && k < m * n; ++k) cxGetPr(a)[k] = values[k];
        return a;
    }
    cxArray* scalar(double v) { return keep(cxCreateDoubleScalar(v)); }
};

// There is one static field, and each call overwrites its parser, so the returned reference
// describes the latest caller's parser. Use it at once and do not hold two of them.
const StaticParameter::SchemaField& field(const StaticParameter* parser) {
    // The field's own id and argument differ from the CC_InvalidMass and "MassArg" that parseWith
    // passes to parse. A parser that raised with the field's copy instead of the passed values
    // would therefore fail WrongValues.
    static StaticParameter::SchemaField f{pmu::string("Field"), 0, nullptr, CC_GenericError, "arg"};
    f.parser = parser;
    return f;
}

// What parsing gives: the data, or the ErrExcept's id and argument, or an assertion.
struct Outcome {
    std::unique_ptr<StaticData> data;
    uint64_t errorId = 0;
    std::string errorArg;
    bool assertion = false;
};

// A null data pointer alone does not say what happened: a parser may return null, raise a message
// or fail an assertion. Tests tell these apart by errorId and assertion, which keep 0 and false
// when nothing was thrown.
Outcome parseWith(const StaticParameter* parser, const cxArray* value) {
    Outcome o;
    try {
        o.data.reset(parser->parse(field(parser), value, CC_InvalidMass, "MassArg"));
    } catch (ErrExcept* e) {
        // The exception arrives as a pointer that the catcher must delete. Its id and argument are
        // copied out first because the argument text belongs to the exception.
        o.errorId = e->getId();
        o.errorArg = e->getArg(0) ? e->getArg(0) : "";
        delete e;
    } catch (PMAssertion* a) {
        o.assertion = true;
        delete a;
    }
    return o;
}

class StaticDataTest : public ::testing::Test {
protected:
    // Output is captured so that assertion texts can be searched in the tests, and TearDown hands
    // it back even when an ASSERT has ended the test body early.
    void SetUp() override { corvex_standin::ut::captureOutput(true); }
    void TearDown() override { corvex_standin::ut::captureOutput(false); }
    Arrays arrays;
};

// ---- Booleans

struct BoolCase {
    bool onOff;  // OnOffBooleanParameter, else TrueFalseBooleanParameter
    const char* text;
    bool expected;
};

class BooleanParsers : public StaticDataTest, public ::testing::WithParamInterface<BoolCase> {};

// A word that does not match is no error: the parser still returns BOOLEAN_DATA holding false.
// Case and trailing blanks count, so "True" and "true " both read as false.
TEST_P(BooleanParsers, OnlyTheExactWordIsTrue) {
    const BoolCase& c = GetParam();
    // The two parsers are instances of different classes, so one arm is cast to the common base
    // and the other converts to it. Without that the conditional has no common type.
    const StaticParameter* parser = c.onOff ? static_cast<const StaticParameter*>(OnOffBooleanParameter::getInstance())
                                            : TrueFalseBooleanParameter::getInstance();
    Outcome o = parseWith(parser, arrays.text(c.text));
    ASSERT_NE(o.data, nullptr);
    ASSERT_EQ(o.data->getType(), BOOLEAN_DATA);
    EXPECT_EQ(static_cast<BooleanData*>(o.data.get())->getValue(), c.expected);
}

// Each parser is also given the other's word: "on" is false to the true/false parser, and "true"
// is false to the on/off parser. The pairs would fail if the two were merged into one lenient
// parser.
INSTANTIATE_TEST_SUITE_P(
    Words, BooleanParsers,
    ::testing::Values(BoolCase{false, "true", true}, BoolCase{false, "True", false},
                      BoolCase{false, "TRUE", false}, BoolCase{false, "on", false},
                      BoolCase{false, "false", false}, BoolCase{false, "", false},
                      BoolCase{false, "true ", false}, BoolCase{true, "on", true},
                      BoolCase{true, "On", false}, BoolCase{true, "ON", false},
                      BoolCase{true, "true", false}, BoolCase{true, "off", false}));

// ---- Numbers

struct IntegerCase {
    double value;
    int32_t expected;
    // When this is set the parse is expected to end in a host error, so expected is compared only
    // if the parse returns after all.
    bool conversionError;
};

class IntegerParsing : public StaticDataTest, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(IntegerParsing, TruncatesTowardZeroWithinTheRange) {
    const IntegerCase& c = GetParam();
    // The ASSERT inside the lambda leaves just the lambda, so the check of the error id below
    // still runs. An empty id means that no host error was raised.
    const std::string id = corvex_standin::hostErrorId([&] {
        Outcome o = parseWith(IntegerParameter::getInstance(), arrays.scalar(c.value));
        ASSERT_NE(o.data, nullptr);
        EXPECT_EQ(static_cast<IntegerData*>(o.data.get())->getValue(), c.expected);
    });
    EXPECT_EQ(id, c.conversionError ? "Corvex:cx:Error73" : "");
}

// The range applies to the truncated value, not to the raw double. 2147483647.5 truncates to
// 2147483647 and fits, while 2147483648.0 is one too many; likewise -2147483648.9 becomes
// INT32_MIN, while -2147483649.0 is refused. NaN passes without an error and gives INT32_MIN,
// whereas negative infinity is an error.
INSTANTIATE_TEST_SUITE_P(
    Values, IntegerParsing,
    ::testing::Values(IntegerCase{2.9, 2, false}, IntegerCase{-2.9, -2, false},
                      IntegerCase{0.5, 0, false}, IntegerCase{-0.5, 0, false},
                      IntegerCase{2147483647.5, 2147483647, false},
                      IntegerCase{-2147483648.9, INT32_MIN, false},
                      IntegerCase{std::numeric_limits<double>::quiet_NaN(), INT32_MIN, false},
                      IntegerCase{2147483648.0, 0, true}, IntegerCase{-2147483649.0, 0, true},
                      IntegerCase{1e300, 0, true},
                      IntegerCase{-std::numeric_limits<double>::infinity(), 0, true}));

TEST_F(StaticDataTest, IntegerOutsideTheRangeIsZeroWhenTheHostErrorReturns) {
    // A host error normally leaves the parser. With this switch the error call returns, so the
    // code after it runs and must still produce a defined value, here 0.
    corvex_standin::cx::setErrMsgReturns(true);
    Outcome o = parseWith(IntegerParameter::getInstance(), arrays.scalar(2147483648.0));
    corvex_standin::cx::setErrMsgReturns(false);
    ASSERT_NE(o.data, nullptr);
    EXPECT_EQ(static_cast<IntegerData*>(o.data.get())->getValue(), 0);
    // The comparison with a whole list also proves that the error was raised once and not repeated
    // on the way out.
    EXPECT_EQ(corvex_standin::cx::errMsgNumbers(), std::vector<int>{73});
}

TEST_F(StaticDataTest, NumbersOfOtherClassesReadAsDoubles) {
    // The matrix has two elements and only the first is set. The scalar parsers accept it and take
    // that first element, so a value need not be 1 by 1 or of class double.
    cxArray* ints = arrays.keep(cxCreateNumericMatrix(1, 2, cxINT32_CLASS, cxREAL));
    static_cast<int32_t*>(cxGetData(ints))[0] = -7;
    Outcome i = parseWith(IntegerParameter::getInstance(), ints);
    ASSERT_NE(i.data, nullptr);
    EXPECT_EQ(static_cast<IntegerData*>(i.data.get())->getValue(), -7);
    Outcome d = parseWith(DoubleParameter::getInstance(), ints);
    ASSERT_NE(d.data, nullptr);
    EXPECT_EQ(static_cast<DoubleData*>(d.data.get())->getValue(), -7.0);
}

// A value of the wrong kind, for each parser: the field's message and argument.
struct WrongCase {
    const char* label;
    // Both the parser and the value are functions, called while the test runs. The array is thus
    // made for the running fixture and owned by its Arrays, and not created when the table of
    // cases is built.
    std::function<const StaticParameter*()> parser;
    std::function<cxArray*(Arrays&)> value;
};

class WrongValues : public StaticDataTest, public ::testing::WithParamInterface<WrongCase> {};

// A null result is not enough here, since a parser could return null silently. The id and argument
// must be the ones given to parse, and the failure must not be an assertion.
TEST_P(WrongValues, RaiseTheFieldsMessage) {
    Outcome o = parseWith(GetParam().parser(), GetParam().value(arrays));
    EXPECT_EQ(o.data, nullptr);
    EXPECT_FALSE(o.assertion);
    EXPECT_EQ(o.errorId, CC_InvalidMass);
    EXPECT_EQ(o.errorArg, "MassArg");
}

// This parser is made on the first call and kept for the whole run, so tests share it and must not
// delete it. A test that counts live blocks has to call this before taking its first count.
const StaticParameter* vector3() {
    static const StaticParameter* p = DoubleArrayParameter::create(3);
    return p;
}

const StaticParameter* enumeration() {
    // The lambda runs once, on the first call, so the two names are added a single time and later
    // calls return the finished parser.
    static EnumStrParameter* p = [] {
        auto* e = new EnumStrParameter();
        e->addValue("Base", 0);
        e->addValue("Follower", 1);
        return e;
    }();
    return p;
}

// Several cases differ from a good value in one respect only. "abc", a 1 by 3 cell and a 3 by 1
// sparse matrix have the three elements that vector3 wants but the wrong class, while the 1 by 4
// and 2 by 1 matrices have the right class but the wrong count. The number 0 is refused by the
// enumeration although 0 is the value of "Base", and the text "1.5" is not converted to a number.
// Labels become test names, so they must be unique and hold no blanks.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WrongValues,
    ::testing::Values(
        WrongCase{"StringGivenANumber", [] { return StringParameter::getInstance(); },
                  [](Arrays& a) { return a.scalar(1); }},
        WrongCase{"BooleanGivenANumber", [] { return OnOffBooleanParameter::getInstance(); },
                  [](Arrays& a) { return a.scalar(1); }},
        WrongCase{"EnumGivenANumber", enumeration, [](Arrays& a) { return a.scalar(0); }},
        WrongCase{"EnumGivenAnUnknownText", enumeration, [](Arrays& a) { return a.text("World"); }},
        WrongCase{"EnumGivenAnEmptyText", enumeration, [](Arrays& a) { return a.text(""); }},
        WrongCase{"DoubleGivenText", [] { return DoubleParameter::getInstance(); },
                  [](Arrays& a) { return a.text("1.5"); }},
        WrongCase{"DoubleGivenEmpty", [] { return DoubleParameter::getInstance(); },
                  [](Arrays& a) { return a.matrix(0, 0); }},
        WrongCase{"IntegerGivenEmpty", [] { return IntegerParameter::getInstance(); },
                  [](Arrays& a) { return a.matrix(1, 0); }},
        WrongCase{"IntegerGivenALogical", [] { return IntegerParameter::getInstance(); },
                  [](Arrays& a) { return a.keep(cxCreateLogicalScalar(true)); }},
        WrongCase{"VectorOfFour", vector3, [](Arrays& a) { return a.matrix(1, 4); }},
        WrongCase{"VectorOfTwo", vector3, [](Arrays& a) { return a.matrix(2, 1); }},
        WrongCase{"VectorGivenText", vector3, [](Arrays& a) { return a.text("abc"); }},
        WrongCase{"VectorGivenACell", vector3, [](Arrays& a) { return a.keep(cxCreateCellMatrix(1, 3)); }},
        WrongCase{"VectorGivenSparse", vector3,
                  [](Arrays& a) { return a.keep(cxCreateSparse(3, 1, 3, cxREAL)); }}),
    [](const ::testing::TestParamInfo<WrongCase>& info) { return std::string(info.param.label); });

struct ShapeCase {
    // The element count the parser demands, or kAnyLength to accept any count.
    uint64_t required;
    std::size_t rows;
    std::size_t cols;
};

class DoubleArrayShapes : public StaticDataTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(DoubleArrayShapes, TakeAllElementsInColumnOrder) {
    const ShapeCase& c = GetParam();
    std::vector<double> values;
    // The values 0.5, 1.5, 2.5 and so on are all different, so a transposed or reordered read
    // would show. For 2 by 3 the expected order is 0.5 to 5.5, column after column.
    for (std::size_t k = 0; k < c.rows * c.cols; ++k) values.push_back(0.5 + k);
    // Parsers from create belong to the caller, unlike the shared getInstance ones, so this one is
    // held by a unique_ptr.
    std::unique_ptr<StaticParameter> parser(DoubleArrayParameter::create(c.required));
    Outcome o = parseWith(parser.get(), arrays.matrix(c.rows, c.cols, values));
    ASSERT_NE(o.data, nullptr);
    ASSERT_EQ(o.data->getType(), DOUBLE_ARRAY_DATA);
    const auto& got = static_cast<DoubleArrayData*>(o.data.get())->getValue();
    EXPECT_EQ(std::vector<double>(got.begin(), got.end()), values);
}

// Only the number of elements is compared with the requirement: 3 accepts a column and a row, and
// 9 accepts a 3 by 3 matrix. With kAnyLength even a 0 by 0 matrix is good and gives an empty
// vector, not an error.
INSTANTIATE_TEST_SUITE_P(Shapes, DoubleArrayShapes,
                         ::testing::Values(ShapeCase{3, 3, 1}, ShapeCase{3, 1, 3},
                                           ShapeCase{DoubleArrayParameter::kAnyLength, 0, 0},
                                           ShapeCase{DoubleArrayParameter::kAnyLength, 2, 3},
                                           ShapeCase{DoubleArrayParameter::kAnyLength, 1, 1},
                                           ShapeCase{9, 3, 3}));

// ---- Texts

TEST_F(StaticDataTest, StringsAndEnumerations) {
    Outcome s = parseWith(StringParameter::getInstance(), arrays.text("Body1/CS1"));
    ASSERT_NE(s.data, nullptr);
    EXPECT_EQ(static_cast<StringData*>(s.data.get())->getValue(), "Body1/CS1");

    auto* e = new EnumStrParameter();
    e->addValue("Base", 0);
    e->addValue("Follower", 1);
    e->addValue("BASE", 5);  // present already: the first value stays
    // The four spellings all give 0. This shows both that matching ignores case and that the later
    // "BASE" entry with 5 neither replaced the first one nor stands beside it for an exact match.
    for (const char* text : {"Base", "base", "BASE", "bAsE"}) {
        Outcome o = parseWith(e, arrays.text(text));
        ASSERT_NE(o.data, nullptr) << text;
        EXPECT_EQ(static_cast<IntegerData*>(o.data.get())->getValue(), 0) << text;
    }
    Outcome f = parseWith(e, arrays.text("FOLLOWER"));
    ASSERT_NE(f.data, nullptr);
    EXPECT_EQ(static_cast<IntegerData*>(f.data.get())->getValue(), 1);

    ErrExcept* error = nullptr;
    try {
        // The delete matters only if no exception comes: the call then returns data that would
        // otherwise leak, and the null check below reports the failure.
        delete e->parseString("ReferenceFrame", "World");
    } catch (ErrExcept* caught) {
        error = caught;
    }
    ASSERT_NE(error, nullptr);
    // No id is passed to parseString, so the error carries the generic id and the rejected text
    // appears in quotes in its message.
    EXPECT_EQ(error->getId(), CC_GenericError);
    EXPECT_NE(std::string(error->getMessage()).find("'World'"), std::string::npos);
    delete error;
    delete e;
}

TEST_F(StaticDataTest, SharedParsersAreMadeOnce) {
    EXPECT_EQ(StringParameter::getInstance(), StringParameter::getInstance());
    EXPECT_EQ(DoubleParameter::getInstance(), DoubleParameter::getInstance());
    // The two parsers have different types, so they are compared as plain addresses.
    EXPECT_NE(static_cast<const void*>(OnOffBooleanParameter::getInstance()),
              static_cast<const void*>(TrueFalseBooleanParameter::getInstance()));
}

TEST_F(StaticDataTest, TransformOfANonObjectIsAnEmptyEntry) {
    // The result is null without any exception, even though the field has no parser, the id is 0
    // and the argument is null. A caller must take null as an empty entry here, not as a failure.
    EXPECT_EQ(GXTransformParameter::getInstance()->parse(field(nullptr), arrays.scalar(1), 0, nullptr),
              nullptr);
    EXPECT_EQ(GXTransformParameter::getInstance()->parse(field(nullptr), nullptr, 0, nullptr), nullptr);
}

// ---- Schemas and compounds

TEST_F(StaticDataTest, SchemaWithGapsHasNullEntries) {
    // Fields are added out of index order on purpose, with indices 0, 5 and 2.
    StaticSchema schema;
    schema.addField("ClassName", 0, StringParameter::getInstance(), CC_GenericError, "a");
    schema.addField("Mass", 5, DoubleParameter::getInstance(), CC_InvalidMass, nullptr);
    schema.addField("Visible", 2, OnOffBooleanParameter::getInstance(), CC_GenericError, "b");
    // The count is the highest index plus one, 5 + 1 = 6, and not the three fields added. It is
    // also the size of the compound made from the schema.
    EXPECT_EQ(schema.getFieldCount(), 6u);
    ParameterValueMap values;
    values[pmu::string("ClassName")] = arrays.text("Body");
    values[pmu::string("Mass")] = arrays.scalar(2.5);
    values[pmu::string("Visible")] = arrays.text("on");
    // A value without a field in the schema is ignored and gets no entry.
    values[pmu::string("Unused")] = arrays.scalar(0);
    std::unique_ptr<CompoundStaticData> data(schema.createStaticData(values));
    ASSERT_EQ(data->size(), 6u);
    EXPECT_EQ(data->getString(0), "Body");
    EXPECT_EQ(data->getDouble(5), 2.5);
    EXPECT_TRUE(data->getBoolean(2));
    // Indices 1, 3 and 4 have no field, so their entries stay null. Code that walks a compound has
    // to expect such gaps.
    for (std::size_t i : {1u, 3u, 4u}) EXPECT_EQ(data->getValue(i), nullptr) << i;
}

TEST_F(StaticDataTest, MissingParameterIsAnAssertionNamingIt) {
    StaticSchema schema;
    schema.addField("Axis", 1, vector3(), CC_InvalidAxis, "R1");
    ParameterValueMap values;
    PMAssertion* a = nullptr;
    // The count is taken after the schema and vector3 exist, so blocks they may hold are on both
    // sides of the comparison.
    const long live = corvex_standin::ut::liveBlocks();
    try {
        delete schema.createStaticData(values);
    } catch (PMAssertion* caught) {
        a = caught;
    }
    ASSERT_NE(a, nullptr);
    // The assertion object is deleted before the blocks are counted, so that its own memory cannot
    // be mistaken for a leak.
    delete a;
    // The output must hold the text of the failed condition and, on a line of its own after a tab,
    // the name of the missing parameter. Rewording either in the schema code breaks this test.
    EXPECT_NE(corvex_standin::ut::capturedOutput().find("iter != pvMap.end()"), std::string::npos);
    EXPECT_NE(corvex_standin::ut::capturedOutput().find("\tAxis\n"), std::string::npos);
    EXPECT_EQ(corvex_standin::ut::liveBlocks(), live) << "the half-made compound is freed";
}

TEST_F(StaticDataTest, ParseErrorPropagatesAndFreesTheCompound) {
    StaticSchema schema;
    schema.addField("Name", 0, StringParameter::getInstance(), CC_GenericError, nullptr);
    schema.addField("Axis", 1, vector3(), CC_InvalidAxis, "R1");
    ParameterValueMap values;
    values[pmu::string("Name")] = arrays.text("J");
    // The axis has two elements where vector3 wants three, while the name is good. The error must
    // come out with the id and argument given to addField for the axis, and nothing made for the
    // compound may stay behind.
    values[pmu::string("Axis")] = arrays.matrix(1, 2);
    const long live = corvex_standin::ut::liveBlocks();
    ErrExcept* e = nullptr;
    try {
        delete schema.createStaticData(values);
    } catch (ErrExcept* caught) {
        e = caught;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getId(), CC_InvalidAxis);
    EXPECT_STREQ(e->getArg(0), "R1");
    // The error is freed first, so the final count covers just what createStaticData allocated.
    delete e;
    EXPECT_EQ(corvex_standin::ut::liveBlocks(), live);
}

struct TypedRead {
    const char* label;
    std::function<void(const CompoundStaticData&)> read;
    // Part of the assertion's output that identifies the check that failed.
    const char* condition;
};

class TypedReads : public StaticDataTest, public ::testing::WithParamInterface<TypedRead> {};

// Entry 0 is an integer and entry 1 a string, and each typed read asks for a type the entry does
// not have. Index 2 is the first one past the end of the two entries.
TEST_P(TypedReads, WrongTypeOrIndexIsAnAssertion) {
    CompoundStaticData data(2);
    data.setValue(0, new IntegerData(3));
    data.setValue(1, new StringData(pmu::string("x")));
    // Earlier output is dropped, so the condition found below can only come from the read under
    // test.
    corvex_standin::ut::clearCapturedOutput();
    PMAssertion* a = nullptr;
    try {
        GetParam().read(data);
    } catch (PMAssertion* caught) {
        a = caught;
    }
    ASSERT_NE(a, nullptr);
    delete a;
    EXPECT_NE(corvex_standin::ut::capturedOutput().find(GetParam().condition), std::string::npos);
}

// The conditions are matched as source text of the assertions. Renaming a variable in one of those
// checks, such as i or data, makes the case fail though the behaviour is unchanged.
INSTANTIATE_TEST_SUITE_P(
    Reads, TypedReads,
    ::testing::Values(
        TypedRead{"String", [](const CompoundStaticData& d) { d.getString(0); },
                  "getValue(i)->getType() == STRING_DATA"},
        TypedRead{"Integer", [](const CompoundStaticData& d) { d.getInteger(1); },
                  "getValue(i)->getType() == INTEGER_DATA"},
        TypedRead{"Double", [](const CompoundStaticData& d) { d.getDouble(0); },
                  "getValue(i)->getType() == DOUBLE_DATA"},
        TypedRead{"DoubleArray", [](const CompoundStaticData& d) { d.getDoubleArray(0); },
                  "getValue(i)->getType() == DOUBLE_ARRAY_DATA"},
        TypedRead{"Boolean", [](const CompoundStaticData& d) { d.getBoolean(1); },
                  "getValue(i)->getType() == BOOLEAN_DATA"},
        TypedRead{"Compound", [](const CompoundStaticData& d) { d.getCompound(0); },
                  "getValue(i)->getType() == COMPOUND_DATA"},
        TypedRead{"Index", [](const CompoundStaticData& d) { d.getValue(2); }, "i < data.size()"}),
    [](const ::testing::TestParamInfo<TypedRead>& info) { return std::string(info.param.label); });

// ---- Checksums: the byte stream, through the family digest

std::vector<unsigned> digestOfBytes(const std::vector<unsigned char>& bytes) {
    // A digest cannot be turned back into its bytes, so the tests spell out the expected stream by
    // hand, hash it here and compare the two digests. A mismatch says that the streams differ but
    // not where.
    pmu::MD5 md5;
    md5.addBytes(bytes.data(), bytes.data() + bytes.size());
    unsigned words[4];
    md5.hashIt(words);
    return std::vector<unsigned>(words, words + 4);
}

// Here the data write their own stream through addToChecksum. The result is four words, in the
// same form as digestOfBytes gives.
std::vector<unsigned> digestOf(const StaticData& data) {
    pmu::MD5 md5;
    data.addToChecksum(md5);
    unsigned words[4];
    md5.hashIt(words);
    return std::vector<unsigned>(words, words + 4);
}

// The framing of one value: its type code, the count of its bytes, the bytes.
void appendFramed(std::vector<unsigned char>& bytes, int32_t type,
                  std::initializer_list<unsigned char> value) {
    // Bytes are taken by shifting, lowest first, so the expected stream does not depend on how the
    // test machine stores an integer. Type 1 gives 1, 0, 0, 0.
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<unsigned char>(type >> (8 * k)));
    const uint64_t n = value.size();
    // The length takes eight bytes. A string "ab" therefore becomes four bytes of type 0, the
    // eight bytes 2, 0, 0, 0, 0, 0, 0, 0 and then the two characters, 14 bytes in all.
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<unsigned char>(n >> (8 * k)));
    bytes.insert(bytes.end(), value);
}

// Used both for the number of entries in a compound and for the index written before each entry.
void appendCount(std::vector<unsigned char>& bytes, uint64_t n) {
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<unsigned char>(n >> (8 * k)));
}

TEST_F(StaticDataTest, ChecksumOfTextThenIntegerFramesEachValue) {
    CompoundStaticData data(2);
    data.setValue(0, new StringData(pmu::string("ab")));
    data.setValue(1, new IntegerData(1));
    // The compound opens with its own type code, 5, then the number of entries, and then an index
    // and a framed value for each. The whole stream has 4 + 8 + (8 + 14) + (8 + 16) = 58 bytes.
    std::vector<unsigned char> bytes = {5, 0, 0, 0};
    appendCount(bytes, 2);
    appendCount(bytes, 0);
    appendFramed(bytes, 0, {'a', 'b'});
    appendCount(bytes, 1);
    appendFramed(bytes, 1, {0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(digestOf(data), digestOfBytes(bytes));
}

TEST_F(StaticDataTest, ChecksumStreamOfEveryKind) {
    // A schema's data: a string, a gap, an integer, a double, a vector, a boolean, a nested
    // compound and a transform, in index order.
    CompoundStaticData data(8);
    data.setValue(0, new StringData(pmu::string("J1")));
    data.setValue(2, new IntegerData(-2));
    data.setValue(3, new DoubleData(1.5));
    auto* vec = new DoubleArrayData();
    // Negative zero equals zero as a number but differs in its sign bit, which appears as 0x80 in
    // the last byte. The checksum must thus take the bits of a double and not a text or a rounded
    // value.
    vec->getValue().push_back(-0.0);
    vec->getValue().push_back(2.0);
    data.setValue(4, vec);
    data.setValue(5, new BooleanData(true));
    auto* nested = new CompoundStaticData(2);
    // Entry 0 of the nested compound stays null, so the nested stream counts one entry and gives
    // it index 1.
    nested->setValue(1, new BooleanData(false));
    data.setValue(6, nested);
    data.setValue(7, new GXTransformData(&data));

    // Six entries add to it: the gap and the transform do not.
    std::vector<unsigned char> bytes = {5, 0, 0, 0};
    appendCount(bytes, 6);
    appendCount(bytes, 0), appendFramed(bytes, 0, {'J', '1'});
    appendCount(bytes, 2), appendFramed(bytes, 1, {0xFE, 0xFF, 0xFF, 0xFF});         // -2
    appendCount(bytes, 3), appendFramed(bytes, 2, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F});   // 1.5
    // The vector is one frame whose length counts bytes: two doubles give 16, not 2.
    appendCount(bytes, 4), appendFramed(bytes, 3, {0, 0, 0, 0, 0, 0, 0, 0x80,        // -0.0
                                                   0, 0, 0, 0, 0, 0, 0, 0x40});      // 2.0
    appendCount(bytes, 5), appendFramed(bytes, 4, {1});                              // true
    // A nested compound has no byte length. After its index come the type code 5, the number of
    // its entries and then those entries, just as at the top level.
    appendCount(bytes, 6), bytes.insert(bytes.end(), {5, 0, 0, 0}), appendCount(bytes, 1);
    appendCount(bytes, 1), appendFramed(bytes, 4, {0});                              // false
    EXPECT_EQ(digestOf(data), digestOfBytes(bytes));

    // The transform adds nothing: another transform, or none, gives the same checksum.
    data.setValue(7, new GXTransformData(nullptr));
    EXPECT_EQ(digestOf(data), digestOfBytes(bytes));
    // Replacing the transform by a null entry leaves the same stream, because both are left out of
    // the entry count as well as out of the entries.
    data.setValue(7, nullptr);
    EXPECT_EQ(digestOf(data), digestOfBytes(bytes));
}

// Dialog data that differ only in where one value ends and the next begins, in the type of a
// value or in the field it sits in: each pair must give two digests, or a changed block would
// reuse a machine compiled for the other.
TEST_F(StaticDataTest, ChecksumHasNoSeparators) {
    using Fill = void (*)(CompoundStaticData&);
    struct Pair {
        const char* label;
        // Two ways to fill a compound, written as lambdas without captures so that they convert to
        // plain function pointers.
        Fill a, b;
    };
    // For the integer case, 0x64636261 is stored lowest byte first as 61 62 63 64, the characters
    // "abcd", and both values are four bytes long. Only the type code tells them apart. True and
    // the text "\x01" are the same single byte in the same way.
    const Pair pairs[] = {
        {"EmptyThenOff",
         [](CompoundStaticData& d) {
             // Joined without lengths, both sides give the bytes of "off". The lengths 0 and 3
             // against 1 and 2 keep them apart.
             d.setValue(0, new StringData(pmu::string("")));
             d.setValue(1, new StringData(pmu::string("off")));
         },
         [](CompoundStaticData& d) {
             d.setValue(0, new StringData(pmu::string("o")));
             d.setValue(1, new StringData(pmu::string("ff")));
         }},
        {"TwelveThenThree",
         [](CompoundStaticData& d) {
             d.setValue(0, new StringData(pmu::string("12")));
             d.setValue(1, new StringData(pmu::string("3")));
         },
         [](CompoundStaticData& d) {
             d.setValue(0, new StringData(pmu::string("1")));
             d.setValue(1, new StringData(pmu::string("23")));
         }},
        {"IntegerOrFourCharacters",
         [](CompoundStaticData& d) { d.setValue(0, new IntegerData(0x64636261)); },
         [](CompoundStaticData& d) { d.setValue(0, new StringData(pmu::string("abcd"))); }},
        {"TrueOrOneCharacter", [](CompoundStaticData& d) { d.setValue(0, new BooleanData(true)); },
         [](CompoundStaticData& d) { d.setValue(0, new StringData(pmu::string("\x01"))); }},
        {"AnotherField", [](CompoundStaticData& d) { d.setValue(0, new DoubleData(2.0)); },
         [](CompoundStaticData& d) { d.setValue(1, new DoubleData(2.0)); }},
        {"OutOfANestedCompound",
         [](CompoundStaticData& d) {
             // Both sides hold true at index 0 and false at index 1, but here the second value
             // lies outside the nested compound. The entry counts differ: 2 outside and 1 inside
             // here, 1 outside and 2 inside on the other side.
             auto* nested = new CompoundStaticData(1);
             nested->setValue(0, new BooleanData(true));
             d.setValue(0, nested);
             d.setValue(1, new BooleanData(false));
         },
         [](CompoundStaticData& d) {
             auto* nested = new CompoundStaticData(2);
             nested->setValue(0, new BooleanData(true));
             nested->setValue(1, new BooleanData(false));
             d.setValue(0, nested);
         }},
        {"VectorSplit",
         [](CompoundStaticData& d) {
             // The doubles 1.0 and 2.0 come in the same order on both sides. The byte lengths are
             // 16 and 0 here, and 8 and 8 on the other side.
             auto* v = new DoubleArrayData();
             v->getValue() = {1.0, 2.0};
             d.setValue(0, v);
             d.setValue(1, new DoubleArrayData());
         },
         [](CompoundStaticData& d) {
             auto* v = new DoubleArrayData();
             v->getValue() = {1.0};
             auto* w = new DoubleArrayData();
             w->getValue() = {2.0};
             d.setValue(0, v);
             d.setValue(1, w);
         }},
    };
    for (const Pair& pair : pairs) {
        // Both compounds have two entries even where a fill sets just one. For "AnotherField" the
        // single value is therefore the same on both sides and only its index, 0 or 1, differs.
        CompoundStaticData a(2), b(2);
        pair.a(a);
        pair.b(b);
        EXPECT_NE(digestOf(a), digestOf(b)) << pair.label;
    }
}

TEST_F(StaticDataTest, DataComeFromTheHostAllocator) {
    const long live = corvex_standin::ut::liveBlocks();
    auto* d = new DoubleData(1.0);
    // One data object is one block of the host allocator, so its class must allocate through it
    // and not through the standard heap.
    EXPECT_EQ(corvex_standin::ut::liveBlocks(), live + 1);
    delete d;
    EXPECT_EQ(corvex_standin::ut::liveBlocks(), live);
    // From here the next allocation fails. The new expression must throw a PMMallocError pointer
    // instead of returning null or throwing std::bad_alloc.
    corvex_standin::ut::failAllocationsFrom(1);
    PMMallocError* oom = nullptr;
    try {
        delete new IntegerData(1);
    } catch (PMMallocError* e) {
        oom = e;
    }
    // Allocation is made to work again before the ASSERT, since a failing ASSERT would return at
    // once and leave later tests without memory.
    corvex_standin::ut::failAllocationsFrom(0);
    ASSERT_NE(oom, nullptr);
    delete oom;
}

}  // namespace
