// Structure descriptions and the call order of a parse on an emitter.
#include <gtest/gtest.h>

#include <algorithm>

#include "StructgenTestSupport.hpp"

using namespace structgentest;

// Covers the reuse of a structure by name and the interning of texts.
TEST(Description, AStructTypeIsMadeOnceAndKeepsItsFields) {
    context c;
    struct_type& s = c.add_struct_type("S");
    c.add_field(s, "a", int32_tag, 0);
    // A separate buffer with the same text, so the lookup has to go by content and not by address.
    std::string temporary = "S";
    EXPECT_EQ(&s, &c.add_struct_type(temporary.c_str()));
    EXPECT_EQ(1u, s.fields().size());
    EXPECT_EQ(c.make_string("S"), c.make_string(temporary.c_str()));
    // 3000 characters exceed the arena block of 1024, so this takes the path with a block of its
    // own.
    std::string long_name(3000, 'n');
    EXPECT_EQ(long_name, c.make_string(long_name.c_str()));
}

// Compares the computed field offsets with those of a real C++ structure, by parsing one and
// checking every value read.
TEST(Description, FieldsLieAtTheirNaturalOffsetsAndTheSizeIsTheirSum) {
    struct Example {
        std::uint8_t flag;
        std::int32_t index;
        std::uint32_t n;
        double* p;
    };
    context c;
    struct_type& s = c.add_struct_type("Example");
    c.add_field(s, "flag", flag_tag, 0);
    c.add_field(s, "index", int32_tag, 0);
    c.add_field(s, "n", uint32_tag, 0);
    c.add_field(s, "p", real_tag, 1);
    // 1 + 4 + 4 + 8 bytes, without the padding after flag and n.
    EXPECT_EQ(17u, s.object_size());
    EXPECT_EQ(2u, s.position(c.make_string("index")));
    double d = 2.5;
    Example e{1, -7, 42, &d};
    // The flag takes byte 0, index starts at 4 and n at 8; the pointer then moves from 12 up to
    // 16. The parse must arrive at the same places.
    static_assert(offsetof(Example, p) == 16, "the platform's natural layout");
    RecordingEmitter r;
    c.parse(r, s, &e);
    // Table lines give index, type, level and count; a pointer is shown as table:entry. The double
    // has a table of its own, whose entry has no field name and is shown with a dash.
    std::vector<std::string> expected = {"start",        "table 0 Example 1 1", "table 1 tag1 1 1", "start_table 0",
                                         "0 flag tag9 1", "0 index tag5 -7",    "0 n tag8 42",      "0 p -> 1:0",
                                         "start_table 1", "0 - tag1 2.5",       "end 0 0"};
    EXPECT_EQ(expected, r.log);
}

TEST(Description, LevelsAndBuiltinsMakeTheirTablesInOrder) {
    context c;
    c.add_struct_type("S");
    ASSERT_EQ(1u, c.num_tables());
    // Asking for level 3 also creates level 2, so two tables join the structure's own.
    c.get_dt_reference("S", 3);
    ASSERT_EQ(3u, c.num_tables());
    for (unsigned long k = 0; k < 3; ++k) {
        EXPECT_EQ(k, c.table(k).index());
        EXPECT_EQ(k + 1, c.table(k).level());
        EXPECT_STREQ("S", dynamic_cast<reference_table_rec const&>(c.table(k)).type_name());
    }
    struct_type& t = c.add_struct_type("T");
    c.add_field(t, "x", real_tag, 1);
    // T takes table 3, and its pointer field creates table 4 for the double at level 1.
    ASSERT_EQ(5u, c.num_tables());
    auto const& builtin = dynamic_cast<builtin_table_rec const&>(c.table(4));
    EXPECT_EQ(real_tag, builtin.tag());
    EXPECT_EQ(1u, builtin.level());
    // A length field on an inline builtin adds nothing; an undeclared name is opaque.
    c.add_field(t, "bad", real_tag, 0, "x");
    EXPECT_EQ(1u, t.fields().size());
    // Both requests end at the context's single opaque type, hence the equal addresses.
    EXPECT_EQ(&c.get_dt_reference("Undeclared", 1), &c.get_dt_reference(nullptr, 1));
}

