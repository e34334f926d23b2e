// Unit and element-type conversion of values, and data-type records.
#include <cmath>
#include <cstring>

#include "DataManagerTestSupport.hpp"
#include "coreutil/Hasher.hpp"

namespace datamgr_test {
namespace {

using data_manager::DataTypeRec;
using data_manager::Value;
using data_manager::ValueTraitId;

using ConversionTest = DataManagerTest;

// One row of the conversion table. Numbers are written as doubles whatever the element type, so a
// single struct covers REAL, INTEGER, UINTEGER and LOGICAL rows.
struct ConversionCase {
    char const* name;
    // Converted to inputType before the value is built, so each number must be representable in
    // that type.
    std::vector<double> input;
    pmu::DataTypeId::Type inputType;
    char const* from;
    pmu::DataTypeId::Type targetType;
    char const* to;
    // Passed straight through as the second argument of createConvertedValue. True applies a
    // unit's zero offset as well as its scale, false applies the scale alone.
    bool affine;
    // Numbers in the target unit, after any rounding or saturation by the target type. Its size
    // must match that of input, as a conversion keeps the element count.
    std::vector<double> expected;
};

// Runs each row through createConvertedValue and checks data type, shape, unit, name and numbers
// of the result. The name matters because it lives in the attributes, apart from the numbers, and
// has to be carried over separately.
TEST_F(ConversionTest, CreateConvertedValueTable) {
    using T = pmu::DataTypeId;
    // The flag matters only for units with an offset: 20 degC is 20 + 273.15 = 293.15 K when
    // affine but stays 20 when linear, while 150 cm is 1.5 m both ways. Scaling comes before
    // rounding, so the integer 155 cm becomes 1.55 m and then 2. Halves round away from zero (2.5
    // gives 3), and out-of-range numbers stop at the limit of the target type, so 1e12 gives
    // 2147483647 and -1 as UINTEGER gives 0. For LOGICAL, a number other than zero gives 1.
    ConversionCase const cases[] = {
        {"cm to m, affine", {150}, T::REAL, "cm", T::REAL, "m", true, {1.5}},
        {"cm to m, linear", {150}, T::REAL, "cm", T::REAL, "m", false, {1.5}},
        {"degC to K, affine", {20}, T::REAL, "degC", T::REAL, "K", true, {293.15}},
        {"degC to K, linear", {20}, T::REAL, "degC", T::REAL, "K", false, {20}},
        {"K to degC, affine", {300}, T::REAL, "K", T::REAL, "degC", true, {300 - 273.15}},
        {"degF to degC, affine", {212}, T::REAL, "degF", T::REAL, "degC", true, {100}},
        {"km/h to m/s", {36, 72}, T::REAL, "km/h", T::REAL, "m/s", true, {10, 20}},
        {"same unit keeps integers exact", {2147483647}, T::INTEGER, "m", T::INTEGER, "m", true,
         {2147483647}},
        {"integer scaled rounds", {155, -155}, T::INTEGER, "cm", T::INTEGER, "m", true, {2, -2}},
        {"real to integer rounds", {2.5, 2.4}, T::REAL, "m", T::INTEGER, "m", true, {3, 2}},
        {"integer to uinteger saturates", {-1}, T::INTEGER, "m", T::UINTEGER, "m", true, {0}},
        {"real to integer saturates", {1e12, -1e12}, T::REAL, "m", T::INTEGER, "m", true,
         {2147483647, -2147483648.0}},
        {"real to uinteger clamps at 0", {-5}, T::REAL, "mm", T::UINTEGER, "m", true, {0}},
        {"real to logical", {0, 2.5, -1}, T::REAL, "1", T::LOGICAL, "1", false, {0, 1, 1}},
        {"dimensionless takes any unit", {5}, T::REAL, "1", T::REAL, "m", true, {5}},
        {"any unit to dimensionless", {5}, T::REAL, "km", T::REAL, "1", true, {5}},
        // A plain number takes a unit with a scale of its own as it takes m; a value in such a
        // unit keeps its scale into "1".
        {"plain number into arcdeg", {30}, T::REAL, "1", T::REAL, "arcdeg", true, {30}},
        {"plain number into percent", {7, -2}, T::REAL, "1", T::REAL, "percent", true, {7, -2}},
        {"plain number into arcdeg/s", {3}, T::REAL, "1", T::REAL, "arcdeg/s", true, {3}},
        {"plain integer into percent", {7}, T::INTEGER, "1", T::INTEGER, "percent", true, {7}},
        {"percent into 1", {50}, T::REAL, "percent", T::REAL, "1", true, {0.5}},
        {"arcdeg into 1", {180}, T::REAL, "arcdeg", T::REAL, "1", false, {M_PI}},
        {"percent into arcdeg", {50}, T::REAL, "percent", T::REAL, "arcdeg", true, {0.5 * 180 / M_PI}},
        {"percent*m into cm", {50}, T::REAL, "percent*m", T::REAL, "cm", true, {50}},
        {"empty value", {}, T::REAL, "cm", T::REAL, "m", true, {}},
    };
    for (ConversionCase const& c : cases) {
        unsigned long n = c.input.size();
        // The extra byte keeps the buffer non-empty, so bytes.data() still points at real storage
        // in the row without elements.
        std::vector<unsigned char> bytes(n * pmu::get_type_size(c.inputType) + 1);
        // The element type changes here but the unit does not. The numbers are already expressed
        // in c.from.
        if (n) pmu::convert_data(n, T::REAL, c.input.data(), c.inputType, bytes.data());
        // Values are row vectors of 1 x n, which makes the empty row a 1 x 0 value and not a
        // missing one.
        Value v(*ctx, ValueTraitId::RESOLVED, c.inputType, pmu::Dimension(1, n), unit(c.from),
                bytes.data());
        v.getAttributes().setName("p");
        // The record gives a default dimension that differs from the shape of the longer rows,
        // which is how the dimension check below can tell whose shape wins. The call hands over a
        // raw pointer that the caller must delete, so the unique_ptr takes it at once.
        std::unique_ptr<Value> r(
            v.createConvertedValue(DataTypeRec(*ctx, c.targetType, pmu::Dimension(), unit(c.to)),
                                   c.affine));
        // Fatal, because the checks below dereference r.
        ASSERT_NE(nullptr, r) << c.name;
        EXPECT_TRUE(r->isResolved()) << c.name;
        EXPECT_EQ(c.targetType, r->getDataType()) << c.name;
        EXPECT_EQ(v.getDimension(), r->getDimension()) << c.name;  // the value's own shape
        EXPECT_EQ(unit(c.to), r->getUnit()) << c.name;
        EXPECT_EQ("p", r->getAttributes().getName()) << c.name;
        std::vector<double> got = numbers(*r);
        // Fatal as well, since the loop indexes expected by the positions of got.
        ASSERT_EQ(c.expected.size(), got.size()) << c.name;
        // The tolerance is absolute near zero and relative for large numbers: about 1e-9 for an
        // expected 0 and about 2.9e-7 for 293.15.
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR(c.expected[k], got[k], 1e-9 * (1 + std::fabs(c.expected[k]))) << c.name;
    }
}

// Converting to the type and unit a value already has must still produce separate storage, so that
// either value can be destroyed or changed without touching the other.
TEST_F(ConversionTest, ConvertedValueIsIndependentOfItsSource) {
    Value v = real({150}, "cm");
    std::unique_ptr<Value> r(
        v.createConvertedValue(DataTypeRec(*ctx, pmu::DataTypeId::REAL, unit("cm")), true));
    // Compares the addresses of the two data blocks, not their contents. The next check covers the
    // contents.
    EXPECT_NE(v.getGenericValue(), r->getGenericValue());
    EXPECT_EQ((std::vector<double>{150}), numbers(*r));
}

// Checks which error id each impossible conversion raises and which arguments go with it. Each
// lambda deletes what the call returns, so nothing leaks if a conversion should succeed
// unexpectedly.
TEST_F(ConversionTest, ConversionErrors) {
    Value metre = real({1}, "m");
    EXPECT_EQ("data_manager:value:InvalidUnitConversion", errorOf([&] {
                  delete metre.createConvertedValue(
                      DataTypeRec(*ctx, pmu::DataTypeId::REAL, pmu::Dimension(), unit("s")), true);
              }));
    // The arguments are the source unit, then the target unit. An error always carries four of
    // them, and the unused ones are empty.
    EXPECT_EQ((std::vector<std::string>{"m", "s", "", ""}), env->last.args);
    // Text and numbers, either way; text into text converts.
    char const text[] = {'a', 'b', 'c'};
    // One character per element, so the three letters form a 1 x 3 value and need no terminating
    // null.
    Value chars(*ctx, ValueTraitId::RESOLVED, pmu::DataTypeId::STRING, pmu::Dimension(1, 3), unit("1"), text);
    // args holds the source type name, then the target type name, in the order the error reports
    // them.
    struct TypeCase {
        Value const* value;
        pmu::DataTypeId::Type target;
        std::vector<std::string> args;
    } const typeCases[] = {
        {&chars, pmu::DataTypeId::REAL, {"string", "real", "", ""}},
        {&chars, pmu::DataTypeId::LOGICAL, {"string", "logical", "", ""}},
        {&metre, pmu::DataTypeId::STRING, {"real", "string", "", ""}},
    };
    for (TypeCase const& c : typeCases) {
        EXPECT_EQ("data_manager:value:InvalidTypeConversion", errorOf([&] {
                      delete c.value->createConvertedValue(DataTypeRec(*ctx, c.target, unit("1")), false);
                  }));
        // env->last is overwritten by each error, so it has to be read before the next case runs.
        EXPECT_EQ(c.args, env->last.args);
    }
    // STRING to STRING is the one text conversion that goes through, and it must keep the bytes as
    // they are.
    std::unique_ptr<Value> same(chars.createConvertedValue(DataTypeRec(*ctx, pmu::DataTypeId::STRING, unit("1")), false));
    EXPECT_EQ(0, std::memcmp(text, same->getGenericValue(), 3));
    // The target unit equals the source unit here, so the error stems from the unresolved state
    // and not from a unit mismatch.
    EXPECT_EQ("data_manager:value:QueryUnresolvedValue", errorOf([&] {
                  delete unresolved("m").createConvertedValue(
                      DataTypeRec(*ctx, pmu::DataTypeId::REAL, unit("m")), true);
              }));
}

// Both methods convert to fundamental units and to REAL, and differ only in the offset. The source
// is an INTEGER on purpose: had the result kept that type, 293.15 would have been rounded to 293.
TEST_F(ConversionTest, LinearAndAffineGoToFundamentalUnits) {
    Value t = integer({20}, "degC");
    std::unique_ptr<Value> a(t.affine());
    std::unique_ptr<Value> l(t.linear());
    EXPECT_EQ(pmu::DataTypeId::REAL, a->getDataType());
    EXPECT_EQ(pmu::DataTypeId::REAL, l->getDataType());
    EXPECT_EQ("K", unitText(*a));
    EXPECT_EQ("K", unitText(*l));
    EXPECT_NEAR(293.15, numbers(*a)[0], 1e-12);
    // Compared exactly, because the step from degC to K has a scale of 1 and the linear form adds
    // no offset.
    EXPECT_EQ(20, numbers(*l)[0]);

    // 36 km/h is 36 * 1000 / 3600 = 10 m/s. The source is a temporary that is gone after this
    // statement, so the result must own its numbers.
    std::unique_ptr<Value> speed(real({36}, "km/h").linear());
    EXPECT_EQ(unit("m/s"), speed->getUnit());
    EXPECT_NEAR(10, numbers(*speed)[0], 1e-12);
}

// A unit counts as affine when its zero is shifted against the fundamental unit. K measures
// temperature too, but it starts at zero itself and so does not count.
TEST_F(ConversionTest, AffineUnitTest) {
    EXPECT_TRUE(real({1}, "degC").isAffineUnitInValue());
    EXPECT_FALSE(real({1}, "m").isAffineUnitInValue());
    EXPECT_FALSE(real({1}, "K").isAffineUnitInValue());
}

// A REAL value is checked against INTEGER and no error is raised, for which errorOf returns an
// empty string. Callers therefore can't rely on this call to stop a type mismatch.
TEST_F(ConversionTest, AssertSameTypeChecksNothing) {
    Value v = real({1});
    EXPECT_EQ("", errorOf([&] { v.assertSameType(pmu::DataTypeId::INTEGER); }));
}

using DataTypeRecTest = DataManagerTest;

// A record built without a dimension has a variable size and reports 0 x 0, so isVariable must be
// asked before the dimension is used. A record built without a unit gets the unit one.
TEST_F(DataTypeRecTest, VariableAndFixedRecords) {
    DataTypeRec variable(*ctx, pmu::DataTypeId::REAL, unit("m"));
    EXPECT_TRUE(variable.isVariable());
    EXPECT_EQ(pmu::Dimension(0, 0), variable.getDimension());
    EXPECT_EQ(pmu::DataTypeId::REAL, variable.getDataType());
    EXPECT_EQ("m", variable.getUnit().convertToString());

    DataTypeRec fixed(*ctx, pmu::DataTypeId::INTEGER, pmu::Dimension(2, 3));
    EXPECT_FALSE(fixed.isVariable());
    EXPECT_EQ(pmu::Dimension(2, 3), fixed.getDimension());
    EXPECT_TRUE(fixed.getUnit().isOne());

    // Covers copying and assignment in turn. The assignment replaces a fixed record by a variable
    // one, so the size kind has to be copied along with type, unit and dimension.
    DataTypeRec copy(fixed);
    EXPECT_TRUE(copy == fixed);
    copy = variable;
    EXPECT_TRUE(copy == variable);
    EXPECT_EQ(&*ctx, &copy.getContext());

    // The constructor itself rejects an element type outside the enumeration, so no record with
    // such a type comes into being.
    EXPECT_EQ("data_manager:data_type_rec:InvalidElementType", errorOf([&] {
                  DataTypeRec(*ctx, static_cast<pmu::DataTypeId::Type>(-1), unit("m"));
              }));
}

// Each unequal row differs from base in one property, so a comparison that skipped that property
// would fail exactly there.
TEST_F(DataTypeRecTest, EqualityTable) {
    DataTypeRec base(*ctx, pmu::DataTypeId::REAL, pmu::Dimension(2, 3), unit("m"));
    struct Case {
        char const* name;
        DataTypeRec other;
        bool equal;
    } const cases[] = {
        {"same", DataTypeRec(*ctx, pmu::DataTypeId::REAL, pmu::Dimension(2, 3), unit("m")), true},
        {"unit km", DataTypeRec(*ctx, pmu::DataTypeId::REAL, pmu::Dimension(2, 3), unit("km")),
         false},
        {"variable size", DataTypeRec(*ctx, pmu::DataTypeId::REAL, unit("m")), false},
        {"transposed", DataTypeRec(*ctx, pmu::DataTypeId::REAL, pmu::Dimension(3, 2), unit("m")),
         false},
        {"integer", DataTypeRec(*ctx, pmu::DataTypeId::INTEGER, pmu::Dimension(2, 3), unit("m")),
         false},
    };
    for (Case const& c : cases) {
        // Both operators are checked, so that they stay opposites of each other.
        EXPECT_EQ(c.equal, base == c.other) << c.name;
        EXPECT_EQ(!c.equal, base != c.other) << c.name;
    }
    // A fixed 0 x 0 record is not a variable-size one.
    EXPECT_FALSE(DataTypeRec(*ctx, pmu::DataTypeId::REAL, pmu::Dimension(0, 0), unit("m")) ==
                 DataTypeRec(*ctx, pmu::DataTypeId::REAL, unit("m")));
    // The order of factors in a unit does not count.
    EXPECT_TRUE(DataTypeRec(*ctx, pmu::DataTypeId::REAL, unit("m*s")) ==
                DataTypeRec(*ctx, pmu::DataTypeId::REAL, unit("s*m")));
}

// The hash has to agree with operator==: equal records give equal digests, and the properties that
// make records unequal must feed the hash.
TEST_F(DataTypeRecTest, HashDistinguishesUnitsAndShapes) {
    // Hashes one record with a fresh hasher, so no state carries over between digests. The words
    // are copied into a std::vector to be compared as a whole.
    auto digest = [](DataTypeRec const& r) {
        pmu::MD5Hasher h;
        r.hash(h);
        pmu::vector<unsigned int> words;
        h.hashValue(words);
        return std::vector<unsigned int>(words.begin(), words.end());
    };
    DataTypeRec base(*ctx, pmu::DataTypeId::REAL, pmu::Dimension(2, 3), unit("m"));
    EXPECT_EQ(digest(base), digest(DataTypeRec(base)));
    EXPECT_NE(digest(base),
              digest(DataTypeRec(*ctx, pmu::DataTypeId::REAL, pmu::Dimension(2, 3), unit("cm"))));
    // Both records report 0 x 0, so the digests can differ only if the variable-size property
    // itself is hashed.
    EXPECT_NE(digest(DataTypeRec(*ctx, pmu::DataTypeId::REAL, pmu::Dimension(0, 0), unit("m"))),
              digest(DataTypeRec(*ctx, pmu::DataTypeId::REAL, unit("m"))));
}

using ContextTest = DataManagerTest;

TEST_F(ContextTest, ForwardsToTheEnvironment) {
    EXPECT_EQ(units.get(), &ctx->getUnitContext());
    EXPECT_EQ("s", ctx->getTimeUnit().convertToString());
    // Two calls return the same object, so the time unit is held somewhere and not built anew for
    // each call.
    EXPECT_EQ(&ctx->getTimeUnit(), &ctx->getTimeUnit());
    // The percent sign must arrive unchanged, which shows that the text is not treated as a format
    // string.
    ctx->print("100% done");
    EXPECT_EQ((std::vector<std::string>{"100% done"}), env->printed);
    EXPECT_EQ("a:b:c", errorOf([&] { ctx->error("a:b:c", "1", "2", "3", "4"); }));
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), env->last.args);
    EXPECT_FALSE(data_manager::Context::registerContextFactory(nullptr));
}

// Code that raises an error relies on control not coming back. Here the environment's error
// handler simply returns, and the context must still end the call.
TEST_F(ContextTest, ErrorNeverReturnsEvenIfTheEnvironmentDoes) {
    // Declared before the context that uses it, so it is destroyed after that context.
    class Returning : public TestEnvironment {
    public:
        using TestEnvironment::TestEnvironment;
        void error(char const*, pmu::string const&, pmu::string const&, pmu::string const&,
                   pmu::string const&) const override {}
    } returning(*units);
    std::unique_ptr<data_manager::Context> c(data_manager::Context::create(returning));
    // Without a guard in the context, getGenericValue would carry on with a value that has no
    // data. The id still reaches errorOf, so the call was abandoned in time.
    EXPECT_EQ("data_manager:value:QueryUnresolvedValue", errorOf([&] {
                  Value(*c, ValueTraitId::UNRESOLVED, pmu::DataTypeId::REAL, pmu::Dimension())
                      .getGenericValue();
              }));
}

}  // namespace
}  // namespace datamgr_test
