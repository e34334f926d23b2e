// The C emitter: modules built through both interfaces are compiled by gcc and run; linkage,
// declarations and determinism; hostile texts and names.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "CgTestSupport.hpp"
#include "tests/FailingWrites.hpp"

using namespace CG;
using cgtest::CgTest;

namespace {

// Appends statement s at the end of f's body.
void append(Fcn* f, Stmt* s) {
    // Each call inserts at the current end edge, so statements run in the order of the append
    // calls. The statement is first wrapped in a basic block, which is what the graph's insert
    // takes.
    NodeFactory nf(f->cfg());
    RegionFactory rf(nf, nullptr);
    f->cfg().insert(f->cfg().endEdge(), rf.basicBlock(s));
}

// varExpr alone names the variable's place and serves as the target of an assignment; the
// dereference around it reads the value. Operands and call arguments therefore go through load,
// assignment targets do not.
Expr* load(NodeFactory& nf, Var* v) { return nf.derefExpr(nf.varExpr(v)); }

// Declares a function that has no body here: the input is untyped and the result a double. The
// emitter recognises the name when it is called and includes the header that provides it, as the
// tests check for "sqrt" (math.h) and "sign" (cg_rt.h).
Fcn* mathFunction(Scope& global, char const* name, TypeFactory& types) {
    FcnBuilder b(global, name, nullptr, true);
    b.createInput(types.untypedType(), nullptr);
    b.createOutput(types.doubleType(), nullptr);
    return b.create();
}

// A function text() returning the given bytes as a string constant.
Fcn* textFunction(Scope* m, char const* name, std::string const& text, TypeFactory& types) {
    FcnBuilder b(*m, name, nullptr, false);
    Var* y = b.createOutput(types.textType(), "y");
    Fcn* f = b.create();
    // Exported by default so that the tests can look the function up in the loaded library; a test
    // that wants a static function clears the flags afterwards.
    f->setFlags(CG_FLAG_EXPORT);
    NodeFactory nf(f->cfg());
    ConstFactory cf(*types.ctx().handle());
    // The length is passed along with the bytes, so the constant's extent does not depend on a
    // terminator in the text.
    append(f, nf.exprStmt(nf.assignExpr(nf.varExpr(y), nf.constExpr(cf.stringConst(text.data(), text.size(), nullptr)))));
    return f;
}

}  // namespace

// Builds y = x * A[1] + sqrt(x) from expression nodes and checks the emitted prototype, the
// include that the call to sqrt brings in, and the computed value.
TEST_F(CgTest, AFunctionBuiltInCppCompilesAndComputes) {
    Scope* m = module("scalemod");
    FcnBuilder b(*m, "scale", nullptr, false);
    Var* x = b.createInput(types.doubleType(), "x");
    Var* a = b.createInput(types.matrixType(types.doubleType(), 3), "A");
    Var* y = b.createOutput(types.doubleType(), "y");
    Fcn* f = b.create();
    f->setFlags(CG_FLAG_EXPORT);
    Fcn* sqrtFcn = mathFunction(ctx.globalScope(), "sqrt", types);
    NodeFactory nf(f->cfg());
    ConstFactory cf(*handle);
    // Element indices count from zero, as in C: the constant 1 selects the second element, -2.5 in
    // the array below.
    Expr* one = nf.constExpr(cf.signedInt32Const(1));
    Expr* element = nf.elementExpr(load(nf, a), &one, 1);
    Expr* root = load(nf, x);
    Expr* call = nf.callExpr(nf.constExpr(sqrtFcn), &root, 1);
    Expr* sum = nf.binaryExpr(BinaryOp::Add, nf.binaryExpr(BinaryOp::Multiply, load(nf, x), element), call);
    append(f, nf.exprStmt(nf.assignExpr(nf.varExpr(y), sum)));

    auto lib = build(m);
    ASSERT_TRUE(lib);
    EXPECT_NE(std::string::npos, header(m).find("extern double scale(double x, double A[3]);"));
    EXPECT_NE(std::string::npos, source(m).find("#include <math.h>"));
    auto scale = reinterpret_cast<double (*)(double, double const*)>(lib->symbol("scale"));
    ASSERT_NE(nullptr, scale);
    double A[3] = {1.0, -2.5, 4.0};
    // The product is exactly -5 and sqrt is correctly rounded, so both sides round alike and can
    // be compared for equality (about -3.586).
    EXPECT_EQ(2.0 * -2.5 + std::sqrt(2.0), scale(2.0, A));
    EXPECT_TRUE(recording.fatalCodes().empty());
}

