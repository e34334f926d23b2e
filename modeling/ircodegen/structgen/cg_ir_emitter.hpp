// The emitter that writes a parse of live data as code-generation IR: one static table per
// (type, level) in a scope, and statements in a graph that clear each table, assign every
// non-zero field, every text and every pointer between tables, and finally assign the root
// object's address to a variable. Compiled, the statements rebuild the parsed data.
#ifndef BRAX_CG_IR_EMITTER_HPP
#define BRAX_CG_IR_EMITTER_HPP

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "corvex/cg.h"
#include "ircodegen/structgen/brax_cg.hpp"

namespace brax_cg {

class STRUCTGEN_EXPORT cg_ir_emitter : public emitter {
public:
    // Tables go into scope, statements are appended to cfg (where its construction stands),
    // the root's address is assigned to root.
    cg_ir_emitter(CG_Scope* scope, CG_Cfg* cfg, CG_Var* root);
    ~cg_ir_emitter() override;

    void start() override;
    void add_table(unsigned long table, char const* type_name, unsigned long level, unsigned long count) override;
    void add_table(unsigned long table, builtin_type_tag tag, unsigned long level, unsigned long count) override;
    void start_table(unsigned long table) override;
    void add_table_entry(unsigned long entry, char const* field, unsigned long target_table,
                         unsigned long target_entry) override;
    void add_table_entry(unsigned long entry, char const* field, builtin_type_tag tag, void* value) override;
    void add_table_entry(unsigned long entry, char const* field) override;
    void end(unsigned long table, unsigned long entry) override;

    // The place of a field of an entry of the current table (the entry itself without field).
    CG_Node* l_value_node(unsigned long entry, char const* field);
    // The address of an entry of a table.
    CG_Node* r_value_node(unsigned long table, unsigned long entry);
    // Drops the type cache and the table list.
    void cleanup();

private:
    CG_Type* type_of(char const* name, unsigned long pointer_level);
    CG_Type* type_of(builtin_type_tag tag, unsigned long pointer_level);
    CG_Type* level(std::vector<CG_Type*>& chain, unsigned long pointer_level);
    void add_table(unsigned long table, CG_Type* element, unsigned long level, unsigned long count);

    CG_Var* fRoot;
    CG_Scope* fScope;
    CG_Cfg* fCfg;
    CG_Ctx* fCtx;
    bool fActive = false;
    // Base type and its pointers by level, per builtin tag and per structure name.
    std::vector<CG_Type*> fTagTypes[num_builtin_tags];
    std::map<std::string, std::vector<CG_Type*>> fNamedTypes;
    std::vector<std::pair<unsigned long, CG_Var*>> fTables;
    std::vector<CG_Var*> fByIndex;
    CG_Var* fCurrent = nullptr;
};

}  // namespace brax_cg

#endif
