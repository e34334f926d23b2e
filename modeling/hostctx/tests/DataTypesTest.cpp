// The family's data types and the variable-name conversions.
#include <cmath>

#include "HostCtxTestSupport.hpp"
#include "coreutil/Dimension.hpp"
#include "hostctx/DataTypes.hpp"
#include "hostctx/VarNames.hpp"

using namespace hostctx_test;
namespace interp = corvex_standin::interp;

namespace {

// A value of a type made from a host array, freed again with the type.
struct Value {
    // If the conversion throws, the object was never completed and its destructor does not run, so
    // freeValue sees only values that were really made. Do not copy a Value, since both copies
    // would free the same v.
    Value(OBDataType* t, cxArray const* a) : type(t), v(t->getCorvexConversion()->convertFromCorvexArray(a)) {}
    ~Value() { type->freeValue(v); }
    OBDataType* type;
    void* v;
};

// The result is a new host array that the caller must free, which is why the tests wrap it in own.
// A null v is a valid input and gives the default of the type.
cxArray* back(OBDataType* type, void const* v) {
    return type->getCorvexConversion()->convertToCorvexArray(v);
}

TEST(DataTypes, CommonAnswersOfTheFamilysTypes) {
    for (OBDataType* t : {pmc::get_dimension_type(), pmc::get_pmboolean_type(), pmc::get_string_type(),
                          pmc::get_string_vector_type()}) {
        EXPECT_EQ(t->getTypeCode(), 7) << t->getName();
        EXPECT_STREQ(t->getCategory(), "Fundamental");
        // The value size is 8 for all four types, although a boolean value is read as a single
        // byte further down. Do not take it for the size of the object behind the pointer.
        EXPECT_EQ(t->getValueSize(), 8u);
        EXPECT_EQ(t->getValueCount(nullptr), 1u);
        EXPECT_STREQ(t->getDisplayName(), t->getName());
        // Looking the type up by name must give the same object, not an equal one, so types can be
        // compared by pointer.
        EXPECT_EQ(OBTypeRepository::getType(t->getName(), true), t);
        EXPECT_EQ(t->compare(nullptr, nullptr), 0);
        EXPECT_NE(t->getCorvexConversion(), nullptr);
    }
    EXPECT_STREQ(pmc::get_dimension_type()->getName(), "PmDimension");
    EXPECT_EQ(pmc::get_obd_data_type(pmu::DataTypeId::LOGICAL), pmc::get_pmboolean_type());
    // Signed and unsigned integers share one type object. Only the enumeration type below still
    // tells them apart, by the text "uinteger".
    EXPECT_EQ(pmc::get_obd_data_type(pmu::DataTypeId::UINTEGER),
              pmc::get_obd_data_type(pmu::DataTypeId::INTEGER));
    EXPECT_STREQ(pmc::get_obd_data_type(pmu::DataTypeId::REAL)->getName(), "double");
    EXPECT_STREQ(pmc::get_obd_data_type(pmu::DataTypeId::STRING)->getName(), "string");
    EnumStringType* e = pmc::get_data_type_type();
    // Stops the test on a wrong size, because the next lines index elements 0 and 4 directly.
    ASSERT_EQ(e->getPossibleValues()->size(), 5u);
    EXPECT_EQ((*e->getPossibleValues())[0], "logical");
    EXPECT_EQ((*e->getPossibleValues())[4], "string");
    EXPECT_STREQ(e->getText(pmu::DataTypeId::UINTEGER), "uinteger");
}

TEST(DataTypes, Dimension) {
    OBDataType* t = pmc::get_dimension_type();
    Owned a = own(row({3, 4}));
    Value v(t, a.get());
    EXPECT_EQ(*static_cast<pmu::Dimension*>(v.v), pmu::Dimension(3, 4));
    EXPECT_EQ(valuesOf(own(back(t, v.v)).get()), (std::vector<double>{3, 4}));
    // A null value becomes a 1 x 2 row of zeros, not an empty array.
    Owned b = own(back(t, nullptr));
    EXPECT_EQ(cxGetM(b.get()), 1u);
    EXPECT_EQ(valuesOf(b.get()), (std::vector<double>{0, 0}));
    Owned three = own(row({3, 4, 5}));
    Owned one = own(row({7}));
    // With 3 elements or 1 element instead of two, the conversion falls back to 1 x 1 without an
    // error. The temporary Value lives until the end of the full expression, so the pointer read
    // here is still valid.
    EXPECT_EQ(*static_cast<pmu::Dimension*>(Value(t, three.get()).v), pmu::Dimension(1, 1));
    EXPECT_EQ(*static_cast<pmu::Dimension*>(Value(t, one.get()).v), pmu::Dimension(1, 1));
    // Orientation and numeric class do not matter: a 2 x 1 int32 column is read like a row of
    // doubles.
    Owned i32 = own(numeric(2, 1, {2, 5}, cxINT32_CLASS));
    EXPECT_EQ(*static_cast<pmu::Dimension*>(Value(t, i32.get()).v), pmu::Dimension(2, 5));
    Owned ab = own(text("ab"));
    EXPECT_EQ(hostErrorId([&] { Value(t, ab.get()); }), "pmc:cx:NumericValueExpected");
    // Counts only: negative, fractional and NaN values are refused, and shapes whose element
    // count would wrap.
    for (std::vector<double> bad : {std::vector<double>{-1, 2}, {1.5, 2}, {std::nan(""), 2}, {2, -0.5},
                                    {INFINITY, 1}, {4294967296, 4294967296}, {9007199254740992, 2048}}) {
        // The last two pairs give 2^32 * 2^32 and 2^53 * 2^11, both exactly 2^64, which a 64-bit
        // count would hold as 0. Each factor alone would fit.
        Owned a2 = own(row(bad));
        EXPECT_EQ(hostErrorId([&] { Value(t, a2.get()); }), "pmc:cx:InvalidDimension") << bad[0];
    }
    // The largest partner for 2^32: the product is 2^64 - 2^32, which still fits in 64 bits, so
    // the pair is accepted.
    Owned widest = own(row({4294967296, 4294967295}));
    EXPECT_EQ(*static_cast<pmu::Dimension*>(Value(t, widest.get()).v), pmu::Dimension(1UL << 32, 4294967295UL));
    // The way back is narrower than the way in. A dimension of 2^31 is a valid family value, but
    // turning it into a host array ends in a host error.
    pmu::Dimension const big(1UL << 31, 1);
    EXPECT_EQ(hostErrorId([&] { own(back(t, &big)); }), "Corvex:cx:Error73");
    pmu::Dimension const d(3, 4), e(3, 4), f(4, 3);
    EXPECT_TRUE(t->isEqual(&d, &e));
    EXPECT_FALSE(t->isEqual(&d, &f));
    // Different values give 2 here, so callers must not expect an ordering of -1, 0 and 1.
    EXPECT_EQ(t->compare(&d, &f), 2);
    // copyValue allocates, so the copy has to go back through freeValue of the same type.
    void* copy = t->copyValue(&d);
    EXPECT_TRUE(t->isEqual(copy, &d));
    t->freeValue(copy);
}

TEST(DataTypes, Boolean) {
    OBDataType* t = pmc::get_pmboolean_type();
    Owned half = own(cxCreateDoubleScalar(0.5));
    Owned no = own(cxCreateLogicalScalar(false));
    Owned a = own(text("a"));
    // Any nonzero number counts as true. Converting 0.5 to an integer first would cut it to 0 and
    // give false.
    EXPECT_EQ(*static_cast<unsigned char*>(Value(t, half.get()).v), 1);
    EXPECT_EQ(*static_cast<unsigned char*>(Value(t, no.get()).v), 0);
    EXPECT_EQ(hostErrorId([&] { Value(t, a.get()); }), "pmc:cx:LogicalValueExpected");
    EXPECT_FALSE(cxIsLogicalScalarTrue(own(back(t, nullptr)).get()));
    unsigned char const one = 1;
    EXPECT_TRUE(cxIsLogicalScalarTrue(own(back(t, &one)).get()));
}

TEST(DataTypes, StringAndStringVector) {
    OBDataType* s = pmc::get_string_type();
    // Null gives an empty char array, so host code still receives text. Null and a real empty
    // string are not equal as values, though, as the checks below show.
    Owned empty = own(back(s, nullptr));
    EXPECT_TRUE(cxIsChar(empty.get()));
    EXPECT_EQ(cxGetNumberOfElements(empty.get()), 0u);
    pmu::string const none;
    EXPECT_TRUE(s->isEqual(nullptr, nullptr));
    EXPECT_FALSE(s->isEqual(nullptr, &none));
    // Freeing null must have no effect. There is nothing to compare, so the check is that the call
    // returns.
    s->freeValue(nullptr);
    Owned n = own(row({1}));
    EXPECT_EQ(hostErrorId([&] { Value(s, n.get()); }), "pmc:cx:StringValueExpected");

    OBDataType* v = pmc::get_string_vector_type();
    pmu::vector<pmu::string> const ab{"a", "b"};
    Owned cell = own(back(v, &ab));
    EXPECT_EQ(cxGetM(cell.get()), 2u);
    EXPECT_EQ(cxGetN(cell.get()), 1u);
    Owned nullCell = own(back(v, nullptr));
    EXPECT_TRUE(cxIsCell(nullCell.get()));
    EXPECT_EQ(cxGetM(nullCell.get()), 0u);
    Owned abText = own(text("ab"));
    // A plain text is accepted as a list with one entry: "ab" becomes {"ab"}, not one entry for
    // each character.
    Value fromText(v, abText.get());
    EXPECT_EQ(*static_cast<pmu::vector<pmu::string>*>(fromText.v), (pmu::vector<pmu::string>{"ab"}));
    pmu::vector<pmu::string> const a{"a"};
    // {"a"} is the beginning of {"a", "b"}, so a comparison over the common length alone would
    // call them equal. Both directions are tried because the shorter list can stand on either
    // side.
    EXPECT_FALSE(v->isEqual(&a, &ab));
    EXPECT_FALSE(v->isEqual(&ab, &a));
    EXPECT_TRUE(v->isEqual(&ab, Value(v, cell.get()).v));
    EXPECT_EQ(hostErrorId([&] { Value(v, n.get()); }), "pmc:cx:InvalidStringArray");
}

// ---- variable names

class VarNames : public ::testing::Test {
protected:
    // Puts a spy in front of the host's name conversion. It records what the family code passes,
    // then removes itself and forwards the call, so it serves one conversion only. Tests call
    // SetUp again before each further conversion they want recorded.
    void SetUp() override {
        interp::define("pmzf_blocknametovarname", [this](int, cxArray** plhs, int nrhs, cxArray** prhs) {
            // ASSERT_EQ returns from this lambda only, not from the test that triggered the call.
            ASSERT_EQ(nrhs, 2);
            seen.clear();
            for (std::size_t k = 0; k < cxGetNumberOfElements(prhs[0]); ++k)
                seen.push_back(textOf(cxGetCell(prhs[0], k)));
            // Each recorded call appends two entries, first the names and then the second list.
            // Unlike seen, shapes is not cleared here, so indexes 0 and 1 stay with the first call
            // until a test clears it.
            shapes.push_back({cxGetM(prhs[0]), cxGetN(prhs[0])});
            shapes.push_back({cxGetM(prhs[1]), cxGetN(prhs[1])});
            // Must come before the forwarded call, so that the name no longer leads back to this
            // spy.
            interp::undefine("pmzf_blocknametovarname");
            cxArray* name = cxCreateString("pmzf_blocknametovarname");
            cxArray* in[] = {name, prhs[0], prhs[1]};
            inCallFcn(1, plhs, 3, in, "builtin");  // the stand-in's own conversion
            cxDestroyArray(name);
        });
    }
    std::vector<std::string> seen;
    std::vector<std::pair<std::size_t, std::size_t>> shapes;
};

TEST_F(VarNames, FullBlockNamesLoseTheirModel) {
    // Everything up to the first slash is cut before the host is asked: it sees "sub/block" and
    // turns that into "sub_block". A name without a slash, like "plain" below, is passed on whole.
    EXPECT_EQ(pmc::fullblocknametovarname("model/sub/block", {}), "sub_block");
    EXPECT_EQ(seen, std::vector<std::string>{"sub/block"});
    SetUp();
    EXPECT_EQ(pmc::fullblocknametovarname("plain", {}), "plain");
    EXPECT_EQ(seen, std::vector<std::string>{"plain"});
}

TEST_F(VarNames, ListFormsAppendAndPassColumns) {
    pmu::vector<pmu::string> result;
    pmc::blocknametovarname(result, {"a b", "1c"}, {"x"});
    SetUp();
    pmc::blocknametovarname(result, {"a b", "1c"}, {"x"});
    // The second call adds to the two names already in result. The space in "a b" becomes an
    // underscore, and "1c" gets a leading x because it starts with a digit.
    EXPECT_EQ(result, (pmu::vector<pmu::string>{"a_b", "x1c", "a_b", "x1c"}));
    EXPECT_EQ(shapes[0], (std::pair<std::size_t, std::size_t>{2, 1}));
    EXPECT_EQ(shapes[1], (std::pair<std::size_t, std::size_t>{1, 1}));
    SetUp();
    // Without this, indexes 0 and 1 would still show the shapes of the first call above.
    shapes.clear();
    pmc::blocknametovarname(result, {}, {});
    // Empty lists still arrive as cells with 0 rows and 1 column, not as 0 x 0.
    EXPECT_EQ(shapes[0], (std::pair<std::size_t, std::size_t>{0, 1}));
    EXPECT_EQ(shapes[1], (std::pair<std::size_t, std::size_t>{0, 1}));
    EXPECT_EQ(pmc::genvarname("x", {"x"}), "x1");
    pmu::vector<pmu::string> g;
    pmc::genvarname(g, {"x", "x"}, {});
    // With nothing in the second list, the names must still differ from one another: the first "x"
    // keeps its form and the second becomes "x1".
    EXPECT_EQ(g, (pmu::vector<pmu::string>{"x", "x1"}));
}

}  // namespace