// The shape of the mechanism getter of the mechanics code generation, through the C
// interface: a static pointer set on the first call to a table filled at run time.
TEST_F(CgTest, AGetterBuiltThroughTheCInterfaceRunsOnce) {
    std::string typesHeader = dir() + "getter_types.h";
    // The header has to exist before the build, because the emitted module includes it by its
    // quoted name and gcc looks for it in the module's own folder.
    std::ofstream(typesHeader) << "typedef struct Rec { int id; double gain; const char* name; void* map; } Rec;\n"
                                  "void getter_map(void);\n";
    CG_Scope* m = cg_scope_create(cg_ctx_global_scope(handle), "getter", nullptr);
    // A child scope with a usage text stands for a header: importing it makes the emitter write an
    // include of that text, which the last check of this test looks for.
    CG_Scope* types_scope = cg_scope_create(m, "getter_types", nullptr);
    cg_scope_set_usage(types_scope, "\"getter_types.h\"");
    cg_scope_import_scope(m, types_scope);

    // The IR knows Rec just as a name laid over int32. The real layout comes from the included
    // header, so it is gcc that resolves members such as gain and computes the size of the table.
    CG_Type* rec_t = cg_type_renamed_create(handle, "Rec", cg_ctx_type(handle, CG_TYPE_INT32), nullptr);
    CG_Type* ptr = cg_type_pointer_create(handle, rec_t);
    CG_FcnBuilder* fb = cg_fcn_create_start(handle);
    cg_fcn_create_add_output(fb, ptr, nullptr);
    CG_Fcn* fcn = cg_fcn_create_end(fb, "get_rec", m);
    cg_symbol_set_flags(cg_const_symbol(cg_fcn_const(fcn)), CG_FLAG_EXPORT);
    // The counter lives in the module's scope and is exported, so the test can read it from the
    // loaded library by name.
    CG_Var* calls = cg_var_create(m, cg_ctx_type(handle, 17), "get_rec_calls");
    cg_var_set_initial_value(calls, cg_const_create_from_sint32(handle, nullptr, nullptr, 0));
    cg_var_set_flags(calls, cg_var_flags(calls) | CG_FLAG_EXPORT);

    CG_Scope* locals = cg_fcn_local_scope(fcn);
    CG_Var* cache = cg_var_create(locals, ptr, "_rec");
    CG_Const* zero = cg_const_create_from_sint32(handle, nullptr, nullptr, 0);
    // The initial zero makes the pointer null until the first call; with the static flag its value
    // lasts from one call to the next, which the null test in the body relies on.
    cg_var_set_initial_value(cache, zero);
    cg_var_set_flags(cache, CG_FLAG_STATIC);
    // The caller receives a pointer into this table and reads it after the function has returned,
    // so its storage must outlive the call.
    CG_Var* tab = cg_var_create(locals, cg_type_array_create(handle, 2, rec_t, nullptr, nullptr), "Rec_tab");
    cg_var_set_flags(tab, CG_FLAG_TABLE);
    CG_Const* sizeofFcn = cg_const_untyped_external_function_create(handle, "sizeof", nullptr, 1, 1, 0);
    CG_Const* memsetFcn = cg_const_untyped_external_function_create(handle, "memset", nullptr, 3, 0, 1);
    CG_Const* mapFcn = cg_const_create_deprecated(handle, "getter_map", nullptr,
                                                  cg_type_function_create_end(cg_type_function_create_start(handle), nullptr, nullptr),
                                                  nullptr);

    CG_Cfg* cfg = cg_fcn_cfg(fcn);
    cg_cfg_start_construction(cfg, nullptr);
    CG_Node* isNull = cg_cfg_append_new_node(cfg, CG_NODE_EQUAL, nullptr, 2,
                                             cg_cfg_append_new_node(cfg, CG_NODE_VAR, nullptr, 1, cache), zero);
    cg_cfg_begin_if(cfg, isNull);
    cg_cfg_append_comment(cfg, "starting table: Rec_tab");
    // sizeof is applied to the table itself, not to a pointer, so memset clears both entries. With
    // 8-byte pointers a Rec takes 32 bytes and the call clears 64. The clearing must come before
    // the field stores, or it would wipe them.
    CG_Node* size = cg_cfg_append_new_node(cfg, CG_NODE_CALL, nullptr, 2, sizeofFcn, tab);
    cg_cfg_append_new_node(cfg, CG_NODE_CALL, nullptr, 4, memsetFcn, tab, zero, size);
    CG_Node* entry1 = cg_cfg_append_new_node(cfg, CG_NODE_INDEX, nullptr, 2, tab,
                                             cg_const_create_from_sint32(handle, nullptr, nullptr, 1));
    cg_cfg_append_new_node(cfg, CG_NODE_ASSIGN, nullptr, 2,
                           cg_cfg_append_new_node(cfg, CG_NODE_MEMBER, nullptr, 2, entry1,
                                                  cg_const_create_from_string(handle, nullptr, nullptr, "gain")),
                           cg_const_create_from_double(handle, nullptr, nullptr, 2.5));
    CG_Node* entry0 = cg_cfg_append_new_node(cfg, CG_NODE_INDEX, nullptr, 2, tab,
                                             cg_const_create_from_sint32(handle, nullptr, nullptr, 0));
    cg_cfg_append_new_node(cfg, CG_NODE_ASSIGN, nullptr, 2,
                           cg_cfg_append_new_node(cfg, CG_NODE_MEMBER, nullptr, 2, entry0,
                                                  cg_const_create_from_string(handle, nullptr, nullptr, "name")),
                           cg_const_create_from_string(handle, nullptr, nullptr, "first \"rec\""));
    // The cached pointer is the table plus one, the address of entry 1. The caller therefore sees
    // gain at first->gain and reaches entry 0, with its name, as first[-1].
    cg_cfg_append_new_node(cfg, CG_NODE_ASSIGN, nullptr, 2, cache,
                           cg_cfg_append_new_node(cfg, CG_NODE_ADD, nullptr, 2, tab,
                                                  cg_const_create_from_uint32(handle, nullptr, nullptr, 1)));
    // This member is reached through the cached pointer, so the store must follow the assignment
    // of that pointer; before it the pointer is still null.
    CG_Node* member = cg_cfg_append_new_node(cfg, CG_NODE_MEMBER, nullptr, 2,
                                             cg_cfg_append_new_node(cfg, CG_NODE_VAR, nullptr, 1, cache),
                                             cg_const_create_from_string(handle, nullptr, nullptr, "map"));
    cg_cfg_append_new_node(cfg, CG_NODE_ASSIGN, nullptr, 2, member, mapFcn);
    cg_cfg_end_if(cfg);
    // Placed after the end of the if, the increment runs on each call and not just on the one that
    // fills the table, so two calls leave 2.
    cg_cfg_append_new_node(cfg, CG_NODE_ASSIGN, nullptr, 2, calls,
                           cg_cfg_append_new_node(cfg, CG_NODE_ADD, nullptr, 2, calls,
                                                  cg_const_create_from_sint32(handle, nullptr, nullptr, 1)));
    cg_cfg_append_new_node(cfg, CG_NODE_ASSIGN, nullptr, 2, cg_fcn_output(fcn, 0), cache);
    cg_cfg_end_construction(cfg, nullptr, 0);
    // Every node that fed another is no statement of its own: if, comment and four stores.
    EXPECT_EQ(3u, Fcn::fromHandle(fcn)->cfg().body().size());

    std::string mapSource = dir() + "map.c";
    // The module refers to getter_map without defining it. This extra source supplies the
    // definition, so the address stored in the record can be compared with the one the library
    // reports.
    std::ofstream(mapSource) << "#include \"getter_types.h\"\nvoid getter_map(void) {}\n";
    auto lib = build(Scope::fromHandle(m), {mapSource});
    ASSERT_TRUE(lib);
    // Repeats the C record of getter_types.h field by field; order and types must match, or the
    // offsets used below would read other members.
    struct Rec {
        int id;
        double gain;
        const char* name;
        void* map;
    };
    auto get = reinterpret_cast<Rec* (*)(void)>(lib->symbol("get_rec"));
    auto* count = static_cast<int*>(lib->symbol("get_rec_calls"));
    ASSERT_TRUE(get && count);
    Rec* first = get();
    EXPECT_EQ(first, get());
    EXPECT_EQ(2, *count);
    EXPECT_EQ(2.5, first->gain);
    EXPECT_EQ(lib->symbol("getter_map"), first->map);
    EXPECT_STREQ("first \"rec\"", first[-1].name);
    // Entry 0 is given a name and nothing else, so its map is still null from the clearing.
    EXPECT_EQ(nullptr, first[-1].map);
    EXPECT_NE(std::string::npos, header(Scope::fromHandle(m)).find("#include \"getter_types.h\""));
}

