// Serialized item lists: the text format both ways, the length limit, the host classes of a
// kind with the shared "PMSerializer" object, and the parse into nested static data.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CaughtError.hpp"
#include "HostArrayText.hpp"
#include "corvex/KqException.hpp"
#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "corvex/ut.h"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/Serialize.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/testsupport/RaisedErrors.hpp"

namespace {

namespace obd = corvex_standin::obd;
using Owned = OwnedArray;
using Values = std::vector<std::string>;

// A kind with the fields and defaults of a joint primitive, registered under a test name.
const char* const kFields[] = {"Name", "ReferenceFrame", "Axis", "Type", nullptr};
// Entry k is the default of field k in kFields, so both lists must keep the same order and length.
// Each ends with a null pointer.
const char* const kDefaults[] = {"P1", "INERTIAL", "[1 0 0]", "prismatic", nullptr};
// A function-local static is built on the first call, so it is ready even when the initializer of
// kRegistered asks for it before main runs.
const PMSerialize& prototype() {
    static const PMSerialize item(kDefaults);
    return item;
}
// Registers the kind during static initialization, before a test can look it up by name.
const bool kRegistered = registerSerializableClass("TestPrimitive", kFields, prototype());

// Copies the values out in field order, so that an item can be compared as a whole and then
// deleted.
Values valuesOf(const PMSerialize& item) {
    Values v;
    for (uint64_t i = 0; i < item.getNumValues(); ++i) v.push_back(item.getValue(i));
    return v;
}

// Parses with the test kind's defaults and returns plain strings. The items come back as heap
// objects that the caller must delete, which happens here as soon as the values are copied.
std::vector<Values> read(const char* text) {
    std::vector<Values> out;
    for (PMSerialize* item : deserializeItems(text, prototype())) {
        out.push_back(valuesOf(*item));
        delete item;
    }
    return out;
}

// One input text with the values expected for each item, in order.
struct ReadCase {
    const char* text;
    std::vector<Values> items;
};

class SerializedRead : public ::testing::TestWithParam<ReadCase> {};

// The text is streamed into the message because the parameter's index alone would not show which
// case failed.
TEST_P(SerializedRead, GivesItemsInTextOrderWithDefaults) {
    EXPECT_EQ(read(GetParam().text), GetParam().items) << "text: " << GetParam().text;
}

// What an item with no text of its own reads as.
const Values kDefault{"P1", "INERTIAL", "[1 0 0]", "prismatic"};

// "#" separates items and "$" separates fields. The text "x#" has an empty second piece, which
// gives an item of defaults, and "#" gives two of them, while a wholly empty text gives no items.
// Pieces past the fourth field are dropped, as with extra and more.
INSTANTIATE_TEST_SUITE_P(
    Texts, SerializedRead,
    ::testing::Values(
        ReadCase{"", {}},
        ReadCase{"abc", {{"abc", "INERTIAL", "[1 0 0]", "prismatic"}}},
        ReadCase{"x#", {{"x", "INERTIAL", "[1 0 0]", "prismatic"}, kDefault}},
        ReadCase{"#", {kDefault, kDefault}},
        // An empty piece keeps its field's default.
        ReadCase{"a$$c", {{"a", "INERTIAL", "c", "prismatic"}}},
        ReadCase{"R1$B1$[0 0 1]$revolute$extra$more", {{"R1", "B1", "[0 0 1]", "revolute"}}},
        ReadCase{"P1$INERTIAL$[1 0 0]$prismatic#R2$CS1$[0 1 0]$revolute",
                 {kDefault, {"R2", "CS1", "[0 1 0]", "revolute"}}}));

// Separators are removed when a value is stored, wherever they stand, because a "#" or "$" kept
// inside a value would split it on the next read.
TEST(PMSerialize, StoredValuesLoseEverySeparator) {
    PMSerialize item(prototype());
    item.setValue(2, "#[0$ 0 #1]$");
    EXPECT_STREQ(item.getValue(2), "[0 0 1]");
    // Null leaves the stored value as it was; it does not bring back the default.
    item.setValue(2, nullptr);
    EXPECT_STREQ(item.getValue(2), "[0 0 1]");
    // The copy must hold its own values, so changing the original afterwards can't show through.
    PMSerialize copy(item);
    item.setValue(2, "changed");
    EXPECT_STREQ(copy.getValue(2), "[0 0 1]");
}

// With four fields the valid indices are 0 to 3, so 4 is the first one refused, for reading and
// for writing.
TEST(PMSerialize, IndexBeyondTheFieldsIsAnAssertion) {
    PMSerialize item(prototype());
    EXPECT_TRUE(mechtest::raisesAssertion([&] { item.getValue(4); }));
    EXPECT_TRUE(mechtest::raisesAssertion([&] { item.setValue(4, "x"); }));
    // A null text is ignored before the index is looked at.
    EXPECT_FALSE(mechtest::raisesAssertion([&] { item.setValue(4, nullptr); }));
}

// Two field names do not match a prototype with four values. The refusal must also leave no
// half-registered class behind, hence the lookup afterwards.
TEST(PMSerialize, KindWithMismatchedFieldsIsRefused) {
    const char* const twoFields[] = {"Name", "Axis", nullptr};
    EXPECT_TRUE(
        mechtest::raisesAssertion([&] { registerSerializableClass("Broken", twoFields, prototype()); }));
    EXPECT_EQ(getSerializableClass("Broken"), nullptr);
}

// Values are written in full even when they equal the defaults, so the text of an item does not
// depend on which fields were changed.
TEST(SerializedWrite, JoinsValuesAndItemsInOrder) {
    PMSerialize first(prototype());
    PMSerialize second(prototype());
    second.setValue(0, "R1");
    second.setValue(3, "revolute");
    // The returned text belongs to the caller and is released with utFree.
    char* text = serializeItems({&first, &second});
    EXPECT_STREQ(text, "P1$INERTIAL$[1 0 0]$prismatic#R1$INERTIAL$[1 0 0]$revolute");
    utFree(text);
    // An empty list gives an empty string, not null, and that string has to be freed as well.
    text = serializeItems({});
    EXPECT_STREQ(text, "");
    utFree(text);
}

// One item whose text is exactly length characters long.
std::unique_ptr<PMSerialize> itemOfLength(std::size_t length) {
    auto item = std::make_unique<PMSerialize>(prototype());
    // The fixed part is 3 separators plus 8, 7 and 9 characters for the last three defaults, 27 in
    // all. For a length of 28672 the name gets 28645 characters. The length must be at least 27,
    // or the unsigned subtraction wraps around.
    const std::size_t rest = length - (4 - 1) - 8 - 7 - 9;  // separators and three defaults
    item->setValue(0, std::string(rest, 'n').c_str());
    return item;
}

// Checks the limit from both sides: a text of exactly kMaxSerializedLength passes and one
// character more is refused.
TEST(SerializedWrite, LimitIsInclusiveAndLongerTextIsRefused) {
    auto fits = itemOfLength(kMaxSerializedLength);
    char* text = serializeItems({fits.get()});
    // The literal 28672 is 28 * 1024, which pins the constant to the "28k" quoted in the message.
    EXPECT_EQ(std::string(text).size(), 28672u);
    utFree(text);

    auto tooLong = itemOfLength(kMaxSerializedLength + 1);
    // utFree is wrapped around the call so that the text would be released if no error came. The
    // caught error is a heap object that the test deletes.
    ErrExcept* error = caughtError<ErrExcept>([&] { utFree(serializeItems({tooLong.get()})); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getId(), CC_MaskStringTooLong);
    EXPECT_NE(std::string(error->getMessage()).find("limited to 28k."), std::string::npos)
        << error->getMessage();
    delete error;
    // Two items whose separator makes the difference.
    auto half = itemOfLength(kMaxSerializedLength / 2);
    ErrExcept* joined = caughtError<ErrExcept>([&] { utFree(serializeItems({half.get(), half.get()})); });
    ASSERT_NE(joined, nullptr);
    delete joined;
}

// ---- Host classes

// The kinds the mechanics library registers at load read their texts with their own defaults.
TEST(RegisteredKinds, ReadTextsWithTheirOwnDefaults) {
    // Works through the host object instead of the C++ functions, so the registered names and
    // conversions are exercised too.
    OBInterface* s = obd::construct("MECH.PMSerializer", {});
    Owned text = own(cxCreateString("abc"));
    Owned back = own(obd::invoke(s, "deserializePrimitive", {text.get()})[0]);
    ASSERT_EQ(cxGetNumberOfElements(back.get()), 1u);
    // Converts the host array back into a Vector of objects, whose fields can then be read by
    // name. The Vector is deleted by the test further down.
    auto* items = static_cast<Vector*>(OBInterfaceVectorType::getType(getSerializableClass("Primitive"))
                                           ->getCorvexConversion()
                                           ->convertFromCorvexArray(back.get()));
    Values read;
    for (const char* field : {"Name", "ReferenceFrame", "Axis", "Type"}) {
        Owned value = own(obd::get(static_cast<OBInterface*>(items->getElement(0)), field));
        read.push_back(textOf(value.get()));
    }
    EXPECT_EQ(read, (Values{"abc", "INERTIAL", "[1 0 0]", "prismatic"}));
    delete items;

    // A freshly created frame holds just defaults, so serializing it spells out the twelve default
    // values in field order.
    Owned frame = own(obd::invoke(s, "createWorkingFrame", {})[0]);
    Owned serialized = own(obd::invoke(s, "serializeWorkingFrame", {frame.get()})[0]);
    EXPECT_EQ(textOf(serialized.get()),
              "Left$CG$[1 0 0]$INERTIAL$INERTIAL$m$[0 0 0]$Euler X-Y-Z$deg$INERTIAL$false$none");
    for (const char* kind : {"Primitive", "WorkingFrame", "PrimitiveState"})
        EXPECT_NE(getSerializableClass(kind), nullptr) << kind;
    OBInterface::dispose(s);
}

// Keeps track of the serializer references a test takes, so that each one is given back at the
// end.
class SerializerHost : public ::testing::Test {
protected:
    // Each construct is recorded and later matched by one dispose, even when the same shared
    // object comes back and so appears in held twice.
    OBInterface* serializer() {
        OBInterface* s = obd::construct("MECH.PMSerializer", {});
        held.push_back(s);
        return s;
    }
    void TearDown() override {
        for (OBInterface* s : held) OBInterface::dispose(s);
    }
    std::vector<OBInterface*> held;
};

// Two constructs must give the same pointer. Registering a kind adds three methods to the
// serializer class, with the kind's name at the end of each.
TEST_F(SerializerHost, ThereIsOneSharedSerializer) {
    ASSERT_TRUE(kRegistered);
    EXPECT_EQ(serializer(), serializer());
    OBClass* cls = getPMSerializerClass();
    for (const char* name : {"serializeTestPrimitive", "deserializeTestPrimitive", "createTestPrimitive"})
        EXPECT_NE(cls->getMethod(name), nullptr) << name;
}

// Follows two items through create, set, serialize and deserialize on the host side, then reads
// the fields back from the new objects.
TEST_F(SerializerHost, ItemsRoundTripThroughTheSerializer) {
    OBInterface* s = serializer();
    std::vector<cxArray*> made = obd::invoke(s, "createTestPrimitive", {});
    ASSERT_EQ(made.size(), 1u);
    Owned first = own(made[0]);
    Owned second = own(obd::invoke(s, "createTestPrimitive", {})[0]);
    // Gives the object behind the host array. The same pointer goes into the list below, so the
    // name set on it shows up in the serialized text.
    OBInterface* secondItem = static_cast<OBInterface*>(OBInterfaceType::getType(getSerializableClass("TestPrimitive"))
                                                            ->getCorvexConversion()
                                                            ->convertFromCorvexArray(second.get()));
    // Setting a field through the host strips separators just as setValue does: "R$2" is stored as
    // "R2".
    Owned name = own(cxCreateString("R$2"));
    obd::set(secondItem, "Name", name.get());
    Owned name2 = own(obd::get(secondItem, "Name"));
    EXPECT_EQ(textOf(name2.get()), "R2");

    // The list is put together from object pointers and converted to one host array, since the
    // serialize method takes a single argument.
    Vector both;
    OBDataType* itemType = OBInterfaceType::getType(getSerializableClass("TestPrimitive"));
    both.addElement(itemType->getCorvexConversion()->convertFromCorvexArray(first.get()));
    both.addElement(secondItem);
    Owned list = own(OBInterfaceVectorType::getType(getSerializableClass("TestPrimitive"))
                         ->getCorvexConversion()
                         ->convertToCorvexArray(&both));
    Owned text = own(obd::invoke(s, "serializeTestPrimitive", {list.get()})[0]);
    EXPECT_EQ(textOf(text.get()), "P1$INERTIAL$[1 0 0]$prismatic#R2$INERTIAL$[1 0 0]$prismatic");

    Owned back = own(obd::invoke(s, "deserializeTestPrimitive", {text.get()})[0]);
    ASSERT_EQ(cxGetNumberOfElements(back.get()), 2u);
    auto* items = static_cast<Vector*>(OBInterfaceVectorType::getType(getSerializableClass("TestPrimitive"))
                                           ->getCorvexConversion()
                                           ->convertFromCorvexArray(back.get()));
    Owned readName = own(obd::get(static_cast<OBInterface*>(items->getElement(1)), "Name"));
    EXPECT_EQ(textOf(readName.get()), "R2");
    Owned readType = own(obd::get(static_cast<OBInterface*>(items->getElement(0)), "Type"));
    EXPECT_EQ(textOf(readType.get()), "prismatic");
    delete items;

    // The empty text must give an array with zero elements, matching the plain reader.
    Owned empty = own(cxCreateString(""));
    Owned none = own(obd::invoke(s, "deserializeTestPrimitive", {empty.get()})[0]);
    EXPECT_EQ(cxGetNumberOfElements(none.get()), 0u);
}

TEST_F(SerializerHost, OverLongListIsAHostErrorWithTheMessage) {
    OBInterface* s = serializer();
    Owned item = own(obd::invoke(s, "createTestPrimitive", {})[0]);
    OBInterface* object = static_cast<OBInterface*>(OBInterfaceType::getType(getSerializableClass("TestPrimitive"))
                                                        ->getCorvexConversion()
                                                        ->convertFromCorvexArray(item.get()));
    // The name alone fills the limit of 28672; the other fields and separators add 27 more, so the
    // text is too long.
    Owned longName = own(cxCreateString(std::string(kMaxSerializedLength, 'n').c_str()));
    obd::set(object, "Name", longName.get());
    std::string message;
    // The inner handler copies the message and rethrows, because hostErrorId needs the exception
    // itself to report the identifier.
    EXPECT_EQ(corvex_standin::hostErrorId([&] {
                  try {
                      obd::invoke(s, "serializeTestPrimitive", {item.get()});
                  } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
                      message = e.GetMessage();
                      throw;
                  }
              }),
              "OBD:GenericException");
    EXPECT_NE(message.find("limited to 28k."), std::string::npos) << message;
}

// ---- Static data

TEST(PMSerializeStaticParameter, ParsesEachItemIntoACompound) {
    PMSerializeStaticParameter parser(prototype());
    // Only fields 0 and 3 get a parameter to parse them; entries 1 and 2 have none.
    parser.addField(StringParameter::getInstance(), 0);
    parser.addField(StringParameter::getInstance(), 3);
    const StaticParameter::SchemaField field{pmu::string("Primitives"), 0, &parser, 0, nullptr};

    Owned empty = own(cxCreateString(""));
    std::unique_ptr<StaticData> none(parser.parse(field, empty.get(), 0, nullptr));
    ASSERT_EQ(none->getType(), COMPOUND_DATA);
    EXPECT_EQ(static_cast<CompoundStaticData*>(none.get())->size(), 0u);

    Owned two = own(cxCreateString("R1$$[0 0 1]$revolute#P2"));
    std::unique_ptr<StaticData> parsed(parser.parse(field, two.get(), 0, nullptr));
    auto* list = static_cast<CompoundStaticData*>(parsed.get());
    ASSERT_EQ(list->size(), 2u);
    CompoundStaticData* r1 = list->getCompound(0);
    // The compound has one entry per field of the kind, four here, and not one per added record,
    // so an index means the same field in both forms.
    ASSERT_EQ(r1->size(), 4u);
    EXPECT_EQ(r1->getString(0), "R1");
    EXPECT_EQ(r1->getValue(1), nullptr);  // no field record for it
    EXPECT_EQ(r1->getString(3), "revolute");
    EXPECT_EQ(list->getCompound(1)->getString(0), "P2");
    // The text "P2" gives just a name, so the type comes from the prototype's default.
    EXPECT_EQ(list->getCompound(1)->getString(3), "prismatic");

    // A value that is not text reads as the empty list.
    Owned number = own(cxCreateDoubleScalar(3));
    std::unique_ptr<StaticData> fromNumber(parser.parse(field, number.get(), 0, nullptr));
    EXPECT_EQ(static_cast<CompoundStaticData*>(fromNumber.get())->size(), 0u);
}

// ---- Run-time data

// Each item's field 0 names the block parameter that holds its value; field 1, when "skip",
// gives no name at all.
void nameFromItem(CompoundStaticData* item, pmu::string& name) {
    // Leaving name untouched is the signal for "no parameter": the converter then makes no lookup
    // and leaves the entry empty.
    if (item->getString(1) != "skip") name = item->getString(0);
}
// Ignores the item, so the values of each item are converted in the same way.
RuntimeParameter* threeValues(CompoundStaticData*) { return BasicRuntimeDataParameter::get(1); }
// Lives at namespace level because recordFailure is a plain function and has no fixture to write
// to. SetUp clears it, so that one test's failures do not leak into the next.
std::vector<std::string> failedItems;
void recordFailure(CompoundStaticData* item) { failedItems.push_back(item->getString(0).c_str()); }

// Sets up the chain under test: parser turns the text into static data, and converter then uses
// that to turn the named parameters into run-time data.
class SerializedRuntimeData : public ::testing::Test {
protected:
    void SetUp() override {
        failedItems.clear();
        // Fields 0 and 1 need parameters because nameFromItem reads both from the static data.
        parser.addField(StringParameter::getInstance(), 0);
        parser.addField(StringParameter::getInstance(), 1);
        // The converted value goes into entry 2 of each item. The three functions supply its name,
        // its converter and the failure handling.
        converter.addField(2, nameFromItem, threeValues, recordFailure);
    }
    // The block's static data: entry 1 holds the list parsed from text.
    std::unique_ptr<CompoundStaticData> blockData(const char* text) {
        // Two entries: the list goes into entry 1 and entry 0 stays empty, which lets a wrong
        // index be told apart from the right one.
        std::unique_ptr<CompoundStaticData> block(new CompoundStaticData(2));
        Owned value = own(cxCreateString(text));
        block->setValue(1, parser.parse(listField, value.get(), 0, nullptr));
        return block;
    }
    // Builds a 1-by-3 real matrix holding the three numbers.
    static Owned vector3(double a, double b, double c) {
        Owned v = own(cxCreateDoubleMatrix(1, 3, cxREAL));
        double* p = cxGetPr(v.get());
        p[0] = a, p[1] = b, p[2] = c;
        return v;
    }