// The test data: five leaves, three doubles, two nodes.
struct Data {
    // The last leaf is all zero but still counts as an entry, because nleaves is 3.
    Leaf leaves[3] = {{1.5, 10}, {-2.0, 20}, {0.0, 0}};
    double values[3] = {0.25, 0.5, 4.0};
    // Zeroed, so fields not set below are read as 0 or null.
    Node nodes[2] = {};
    // The pointers lead into this same object, so a copy of it would still refer to the original's
    // members.
    Data() {
        Node& root = nodes[0];
        root.flag = 1;
        root.index = -3;
        // Length of values; without it the pointer would be read as null.
        root.n = 3;
        root.values = values;
        root.name = "root";
        root.nleaves = 3;
        root.leaves = leaves;
        root.next = &nodes[1];
        root.kind = 7;              // no alternative: the default, a Leaf
        root.payload = &leaves[1];  // an object reached twice
        root.i16 = -300;
        root.f4 = 0.75f;
        Node& child = nodes[1];
        child.name = "child";
        child.parent = &root;  // back to the parent
        child.kind = 1;        // a Node
        child.payload = &root;
        child.i8 = -5;
        child.note = "";
    }
};

// Checks the whole call sequence on data with a cycle, a shared object, an array and a polymorphic
// pointer.
TEST(Parse, CallsTheEmitterInItsOrder) {
    context c;
    struct_type& node = describe(c);
    Data d;
    RecordingEmitter r;
    c.parse(r, node, &d.nodes[0]);
    // Table 3, the pointers to leaves, is announced with count 0 but has no start_table, as no
    // pointer array is set in this data. The root closes the log as entry 0 of table 1.
    std::vector<std::string> expected = {
        "start", "table 0 Leaf 1 3", "table 1 Node 1 2", "table 2 tag1 1 3", "table 3 Leaf 2 0",
        // every leaf of the array, in address order
        "start_table 0", "0 value tag1 1.5", "0 id tag5 10", "1 value tag1 -2", "1 id tag5 20", "2 value tag1 0",
        "2 id tag5 0",
        "start_table 1",
        "0 flag tag9 1", "0 index tag5 -3", "0 n tag8 3", "0 values -> 2:0", "0 name tag10 \"root\"",
        "0 nleaves tag8 3", "0 leaves -> 0:0", "0 parent null", "0 next -> 1:1", "0 nptrs tag7 0", "0 leafptrs null",
        "0 kind tag3 7", "0 payload -> 0:1", "0 i16 tag4 -300", "0 f4 tag0 0.75", "0 i8 tag3 0", "0 note tag10 (null)",
        "1 flag tag9 0", "1 index tag5 0", "1 n tag8 0", "1 values null", "1 name tag10 \"child\"",
        "1 nleaves tag8 0", "1 leaves null", "1 parent -> 1:0", "1 next null", "1 nptrs tag7 0", "1 leafptrs null",
        "1 kind tag3 1", "1 payload -> 1:0", "1 i16 tag4 0", "1 f4 tag0 0", "1 i8 tag3 -5", "1 note tag10 \"\"",
        // the three doubles that n counts
        "start_table 2", "0 - tag1 0.25", "1 - tag1 0.5", "2 - tag1 4",
        "end 1 0"};
    EXPECT_EQ(expected, r.log);
}

TEST(Parse, PointerTablesHoldTheirTargetsAndANullRootGivesNoEnd) {
    context c;
    struct_type& node = describe(c);
    Data d;
    // The targets are deliberately not in address order: entries are numbered by where the
    // pointers lie, so entry 0 leads to leaf 2 and entry 1 to leaf 0.
    Leaf* pointers[2] = {&d.leaves[2], &d.leaves[0]};
    // leafptrs is read as an array of this length; with 0 it would be reported as null.
    d.nodes[1].nptrs = 2;
    d.nodes[1].leafptrs = pointers;
    RecordingEmitter r;
    c.parse(r, node, &d.nodes[0]);
    auto has = [&](std::string const& line) { return std::find(r.log.begin(), r.log.end(), line) != r.log.end(); };
    EXPECT_TRUE(has("table 3 Leaf 2 2"));
    EXPECT_TRUE(has("1 leafptrs -> 3:0"));
    EXPECT_TRUE(has("0 - -> 0:2"));
    EXPECT_TRUE(has("1 - -> 0:0"));
    // With a null root the tables are still announced, all with count 0, but no table is started
    // and end is missing.
    RecordingEmitter none;
    c.parse(none, node, nullptr);
    EXPECT_EQ((std::vector<std::string>{"start", "table 0 Leaf 1 0", "table 1 Node 1 0", "table 2 tag1 1 0",
                                        "table 3 Leaf 2 0"}),
              none.log);
}