// A type known only by name (the mechanism record of the mechanics getters): pointers to it
// are declared by that name, compared with 0 and reach its members; the module's headers
// define it.
TEST_F(CgTest, AnOpaqueRecordIsNamedAndReachedThroughItsPointer) {
    std::ofstream(dir() + "opaque_types.h") << "typedef struct Thing { int id; void (*hook)(void); } Thing;\n"
                                               "void opaque_hook(void);\n";
    CG_Scope* m = cg_scope_create(cg_ctx_global_scope(handle), "opaque", nullptr);
    CG_Scope* typesScope = cg_scope_create(m, "opaque_types", nullptr);
    cg_scope_set_usage(typesScope, "\"opaque_types.h\"");
    cg_scope_import_scope(m, typesScope);
    // No members are given to the IR for Thing. A pointer to it is enough to emit the parameter
    // and the member access, while the header supplies the definition gcc needs.
    CG_Type* thing = cg_type_pointer_create(handle, cg_type_opaque_create(handle, "Thing", nullptr));
    CG_FcnBuilder* fb = cg_fcn_create_start(handle);
    cg_fcn_create_add_input(fb, thing, "p");
    cg_fcn_create_add_output(fb, cg_ctx_type(handle, CG_TYPE_INT32), nullptr);
    CG_Fcn* fcn = cg_fcn_create_end(fb, "hook_up", m);
    cg_symbol_set_flags(cg_const_symbol(cg_fcn_const(fcn)), CG_FLAG_EXPORT);
    CG_Const* hook = cg_const_create_deprecated(
        handle, "opaque_hook", nullptr, cg_type_function_create_end(cg_type_function_create_start(handle), nullptr, nullptr),
        nullptr);
    CG_Const* zero = cg_const_create_from_sint32(handle, nullptr, nullptr, 0);
    CG_Var* p = cg_fcn_input(fcn, 0);
    CG_Cfg* cfg = cg_fcn_cfg(fcn);
    cg_cfg_start_construction(cfg, nullptr);
    // The result is set to 0 first and replaced by 1 inside the if, so a null argument skips the
    // branch and returns 0 without touching the record.
    cg_cfg_append_new_node(cfg, CG_NODE_ASSIGN, nullptr, 2, cg_fcn_output(fcn, 0), zero);
    cg_cfg_begin_if(cfg, cg_cfg_append_new_node(cfg, CG_NODE_NOT_EQUAL, nullptr, 2,
                                                cg_cfg_append_new_node(cfg, CG_NODE_VAR, nullptr, 1, p), zero));
    CG_Node* member = cg_cfg_append_new_node(cfg, CG_NODE_MEMBER, nullptr, 2,
                                             cg_cfg_append_new_node(cfg, CG_NODE_VAR, nullptr, 1, p),
                                             cg_const_create_from_string(handle, nullptr, nullptr, "hook"));
    cg_cfg_append_new_node(cfg, CG_NODE_ASSIGN, nullptr, 2, member, hook);
    cg_cfg_append_new_node(cfg, CG_NODE_ASSIGN, nullptr, 2, cg_fcn_output(fcn, 0),
                           cg_const_create_from_sint32(handle, nullptr, nullptr, 1));
    cg_cfg_end_if(cfg);
    cg_cfg_end_construction(cfg, nullptr, 0);

    std::string hookSource = dir() + "hook.c";
    std::ofstream(hookSource) << "#include \"opaque_types.h\"\nvoid opaque_hook(void) {}\n";
    auto lib = build(Scope::fromHandle(m), {hookSource});
    ASSERT_TRUE(lib);
    // The hook is declared as void* where the C record has a function pointer. The two have the
    // same size and place here, and the address can then be compared with what symbol() returns.
    struct Thing {
        int id;
        void* hook;
    };
    auto hookUp = reinterpret_cast<int (*)(Thing*)>(lib->symbol("hook_up"));
    ASSERT_NE(nullptr, hookUp);
    // The id of 3 is there to show that storing the hook leaves the neighbouring member alone.
    Thing t = {3, nullptr};
    EXPECT_EQ(1, hookUp(&t));
    EXPECT_EQ(lib->symbol("opaque_hook"), t.hook);
    EXPECT_EQ(3, t.id);
    EXPECT_EQ(0, hookUp(nullptr));
    EXPECT_NE(std::string::npos, header(Scope::fromHandle(m)).find("extern int32_t hook_up(Thing *p);"))
        << header(Scope::fromHandle(m));
    EXPECT_TRUE(recording.fatalCodes().empty());
}

