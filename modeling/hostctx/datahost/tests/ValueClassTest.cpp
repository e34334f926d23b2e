// The class "DataManager.Value" through the object library's test API: construction, display,
// conversions, sharing, indexing, properties, checks, subscripted assignment and operators;
// and the data types that carry values, units and type records.
#include "DataHostTestSupport.hpp"
#include "corvex/obd.hpp"
#include "corvex_standin/obd.hpp"
#include "datamgr/DataTypeRec.hpp"
#include "datamgr/Value.hpp"
#include "hostctx/datahost/HostContext.hpp"
#include "hostctx/datahost/HostDataTypes.hpp"
#include "hostctx/datahost/ValueClass.hpp"

using namespace datahost_test;
namespace obd = corvex_standin::obd;
using data_manager::Value;

namespace {

// An object of the class held by a host handle, as the host holds it.
class Obj {
public:
    // Takes over the handle, which is destroyed with this object; the caller must not free it.
    explicit Obj(cxArray* handle) : fHandle(own(handle)) {}
    // The handle is an array of one object. The pointer is borrowed and good for as long as the
    // handle keeps the object alive.
    OBInterface* get() const { return static_cast<OBInterface*>(cxGetObjects(fHandle.get())[0]); }
    cxArray const* handle() const { return fHandle.get(); }
    // The object stores its content untyped, so the cast holds just for objects of this class. The
    // reference follows the object: after an assignment through it, value() shows the new content.
    Value const& value() const { return *static_cast<Value const*>(get()->getObject()); }

private:
    Owned fHandle;
};

// The handle is made before the caller's own reference is disposed of, so the object lives on by
// the handle. In the other order there might be no object left to make a handle for.
Obj hold(OBInterface* object) {
    Obj o(obd::handleOf(object));
    OBInterface::dispose(object);
    return o;
}

// Takes the arguments.
Obj make(std::vector<cxArray*> args) {
    // Ownership comes before the construction, so the arguments are freed even when the
    // constructor throws. Each array may appear once in the list, or it would be freed twice.
    std::vector<Owned> held;
    for (cxArray* a : args) held.push_back(own(a));
    return hold(obd::construct("DataManager.Value", std::vector<cxArray const*>(args.begin(), args.end())));
}
Obj make(std::vector<double> values, std::string const& unit, cxClassID c = cxDOUBLE_CLASS) {
    // The numbers become a 1 x n row in the requested class.
    return make({numeric(1, values.size(), values, c), text(unit)});
}

// A method's results; takes the arguments.
std::vector<Owned> invoke(Obj const& o, std::string const& method, std::vector<cxArray*> args = {}) {
    // The arguments are freed when the call ends, whether it returns or throws. A test that wants
    // to keep an object passes a duplicate of its handle.
    std::vector<Owned> held;
    for (cxArray* a : args) held.push_back(own(a));
    std::vector<Owned> results;
    for (cxArray* r : obd::invoke(o.get(), method, std::vector<cxArray const*>(args.begin(), args.end())))
        results.push_back(own(r));
    return results;
}
// The one object a method returns.
Obj result(Obj const& o, std::string const& method, std::vector<cxArray*> args = {}) {
    // The expectation just records a wrong count; at(0) is what stops an empty result from being
    // read. The release hands the handle to the new Obj, so that it has one owner.
    std::vector<Owned> r = invoke(o, method, std::move(args));
    EXPECT_EQ(r.size(), 1u);
    return Obj(r.at(0).release());
}
// An empty kind leaves the argument out instead of passing an empty text. The method then applies
// the offset too, as with "affine".
std::vector<double> numbers(Obj const& o, std::string const& unit, std::string const& kind = "") {
    std::vector<cxArray*> args{text(unit)};
    if (!kind.empty()) args.push_back(text(kind));
    std::vector<Owned> r = invoke(o, "value", args);
    return valuesOf(r.at(0).get());
}
// The temporary handle lives to the end of the expression, long enough for the text to be copied
// out of it.
std::string unitOf(Obj const& o) { return textOf(own(obd::get(o.get(), "unit")).get()); }

std::string disp(Obj const& o) {
    corvex_standin::ut::captureOutput(true);
    // Text captured by an earlier call is cleared first, so the result holds the output of this
    // one display.
    corvex_standin::ut::clearCapturedOutput();
    invoke(o, "disp");
    corvex_standin::ut::captureOutput(false);
    return corvex_standin::ut::capturedOutput();
}

// The dimension is passed as an array, so a test can give a size such as 2 x 3 or the text
// "variable". Callers hand it over and free the record alone.
cxArray* typeRecord(std::string const& type, cxArray* dimension, std::string const& unit) {
    char const* names[] = {"type", "dimension", "unit"};
    cxArray* s = cxCreateStructMatrix(1, 1, 3, names);
    cxSetFieldByNumber(s, 0, 0, text(type));
    cxSetFieldByNumber(s, 0, 1, dimension);
    cxSetFieldByNumber(s, 0, 2, text(unit));
    return s;
}

class ValueClass : public DataHostTest {};

// ---- construction and conversions

TEST_F(ValueClass, ConstructsFromAnArrayAndAUnitAndConvertsIt) {
    Obj five = make({5}, "m");
    EXPECT_TRUE(five.value().isResolved());
    EXPECT_EQ(unitOf(five), "m");
    EXPECT_EQ(numbers(five, "m"), (std::vector<double>{5}));
    EXPECT_EQ(numbers(five, "km"), (std::vector<double>{0.005}));
    // The new object changes both unit and numbers, 5 m becoming 5000 mm, so the quantity stays
    // the same.
    Obj inMm = result(five, "cunit", {text("mm")});
    EXPECT_EQ(unitOf(inMm), "mm");
    EXPECT_EQ(numbers(inMm, "mm"), (std::vector<double>{5000}));

    // A temperature is shifted as well as scaled, unless the conversion is linear.
    Obj warm = make({20}, "degC");
    // The full conversion gives 20 + 273.15 = 293.15 K, the linear one keeps 20 because the factor
    // is 1, and in degF it is 1.8 * 20 + 32 = 68.
    EXPECT_TRUE(near(numbers(warm, "K")[0], 293.15));
    EXPECT_EQ(numbers(warm, "K", "linear"), (std::vector<double>{20}));
    EXPECT_TRUE(near(numbers(warm, "degF", "affine")[0], 68));
    // Both methods move the value to the fundamental unit K and differ in the offset: linear
    // stores 20, affine stores 293.15. Reading them back in K changes neither.
    Obj linear = result(warm, "linear");
    Obj affine = result(warm, "affine");
    EXPECT_EQ(unitOf(linear), "K");
    EXPECT_EQ(numbers(linear, "K", "linear"), (std::vector<double>{20}));
    EXPECT_TRUE(near(numbers(affine, "K", "linear")[0], 293.15));

    // Left empty when nothing is thrown, so the comparison of the message below also catches a
    // missing error.
    std::string message;
    try {
        invoke(five, "value", {text("s")});
    } catch (KqExceptionEnvelope const& e) {
        EXPECT_EQ(e.GetIdentifier(), "data_manager:value:InvalidUnitConversion");
        message = e.GetMessage();
    }
    EXPECT_EQ(message, "A value in 'm' cannot be converted to 's'.");
    try {
        // Kinds are matched with their case, so "Linear" is unknown, and the message has to show
        // the text as it was given.
        invoke(warm, "cunit", {text("K"), text("Linear")});
        ADD_FAILURE() << "no error";
    } catch (KqExceptionEnvelope const& e) {
        EXPECT_EQ(e.GetIdentifier(), "data_manager:value:UnknownConversionType");
        EXPECT_NE(e.GetMessage().find("Linear"), std::string::npos) << e.GetMessage();
    }
}

TEST_F(ValueClass, ConstructionRefusesWhatMakesNoValue) {
    EXPECT_EQ(hostErrorId([] { obd::construct("DataManager.Value", {}); }),
              "data_manager:value:InvalidConstructorArguments");
    Owned c = own(cell(1, 1, {"x"}));
    Owned m = own(text("m"));
    EXPECT_EQ(hostErrorId([&] { obd::construct("DataManager.Value", {c.get(), m.get()}); }),
              "data_manager:value:UnsupportedArrayClass");
    // A value has two dimensions, so a 2 x 2 x 2 array is refused under the same identifier as an
    // unsupported class, although its elements are doubles.
    size_t const dims[] = {2, 2, 2};
    Owned cube = own(cxCreateNumericArray(3, dims, cxDOUBLE_CLASS, cxREAL));
    EXPECT_EQ(hostErrorId([&] { obd::construct("DataManager.Value", {cube.get(), m.get()}); }),
              "data_manager:value:UnsupportedArrayClass");
    // The array is acceptable here, so the error is the unit parser's own, passed on with its
    // identifier unchanged.
    Owned furlong = own(text("furlong"));
    Owned one = own(row({1}));
    EXPECT_EQ(hostErrorId([&] { obd::construct("DataManager.Value", {one.get(), furlong.get()}); }),
              "unit_manager:parse:UnrecognizedUnitName");
}

// Character values travel character by character: 16-bit host characters, 8-bit elements.
TEST_F(ValueClass, TextValuesKeepTheirCharactersBothWays) {
    Obj ab = make({text("ab"), text("1")});
    EXPECT_EQ(ab.value().getDataType(), pmu::DataTypeId::STRING);
    // The length is given explicitly because the element data need not end in a zero character.
    EXPECT_EQ(std::string(static_cast<char const*>(ab.value().getGenericValue()), 2), "ab");
    std::vector<Owned> r = invoke(ab, "value", {text("1")});
    EXPECT_TRUE(cxIsChar(r[0].get()));
    EXPECT_EQ(textOf(r[0].get()), "ab");

    cxArray* latin = cxCreateString("a\xE9");  // widened as Latin-1
    // The first character gets a code above 255, which no 8-bit element can hold. It is stored as
    // a question mark, while the second, 0xE9, fits and must survive in both directions.
    cxGetChars(latin)[0] = 0x263A;              // no Latin-1 form
    Obj wide = make({latin, text("1")});
    // Read as unsigned, because a plain char may be signed and 0xE9 would then compare as a
    // negative number.
    auto const* bytes = static_cast<unsigned char const*>(wide.value().getGenericValue());
    EXPECT_EQ(bytes[0], '?');
    EXPECT_EQ(bytes[1], 0xE9);
    r = invoke(wide, "value", {text("1")});
    EXPECT_EQ(cxGetChars(r[0].get())[1], 0xE9);
    EXPECT_EQ(disp(make({text("z"), text("1")})), "z : 1\n\n");
}

// ---- display

TEST_F(ValueClass, DispPrintsTheHostsTexts) {
    // A type record gives type, size and unit but no data, so the value is unresolved and the
    // display shows its size in place of numbers.
    Owned rec = own(typeRecord("real", row({2, 3}), "m"));
    Obj unresolved = hold(obd::construct("DataManager.Value", {rec.get()}));
    EXPECT_FALSE(unresolved.value().isResolved());
    EXPECT_EQ(disp(unresolved), "    [ unresolved 2X3 ] : m\n\n");
    // An empty array prints as brackets. A whole number prints without decimals and 2.5 with four,
    // each followed by the unit on the same line.
    EXPECT_EQ(disp(make({numeric(0, 0, {}), text("m")})), "    [] : m\n\n");
    EXPECT_EQ(disp(make({5}, "m")), "    5 : m\n\n");
    EXPECT_EQ(disp(make({2.5}, "s")), "    2.5000 : s\n\n");
    // The data is column-major, so 1, 3, 20, 4 prints as the rows 1 20 and 3 4. With more than one
    // row the unit moves to a line of its own.
    EXPECT_EQ(disp(make({numeric(2, 2, {1, 3, 20, 4}), text("kg")})),
              "     1    20\n     3     4\n    : kg\n\n");
    EXPECT_EQ(disp(make({7}, "m", cxINT32_CLASS)), "    7 : m\n\n");
}

TEST_F(ValueClass, DispPrintsACopyAndLeavesTheValuesDataAlone) {
    Obj m = make({numeric(1, 3, {1, 2, 3}), text("m")});
    void const* data = m.value().getGenericValue();
    // The counter is read before and after, so what earlier tests added to it does not matter.
    long const borrowed = corvex_standin::cx::borrowedDataAtDestroy();
    disp(m);
    EXPECT_EQ(corvex_standin::cx::borrowedDataAtDestroy(), borrowed);
    // The same address after the display shows that the value still holds its own buffer and was
    // not given a new one.
    EXPECT_EQ(m.value().getGenericValue(), data);
    EXPECT_EQ(numbers(m, "m"), (std::vector<double>{1, 2, 3}));
}

// ---- logical, share, end, subsref and the properties

TEST_F(ValueClass, LogicalRefusesNaNOfRealValuesOnly) {
    // Whatever is not zero counts as true, fractions and negative numbers included.
    std::vector<Owned> r = invoke(make({0, 2.5, -1}, "1"), "logical");
    EXPECT_TRUE(cxIsLogical(r[0].get()));
    EXPECT_EQ(valuesOf(r[0].get()), (std::vector<double>{0, 1, 1}));
    // A single NaN refuses the whole array, as it is neither true nor false.
    EXPECT_EQ(hostErrorId([] { invoke(make({1, std::nan("")}, "1"), "logical"); }),
              "data_manager:value:CanNotConvertNanToLogical");
    // Integers cannot hold NaN, and a unit such as m does not stand in the way of the conversion.
    r = invoke(make({0, 3}, "m", cxINT32_CLASS), "logical");
    EXPECT_EQ(valuesOf(r[0].get()), (std::vector<double>{0, 1}));
}

TEST_F(ValueClass, ShareResolvesTheUnresolvedSideAndRefusesTwoResolvedOnes) {
    Owned rec = own(typeRecord("real", row({1, 1}), "m"));
    Obj open = hold(obd::construct("DataManager.Value", {rec.get()}));
    Obj five = make({5}, "m");
    // Until it is resolved the value has a type and a unit but nothing to read, so asking for its
    // numbers is an error.
    EXPECT_EQ(hostErrorId([&] { numbers(open, "m"); }), "data_manager:value:QueryUnresolvedValue");
    // The argument is a duplicate because invoke frees what it is given, and five is used again
    // below. Afterwards the open value reads the 5 m as 0.005 km.
    invoke(open, "share", {cxDuplicateArray(five.handle())});
    EXPECT_TRUE(open.value().isResolved());
    EXPECT_EQ(numbers(open, "km"), (std::vector<double>{0.005}));
    // This value already has data, and sharing would have to replace it, so the call is refused
    // even though type and unit agree.
    EXPECT_EQ(hostErrorId([&] { invoke(five, "share", {pair(row({1}), text("m"))}); }),
              "data_manager:value:OverresolvingValue");
}

TEST_F(ValueClass, EndAndSubsrefIndexTheValue) {
    Obj m = make({numeric(2, 3, {1, 2, 3, 4, 5, 6}), text("m")});
    // Stands for the keyword end in position k of n subscripts, both counted from 1.
    auto end = [&](int k, int n) {
        cxArray* kk = numeric(1, 1, {double(k)});
        cxArray* nn = numeric(1, 1, {double(n)});
        return valuesOf(invoke(m, "end", {kk, nn}).at(0).get()).at(0);
    };
    // With one subscript the matrix counts as a list of all 6 elements; with two, position 1 ends
    // at the 2 rows and position 2 at the 3 columns.
    EXPECT_EQ(end(1, 1), 6);
    EXPECT_EQ(end(1, 2), 2);
    EXPECT_EQ(end(2, 2), 3);
    // The data is column-major, so row 2 holds 2, 4, 6 and its columns 2 and 3 are 4 and 6. The
    // picked value keeps the unit m, hence 4000 and 6000 in mm.
    std::vector<Owned> r = invoke(m, "subsref", {interp::makeParenSubscript({row({2}), row({2, 3})})});
    Obj picked(r.at(0).release());
    EXPECT_EQ(picked.value().getDimension(), pmu::Dimension(1, 2));
    EXPECT_EQ(numbers(picked, "mm"), (std::vector<double>{4000, 6000}));
    EXPECT_EQ(unitOf(picked), "m");
}

TEST_F(ValueClass, PropertiesAreReadOnlyAndDefaultsAreNewObjectsSharingTheDefault) {
    Obj m = make({5}, "kg");
    EXPECT_EQ(unitOf(m), "kg");
    // Both handles stay owned through the test, because the objects and values taken from them
    // below are borrowed.
    Owned d1 = own(obd::get(m.get(), "default"));
    Owned d2 = own(obd::get(m.get(), "default"));
    EXPECT_STREQ(cxGetClassName(d1.get()), "DataManager.Value");
    OBInterface* o1 = static_cast<OBInterface*>(cxGetObjects(d1.get())[0]);
    OBInterface* o2 = static_cast<OBInterface*>(cxGetObjects(d2.get())[0]);
    EXPECT_NE(o1, o2);
    auto const& v1 = *static_cast<Value const*>(o1->getObject());
    auto const& v2 = *static_cast<Value const*>(o2->getObject());
    EXPECT_EQ(v1.getDimension(), pmu::Dimension(0, 0));
    // The two objects are distinct but their values point to the same data, so reading the
    // property does not copy the default.
    EXPECT_EQ(v1.getGenericValue(), v2.getGenericValue());
    Owned km = own(text("km"));
    EXPECT_EQ(hostErrorId([&] { obd::set(m.get(), "unit", km.get()); }), "OBD:property:SetAccessDenied");
    EXPECT_EQ(hostErrorId([&] { obd::set(m.get(), "default", km.get()); }), "OBD:property:SetAccessDenied");
}

// ---- check

TEST_F(ValueClass, ErrorCheckPassesTheValueInTheLimitsUnitAndConvertsTheAnswerBack) {
    // The driver writes into these locals, so the expectations can run after the call and also
    // fail if the driver was never reached.
    std::vector<std::vector<double>> seen;
    std::vector<std::string> texts;
    interp::definePrivate("dm_private", "dm_checkwitherror", [&](int, cxArray** plhs, int nrhs, cxArray** prhs) {
        // feval(driver, f, value, limit, unit, name, description): the driver gets the six.
        ASSERT_EQ(nrhs, 6);
        EXPECT_EQ(textOf(prhs[0]), "my_check");
        seen = {valuesOf(prhs[1]), valuesOf(prhs[2])};
        texts = {textOf(prhs[3]), textOf(prhs[4]), textOf(prhs[5])};
        // The driver answers in the unit it was given the value in: 2 * 0.005 km is 0.01 km, which
        // the check has to turn back into 10 m.
        plhs[0] = row({valuesOf(prhs[1])[0] * 2});
    });
    Obj v = make({5}, "m");
    Obj checked = result(v, "check", {text("my_check"), pair(row({1}), text("km"))});
    // With a single limit the value goes to the limit's unit, so 5 m arrives as 0.005 beside the
    // limit of 1 km.
    EXPECT_EQ(seen, (std::vector<std::vector<double>>{{0.005}, {1}}));
    // No name or description was passed to check, and the driver receives them as empty texts.
    EXPECT_EQ(texts, (std::vector<std::string>{"km", "", ""}));
    EXPECT_EQ(unitOf(checked), "m");
    EXPECT_EQ(numbers(checked, "m"), (std::vector<double>{10}));
}

TEST_F(ValueClass, WarningCheckPassesBothLimitsInTheValuesUnit) {
    std::vector<std::vector<double>> seen;
    interp::definePrivate("dm_private", "dm_checkwithwarning", [&](int, cxArray** plhs, int nrhs, cxArray** prhs) {
        ASSERT_EQ(nrhs, 6);
        seen = {valuesOf(prhs[1]), valuesOf(prhs[2]), valuesOf(prhs[3])};
        plhs[0] = row({7});
    });
    Obj v = make({5}, "m");
    Obj checked = result(v, "check", {text("f"), pair(row({1}), text("km")), pair(row({50}), text("cm"))});
    // With two limits it is the limits that are converted: 1 km becomes 1000 and 50 cm becomes
    // 0.5, while the value stays at 5 m. The driver's answer of 7 is therefore in m already.
    EXPECT_EQ(seen, (std::vector<std::vector<double>>{{5}, {1000}, {0.5}}));
    EXPECT_EQ(numbers(checked, "m"), (std::vector<double>{7}));

    // The default drivers give back the value they were handed.
    interp::reset();
    // The reset took away the driver that answered 7, so getting 5 back shows the default in use.
    // The value still makes the trip to km and back.
    Obj same = result(v, "check", {text("f"), pair(row({1}), text("km"))});
    EXPECT_EQ(numbers(same, "m"), (std::vector<double>{5}));
}

TEST_F(ValueClass, ACheckDriverMustAnswerWithAnElementType) {
    interp::definePrivate("dm_private", "dm_checkwitherror",
                          [](int, cxArray** plhs, int, cxArray**) { plhs[0] = cxCreateCellMatrix(1, 1); });
    Obj v = make({5}, "m");
    // The limit is fine, a plain number, so the error concerns the driver's answer: a cell array
    // has no element type that a value could hold.
    EXPECT_EQ(hostErrorId([&] { invoke(v, "check", {text("f"), row({1})}); }),
              "data_manager:parameter_check:InvalidReturnTypeFromCheckFunction");
}

// ---- subsasgn

Obj assigned(Obj const& target, std::vector<cxArray*> subscripts, cxArray* source) {
    // Does what v(subscripts) = source does in a script. The source may be a plain array, a pair
    // of array and unit, or an object's handle; invoke frees it along with the subscripts.
    return result(target, "subsasgn", {interp::makeParenSubscript(subscripts), source});
}

TEST_F(ValueClass, SubsasgnGrowsDeletesAndRebindsTheObjectsValue) {
    Obj v = make({1, 2}, "m");
    // Writing element 4 of a 1 x 2 value extends it to 1 x 4 and fills the skipped third element
    // with 0.
    Obj grown = assigned(v, {row({4})}, row({7}));
    EXPECT_EQ(grown.value().getDimension(), pmu::Dimension(1, 4));
    EXPECT_EQ(numbers(grown, "m"), (std::vector<double>{1, 2, 0, 7}));
    // The target shows the change as well: the method rebinds the value inside the object instead
    // of leaving the object as it was.
    EXPECT_EQ(numbers(v, "m"), (std::vector<double>{1, 2, 0, 7}));

    Obj w = make({1, 2, 3}, "m");
    // Copied before the assignment, so the test can tell a rebound value from data changed in
    // place under its other holders.
    Value const before = w.value();
    // Assigning an empty 0 x 0 array deletes the addressed elements, here the second of three.
    Obj shorter = assigned(w, {row({2})}, numeric(0, 0, {}));
    EXPECT_EQ(numbers(shorter, "m"), (std::vector<double>{1, 3}));
    // Other copies keep the earlier data.
    EXPECT_EQ(before.getDimension(), pmu::Dimension(1, 3));

    Obj grid = make({numeric(2, 2, {1, 2, 3, 4}), text("s")});
    // The colon takes every column, and row 2 of the column-major data is its elements 2 and 4.
    // They receive 500 ms and 600 ms as 0.5 s and 0.6 s.
    Obj row2 = assigned(grid, {row({2}), text(":")}, pair(row({500, 600}), text("ms")));
    EXPECT_EQ(numbers(row2, "s"), (std::vector<double>{1, 0.5, 3, 0.6}));
}

TEST_F(ValueClass, SubsasgnScalesBySourceUnitWithoutTheOffset) {
    Obj v = make({1, 2}, "m");
    Obj r = assigned(v, {row({1})}, pair(row({150}), text("cm")));
    EXPECT_TRUE(near(numbers(r, "m")[0], 1.5));
    Obj k = make({300, 300}, "K");
    // The factor from degC to K is 1 and the offset of 273.15 is left out, so the 10 is stored as
    // 10 and not as 283.15.
    Obj t = assigned(k, {row({2})}, pair(row({10}), text("degC")));
    EXPECT_EQ(numbers(t, "K"), (std::vector<double>{300, 10}));
}

// Integer targets take the scaled source rounded (150 cm is 1.5 m: 2, not 0 from a truncated
// factor); a factor of 2.5 turns 1 into 3.
TEST_F(ValueClass, SubsasgnIntoIntegersComputesInDoubleAndRounds) {
    Obj v = make({1, 2}, "m", cxINT32_CLASS);
    Obj r = assigned(v, {row({1})}, pair(numeric(1, 1, {150}, cxINT32_CLASS), text("cm")));
    EXPECT_EQ(r.value().getDataType(), pmu::DataTypeId::INTEGER);
    EXPECT_EQ(numbers(r, "m"), (std::vector<double>{2, 2}));
    // Defines a unit of 2.5 m for the assignment below, which needs a factor that is not whole. It
    // has to come first, since the pair names the unit.
    ASSERT_EQ(hostErrorId([] { callRowInside(3, {text("dm_test_ft25"), row({2.5}), text("m")}); }), "");
    // The first element is still 2 from the assignment before, as v itself was changed. The new
    // element is 1 * 2.5, rounded up to 3.
    Obj f = assigned(v, {row({2})}, pair(numeric(1, 1, {1}, cxINT32_CLASS), text("dm_test_ft25")));
    EXPECT_EQ(numbers(f, "m"), (std::vector<double>{2, 3}));
    Obj u = make({10}, "m", cxUINT32_CLASS);
    // -250 cm is -2.5 m, which an unsigned element cannot hold. The assignment is refused instead
    // of wrapping round or storing 0.
    EXPECT_EQ(hostErrorId([&] { assigned(u, {row({1})}, pair(row({-250}), text("cm"))); }),
              "data_manager:value:InconsistentTypesInSubsasgn");
}

TEST_F(ValueClass, SubsasgnRefusesUnresolvedAndMismatchedValuesAndBadCodes) {
    Owned rec = own(typeRecord("real", row({1, 2}), "m"));
    Obj open = hold(obd::construct("DataManager.Value", {rec.get()}));
    // An unresolved target has no elements to assign to.
    EXPECT_EQ(hostErrorId([&] { assigned(open, {row({1})}, row({1})); }),
              "data_manager:value:UnresolvedSubsasgnArgument");
    Obj v = make({1, 2}, "m");
    Obj other = hold(obd::construct("DataManager.Value", {rec.get()}));
    // The same error covers an unresolved source, which has no data to give although its type and
    // unit fit.
    EXPECT_EQ(hostErrorId([&] { assigned(v, {row({1})}, cxDuplicateArray(other.handle())); }),
              "data_manager:value:UnresolvedSubsasgnArgument");
    // The unit mismatch is reported by the unit library, and its identifier comes through
    // unchanged.
    EXPECT_EQ(hostErrorId([&] { assigned(v, {row({1})}, pair(row({1}), text("s"))); }),
              "unit_manager:expression:InvalidUnitConversion");
    EXPECT_EQ(hostErrorId([&] { assigned(v, {row({1})}, text("a")); }),
              "data_manager:value:InconsistentTypesInSubsasgn");

    // A host whose assignment hands back positions that do not exist.
    interp::define("subsasgn", [](int, cxArray** plhs, int, cxArray**) { plhs[0] = row({1, 9}); });
    EXPECT_EQ(hostErrorId([&] { assigned(v, {row({1})}, row({5})); }), "data_manager:value:InvalidSubsasgnPosition");
    // A negative position has to be caught as well, since as an unsigned index it would become
    // very large.
    interp::define("subsasgn", [](int, cxArray** plhs, int, cxArray**) { plhs[0] = row({-2}); });
    EXPECT_EQ(hostErrorId([&] { assigned(v, {row({1})}, row({5})); }), "data_manager:value:InvalidSubsasgnPosition");
    // None of the refused assignments may leave a part of its work behind: the value is checked or
    // computed in full before the object is given a new one.
    EXPECT_EQ(numbers(v, "m"), (std::vector<double>{1, 2}));
}

// ---- operators

TEST_F(ValueClass, OperatorMethodsHaveTheirNamesAndSignatures) {
    data_manager::ValueObc* cls = data_manager::get_value_class();
    char const* const names[] = {"plus", "uplus", "minus", "uminus", "mtimes", "times", "mpower",
                                 "power", "mldivide", "mrdivide", "ldivide", "rdivide", "eq", "ne",
                                 "lt", "gt", "le", "ge", "and", "or", "sin", "cos", "tan", "asin",
                                 "acos", "atan", "atan2", "log", "log10", "sinh", "cosh", "tanh",
                                 "exp", "sqrt", "abs", "floor", "ceil", "isinf", "isnan", "not"};
    std::vector<std::string> methods;
    for (OBMethodInfo* m : cls->getMethods()) methods.push_back(m->getName());
    // Seven methods, then forty operators, then four more make 51. This is an assertion because
    // the positions read below depend on the count.
    ASSERT_EQ(methods.size(), 51u);
    EXPECT_EQ(methods[0], "disp");
    EXPECT_EQ(methods[6], "value");
    for (int k = 0; k < 40; ++k) EXPECT_EQ(methods[7 + k], names[k]) << k;
    EXPECT_EQ((std::vector<std::string>(methods.end() - 4, methods.end())),
              (std::vector<std::string>{"linear", "affine", "cunit", "share"}));
    // An operator of one operand has a single signature; one of two operands has three, as either
    // side may be a plain array instead of a value.
    EXPECT_EQ(cls->getMethod("uminus")->getMethodSignatures().size(), 1u);
    EXPECT_EQ(cls->getMethod("atan2")->getMethodSignatures().size(), 3u);
    EXPECT_EQ(cls->getMethod("not")->getMethodSignatures().size(), 1u);
    EXPECT_EQ(cls->getProperties().size(), 2u);
}

TEST_F(ValueClass, OperatorsComputeWithValuesArraysAndPairs) {
    Obj five = make({5}, "m");
    // In a sum a plain number is taken in the value's unit, so 5 m plus 3 is 8 m.
    Obj eight = result(five, "plus", {row({3})});
    EXPECT_EQ(unitOf(eight), "m");
    EXPECT_EQ(numbers(eight, "m"), (std::vector<double>{8}));
    // The pair is converted before adding: 20 cm is 0.2 m, which gives 5.2 m.
    Obj sum = result(five, "plus", {pair(row({20}), text("cm"))});
    EXPECT_TRUE(near(numbers(sum, "m")[0], 5.2));
    // In a product the numbers and the units are multiplied side by side, with no conversion: 5 m
    // times 2 s is 10 m*s.
    Obj area = result(five, "times", {pair(row({2}), text("s"))});
    EXPECT_EQ(unitOf(area), "m*s");
    EXPECT_EQ(numbers(area, "m*s"), (std::vector<double>{10}));
    Obj neg = result(five, "uminus");
    EXPECT_EQ(numbers(neg, "m"), (std::vector<double>{-5}));
    // The root halves the unit's exponent as well, so 16 m^2 becomes 4 m.
    Obj root = result(make({16}, "m^2"), "sqrt");
    EXPECT_EQ(unitOf(root), "m");
    EXPECT_EQ(numbers(root, "m"), (std::vector<double>{4}));
    // 4000 mm is 4 m and 5 m is greater. Comparing the bare numbers would give false, so this
    // shows that units are matched first. The answer is logical and has the unit 1.
    Obj bigger = result(five, "gt", {cxDuplicateArray(make({4000}, "mm").handle())});
    EXPECT_EQ(bigger.value().getDataType(), pmu::DataTypeId::LOGICAL);
    EXPECT_EQ(numbers(bigger, "1"), (std::vector<double>{1}));
    EXPECT_EQ(hostErrorId([&] { invoke(five, "plus", {pair(row({1}), text("s"))}); }), "unit_manager:expression:InvalidUnitConversion");
    // A cell of three is no array and unit pair, so it cannot be read as an operand.
    EXPECT_EQ(hostErrorId([&] { invoke(five, "plus", {cxCreateCellMatrix(1, 3)}); }),
              "data_manager:value:InvalidValueType");

    // The number first: the array-value signature, with the operands in that order.
    OBMethodInfo* minus = data_manager::get_value_class()->getMethod("minus");
    // The helper invoke passes the object as the first operand, so this order is called through
    // its signature, the third in the list.
    OBMethodSignature* arrayFirst = minus->getMethodSignatures().at(2);
    cxArray* three = row({3});
    Obj two = make({2}, "1");
    void* in[] = {three, two.get()};
    void* out[1] = {nullptr};
    int nlhs = 0;
    // The inputs follow the signature, an array first and then an object, both borrowed, and the
    // method sets nlhs to the number of outputs. The array is freed here after the call.
    minus->invokeMethod(arrayFirst, &nlhs, out, 2, in);
    cxDestroyArray(three);
    ASSERT_EQ(nlhs, 1);
    Obj difference = hold(static_cast<OBInterface*>(out[0]));
    // 3 - 2 is 1, where swapped operands would give -1.
    EXPECT_EQ(numbers(difference, "1"), (std::vector<double>{1}));
}

// ---- the data types

TEST_F(ValueClass, TypeRecordsConvertBothWays) {
    OBDataType* t = data_manager::get_data_type_rec_type();
    EXPECT_STREQ(t->getName(), "DataTypeRec");
    EXPECT_EQ(OBTypeRepository::getType("DataTypeRec", false), t);
    Owned variable = own(typeRecord("integer", text("variable"), "km"));
    // The conversion returns an untyped record that the caller owns and must give back through
    // freeValue of the same type.
    auto* rec = static_cast<data_manager::DataTypeRec*>(t->getCorvexConversion()->convertFromCorvexArray(variable.get()));
    EXPECT_TRUE(rec->isVariable());
    EXPECT_EQ(rec->getDataType(), pmu::DataTypeId::INTEGER);
    Owned back = own(t->getCorvexConversion()->convertToCorvexArray(rec));
    EXPECT_EQ(cxGetNumberOfFields(back.get()), 3);
    EXPECT_STREQ(cxGetFieldNameByNumber(back.get(), 1), "dimension");
    EXPECT_EQ(textOf(cxGetField(back.get(), 0, "type")), "integer");
    EXPECT_EQ(textOf(cxGetField(back.get(), 0, "dimension")), "variable");
    EXPECT_EQ(textOf(cxGetField(back.get(), 0, "unit")), "km");
    // The copy is freed on its own and before the original, so it must not depend on the
    // original's storage.
    void* copy = t->copyValue(rec);
    EXPECT_TRUE(t->isEqual(rec, copy));
    t->freeValue(copy);
    t->freeValue(rec);

    Owned fixed = own(typeRecord("real", row({2, 3}), "m"));
    rec = static_cast<data_manager::DataTypeRec*>(t->getCorvexConversion()->convertFromCorvexArray(fixed.get()));
    back = own(t->getCorvexConversion()->convertToCorvexArray(rec));
    EXPECT_EQ(valuesOf(cxGetField(back.get(), 0, "dimension")), (std::vector<double>{2, 3}));
    t->freeValue(rec);

    // The lambda owns the refused array, so it is freed although the conversion throws.
    auto refused = [&](cxArray* a) {
        Owned held = own(a);
        return hostErrorId([&] { t->getCorvexConversion()->convertFromCorvexArray(held.get()); });
    };
    // "variable" is the one text used as a dimension here that is accepted; another text makes the
    // whole record invalid.
    EXPECT_EQ(refused(typeRecord("real", text("fixed"), "m")), "data_manager:data_type_rec:InvalidDataTypeRec");
    EXPECT_EQ(refused(row({1})), "data_manager:data_type_rec:InvalidDataTypeRec");
    char const* two[] = {"type", "dimension"};
    // A missing field is refused, and in the next case so is an array of two records, even with
    // the right field names.
    EXPECT_EQ(refused(cxCreateStructMatrix(1, 1, 2, two)), "data_manager:data_type_rec:InvalidDataTypeRec");
    char const* three[] = {"type", "dimension", "unit"};
    EXPECT_EQ(refused(cxCreateStructMatrix(1, 2, 3, three)), "data_manager:data_type_rec:InvalidDataTypeRec");
    // Here the record's shape is right and one field's content is not, so the error has the
    // identifier of that field's own check.
    EXPECT_EQ(refused(typeRecord("complex", row({1, 1}), "m")), "OBD:types:InvalidEnumValue");
    EXPECT_EQ(refused(typeRecord("real", row({-1, 1}), "m")), "pmc:cx:InvalidDimension");
}

TEST_F(ValueClass, UnitsConvertAsTheirTexts) {
    OBDataType* t = data_manager::get_unit_type();
    // A null unit stands for no unit at all and is written as "1".
    EXPECT_EQ(textOf(own(t->getCorvexConversion()->convertToCorvexArray(nullptr)).get()), "1");
    Owned ms = own(text("m/s"));
    void* a = t->getCorvexConversion()->convertFromCorvexArray(ms.get());
    Owned again = own(text("m*s^-1"));
    void* b = t->getCorvexConversion()->convertFromCorvexArray(again.get());
    // Units are equal by meaning, so m/s and m*s^-1 match although they are spelled differently.
    EXPECT_TRUE(t->isEqual(a, b));
    // The text given back is m/s, not the spelling this unit was read from.
    EXPECT_EQ(textOf(own(t->getCorvexConversion()->convertToCorvexArray(b)).get()), "m/s");
    t->freeValue(a);
    t->freeValue(b);
    Owned number = own(row({1}));
    EXPECT_EQ(hostErrorId([&] { t->getCorvexConversion()->convertFromCorvexArray(number.get()); }),
              "pmc:cx:StringValueExpected");
}

TEST_F(ValueClass, ValueTypeTakesEveryHostFormOfAValue) {
    OBDataType* t = data_manager::get_value_type();
    // The host array is freed when the lambda returns, before the test looks at the value, so the
    // value must keep hold of its own data.
    auto from = [&](cxArray* a) {
        Owned held = own(a);
        return std::unique_ptr<Value>(static_cast<Value*>(t->getCorvexConversion()->convertFromCorvexArray(held.get())));
    };
    std::unique_ptr<Value> plain = from(row({5}));
    EXPECT_EQ(plain->getDataType(), pmu::DataTypeId::REAL);
    // A bare array becomes a value with the unit 1.
    EXPECT_TRUE(plain->getUnit().isOne());
    std::unique_ptr<Value> metres = from(pair(row({5}), text("m")));
    EXPECT_EQ(metres->getUnit().convertToString(), "m");
    // In a pair around a pair the outer unit replaces the inner one without any conversion: the 5
    // is kept and is now in seconds.
    std::unique_ptr<Value> seconds = from(pair(pair(row({5}), text("m")), text("s")));
    EXPECT_EQ(seconds->getUnit().convertToString(), "s");
    EXPECT_EQ(*static_cast<double const*>(seconds->getGenericValue()), 5.0);
    Obj object = make({7}, "kg");
    std::unique_ptr<Value> held = from(cxDuplicateArray(object.handle()));
    // An object's value is shared, not copied, so both point to the same data.
    EXPECT_EQ(held->getGenericValue(), object.value().getGenericValue());
    // Two values with the same content still count as different when they were built separately,
    // while a value equals itself.
    EXPECT_FALSE(t->isEqual(plain.get(), from(row({5})).get()));
    EXPECT_TRUE(t->isEqual(plain.get(), plain.get()));

    auto refused = [&](cxArray* a) {
        Owned h = own(a);
        return hostErrorId([&] { t->getCorvexConversion()->convertFromCorvexArray(h.get()); });
    };
    EXPECT_EQ(refused(cxCreateCellMatrix(1, 3)), "data_manager:value:InvalidValueType");
    // However deep a host nests pairs, the conversion refuses it without exhausting the stack.
    cxArray* deep = row({1});
    // Each round wraps the array made so far, which the new pair takes over, so one free at the
    // end releases all 1000 levels.
    for (int k = 0; k < 1000; ++k) deep = pair(deep, text("m"));
    EXPECT_EQ(refused(deep), "data_manager:value:InvalidValueType");
    cxArray* nested = row({2});
    // Twenty levels must still be accepted. The last round has k = 19, which is odd, so the
    // outermost unit is s and decides the result.
    for (int k = 0; k < 20; ++k) nested = pair(nested, text(k % 2 ? "s" : "m"));
    std::unique_ptr<Value> twenty = from(nested);
    EXPECT_EQ(twenty->getUnit().convertToString(), "s");
    char const* f[] = {"x"};
    // A struct, a sparse array and 8-bit integers are all refused with the same identifier, as
    // none of them is a host form of a value.
    EXPECT_EQ(refused(cxCreateStructMatrix(1, 1, 1, f)), "data_manager:value:InvalidValueType");
    EXPECT_EQ(refused(cxCreateSparse(2, 2, 1, cxREAL)), "data_manager:value:InvalidValueType");
    EXPECT_EQ(refused(numeric(1, 1, {1}, cxINT8_CLASS)), "data_manager:value:InvalidValueType");
    // A null array gives a null value and raises no error.
    EXPECT_EQ(t->getCorvexConversion()->convertFromCorvexArray(nullptr), nullptr);
}

// The object made for a value's host form lives as long as a handle refers to it.
TEST_F(ValueClass, ValueTypeObjectsLiveWhileAHandleHoldsThem) {
    OBDataType* t = data_manager::get_value_type();
    auto work = [&] {
        // In the other direction a null value does not give a null handle but an object holding an
        // empty 0 x 0 value of type real.
        Owned empty = own(t->getCorvexConversion()->convertToCorvexArray(nullptr));
        EXPECT_STREQ(cxGetClassName(empty.get()), "DataManager.Value");
        auto const* v = static_cast<Value const*>(static_cast<OBInterface*>(cxGetObjects(empty.get())[0])->getObject());
        EXPECT_EQ(v->getDimension(), pmu::Dimension(0, 0));
        EXPECT_EQ(v->getDataType(), pmu::DataTypeId::REAL);

        Obj source = make({3}, "m");
        Owned handle = own(t->getCorvexConversion()->convertToCorvexArray(&source.value()));
        OBInterface* object = static_cast<OBInterface*>(cxGetObjects(handle.get())[0]);
        // The count follows the handles: one for the handle just made, two with its duplicate, and
        // one again after the first is destroyed.
        EXPECT_EQ(object->getHandleCount(), 1);
        Owned copy = own(cxDuplicateArray(handle.get()));
        EXPECT_EQ(object->getHandleCount(), 2);
        handle.reset();
        EXPECT_EQ(object->getHandleCount(), 1);
        // The last handle moves into a temporary Obj, so the object still answers here and goes at
        // the end of the statement.
        EXPECT_EQ(numbers(Obj(copy.release()), "mm"), (std::vector<double>{3000}));
    };
    work();  // makes what is made once for the process
    // Counted after one full run, so that blocks made once and kept for the process do not look
    // like objects left behind.
    long const blocks = corvex_standin::ut::liveBlocks();
    work();
    // Every object went with its last handle, and its value with it.
    EXPECT_EQ(corvex_standin::ut::liveBlocks(), blocks);
}

}  // namespace