    PMSerializeStaticParameter parser{prototype()};
    // The 1 is the index of the block entry that holds the list, and must agree with where
    // blockData puts it.
    PMSerializeRuntimeParameter converter{1};
    const StaticParameter::SchemaField listField{pmu::string("Primitives"), 1, &parser, 0, nullptr};
    const RuntimeSchema::SchemaField field{pmu::string("Primitives"), 0, &converter, CC_GenericError,
                                           "Primitives"};
    // Gathers the converted numbers of a test in one parameter vector.
    RuntimeDataContext context;
};

TEST_F(SerializedRuntimeData, EachItemConvertsTheParameterItNames) {
    // Three items: R1 and P2 name parameters, while x has "skip" in field 1. For R1 and P2 that
    // field holds the default INERTIAL, so they are looked up.
    std::unique_ptr<CompoundStaticData> block = blockData("R1#x$skip#P2");
    Owned r1 = vector3(1, 2, 3), p2 = vector3(4, 5, 6), text = own(cxCreateString("Primitives"));
    ParameterValueMap values;
    values["R1"] = r1.get();
    values["P2"] = p2.get();
    values["Primitives"] = text.get();
    GenericRuntimeData* made = converter.create(*context.getCreator(), field, text.get(), block.get(),
                                                values, CC_GenericError, "Primitives");
    ASSERT_EQ(made->getType(), COMPOUND);
    auto* list = static_cast<CompoundRuntimeData*>(made);
    ASSERT_EQ(list->size(), 3u);
    CompoundRuntimeData* first = list->getCompound(0);
    ASSERT_EQ(first->size(), 4u);
    RuntimeData* axis = first->getData(2);
    EXPECT_STREQ(axis->name, "R1");
    ASSERT_EQ(axis->count, 3u);
    EXPECT_EQ(std::vector<double>(axis->values, axis->values + 3), (std::vector<double>{1, 2, 3}));
    // No name: the entry stays empty and nothing is looked up.
    EXPECT_EQ(list->getCompound(1)->getValue(2), nullptr);
    // The third item reads P2, whose last number is 6; the skipped item in between does not shift
    // the others.
    EXPECT_EQ(list->getCompound(2)->getData(2)->values[2], 6.0);
    EXPECT_TRUE(failedItems.empty());
    // The vector holds the values in item order, 1 to 3 from R1 and then 4 to 6 from P2, with
    // nothing added for the skipped item.
    const pmu::vector<double>& p = context.getParameterVector();
    EXPECT_EQ(std::vector<double>(p.begin(), p.end()), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST_F(SerializedRuntimeData, AFailedConversionCallsTheHandlerAndLeavesTheEntryEmpty) {
    std::unique_ptr<CompoundStaticData> block = blockData("R1#P2");
    // R1 is present but is text, so the lookup succeeds and the conversion is what fails.
    Owned r1 = own(cxCreateString("not a number")), p2 = vector3(4, 5, 6);
    ParameterValueMap values;
    values["R1"] = r1.get();
    values["P2"] = p2.get();
    auto* list = static_cast<CompoundRuntimeData*>(
        converter.create(*context.getCreator(), field, nullptr, block.get(), values, CC_GenericError, "x"));
    // One failing item must not stop the list: the handler gets R1 alone, and P2 is still
    // converted.
    EXPECT_EQ(failedItems, (std::vector<std::string>{"R1"}));
    EXPECT_EQ(list->getCompound(0)->getValue(2), nullptr);
    EXPECT_NE(list->getCompound(1)->getValue(2), nullptr);
}

TEST_F(SerializedRuntimeData, BrokenStaticDataAndUnknownNamesAreAssertions) {
    std::unique_ptr<CompoundStaticData> block = blockData("R1");
    ParameterValueMap none;
    // The static data is sound here, but R1 is missing from the map. That is an assertion, whereas
    // a value that can't be converted goes to the handler.
    EXPECT_TRUE(mechtest::raisesAssertion([&] {
        converter.create(*context.getCreator(), field, nullptr, block.get(), none, CC_GenericError, "x");
    }));
    // The block has entries 0 and 1, so 2 and -1 fall outside on either side. Index 0 is valid
    // but, after the setValue below, holds a string instead of a list.
    PMSerializeRuntimeParameter pastTheEnd(2), negative(-1), notAList(0);
    for (PMSerializeRuntimeParameter* c : {&pastTheEnd, &negative, &notAList}) {
        block->setValue(0, new StringData(pmu::string("text")));
        EXPECT_TRUE(mechtest::raisesAssertion([&] {
            c->create(*context.getCreator(), field, nullptr, block.get(), none, CC_GenericError, "x");
        }));
    }
    // An entry index past the item's entries.
    PMSerializeRuntimeParameter wide(1);
    // An item has four entries, so index 9 can't be filled. R1 is supplied in the map this time,
    // which leaves the index as the cause of the assertion.
    wide.addField(9, nameFromItem, threeValues, recordFailure);
    Owned r1 = vector3(1, 2, 3);
    ParameterValueMap values;
    values["R1"] = r1.get();
    EXPECT_TRUE(mechtest::raisesAssertion([&] {
        wide.create(*context.getCreator(), field, nullptr, block.get(), values, CC_GenericError, "x");
    }));
}

}  // namespace