// Texts are written so that the compiled code returns exactly their bytes.
TEST_F(CgTest, HostileStringConstantsComeBackByteForByte) {
    std::string big(2000, 'x');
    // Every seventh character is replaced by one from '!' to 'z', which scatters characters with a
    // meaning in C through the long text: i = 91 gives a double quote, i = 210 a question mark and
    // i = 329 a backslash.
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('!' + i % 90);
    std::string high;
    // Starts at 1 because the compiled function returns a C string, which is read back up to its
    // first zero byte; the other 255 byte values are covered.
    for (int c = 1; c < 256; ++c) high += static_cast<char>(c);
    // The texts hold what could end a literal, start an escape or form a trigraph, which gcc
    // replaces under -std=c11. The sequence \x41 here is four characters and must not come back as
    // "A". The \? spelling keeps this test's own source free of trigraphs.
    std::vector<std::string> texts = {"\"); system(\"rm -rf /\"); (\"", "back\\slash\\", "line\nfeed\r\n",
                                      "trigraph ?\?/ and ?\?= ?\?( ?\?' ?\?-", "*/ int injected = 1; /*", "%n%s%d",
                                      "\\x41\\101\\0", high, big, ""};
    Scope* m = module("texts");
    for (std::size_t i = 0; i < texts.size(); ++i)
        textFunction(m, ("text" + std::to_string(i)).c_str(), texts[i], types);
    auto lib = build(m);
    ASSERT_TRUE(lib);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto fn = reinterpret_cast<char const* (*)(void)>(lib->symbol(("text" + std::to_string(i)).c_str()));
        ASSERT_NE(nullptr, fn) << i;
        EXPECT_EQ(texts[i], std::string(fn())) << i;
    }
    // Had the comment text escaped from its literal, it would have defined a global variable of
    // this name.
    EXPECT_EQ(nullptr, lib->symbol("injected"));
}

TEST_F(CgTest, CommentsCannotCloseThemselves) {
    Scope* m = module("comments");
    Fcn* f = textFunction(m, "text", "ok", types);
    NodeFactory nf(f->cfg());
    for (char const* text : {"*/ int injected = 1; /*", "a *?\?/\n/ int injected2;", "/* nested", "end *"})
        append(f, nf.commentStmt(text));
    auto lib = build(m);
    ASSERT_TRUE(lib);
    EXPECT_EQ(nullptr, lib->symbol("injected"));
    EXPECT_EQ(nullptr, lib->symbol("injected2"));
    // Checked in the text too, since a closed comment could leave code that compiles without
    // defining either symbol.
    EXPECT_EQ(std::string::npos, source(m).find("*/ int"));
}

