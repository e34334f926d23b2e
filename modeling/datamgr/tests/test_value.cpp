// Values: construction, resolve states, sharing, attributes, subscripting and hashing.
#include <climits>

#include "DataManagerTestSupport.hpp"
#include "coreutil/Hasher.hpp"

namespace datamgr_test {
namespace {

using data_manager::Value;
using data_manager::ValueTraitId;

using ValueTest = DataManagerTest;

// Null data is legal for a resolved value and stands for zeros, so a caller can reserve storage by
// shape alone: 2 x 2 gives four zeros to read back.
TEST_F(ValueTest, ResolvedWithoutDataIsZeroFilled) {
    Value v(*ctx, ValueTraitId::RESOLVED, pmu::DataTypeId::REAL, pmu::Dimension(2, 2), unit("m"),
            nullptr);
    EXPECT_TRUE(v.isResolved());
    EXPECT_EQ(pmu::DataTypeId::REAL, v.getDataType());
    EXPECT_EQ(pmu::Dimension(2, 2), v.getDimension());
    EXPECT_EQ("m", unitText(v));
    EXPECT_EQ((std::vector<double>{0, 0, 0, 0}), numbers(v));

    // With the unit and data arguments left out, the unit is one and the data takes the same zero
    // fill, here for INTEGER elements.
    Value dimensionless(*ctx, ValueTraitId::RESOLVED, pmu::DataTypeId::INTEGER, pmu::Dimension(1, 3));
    EXPECT_TRUE(dimensionless.getUnit().isOne());
    EXPECT_EQ((std::vector<double>{0, 0, 0}), numbers(dimensionless));
}

TEST_F(ValueTest, DataIsCopiedInColumnMajorOrder) {
    double data[] = {1, 2, 3, 4, 5, 6};
    // Column-major means element (i, j) of this 2 x 3 value sits at i + 2*j, so 1 and 2 form the
    // first column and 6 is element (1, 2).
    Value v(*ctx, ValueTraitId::RESOLVED, pmu::DataTypeId::REAL, pmu::Dimension(2, 3), unit("s"),
            data);
    data[0] = 99;  // the value holds its own copy
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5, 6}), numbers(v));
}

TEST_F(ValueTest, EmptyResolvedValueHasNonNullData) {
    Value v = real({}, "m", pmu::Dimension(0, 0));
    EXPECT_TRUE(v.isResolved());
    EXPECT_NE(nullptr, v.getGenericValue());
}

TEST_F(ValueTest, ReadingAnUnresolvedValueRaises) {
    // Type, dimension and unit are known before any data arrives, and a default Dimension is 1 x
    // 1. Asking for these must not raise; only reading the elements does.
    Value v(*ctx, ValueTraitId::UNRESOLVED, pmu::DataTypeId::REAL, pmu::Dimension(), unit("m"),
            nullptr);
    EXPECT_FALSE(v.isResolved());
    EXPECT_EQ(pmu::Dimension(1, 1), v.getDimension());
    EXPECT_EQ("m", unitText(v));
    v.getAttributes().setName("p");
    // The name set just before travels as the first error argument, which lets a report say which
    // value lacked data. The three unused arguments stay empty strings.
    EXPECT_EQ("data_manager:value:QueryUnresolvedValue", errorOf([&] { v.getGenericValue(); }));
    EXPECT_EQ((std::vector<std::string>{"p", "", "", ""}), env->last.args);
}

TEST_F(ValueTest, BadConstructionArgumentsAreErrors) {
    EXPECT_EQ("data_manager:value:InvalidElementType", errorOf([&] {
                  Value(*ctx, ValueTraitId::RESOLVED, static_cast<pmu::DataTypeId::Type>(7),
                        pmu::Dimension());
              }));
    EXPECT_EQ("7", env->last.args[0]);
    // With a 64-bit unsigned long, ULONG_MAX / 2 rows times 4 columns is 2^65 - 4 elements, a
    // count that wraps around.
    EXPECT_EQ("data_manager:value:InvalidDimension", errorOf([&] {
                  Value(*ctx, ValueTraitId::RESOLVED, pmu::DataTypeId::REAL,
                        pmu::Dimension(ULONG_MAX / 2, 4));
              }));
    // Here the element count fits but the byte size does not: 2^61 REAL elements of 8 bytes make
    // 2^64, which wraps to 0. The value is unresolved, so the limit has to be checked at
    // construction and not first when data is supplied.
    EXPECT_EQ("data_manager:value:InvalidDimension", errorOf([&] {
                  Value(*ctx, ValueTraitId::UNRESOLVED, pmu::DataTypeId::REAL,
                        pmu::Dimension(ULONG_MAX / 8 + 1, 1));
              }));
}

