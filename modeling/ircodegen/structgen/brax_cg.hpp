// Run-time descriptions of C structures, the walk of live data by them, and the emitter
// interface the walk drives.
//
// A client describes each structure type with its fields in declaration order: inline
// builtin values, pointers to one object, pointers to arrays counted by another field, and
// pointers whose target type another field chooses. context::parse then walks live data
// from a root object, gathers every reachable object into one table per (type, level),
// numbers the objects by address and hands tables and entries to an emitter.
//
// Levels: level 1 is the object itself, level k+1 a pointer to an object of level k; a field
// of level k > 0 is a pointer. Fields lie at the next multiple of min(size, 8) from the
// object's start (C's natural layout); consecutive objects of an array lie C's sizeof apart.
#ifndef BRAX_CG_HPP
#define BRAX_CG_HPP

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ircodegen/structgen/StructgenExport.hpp"

namespace brax_cg {

// Builtin element tags: sizes 4, 8, 16, 1, 2, 4, 1, 2, 4, 1, 8 for tags 0 to 10. Tags 3 to 9
// have an integer view (the count or discriminator they give); 10 is a pointer to a
// NUL-terminated text.
enum builtin_type_tag {
    value4_tag = 0,
    real_tag = 1,
    value16_tag = 2,
    int8_tag = 3,
    int16_tag = 4,
    int32_tag = 5,
    uint8_tag = 6,
    uint16_tag = 7,
    uint32_tag = 8,
    flag_tag = 9,
    text_tag = 10
};
constexpr unsigned long num_builtin_tags = 11;
STRUCTGEN_EXPORT std::size_t tag_size(builtin_type_tag tag);

// Receives a parse: the tables, then the entries of each table that has objects, then the
// root object.
class STRUCTGEN_EXPORT emitter {
public:
    virtual ~emitter();
    virtual void start() = 0;
    virtual void add_table(unsigned long table, char const* type_name, unsigned long level, unsigned long count) = 0;
    virtual void add_table(unsigned long table, builtin_type_tag tag, unsigned long level, unsigned long count) = 0;
    virtual void start_table(unsigned long table) = 0;
    // A pointer field that refers to an object (an entry of a table).
    virtual void add_table_entry(unsigned long entry, char const* field, unsigned long target_table,
                                 unsigned long target_entry) = 0;
    // A builtin value; value points to the field's bytes.
    virtual void add_table_entry(unsigned long entry, char const* field, builtin_type_tag tag, void* value) = 0;
    // A pointer field that refers to nothing.
    virtual void add_table_entry(unsigned long entry, char const* field) = 0;
    virtual void end(unsigned long table, unsigned long entry) = 0;
};

class context;
struct parse_state;
struct entry;

// A table of the context: one per (type, level) and per (tag, level) that a description
// reaches, numbered in creation order.
class STRUCTGEN_EXPORT table_rec {
public:
    virtual ~table_rec();
    unsigned long index() const { return fIndex; }
    unsigned long level() const { return fLevel; }
    virtual void announce(emitter& e, unsigned long count) const = 0;

protected:
    table_rec(unsigned long index, unsigned long level) : fIndex(index), fLevel(level) {}

private:
    unsigned long fIndex;
    unsigned long fLevel;
};

class STRUCTGEN_EXPORT reference_table_rec : public table_rec {
public:
    reference_table_rec(unsigned long index, char const* type_name, unsigned long level)
        : table_rec(index, level), fName(type_name) {}
    char const* type_name() const { return fName; }
    void announce(emitter& e, unsigned long count) const override;

private:
    char const* fName;
};

class STRUCTGEN_EXPORT builtin_table_rec : public table_rec {
public:
    builtin_table_rec(unsigned long index, builtin_type_tag tag, unsigned long level)
        : table_rec(index, level), fTag(tag) {}
    builtin_type_tag tag() const { return fTag; }
    void announce(emitter& e, unsigned long count) const override;

private:
    builtin_type_tag fTag;
};

// A parsed value.
class STRUCTGEN_EXPORT r_value {
public:
    virtual ~r_value();
    virtual void emit(emitter& e, unsigned long entry, char const* field) const = 0;
    // The count or discriminator the value gives (0 for values without an integer view).
    virtual long long integerValue() const = 0;
    virtual r_value* duplicate() const = 0;
};

class STRUCTGEN_EXPORT builtin_r_value : public r_value {
public:
    builtin_r_value(builtin_type_tag tag, void const* bytes);
    void emit(emitter& e, unsigned long entry, char const* field) const override;
    long long integerValue() const override;
    r_value* duplicate() const override;
    builtin_type_tag tag() const { return fTag; }
    unsigned char const* bytes() const { return fBytes; }

private:
    builtin_type_tag fTag;
    alignas(16) unsigned char fBytes[16];
};

class STRUCTGEN_EXPORT reference_r_value : public r_value {
public:
    reference_r_value(table_rec const* table, entry const* target) : fTable(table), fTarget(target) {}
    void emit(emitter& e, unsigned long entry, char const* field) const override;
    long long integerValue() const override { return 0; }
    r_value* duplicate() const override { return new reference_r_value(*this); }
    table_rec const* table() const { return fTable; }
    unsigned long target_entry() const;

private:
    table_rec const* fTable;
    entry const* fTarget;
};

class STRUCTGEN_EXPORT null_r_value : public r_value {
public:
    void emit(emitter& e, unsigned long entry, char const* field) const override;
    long long integerValue() const override { return 0; }
    r_value* duplicate() const override { return new null_r_value; }
};

}  // namespace brax_cg

