// cg_ir_emitter: a parse written as code-generation IR, emitted as C, compiled by gcc and
// loaded; the rebuilt data equals the parsed data field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <memory>

#include "StructgenTestSupport.hpp"
#include "corvex_standin/cg.hpp"
#include "ircodegen/structgen/cg_ir_emitter.hpp"

using namespace structgentest;
using corvex_standin::cg::RecordingContext;

namespace {

// A module with the getter "Node *get_root(void)": on its first call it fills the tables the
// parse wrote and keeps the root in a static pointer.
struct Getter {
    // Owns the context that build works in and collects the codes of fatal errors, which the tests
    // read after build has returned.
    RecordingContext rc;
    // The emitted C file, read back for text searches and failure messages; it stays empty when
    // emission fails.
    std::string source;
    // The rebuilt objects lie in static tables of this library, so the Getter has to outlive each
    // use of the pointer that build returned.
    std::unique_ptr<corvex_standin::cg::SharedLibrary> library;
    // -1 until the emitter has returned, then its result, where 0 means success.
    int emitted = -1;

    // Goes from IR to C file to shared library to a call of the getter. Returns null when
    // emission, compilation or the symbol lookup fails; only a failed compilation also records a
    // test failure, so that callers can expect a refusal.
    Node* build(context& c, struct_type& rootType, void* root, std::string const& dir, char const* module = "tables",
                char const* rootTypeName = "Node") {
        CG_Ctx* ctx = rc.handle();
        CG_Scope* m = cg_scope_create(cg_ctx_global_scope(ctx), module, nullptr);
        CG_Scope* types = cg_scope_create(m, "structgen_types", nullptr);
        // The quotes belong to the string. The generated C takes the real layout of Node and Leaf
        // from this header, which gcc finds through STRUCTGEN_TEST_DIR.
        cg_scope_set_usage(types, "\"structgen_types.h\"");
        cg_scope_import_scope(m, types);
        // The root type is only a name over int32 here; the name is what has to match the header.
        CG_Type* pointer = cg_type_pointer_create(ctx, cg_type_renamed_create(ctx, rootTypeName, cg_ctx_type(ctx, CG_TYPE_INT32), nullptr));
        CG_FcnBuilder* fb = cg_fcn_create_start(ctx);
        cg_fcn_create_add_output(fb, pointer, nullptr);
        CG_Fcn* fcn = cg_fcn_create_end(fb, "get_root", m);
        // The symbol lookup after loading needs get_root to be visible outside the library.
        cg_symbol_set_flags(cg_const_symbol(cg_fcn_const(fcn)), CG_FLAG_EXPORT);
        CG_Var* cache = cg_var_create(cg_fcn_local_scope(fcn), pointer, "_root");
        // The same zero serves as the initial value of _root and as the operand of the test below,
        // so the first call finds the two equal.
        CG_Const* zero = cg_const_create_from_sint32(ctx, nullptr, nullptr, 0);
        cg_var_set_initial_value(cache, zero);
        cg_var_set_flags(cache, CG_FLAG_STATIC);
        CG_Cfg* cfg = cg_fcn_cfg(fcn);
        cg_cfg_start_construction(cfg, nullptr);
        // Opens "if (_root == 0)". What the parse appends up to cg_cfg_end_if lands in this
        // branch, so the tables are filled once.
        cg_cfg_begin_if(cfg, cg_cfg_append_new_node(cfg, CG_NODE_EQUAL, nullptr, 2,
                                                    cg_cfg_append_new_node(cfg, CG_NODE_VAR, nullptr, 1, cache), zero));
        cg_ir_emitter emitter(cg_fcn_local_scope(fcn), cfg, cache);
        c.parse(emitter, rootType, root);
        cg_cfg_end_if(cfg);
        // Placed after the branch, so later calls, which skip the filling, still return the cached
        // root.
        cg_cfg_append_new_node(cfg, CG_NODE_ASSIGN, nullptr, 2, cg_fcn_output(fcn, 0), cache);
        cg_cfg_end_construction(cfg, nullptr, 0);
        emitted = cg_c_emit_module(m, dir.c_str(), 0);
        if (emitted != 0) return nullptr;
        std::string c_file = dir + module + ".c", lib = dir + "lib" + module + ".so";
        std::FILE* f = std::fopen(c_file.c_str(), "rb");
        // ch is an int so that EOF stays distinct from a byte 0xFF; if the file could not be
        // opened, the loop does not run.
        for (int ch; f && (ch = std::fgetc(f)) != EOF;) source += static_cast<char>(ch);
        if (f) std::fclose(f);
        auto result = corvex_standin::cg::compileSharedLibrary(
            {c_file}, lib, corvex_standin::cg::BuildInputs{{STRUCTGEN_TEST_DIR}, {}, {}});
        if (!result.ok()) {
            ADD_FAILURE() << result.output << source;
            return nullptr;
        }
        library.reset(new corvex_standin::cg::SharedLibrary(lib));
        auto get = reinterpret_cast<Node* (*)(void)>(library->symbol("get_root"));
        if (!get) return nullptr;
        Node* first = get();
        // The second call must take the cached path and give the same address.
        EXPECT_EQ(first, get());
        return first;
    }
};

// Turns each whitespace character into one blank and keeps the length: "a\tb\n" becomes "a b ".
// The cast to unsigned char is needed because isspace is undefined for negative values, which
// bytes from 0x80 up have where char is signed.
std::string spaced(char const* text) {
    std::string s = text ? text : "";
    for (char& ch : s)
        if (std::isspace(static_cast<unsigned char>(ch))) ch = ' ';
    return s;
}

// Field by field, following pointers; the same original object must always map to the same
// rebuilt one.
class Compare {
public:
    void nodes(Node const* a, Node const* b) {
        if (!pointers(a, b)) return;
        // Recorded before the fields are followed: in the first test nodes[1].parent leads back to
        // nodes[0], and the recursion would not end otherwise.
        if (!seen.emplace(a, b).second) return;
        EXPECT_EQ(a->flag, b->flag);
        EXPECT_EQ(a->index, b->index);
        EXPECT_EQ(a->n, b->n);
        for (std::uint32_t k = 0; a->values && b->values && k < a->n; ++k) EXPECT_EQ(a->values[k], b->values[k]);
        // The loop above is skipped when either pointer is null, so a difference in that respect
        // is checked here.
        EXPECT_EQ(a->values == nullptr, b->values == nullptr);
        texts(a->name, b->name);
        EXPECT_EQ(a->nleaves, b->nleaves);
        // Each element is recorded by its address. When leafptrs[0] later points to leaves[2] of
        // the original, the rebuilt pointer must lead to element 2 of the rebuilt array and not to
        // an equal copy.
        for (std::uint32_t k = 0; a->leaves && b->leaves && k < a->nleaves; ++k) leaves(&a->leaves[k], &b->leaves[k]);
        nodes(a->parent, b->parent);
        nodes(a->next, b->next);
        EXPECT_EQ(a->nptrs, b->nptrs);
        for (std::uint16_t k = 0; a->leafptrs && b->leafptrs && k < a->nptrs; ++k) leaves(a->leafptrs[k], b->leafptrs[k]);
        EXPECT_EQ(a->kind, b->kind);
        // The static type of payload is void*, so kind has to pick the cast; any value but 1 is
        // treated as a Leaf.
        if (a->kind == 1) nodes(static_cast<Node const*>(a->payload), static_cast<Node const*>(b->payload));
        else leaves(static_cast<Leaf const*>(a->payload), static_cast<Leaf const*>(b->payload));
        EXPECT_EQ(a->i16, b->i16);
        EXPECT_EQ(a->f4, b->f4);
        EXPECT_EQ(a->i8, b->i8);
        texts(a->note, b->note);
    }
    void leaves(Leaf const* a, Leaf const* b) {
        if (!pointers(a, b)) return;
        auto it = seen.find(a);
        if (it != seen.end()) {
            EXPECT_EQ(it->second, b);
            return;
        }
        seen.emplace(a, b);
        EXPECT_EQ(a->value, b->value);
        EXPECT_EQ(a->id, b->id);
    }

private:
    // True only for a pair that still has to be walked: both pointers set and a not met before.
    // For a known object it checks that b is the partner recorded the first time.
    bool pointers(void const* a, void const* b) {
        EXPECT_EQ(a == nullptr, b == nullptr);
        if (!a || !b) return false;
        auto it = seen.find(a);
        if (it != seen.end()) {
            EXPECT_EQ(it->second, b) << "one object rebuilt twice";
            return false;
        }
        return true;
    }
    void texts(char const* a, char const* b) {
        EXPECT_EQ(a == nullptr, b == nullptr);
        if (a && b) {
            // Only the original goes through spaced, because the emitter is expected to write
            // whitespace as blanks; a tab left in the rebuilt text would fail.
            EXPECT_EQ(spaced(a), std::string(b));
        }
    }
    // From original to rebuilt address. Nodes and Leafs share the map, which works since neither
    // contains the other and an address thus stands for one object.
    std::map<void const*, void const*> seen;
};

class TableEmit : public ::testing::Test {
protected:
    void TearDown() override {
        // The directory is kept after a failure so that the generated files can be inspected.
        if (HasFailure()) dir.keep();
    }
    corvex_standin::cg::ScratchDir dir{"tables"};
};

}  // namespace