TEST_F(CgTest, ExportedSymbolsAreExternalAndTheRestStatic) {
    Scope* m = module("linkage");
    VarFactory vars(*m);
    ConstFactory cf(*handle);
    Var* shared = vars.createVar(types.signedInt32Type(), "shared_count");
    shared->setFlags(CG_FLAG_EXPORT);
    shared->setInitialValue(cf.signedInt32Const(7));
    Var* local = vars.createVar(types.signedInt32Type(), "local_count");
    // This flag differs from CG_FLAG_EXPORT in its effect: the variable is emitted as static,
    // stays out of the header and cannot be looked up in the library.
    local->setFlags(CG_FLAG_EXPORT1);
    local->setInitialValue(cf.signedInt32Const(9));
    Fcn* helper = textFunction(m, "helper", "h", types);
    // Clears the export flag that textFunction sets, which makes the emitted function static.
    helper->setFlags(0);
    Fcn* pub = textFunction(m, "pub", "p", types);
    auto lib = build(m);
    ASSERT_TRUE(lib);
    ASSERT_NE(nullptr, lib->symbol("shared_count"));
    EXPECT_EQ(7, *static_cast<int*>(lib->symbol("shared_count")));
    // A static symbol is not in the library's dynamic table, so the lookup gives null.
    EXPECT_EQ(nullptr, lib->symbol("local_count"));
    EXPECT_EQ(nullptr, lib->symbol("helper"));
    EXPECT_NE(nullptr, lib->symbol("pub"));
    std::string h = header(m);
    EXPECT_NE(std::string::npos, h.find("extern int32_t shared_count;"));
    EXPECT_EQ(std::string::npos, h.find("local_count"));
    EXPECT_NE(std::string::npos, source(m).find("static int32_t local_count = 9;"));
    // Static functions are declared in the source file and not in the header, so functions of the
    // module can call one another whatever their order.
    EXPECT_NE(std::string::npos, source(m).find("static const char *helper(void);"));
    (void)pub;
}

TEST_F(CgTest, EmissionIsDeterministic) {
    Scope* m = module("same");
    for (int i = 0; i < 5; ++i) textFunction(m, ("f" + std::to_string(i)).c_str(), "t", types);
    ASSERT_EQ(0, cg_c_emit_module(m, dir().c_str(), false));
    std::string first = source(m) + header(m);
    // The second emission of the same module goes to another folder. Equal texts show that neither
    // the folder's path nor state left by the first emission gets into the files.
    corvex_standin::cg::ScratchDir other("again");
    ASSERT_EQ(0, cg_c_emit_module(m, other.path().c_str(), false));
    EXPECT_EQ(first, cgtest::readFile(other.path() + "same.c") + cgtest::readFile(other.path() + "same.h"));
}

TEST_F(CgTest, SignComesFromTheRunTimeHeader) {
    Scope* m = module("signs");
    FcnBuilder b(*m, "sgn", nullptr, false);
    Var* x = b.createInput(types.doubleType(), "x");
    Var* y = b.createOutput(types.doubleType(), "y");
    Fcn* f = b.create();
    f->setFlags(CG_FLAG_EXPORT);
    // C has no sign function, so the emitted call relies on the inline one of the run-time header,
    // which the check below expects to be included.
    Fcn* sign = mathFunction(ctx.globalScope(), "sign", types);
    NodeFactory nf(f->cfg());
    Expr* arg = load(nf, x);
    append(f, nf.exprStmt(nf.assignExpr(nf.varExpr(y), nf.callExpr(nf.constExpr(sign), &arg, 1))));
    auto lib = build(m);
    ASSERT_TRUE(lib);
    EXPECT_NE(std::string::npos, source(m).find("#include \"cg_rt.h\""));
    auto sgn = reinterpret_cast<double (*)(double)>(lib->symbol("sgn"));
    EXPECT_EQ(1.0, sgn(3.0));
    EXPECT_EQ(-1.0, sgn(-0.5));
    // Negative zero compares equal to zero, so signbit is needed as well to show that the argument
    // came back with its sign.
    EXPECT_TRUE(std::signbit(sgn(-0.0)) && sgn(-0.0) == 0.0);
    EXPECT_TRUE(std::isnan(sgn(std::nan(""))));
}