TEST_F(ValueTest, SharingResolvesTheUnresolvedSideAndEveryCopy) {
    Value u = unresolved("m");
    Value copy(u);
    Value assigned = real({7});
    // The target was resolved to 7. Assignment drops that data and ties it to u's unresolved
    // state, so it must follow u's later resolution just as the copy does.
    assigned = u;
    Value r = real({5}, "m");

    u.share(r);
    for (Value const* v : {&u, &copy, &assigned}) {
        EXPECT_TRUE(v->isResolved());
        EXPECT_EQ((std::vector<double>{5}), numbers(*v));
        // Equal pointers show that sharing hands over the storage itself; equal numbers alone
        // would also pass for a duplicate.
        EXPECT_EQ(r.getGenericValue(), v->getGenericValue());
    }
}

TEST_F(ValueTest, SharingWorksFromTheResolvedSideToo) {
    Value r = real({5}, "m");
    Value u = unresolved("m");
    Value copy(u);
    r.share(u);
    EXPECT_EQ((std::vector<double>{5}), numbers(copy));
    EXPECT_EQ((std::vector<double>{5}), numbers(r));
}

TEST_F(ValueTest, TwoUnresolvedValuesShareTheirLaterResolution) {
    // As parameters of connected nodes: sharing first, the default arrives afterwards.
    Value a = unresolved("m");
    Value b = unresolved("m");
    Value c = unresolved("m");
    // Taken before any sharing and passed to no share call itself, this copy can learn of the
    // resolution only through the state it has in common with a.
    Value copyOfA(a);
    a.share(b);
    // c joins through a, which is already tied to b, so groups must merge whole: a, b, c and the
    // copy now wait for one value.
    c.share(a);
    EXPECT_FALSE(a.isResolved());
    Value r = real({2.5}, "m");
    b.share(r);  // either member of the group may be resolved
    for (Value const* v : {&a, &b, &c, &copyOfA}) EXPECT_EQ((std::vector<double>{2.5}), numbers(*v));
    // The group is now resolved as a whole.
    Value other = real({1}, "m");
    // c was not the one resolved directly, yet it counts as resolved because b's resolution
    // reached the group. A second resolved value would therefore conflict.
    EXPECT_EQ("data_manager:value:OverresolvingValue", errorOf([&] { c.share(other); }));
}

TEST_F(ValueTest, SharingTwoResolvedValuesRaisesAndChangesNothing) {
    Value r1 = real({1}, "m");
    Value r2 = real({2}, "m");
    r1.getAttributes().setName("a");
    r2.getAttributes().setName("b");
    // The receiver's name is reported first and the argument's second. Both values are read again
    // afterwards because the error has to come before either is modified.
    EXPECT_EQ("data_manager:value:OverresolvingValue", errorOf([&] { r1.share(r2); }));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "", ""}), env->last.args);
    EXPECT_EQ((std::vector<double>{1}), numbers(r1));
    EXPECT_EQ((std::vector<double>{2}), numbers(r2));
}

TEST_F(ValueTest, SharingValuesThatAreOneAlreadyIsHarmless) {
    Value r = real({1}, "m");
    Value copy(r);
    // Both sides are resolved, which raises for unrelated values. A copy already stands for the
    // same data, so there is no conflict to report.
    EXPECT_EQ("", errorOf([&] { r.share(copy); }));
    Value u = unresolved();
    Value v = unresolved();
    u.share(v);
    // Joining the same pair in the opposite direction must not link the group back to itself, or a
    // search for its data might not end. Resolving u and reading v shows the links still lead to
    // one place.
    EXPECT_EQ("", errorOf([&] { v.share(u); }));  // no cycle: resolving still works
    Value x = real({3});
    u.share(x);
    EXPECT_EQ((std::vector<double>{3}), numbers(v));
}