TEST_F(TableEmit, RebuiltDataEqualsTheParsedData) {
    context c;
    struct_type& node = describe(c);
    Leaf leaves[3] = {{1.5, 10}, {-2.0, 20}, {3.25, -30}};  // padded: 16 bytes apart, 12 of fields
    double values[3] = {0.25, -0.5, 1e300};
    Node nodes[5] = {};
    // Points to the leaves out of order, so that an entry of the pointer table differs from its
    // target: entry 0 leads to leaf 2.
    Leaf* pointers[2] = {&leaves[2], &leaves[0]};
    std::string big(2000, 'x');
    // Every ninth character gets a byte from 0x80 to 0xE3. None is zero, so the C string keeps its
    // 2000 characters.
    for (std::size_t k = 0; k < big.size(); k += 9) big[k] = static_cast<char>(0x80 + k % 100);
    // Texts that are awkward inside a C literal: whitespace, a quote that would end it, a
    // trigraph, a comment end and a format directive, a long text and an empty one. The escaped
    // question mark keeps the trigraph from being replaced in this source.
    char const* notes[5] = {"tab\there\nnewline", "\"); system(\"x\"); (\"", "back\\slash ?\?/ */ %n", big.c_str(), ""};
    for (int k = 0; k < 5; ++k) {
        // nodes[1] gets index 0 for the check below that zero fields are not written; the others
        // are non-zero.
        nodes[k].index = k == 1 ? 0 : 100 + k;
        nodes[k].next = k < 3 ? &nodes[k + 1] : nullptr;
        nodes[k].parent = k > 0 ? &nodes[k - 1] : nullptr;
        nodes[k].note = notes[k];
        nodes[k].kind = static_cast<std::int8_t>(k % 2);
        // Odd nodes point to nodes[0]; nodes 0, 2 and 4 point to leaves 0, 2 and 1.
        nodes[k].payload = k % 2 ? static_cast<void*>(&nodes[0]) : static_cast<void*>(&leaves[k % 3]);
    }
    // 2 rather than 1 shows that the byte itself survives, not just its truth value.
    nodes[4].flag = 2;
    nodes[4].n = 3;
    nodes[4].values = values;
    nodes[4].name = "root";
    nodes[4].nleaves = 3;
    nodes[4].leaves = leaves;
    nodes[4].nptrs = 2;
    nodes[4].leafptrs = pointers;
    // Makes the other four nodes reachable from the root: following next four times from nodes[4]
    // ends at nodes[3], which holds the long text.
    nodes[4].next = &nodes[0];
    nodes[4].i16 = -1234;
    nodes[4].f4 = -0.125f;
    nodes[4].i8 = -128;

    Getter g;
    Node* rebuilt = g.build(c, node, &nodes[4], dir.path());
    ASSERT_NE(nullptr, rebuilt) << g.rc.printed();
    EXPECT_NE(&nodes[4], rebuilt);
    Compare().nodes(&nodes[4], rebuilt);
    EXPECT_EQ(rebuilt->flag, 2);
    EXPECT_EQ("tab here newline", std::string(rebuilt->next->note));
    EXPECT_EQ(big, std::string(rebuilt->next->next->next->next->note));

    // Tables by type and level; the root in entry 4 of its table.
    for (char const* text : {"static Node Node_tab[5]", "static Leaf Leaf_tab[3]", "static Leaf *Leaf_ptr_tab[2]",
                             "static double double_tab[3]", "/* starting table: Node_tab */",
                             "memset(Node_tab, 0, sizeof(Node_tab));", "_root = (Node_tab + 4U);",
                             "Node_tab[4].note = \"\";", "Leaf_ptr_tab[0] = (Leaf_tab + 2U);"})
        EXPECT_NE(std::string::npos, g.source.find(text)) << text << "\n" << g.source;
    // A zero field gives no statement.
    EXPECT_EQ(std::string::npos, g.source.find("Node_tab[1].index"));
    EXPECT_TRUE(g.rc.fatalCodes().empty());
}