// Ranges of a matrix as the lowering of index ranges makes them: an element place with a
// constant index vector. A scalar fills a range of one element; a range passed to a function
// is the address of its first element.
TEST_F(CgTest, RangesTakeAScalarAndPassAsArrays) {
    std::string sumSource = dir() + "range_sum.c";
    std::string sumHeader = dir() + "range_sum.h";
    // The weights differ, so a wrong start address or swapped elements change the sum.
    std::ofstream(sumSource) << "double range_sum(const double* x) { return x[0] + 10.0 * x[1]; }\n";
    std::ofstream(sumHeader) << "double range_sum(const double* x);\n";
    Scope* m = module("ranges");
    Scope* declarations = Scope::fromHandle(cg_scope_create(m->handle(), "range_sum", nullptr));
    // Gives gcc the prototype of range_sum. The IR's own declaration further down has an untyped
    // input and does not describe the parameter.
    declarations->setUsage(ctx.string("\"range_sum.h\""));
    m->addImport(declarations);
    FcnBuilder b(*m, "ranges", nullptr, false);
    Var* a = b.createInput(types.matrixType(types.doubleType(), 4), "A");
    Var* y = b.createOutput(types.doubleType(), "y");
    Fcn* f = b.create();
    f->setFlags(CG_FLAG_EXPORT);
    FcnBuilder sb(ctx.globalScope(), "range_sum", nullptr, true);
    sb.createInput(types.untypedType(), nullptr);
    sb.createOutput(types.doubleType(), nullptr);
    Fcn* sum = sb.create();
    NodeFactory nf(f->cfg());
    ConstFactory cf(*handle);
    ValueFactory values(*handle);
    // Makes the place A[indices] from a constant vector of unsigned 32-bit element numbers,
    // counted from zero. The result can be assigned to as it stands; to read it, it is wrapped in
    // a dereference.
    auto range = [&](std::vector<std::uint32_t> const& indices) {
        std::size_t n = indices.size();
        Value* v = values.matrixValue(types.matrixType(types.unsignedInt32Type(), &n, 1, nullptr));
        for (std::size_t k = 0; k < n; ++k) v->setElement(k, &indices[k]);
        return nf.elementPlaceExpr(nf.varExpr(a), nf.constExpr(cf.createConst(v, nullptr)));
    };
    Expr* zero = nf.constExpr(cf.signedInt32Const(0));
    // Stores the scalar A[0] into the range holding element 1 alone, so the emitter has to treat a
    // one-element range as a single element.
    append(f, nf.exprStmt(nf.assignExpr(range({1}), nf.elementExpr(load(nf, a), &zero, 1))));
    // Elements 1 and 2 are passed as one argument, which reaches range_sum as the address of A[1].
    Expr* arg = nf.derefExpr(range({1, 2}));
    append(f, nf.exprStmt(nf.assignExpr(nf.varExpr(y), nf.callExpr(nf.constExpr(sum), &arg, 1))));

    auto lib = build(m, {sumSource});
    ASSERT_TRUE(lib);
    auto ranges = reinterpret_cast<double (*)(double*)>(lib->symbol("ranges"));
    ASSERT_NE(nullptr, ranges);
    double A[4] = {2.0, -1.0, 3.0, 5.0};
    // A[1] first becomes 2, then the call computes A[1] + 10 * A[2] = 2 + 30 = 32. Without the
    // store it would be 29, and with the start of A passed instead of A[1] it would be 22.
    EXPECT_EQ(2.0 + 10.0 * 3.0, ranges(A));
    EXPECT_EQ(2.0, A[1]);
    EXPECT_EQ(3.0, A[2]);
    EXPECT_TRUE(recording.fatalCodes().empty());
}

// ---- Refused names: a fatal error, and nothing is written -----------------------------

namespace {
// One refused module: make puts a single bad name or text into an otherwise valid scope, and code
// is the fatal error its emission must report.
struct HostileCase {
    char const* label;
    void (*make)(CgTest&, Scope*, TypeFactory&);
    int code;
};

// Written out unchanged, this name would complete one function and begin another.
void badFunctionName(CgTest&, Scope* m, TypeFactory& t) { textFunction(m, "f(void){return 0;} int g", "x", t); }
void keywordVariable(CgTest&, Scope* m, TypeFactory& t) {
    VarFactory(*m).createVar(t.doubleType(), "int");
}
void badVariable(CgTest&, Scope* m, TypeFactory& t) { VarFactory(*m).createVar(t.doubleType(), "x = 1; int y"); }
// The bad text is a member name, which the IR takes as a plain string; the pointer's type S is
// known just by name, so there is no field list to check it against.
void badField(CgTest&, Scope* m, TypeFactory& t) {
    Fcn* f = textFunction(m, "f", "x", t);
    Type* s = t.namedType("S", t.signedInt32Type());
    Var* v = VarFactory(f->localScope()).createVar(t.pointerType(s), "p");
    NodeFactory nf(f->cfg());
    ConstFactory cf(*t.ctx().handle());
    append(f, nf.exprStmt(nf.assignExpr(nf.memberExpr(load(nf, v), "a; system(\"x\")"), nf.constExpr(cf.doubleConst(1)))));
}
void badTypeName(CgTest&, Scope* m, TypeFactory& t) {
    Fcn* f = textFunction(m, "f", "x", t);
    VarFactory(f->localScope()).createVar(t.pointerType(t.namedType("S*/", t.signedInt32Type())), "p");
}
// A constant may carry a name to be written in place of its value, so that name has to be an
// identifier too.
void badConstName(CgTest&, Scope* m, TypeFactory& t) {
    Fcn* f = textFunction(m, "f", "x", t);
    Var* v = VarFactory(f->localScope()).createVar(t.signedInt32Type(), "v");
    NodeFactory nf(f->cfg());
    ConstFactory cf(*t.ctx().handle());
    append(f, nf.exprStmt(nf.assignExpr(nf.varExpr(v), nf.constExpr(cf.signedInt32Const(0, "1; exit(1)")))));
}
// The usage text lands in an include directive; the line break in it would start a second
// directive of its own.
void badUsage(CgTest&, Scope* m, TypeFactory& t) {
    textFunction(m, "f", "x", t);
    Scope* h = Scope::fromHandle(cg_scope_create(m->handle(), "h", nullptr));
    h->setUsage(t.ctx().string("\"a.h\"\n#define return exit"));
    m->addImport(h);
}
// Functions and variables share one set of names at file scope in C, so a variable may not repeat
// a function's name even though each is valid by itself.
void duplicate(CgTest&, Scope* m, TypeFactory& t) {
    textFunction(m, "f", "x", t);
    VarFactory(*m).createVar(t.doubleType(), "f");
}
}  // namespace