struct brax_cg_context_traits {
    typedef brax_cg::r_value value_type;
    typedef brax_cg::table_rec table_type;
    typedef brax_cg::parse_state state_type;
};

namespace brax_parser {

template <class Traits>
class Reference_Type;

// A field of a described object.
template <class Traits>
class STRUCTGEN_EXPORT Field_Rec {
public:
    typedef typename Traits::value_type value_type;
    typedef typename Traits::state_type state_type;
    typedef std::vector<std::unique_ptr<value_type>> value_list;
    virtual ~Field_Rec() = default;
    // Empty for the single field of a pointer-level or builtin table object.
    char const* name() const { return fName; }
    // Position (from 1) of the field that controls this one; 0 for none.
    unsigned long control() const { return fControl; }
    std::size_t size() const { return fSize; }
    // The value of the field at address, given the values of the earlier fields.
    virtual value_type* read(state_type& state, void const* address, value_list const& earlier) const = 0;

protected:
    Field_Rec(char const* name, unsigned long control, std::size_t size)
        : fName(name), fControl(control), fSize(size) {}

private:
    char const* fName;
    unsigned long fControl;
    std::size_t fSize;
};

template <class Traits>
class STRUCTGEN_EXPORT Aggregate_Field_Rec : public Field_Rec<Traits> {
public:
    typedef typename Field_Rec<Traits>::value_type value_type;
    typedef typename Field_Rec<Traits>::state_type state_type;
    typedef typename Field_Rec<Traits>::value_list value_list;
    Aggregate_Field_Rec(char const* name, brax_cg::builtin_type_tag tag)
        : Field_Rec<Traits>(name, 0, brax_cg::tag_size(tag)), fTag(tag) {}
    brax_cg::builtin_type_tag tag() const { return fTag; }
    value_type* read(state_type& state, void const* address, value_list const& earlier) const override;

private:
    brax_cg::builtin_type_tag fTag;
};

template <class Traits>
class STRUCTGEN_EXPORT Reference_Field_Rec : public Field_Rec<Traits> {
public:
    typedef typename Field_Rec<Traits>::value_type value_type;
    typedef typename Field_Rec<Traits>::state_type state_type;
    typedef typename Field_Rec<Traits>::value_list value_list;
    Reference_Field_Rec(char const* name, Reference_Type<Traits>* target)
        : Field_Rec<Traits>(name, 0, 8), fTarget(target) {}
    Reference_Type<Traits>* target() const { return fTarget; }
    value_type* read(state_type& state, void const* address, value_list const& earlier) const override;

protected:
    Reference_Field_Rec(char const* name, Reference_Type<Traits>* target, unsigned long control)
        : Field_Rec<Traits>(name, control, 8), fTarget(target) {}

private:
    Reference_Type<Traits>* fTarget;
};

// A pointer to the first of as many objects as the length field (control) holds.
template <class Traits>
class STRUCTGEN_EXPORT Variable_Length_Field_Rec : public Reference_Field_Rec<Traits> {
public:
    typedef typename Field_Rec<Traits>::value_type value_type;
    typedef typename Field_Rec<Traits>::state_type state_type;
    typedef typename Field_Rec<Traits>::value_list value_list;
    Variable_Length_Field_Rec(char const* name, Reference_Type<Traits>* target, unsigned long length)
        : Reference_Field_Rec<Traits>(name, target, length) {}
    value_type* read(state_type& state, void const* address, value_list const& earlier) const override;
};

template <class Traits>
class STRUCTGEN_EXPORT Polymorphic_Field_Rec : public Field_Rec<Traits> {
public:
    typedef typename Field_Rec<Traits>::value_type value_type;
    typedef typename Field_Rec<Traits>::state_type state_type;
    typedef typename Field_Rec<Traits>::value_list value_list;
    Polymorphic_Field_Rec(char const* name, std::vector<Reference_Type<Traits>*> const& alternatives,
                          Reference_Type<Traits>* fallback, unsigned long discriminator)
        : Field_Rec<Traits>(name, discriminator, 8), fAlternatives(alternatives), fDefault(fallback) {}
    value_type* read(state_type& state, void const* address, value_list const& earlier) const override;

private:
    std::vector<Reference_Type<Traits>*> fAlternatives;
    Reference_Type<Traits>* fDefault;
};

// What a pointer can be walked as.
template <class Traits>
class STRUCTGEN_EXPORT Reference_Type {
public:
    typedef typename Traits::value_type value_type;
    typedef typename Traits::state_type state_type;
    virtual ~Reference_Type() = default;
    // The value of a pointer to count objects at address.
    virtual value_type* walk(state_type& state, void const* address, unsigned long count) const = 0;
};

// The reference type of one (type, level) or (tag, level): its table and its fields.
class STRUCTGEN_EXPORT General_Reference_Type : public Reference_Type<brax_cg_context_traits> {
public:
    typedef std::vector<Field_Rec<brax_cg_context_traits>*> field_list;
    General_Reference_Type(unsigned long registry_index, brax_cg::table_rec const* table, field_list const* fields);
    value_type* walk(state_type& state, void const* address, unsigned long count) const override;
    unsigned long identity() const { return fIdentity; }
    unsigned long registry_index() const { return fRegistryIndex; }
    brax_cg::table_rec const* table() const { return fTable; }
    field_list const& fields() const { return *fFields; }
    // The sum of the field sizes, and the distance between objects of an array (the aligned
    // size, C's sizeof).
    std::size_t object_size() const;
    std::size_t stride() const;

private:
    unsigned long fIdentity;
    unsigned long fRegistryIndex;
    brax_cg::table_rec const* fTable;
    field_list const* fFields;
};

// The reference type of names not declared when referred to: every pointer is null.
class STRUCTGEN_EXPORT Opaque_Reference_Type : public Reference_Type<brax_cg_context_traits> {
public:
    value_type* walk(state_type& state, void const* address, unsigned long count) const override;
};

}  // namespace brax_parser