TEST_F(TableEmit, TheFirstObjectIsTheBareTable) {
    context c;
    struct_type& node = describe(c);
    Node nodes[2] = {};
    // The second node gives the table two entries, so the bare name comes from the root being
    // entry 0 and not from a table of one.
    nodes[0].next = &nodes[1];
    nodes[1].index = 7;
    Getter g;
    Node* rebuilt = g.build(c, node, &nodes[0], dir.path());
    ASSERT_NE(nullptr, rebuilt);
    Compare().nodes(&nodes[0], rebuilt);
    EXPECT_NE(std::string::npos, g.source.find("_root = Node_tab;"));
    // Tables no object reached have no variable.
    EXPECT_EQ(std::string::npos, g.source.find("Leaf_tab"));
}

// These names would go into the generated C as they are, so one that is not a plain identifier
// must stop the emission before a file appears. The cases try an added declaration, an added
// statement and a keyword; the last block tries the module name.
TEST_F(TableEmit, HostileStructAndFieldNamesAreRefused) {
    struct Case {
        char const* struct_name;
        char const* field_name;
    } const cases[] = {{"Node; int evil", "index"}, {"Node", "index = 1; system(\"x\")"}, {"int", "index"}};
    for (Case const& k : cases) {
        context c;
        struct_type& s = c.add_struct_type(k.struct_name);
        c.add_field(s, k.field_name, int32_tag, 0);
        Node n = {};
        n.flag = 1;  // the first field, non-zero so that it is written
        corvex_standin::cg::ScratchDir out("hostile");
        Getter g;
        // The struct name is also passed as the root type name, so the pointer type of the getter
        // carries it too.
        EXPECT_EQ(nullptr, g.build(c, s, &n, out.path(), "hostile", k.struct_name));
        EXPECT_NE(0, g.emitted);
        // Exactly one code is expected, so nothing more may be reported after the refusal.
        EXPECT_EQ(std::vector<int>{CG_FATAL_INVALID_NAME}, g.rc.fatalCodes());
        EXPECT_FALSE(std::ifstream(out.path() + "hostile.c").good());
        EXPECT_FALSE(std::ifstream(out.path() + "hostile.h").good());
    }
    context c;
    struct_type& node = describe(c);
    Node n = {};
    corvex_standin::cg::ScratchDir out("module");
    Getter g;
    EXPECT_EQ(nullptr, g.build(c, node, &n, out.path(), "tables;evil"));
    EXPECT_EQ(std::vector<int>{CG_FATAL_INVALID_NAME}, g.rc.fatalCodes());
}