TEST_F(CgTest, HostileNamesAreRefusedAndNothingIsWritten) {
    HostileCase const cases[] = {
        {"function", badFunctionName, CG_FATAL_INVALID_NAME}, {"keyword", keywordVariable, CG_FATAL_INVALID_NAME},
        {"variable", badVariable, CG_FATAL_INVALID_NAME},     {"field", badField, CG_FATAL_INVALID_NAME},
        {"type", badTypeName, CG_FATAL_INVALID_NAME},         {"constant", badConstName, CG_FATAL_INVALID_NAME},
        {"usage", badUsage, CG_FATAL_INVALID_USAGE},          {"duplicate", duplicate, CG_FATAL_DUPLICATE_NAME},
    };
    for (HostileCase const& c : cases) {
        SCOPED_TRACE(c.label);
        corvex_standin::cg::ScratchDir out(c.label);
        // All cases add their module to the same global scope, so each gets a name of its own.
        Scope* m = module((std::string("m_") + c.label).c_str());
        c.make(*this, m, types);
        // Cleared after the module is built, so the codes checked below come from the emission
        // alone.
        recording.fatalCodes().clear();
        EXPECT_NE(0, cg_c_emit_module(m, out.path().c_str(), false));
        // An assertion rather than an expectation, because the next line reads the first element.
        // Exactly one code also shows that the emitter stops at the first error.
        ASSERT_EQ(1u, recording.fatalCodes().size());
        EXPECT_EQ(c.code, recording.fatalCodes()[0]);
        EXPECT_FALSE(cgtest::fileExists(out.path() + m->name() + ".c"));
        EXPECT_FALSE(cgtest::fileExists(out.path() + m->name() + ".h"));
    }
    // The module's own name decides the file names.
    for (char const* name : {"../escape", "m;rm", "static", ""}) {
        // The names stand for a path that leaves the folder, a character outside identifiers, a C
        // keyword and the empty name.
        corvex_standin::cg::ScratchDir out("module");
        Scope* m = module(name);
        textFunction(m, "f", "x", types);
        recording.fatalCodes().clear();
        EXPECT_NE(0, cg_c_emit_module(m, out.path().c_str(), false)) << name;
        EXPECT_EQ(std::vector<int>{CG_FATAL_INVALID_NAME}, recording.fatalCodes()) << name;
    }
    EXPECT_NE(std::string::npos, recording.printed().find("module name"));
    recording.fatalCodes().clear();
    // The folder exists but lacks the closing "/" that the other emissions in these tests pass; it
    // is refused with a code of its own and not as a bad name.
    EXPECT_NE(0, cg_c_emit_module(module("nodir"), "/tmp", false));
    EXPECT_EQ(std::vector<int>{CG_FATAL_INVALID_DIRECTORY}, recording.fatalCodes());
}

// A module whose source a full disk cuts short replaces neither file: the earlier header and
// source stay together as they were, and no new file is left beside them.
TEST_F(CgTest, AModuleThatCannotBeWrittenWholeKeepsTheEarlierFiles) {
    Scope* m = module("kept");
    textFunction(m, "f0", "t", types);
    ASSERT_EQ(0, cg_c_emit_module(m, dir().c_str(), false));
    // Read before the module grows, so the later comparison is with the files of the first
    // emission.
    std::string const earlierHeader = header(m), earlierSource = source(m);
    // The long text makes the source much larger while the header gains one short declaration,
    // which leaves room for a size limit between the two.
    textFunction(m, "f1", std::string(3000, 'x'), types);
    // A full emission into another folder measures both files without touching the ones under
    // test.
    corvex_standin::cg::ScratchDir probe("probe");
    ASSERT_EQ(0, cg_c_emit_module(m, probe.path().c_str(), false));
    std::size_t const headerSize = cgtest::readFile(probe.path() + "kept.h").size();
    // The header fits with 100 bytes to spare and the source does not, so the emission fails on
    // the source. The assertion below guards that premise: were the source within the limit, the
    // test would prove nothing.
    std::size_t const limit = headerSize + 100;
    ASSERT_LT(limit, cgtest::readFile(probe.path() + "kept.c").size());
    // The checks on the message and the code are made inside the limited run, which hands its
    // verdict back as a number.
    int const status = pm_test::run_with_file_size_limit(limit, [&] {
        if (cg_c_emit_module(m, dir().c_str(), false) == 0) return 1;
        return recording.printed().find("cannot write " + dir() + "kept.c: File too large") != std::string::npos &&
                       recording.fatalCodes() == std::vector<int>{CG_FATAL_IO}
                   ? 0
                   : 2;
    });
    EXPECT_EQ(0, status) << "1: reported as written; 2: another error";
    EXPECT_EQ(earlierHeader, header(m));
    EXPECT_EQ(earlierSource, source(m));
    EXPECT_TRUE(pm_test::new_files_left(dir()).empty());
}