TEST_F(ValueTest, SharedGroupsOutliveTheirMembers) {
    Value* a = new Value(unresolved("m"));
    Value b = unresolved("m");
    b.share(*a);
    // The group's state must be kept alive by its remaining members and not belong to the value
    // that b was joined to; otherwise the next share would touch freed memory.
    delete a;
    Value r = real({4}, "m");
    b.share(r);
    EXPECT_EQ((std::vector<double>{4}), numbers(b));
}

TEST_F(ValueTest, AssignmentSharesDataAndKeepsTheTargetsAttributes) {
    Value a = real({1}, "m");
    a.getAttributes().setName("p");
    a.getAttributes().setDescription("length");
    Value b = real({2, 3}, "cm");
    b.getAttributes().setName("q");
    a = b;
    EXPECT_EQ(b.getGenericValue(), a.getGenericValue());
    EXPECT_EQ(pmu::Dimension(1, 2), a.getDimension());
    EXPECT_EQ("cm", unitText(a));
    EXPECT_EQ("p", a.getAttributes().getName());
    EXPECT_EQ("length", a.getAttributes().getDescription());
    // Releasing the old data before taking the new would lose it here, where both are the same.
    a = a;
    EXPECT_EQ((std::vector<double>{2, 3}), numbers(a));
}

TEST_F(ValueTest, CopySharesDataAndCopiesAttributes) {
    Value a = real({1, 2}, "m");
    a.getAttributes().setName("p");
    a.getAttributes().setDefaultValue(real({9}, "m"));
    // Unlike assignment, copy construction also takes the source's attributes, including the
    // default value held within them.
    Value c(a);
    EXPECT_EQ(a.getGenericValue(), c.getGenericValue());
    EXPECT_EQ("p", c.getAttributes().getName());
    EXPECT_EQ((std::vector<double>{9}), numbers(c.getAttributes().getDefaultValue()));
    c.getAttributes().setName("other");  // the attributes are the copy's own
    EXPECT_EQ("p", a.getAttributes().getName());
}

TEST_F(ValueTest, AttributesStartEmptyWithAnEmptyDefault) {
    Value const v = real({1});
    data_manager::ValueAttributes const& attributes = v.getAttributes();
    EXPECT_EQ("", attributes.getName());
    EXPECT_EQ("", attributes.getDescription());
    Value const& d = attributes.getDefaultValue();
    EXPECT_TRUE(d.isResolved());
    EXPECT_EQ(pmu::DataTypeId::REAL, d.getDataType());
    EXPECT_EQ(pmu::Dimension(0, 0), d.getDimension());
    EXPECT_TRUE(d.getUnit().isOne());
    EXPECT_EQ(&attributes, &v.getAttributes());  // made once

    data_manager::ValueAttributes copy(*ctx);
    copy.setName("n");
    copy.setDescription("d");
    copy.setDefaultValue(real({3}));
    data_manager::ValueAttributes target(*ctx);
    // Assigning attributes directly replaces name, description and default, whereas assigning a
    // Value leaves the target's attributes alone.
    target = copy;
    EXPECT_EQ("n", target.getName());
    EXPECT_EQ("d", target.getDescription());
    EXPECT_EQ((std::vector<double>{3}), numbers(target.getDefaultValue()));
}

TEST_F(ValueTest, SubscriptedCopySelectsElements) {
    Value v = real({1, 2, 3, 4}, "m");
    v.getAttributes().setName("p");
    // Indices are zero-based and linear, and the subscript's own dimension shapes the result: 2
    // and 0 pick 3 and then 1 into a 1 x 2 value.
    Value s(v, pmu::SubsRef(pmu::Dimension(1, 2), pmu::vector<unsigned long>{2, 0}));
    EXPECT_TRUE(s.isResolved());
    EXPECT_EQ(pmu::Dimension(1, 2), s.getDimension());
    EXPECT_EQ((std::vector<double>{3, 1}), numbers(s));
    EXPECT_EQ("m", unitText(s));
    // A selection needs storage of its own, and unlike a plain copy it starts without the source's
    // name.
    EXPECT_NE(v.getGenericValue(), s.getGenericValue());
    EXPECT_EQ("", s.getAttributes().getName());

    char text[] = {'a', 'b', 'c'};
    Value chars(*ctx, ValueTraitId::RESOLVED, pmu::DataTypeId::STRING, pmu::Dimension(1, 3),
                unit("1"), text);
    // An index may repeat: 1 twice picks 'b' twice.
    Value picked(chars, pmu::SubsRef(pmu::Dimension(2, 1), pmu::vector<unsigned long>{1, 1}));
    EXPECT_EQ(0, std::memcmp("bb", picked.getGenericValue(), 2));
}