namespace brax_cg {

typedef brax_parser::Field_Rec<brax_cg_context_traits> field_rec;
typedef brax_parser::Reference_Type<brax_cg_context_traits> reference_type;

class STRUCTGEN_EXPORT data_type {
public:
    virtual ~data_type();
    // 0 for a struct type, 3 for a general reference.
    virtual int kind() const = 0;
    virtual reference_type* reference() const = 0;
};

class STRUCTGEN_EXPORT struct_type : public data_type {
public:
    struct_type(brax_parser::General_Reference_Type::field_list* fields, reference_type* reference)
        : fFields(fields), fReference(reference) {}
    int kind() const override { return 0; }
    reference_type* reference() const override { return fReference; }
    brax_parser::General_Reference_Type::field_list const& fields() const { return *fFields; }
    // Position (from 1) of a field, 0 when there is none of that name.
    unsigned long position(char const* name) const;
    // The sum of the sizes of the fields.
    std::size_t object_size() const { return fSize; }

private:
    friend class context;
    brax_parser::General_Reference_Type::field_list* fFields;
    std::map<char const*, unsigned long> fPositions;  // arena names, by identity
    reference_type* fReference;
    std::size_t fSize = 0;
};

class STRUCTGEN_EXPORT general_reference_type : public data_type {
public:
    explicit general_reference_type(reference_type* reference) : fReference(reference) {}
    int kind() const override { return 3; }
    reference_type* reference() const override { return fReference; }

private:
    reference_type* fReference;
};

class STRUCTGEN_EXPORT poly_type {
public:
    explicit poly_type(reference_type* fallback) : fDefault(fallback) {}
    std::vector<reference_type*> const& alternatives() const { return fAlternatives; }
    reference_type* fallback() const { return fDefault; }

private:
    friend class context;
    std::vector<reference_type*> fAlternatives;
    reference_type* fDefault;
};

class STRUCTGEN_EXPORT context {
public:
    context();
    ~context();
    context(context const&) = delete;
    context& operator=(context const&) = delete;