// A build that fails takes away the library an earlier build made, which no longer matches its
// sources; a compiler's output that a full disk cuts short is removed too.
TEST_F(CgTest, AFailedBuildLeavesNoEarlierLibrary) {
    namespace cg = corvex_standin::cg;
    std::string const source = dir() + "one.c", library = dir() + "libone.so";
    for (bool fullDisk : {false, true}) {
        SCOPED_TRACE(fullDisk ? "a full disk" : "a source that does not compile");
        // Each round starts again from a source that compiles, because the first round leaves a
        // broken one and no library.
        std::ofstream(source.c_str()) << "int one(void) { return 1; }\n";
        ASSERT_TRUE(cg::compileSharedLibrary({source}, library).ok());
        // Without an earlier library in place, its absence at the end would show nothing.
        ASSERT_TRUE(cgtest::fileExists(library));
        if (fullDisk) {
            // A shared library needs more than 2048 bytes, so the same valid source that was just
            // built cannot be built under this limit.
            int const status = pm_test::run_with_file_size_limit(2048, [&] {
                cg::CompileResult const r = cg::compileSharedLibrary({source}, library);
                return r.ok() ? 1 : 0;
            });
            EXPECT_EQ(0, status) << "reported as built";
        } else {
            std::ofstream(source.c_str()) << "int one(void) { return }\n";
            EXPECT_FALSE(cg::compileSharedLibrary({source}, library).ok());
        }
        EXPECT_FALSE(cgtest::fileExists(library));
        EXPECT_TRUE(pm_test::new_files_left(dir()).empty());
    }
}

// The build step tells a folder it cannot write into from a compiler that fails.
TEST_F(CgTest, TheBuildStepNamesTheFolderItCannotWriteInto) {
    std::string const source = dir() + "one.c";
    std::ofstream(source.c_str()) << "int one(void) { return 1; }\n";
    // The first folder does not exist; the second is the path of a regular file with a slash
    // added, so it exists but is no folder.
    for (std::string const& folder : {dir() + "missing/", dir() + "one.c/"}) {
        SCOPED_TRACE(folder);
        corvex_standin::cg::CompileResult const r =
            corvex_standin::cg::compileSharedLibrary({source}, folder + "libone.so");
        // A status of -1 means the compiler was not started; an error of gcc itself gives a
        // positive exit status, as the last part of this test shows.
        EXPECT_EQ(-1, r.status);
        EXPECT_NE(std::string::npos, r.output.find("\"" + folder + "\"")) << r.output;
        EXPECT_EQ(std::string::npos, r.output.find("gcc")) << r.output;
    }
    // With the folder in place, gcc runs and its complaint about a missing source comes back.
    corvex_standin::cg::CompileResult const r =
        corvex_standin::cg::compileSharedLibrary({dir() + "absent.c"}, dir() + "libabsent.so");
    EXPECT_GT(r.status, 0);
    EXPECT_NE(std::string::npos, r.output.find("absent.c")) << r.output;
    // No log of the compiler's output stays beside the library after a failed build.
    EXPECT_FALSE(cgtest::fileExists(dir() + "libabsent.so.log"));
}

// The caller's include folders and libraries reach gcc: a source includes a header of a folder
// of the caller's (its name with a blank, as the argument vector passes it whole) and calls a
// library the caller built (named by its soname, as the system's are), which the built library
// finds again at run time in its folder.
TEST_F(CgTest, TheBuildStepTakesTheCallersFoldersAndLibraries) {
    namespace cg = corvex_standin::cg;
    std::string const headers = dir() + "the headers/", libraries = dir() + "the libraries/";
    ASSERT_TRUE(std::filesystem::create_directory(headers));
    ASSERT_TRUE(std::filesystem::create_directory(libraries));
    std::ofstream(headers + "twice.h") << "#define TWICE(x) (2 * (x))\nint base(void);\n";
    std::ofstream(dir() + "base.c") << "int base(void) { return 21; }\n";
    std::ofstream(dir() + "user.c")
        << "#include \"twice.h\"\nint answer(void) { return TWICE(base()); }\n";
    std::string const base = libraries + "libbase.so", user = dir() + "libuser.so";
    // With a soname, a library linked against this one records just "libbase.so" and not its path,
    // so loading it later depends on the run path that the build step adds.
    cg::CompileResult r =
        cg::compileSharedLibrary({dir() + "base.c"}, base, {"-Wl,-soname,libbase.so"});
    ASSERT_TRUE(r.ok()) << r.output;
    // Without them the header is not found.
    EXPECT_FALSE(cg::compileSharedLibrary({dir() + "user.c"}, user).ok());
    // -Werror shows that the options arrive as well, and it makes the build fail on any warning,
    // such as a missing declaration of base.
    r = cg::compileSharedLibrary({dir() + "user.c"}, user,
                                 cg::BuildInputs{{headers}, {base}, {"-Werror"}});
    ASSERT_TRUE(r.ok()) << r.output;
    cg::SharedLibrary loaded(user);
    // Loading resolves all symbols at once, so an open library already shows that libbase.so was
    // found in its folder with the blank in its name.
    ASSERT_TRUE(loaded.isOpen()) << loaded.error();
    auto answer = reinterpret_cast<int (*)()>(loaded.symbol("answer"));
    ASSERT_NE(nullptr, answer);
    // base() returns 21 from the caller's library and TWICE from the caller's header doubles it,
    // so 42 needs both.
    EXPECT_EQ(42, answer());
}