TEST_F(ValueTest, BadSubscriptsAreErrorsAndNeverRead) {
    Value v = real({1, 2, 3, 4});
    EXPECT_EQ("data_manager:value:IndexOutOfRange", errorOf([&] {
                  // Index 1 is valid, but 4 is one past the last of four elements.
                  Value(v, pmu::SubsRef(pmu::Dimension(1, 2), pmu::vector<unsigned long>{1, 4}));
              }));
    EXPECT_EQ((std::vector<std::string>{"4", "4", "", ""}), env->last.args);
    EXPECT_EQ("data_manager:value:InvalidSubscript", errorOf([&] {
                  // A 2 x 2 shape needs four indices and gets one.
                  Value(v, pmu::SubsRef(pmu::Dimension(2, 2), pmu::vector<unsigned long>{0}));
              }));
    EXPECT_EQ("data_manager:value:QueryUnresolvedValue", errorOf([&] {
                  Value(unresolved(), pmu::SubsRef(pmu::Dimension(), pmu::vector<unsigned long>{0}));
              }));
    Value none(v, pmu::SubsRef());
    EXPECT_EQ(pmu::Dimension(0, 0), none.getDimension());
}

std::vector<unsigned int> md5(Value const& v) {
    pmu::MD5Hasher hasher;
    v.hash(hasher);
    pmu::vector<unsigned int> words;
    hasher.hashValue(words);
    return std::vector<unsigned int>(words.begin(), words.end());
}

TEST_F(ValueTest, HashFollowsContentNotIdentity) {
    Value a = real({1, 2}, "m");
    EXPECT_EQ(md5(a), md5(real({1, 2}, "m")));
    EXPECT_EQ(md5(a), md5(Value(a)));
    Value named(a);
    named.getAttributes().setName("ignored");
    EXPECT_EQ(md5(a), md5(named));

    // Every entry departs from a in a single respect: unit, one element, shape, element type, or
    // being unresolved.
    std::vector<Value> different = {
        real({1, 2}, "cm"), real({1, 3}, "m"), real({1, 2}, "m", pmu::Dimension(2, 1)),
        integer({1, 2}, "m"), unresolved("m", pmu::Dimension(1, 2))};
    for (Value const& d : different) EXPECT_NE(md5(a), md5(d)) << unitText(d);
    // An unresolved value hashes as what it comes to stand for once shared.
    Value u = unresolved("m", pmu::Dimension(1, 2));
    Value r = real({1, 2}, "m");
    u.share(r);
    EXPECT_EQ(md5(a), md5(u));
}

TEST_F(ValueTest, HashImageIsFixed) {
    // resolved flag, type id, rows, columns, unit text, then the elements.
    class Recorder : public pmu::Hasher {
    public:
        // The flush pushes out bytes still held back, so the recording is complete only after
        // hashValue has been called.
        void hashValue(pmu::vector<unsigned int>&) override { flush(); }
        std::vector<unsigned char> bytes;

    protected:
        void hashBytes(unsigned char const* b, unsigned char const* e) override {
            bytes.insert(bytes.end(), b, e);
        }
    } recorder;
    integer({-2}, "m").hash(recorder);
    pmu::vector<unsigned int> unused;
    recorder.hashValue(unused);
    // Numbers go out as 32-bit words, most significant byte first. Rows and columns take two words
    // with the low word first, so 1 becomes 0, 0, 0, 1 followed by four zeros. The unit text
    // carries no length or terminator. Changing any of this changes the hash of existing values.
    std::vector<unsigned char> expected = {1,                                 // resolved
                                           0, 0, 0, 2,                        // INTEGER
                                           0, 0, 0, 1, 0, 0, 0, 0,            // rows
                                           0, 0, 0, 1, 0, 0, 0, 0,            // columns
                                           'm',                               // unit
                                           0xff, 0xff, 0xff, 0xfe};           // -2
    EXPECT_EQ(expected, recorder.bytes);
}

}  // namespace
}  // namespace datamgr_test