    struct_type& add_struct_type(char const* name);
    // An inline builtin field (level 0) or a pointer to a builtin object of the level.
    void add_field(struct_type& s, char const* name, builtin_type_tag tag, unsigned long level);
    // A pointer to an array of builtin objects of the level counted by length_field; nothing
    // for level 0.
    void add_field(struct_type& s, char const* name, builtin_type_tag tag, unsigned long level,
                   char const* length_field);
    // A pointer to one object of the named type at the level (a null name or level 0: an
    // opaque pointer that the walk does not follow).
    void add_field(struct_type& s, char const* name, char const* type_name, unsigned long level);
    void add_field(struct_type& s, char const* name, char const* type_name, unsigned long level,
                   char const* length_field);
    // A pointer whose target the poly type's alternative for the discriminator's value is.
    void add_field(struct_type& s, char const* name, poly_type const& poly, char const* discriminator_field);
    poly_type& add_poly_type(char const* name, char const* default_type_name, unsigned long level);
    void add_ref_type(poly_type& poly, unsigned long index, char const* type_name, unsigned long level);

    data_type& get_dt_reference(char const* type_name, unsigned long level);
    data_type& get_bit_reference(builtin_type_tag tag, unsigned long level);
    void new_data_type(char const* name, data_type* type);
    // The arena copy of a name, shared by content; null for null.
    char const* make_string(char const* text);

    // Walks the data at root by the description of root_type and drives e (see above). A
    // null root gives the start and the announcements (all counts 0), and no end.
    void parse(emitter& e, struct_type& root_type, void* root) const;

    std::size_t num_tables() const { return fTables.size(); }
    table_rec const& table(std::size_t i) const { return *fTables[i]; }

private:
    void add_record(struct_type& s, field_rec* record);
    // The next level of a name or tag: one object of one field, with its table.
    void add_level(std::vector<data_type*>& levels, table_rec* table, field_rec* field);
    brax_parser::General_Reference_Type* make_reference(table_rec* table,
                                                        brax_parser::General_Reference_Type::field_list* fields);

    // Names: blocks of 1024 characters (longer names get a block of their own).
    std::vector<std::unique_ptr<char[]>> fArena;
    std::size_t fArenaUsed = 0;
    std::map<std::string, char const*> fStrings;

    std::map<char const*, std::vector<data_type*>> fTypesByName;  // index 0: level 1
    std::vector<std::unique_ptr<table_rec>> fTables;
    std::vector<data_type*> fBuiltins[num_builtin_tags];
    brax_parser::Opaque_Reference_Type fOpaque;
    general_reference_type fOpaqueType;
    std::map<char const*, std::unique_ptr<poly_type>> fPolys;
    std::vector<std::unique_ptr<brax_parser::General_Reference_Type>> fRegistry;

    std::vector<std::unique_ptr<data_type>> fDataTypes;
    std::vector<std::unique_ptr<brax_parser::General_Reference_Type::field_list>> fFieldLists;
    std::vector<std::unique_ptr<field_rec>> fFieldRecs;
};

}  // namespace brax_cg

#endif
