// The emitter of structure tables as code-generation IR.
#include "ircodegen/structgen/cg_ir_emitter.hpp"

#include <cctype>
#include <cstring>

namespace brax_cg {

namespace {
// The library's builtin type of each tag.
int const kTagTypes[num_builtin_tags] = {CG_TYPE_SINGLE, CG_TYPE_DOUBLE, CG_TYPE_COMPLEX, CG_TYPE_INT8,
                                         CG_TYPE_INT16,  CG_TYPE_INT32,  CG_TYPE_UINT8,   CG_TYPE_UINT16,
                                         CG_TYPE_UINT32, CG_TYPE_BOOL,   CG_TYPE_TEXT};
}  // namespace

// The context is taken from the scope, so types, constants and variables belong to the same one.
// Scope, graph and root are borrowed and must outlive the emitter.
cg_ir_emitter::cg_ir_emitter(CG_Scope* scope, CG_Cfg* cfg, CG_Var* root)
    : fRoot(root), fScope(scope), fCfg(cfg), fCtx(cg_scope_ctx(scope)) {}

cg_ir_emitter::~cg_ir_emitter() = default;

// Forgets the lists but leaves the variables and statements already created in the scope and
// graph. Without a current table, later entries are ignored.
void cg_ir_emitter::cleanup() {
    for (auto& chain : fTagTypes) chain.clear();
    fNamedTypes.clear();
    fTables.clear();
    fByIndex.clear();
    fCurrent = nullptr;
    fActive = false;
}

// Clears first, because a parse with a null root does not reach end() and leaves its types and
// tables behind.
void cg_ir_emitter::start() {
    cleanup();
    fActive = true;
}

// Element k of the chain is the base type behind k pointers, and missing ones are built on the
// last. The chain must already hold its base type, since back() needs an element.
CG_Type* cg_ir_emitter::level(std::vector<CG_Type*>& chain, unsigned long pointer_level) {
    while (chain.size() <= pointer_level) chain.push_back(cg_type_pointer_create(fCtx, chain.back()));
    return chain[pointer_level];
}

CG_Type* cg_ir_emitter::type_of(char const* name, unsigned long pointer_level) {
    std::vector<CG_Type*>& chain = fNamedTypes[name ? name : ""];
    if (chain.empty())
        // The client's own structure, referred to by its name.
        chain.push_back(cg_type_renamed_create(fCtx, name, cg_ctx_type(fCtx, CG_TYPE_INT32), nullptr));
    return level(chain, pointer_level);
}

CG_Type* cg_ir_emitter::type_of(builtin_type_tag tag, unsigned long pointer_level) {
    // The remainder keeps the index within both tables, whatever number the tag has.
    std::vector<CG_Type*>& chain = fTagTypes[static_cast<unsigned>(tag) % num_builtin_tags];
    if (chain.empty()) chain.push_back(cg_ctx_type(fCtx, kTagTypes[static_cast<unsigned>(tag) % num_builtin_tags]));
    return level(chain, pointer_level);
}

// Makes the static array variable for one table. A table without entries gets no variable, and
// r_value_node then returns null for it.
void cg_ir_emitter::add_table(unsigned long table, CG_Type* element, unsigned long level, unsigned long count) {
    if (count == 0 || !element) return;
    // S_tab for level 1, S_ptr_tab for level 2, ...
    std::string name = cg_type_name(element) ? cg_type_name(element) : "";
    for (unsigned long k = 1; k < level; ++k) name += "_ptr";
    name += "_tab";
    CG_Type* type = cg_type_array_create(fCtx, count, element, nullptr, nullptr);
    CG_Var* var = cg_var_create(fScope, type, cg_string_create(fCtx, name.c_str()));
    cg_var_set_flags(var, cg_var_flags(var) | CG_FLAG_TABLE);
    // The index is stored with the variable, because skipped empty tables leave gaps in the
    // numbering.
    fTables.emplace_back(table, var);
}

void cg_ir_emitter::add_table(unsigned long table, char const* type_name, unsigned long level, unsigned long count) {
    if (count == 0) return;
    // A level 1 table holds the structures themselves, so the element has one pointer less than
    // the level. The level must be at least 1, or the subtraction wraps round.
    add_table(table, type_of(type_name, level - 1), level, count);
}

void cg_ir_emitter::add_table(unsigned long table, builtin_type_tag tag, unsigned long level, unsigned long count) {
    if (count == 0) return;
    add_table(table, type_of(tag, level - 1), level, count);
}

void cg_ir_emitter::start_table(unsigned long table) {
    // Built at the first start_table, so all add_table calls have to come before it. Tables 0 and
    // 2 give three slots, with null in slot 1.
    if (fByIndex.size() < fTables.size()) {
        unsigned long size = 0;
        for (auto const& t : fTables) size = t.first + 1 > size ? t.first + 1 : size;
        fByIndex.assign(size, nullptr);
        for (auto const& t : fTables) fByIndex[t.first] = t.second;
    }
    // For a table without a variable the current table becomes null, and the entries that follow
    // are dropped.
    fCurrent = table < fByIndex.size() ? fByIndex[table] : nullptr;
    if (!fCurrent) return;
    std::string comment = std::string("starting table: ") + cg_symbol_name(cg_var_symbol(fCurrent));
    cg_cfg_append_comment(fCfg, comment.c_str());
    // The two calls amount to memset(table, 0, sizeof(table)). add_table_entry relies on this
    // clearing when it leaves out zeros and null pointers, so it must precede the table's
    // assignments. Pointers to tables cleared later are unaffected, since they hold just
    // addresses.
    CG_Const* sizeofFcn = cg_const_untyped_external_function_create(fCtx, "sizeof", nullptr, 1, 1, 0);
    CG_Const* memsetFcn = cg_const_untyped_external_function_create(fCtx, "memset", nullptr, 3, 0, 1);
    CG_Node* size = cg_cfg_append_new_node(fCfg, CG_NODE_CALL, nullptr, 2, sizeofFcn, fCurrent);
    cg_cfg_append_new_node(fCfg, CG_NODE_CALL, nullptr, 4, memsetFcn, fCurrent,
                           cg_const_create_from_sint32(fCtx, nullptr, nullptr, 0), size);
}

// Appends table[entry], and with a field table[entry].field, to the graph. A current table is
// required. Tables of builtins and of pointers come without a field, because the entry is the
// value.
CG_Node* cg_ir_emitter::l_value_node(unsigned long entry, char const* field) {
    CG_Node* element = cg_cfg_append_new_node(fCfg, CG_NODE_INDEX, nullptr, 2, fCurrent,
                                              cg_const_create_from_sint32(fCtx, nullptr, nullptr, static_cast<int32_t>(entry)));
    if (!field) return element;
    return cg_cfg_append_new_node(fCfg, CG_NODE_MEMBER, nullptr, 2, element,
                                  cg_const_create_from_string(fCtx, nullptr, nullptr, field));
}

CG_Node* cg_ir_emitter::r_value_node(unsigned long table, unsigned long entry) {
    CG_Var* var = table < fByIndex.size() ? fByIndex[table] : nullptr;
    if (!var) return nullptr;
    // An array's name already stands for the address of its first element. Other entries are the
    // table plus the number, counted in elements: entry 1 of Leaf_tab is Leaf_tab + 1.
    if (entry == 0) return cg_cfg_append_new_node(fCfg, CG_NODE_VAR, nullptr, 1, var);
    return cg_cfg_append_new_node(fCfg, CG_NODE_ADD, nullptr, 2, var,
                                  cg_const_create_from_uint32(fCtx, nullptr, nullptr, static_cast<uint32_t>(entry)));
}

void cg_ir_emitter::add_table_entry(unsigned long entry, char const* field, builtin_type_tag tag, void* value) {
    if (!fCurrent || !value) return;
    CG_Const* right = nullptr;
    if (tag == text_tag) {
        char const* text;
        // For text the value's bytes hold a pointer to the characters. An empty text is still
        // assigned, so it stays distinct from a null one.
        std::memcpy(&text, value, sizeof text);
        if (!text) return;  // the cleared table holds the null pointer
        // The whole text, every white-space character written as a space.
        std::string copy(text);
        // The cast matters because isspace is undefined for negative char values other than EOF.
        for (char& c : copy)
            if (std::isspace(static_cast<unsigned char>(c))) c = ' ';
        right = cg_const_create_from_string(fCtx, nullptr, nullptr, copy.c_str());
    } else {
        // Compares bytes and not numbers, so a real -0.0, whose sign bit is set, is still assigned
        // while 0.0 is skipped.
        std::size_t size = tag_size(tag);
        unsigned char const* bytes = static_cast<unsigned char const*>(value);
        bool zero = true;
        for (std::size_t k = 0; k < size; ++k) zero = zero && bytes[k] == 0;
        if (zero) return;  // the cleared table holds it already
        right = cg_const_create_deprecated(fCtx, nullptr, nullptr, type_of(tag, 0), value);
    }
    if (!right) return;
    // The place is created only now, so skipped values leave no index or member nodes in the
    // graph.
    CG_Node* place = l_value_node(entry, field);
    cg_cfg_append_new_node(fCfg, CG_NODE_ASSIGN, nullptr, 2, place, right);
}

void cg_ir_emitter::add_table_entry(unsigned long entry, char const* field, unsigned long target_table,
                                    unsigned long target_entry) {
    if (!fCurrent) return;
    CG_Node* place = l_value_node(entry, field);
    CG_Node* target = r_value_node(target_table, target_entry);
    if (target) cg_cfg_append_new_node(fCfg, CG_NODE_ASSIGN, nullptr, 2, place, target);
}

// A null pointer needs no statement, as the cleared table already holds it. Pointers to opaque
// types arrive here as well.
void cg_ir_emitter::add_table_entry(unsigned long, char const*) {}

// The root need not be entry 0, since entries are numbered by address. The clean-up comes last,
// because r_value_node still needs the list of tables.
void cg_ir_emitter::end(unsigned long table, unsigned long entry) {
    if (CG_Node* target = r_value_node(table, entry)) cg_cfg_append_new_node(fCfg, CG_NODE_ASSIGN, nullptr, 2, fRoot, target);
    cleanup();
}

}  // namespace brax_cg
