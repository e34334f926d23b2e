// Structure descriptions, the walk of live data and the call order on the emitter.
#include "ircodegen/structgen/brax_cg.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace brax_cg {

namespace {
// A text longer than this, terminator included, gets a block of its own in make_string; shorter
// ones share blocks of this size.
constexpr std::size_t kArenaBlock = 1024;
// Indexed by the tag's numeric value, so the order has to match builtin_type_tag and the emitter's
// table of library types. The last size, for text, is that of the pointer and not of the
// characters.
std::size_t const kTagSizes[num_builtin_tags] = {4, 8, 16, 1, 2, 4, 1, 2, 4, 1, 8};

// Process-wide increasing identities of reference types.
unsigned long nextIdentity() {
    // Incremented before it is returned, so the first identity is 1. It is shared by all contexts
    // of the process, unlike the registry index, which starts at 0 in each context.
    static unsigned long identity = 0;
    return ++identity;
}

// Natural alignment of a field: its own size, capped at 8, so a 16-byte complex value is aligned
// to 8. Size 0 gives 1, which keeps the rounding in stride() and walk() from dividing by zero.
std::size_t alignment(std::size_t size) { return size == 0 ? 1 : (size > 8 ? 8 : size); }
}  // namespace

// A tag outside the table yields 0, which callers take as no bytes to copy or compare.
std::size_t tag_size(builtin_type_tag tag) {
    unsigned t = static_cast<unsigned>(tag);
    return t < num_builtin_tags ? kTagSizes[t] : 0;
}

// One object found by a walk: its address, its number (given after the walk) and its
// (field, value) records.
struct entry {
    void const* address = nullptr;
    // Stays 0 during the walk. References keep a pointer to the entry rather than a number, so
    // they see the final number once parse() has sorted and counted the entries.
    unsigned long number = 0;
    std::vector<std::pair<char const*, std::unique_ptr<r_value>>> records;
};

// The entries of every reference type of one parse, by the type's registry index.
struct parse_state {
    // The entries are held through unique_ptr, so their addresses stay fixed while the recursive
    // walk adds more, and references can point at them.
    std::vector<std::map<void const*, std::unique_ptr<entry>>> entries;
};

emitter::~emitter() = default;
table_rec::~table_rec() = default;
r_value::~r_value() = default;
data_type::~data_type() = default;

// Table records choose the add_table overload: this one passes a structure name, the next one a
// builtin tag, so parse() need not know which kind it announces.
void reference_table_rec::announce(emitter& e, unsigned long count) const { e.add_table(index(), fName, level(), count); }
void builtin_table_rec::announce(emitter& e, unsigned long count) const { e.add_table(index(), fTag, level(), count); }

// The buffer is zeroed first, so a null source gives the value zero. For text the pointer is
// copied and not the characters, which therefore have to stay alive until the value is emitted.
builtin_r_value::builtin_r_value(builtin_type_tag tag, void const* bytes) : fTag(tag), fBytes() {
    std::size_t size = tag_size(tag);
    if (bytes && size) std::memcpy(fBytes, bytes, size);
}

// The emitter takes a plain void pointer, hence the cast. It points into this object, so it is
// valid no longer than the value itself.
void builtin_r_value::emit(emitter& e, unsigned long entry, char const* field) const {
    e.add_table_entry(entry, field, fTag, const_cast<unsigned char*>(fBytes));
}

// Gives the number that a length or discriminator field holds. Signed tags keep their sign (byte
// 0xFB as int8 is -5), while real, complex and text values count as 0. memcpy avoids reading a
// wider integer from the byte buffer through a cast pointer.
long long builtin_r_value::integerValue() const {
    switch (fTag) {
        case int8_tag: return static_cast<signed char>(fBytes[0]);
        case int16_tag: { std::int16_t v; std::memcpy(&v, fBytes, 2); return v; }
        case int32_tag: { std::int32_t v; std::memcpy(&v, fBytes, 4); return v; }
        case uint8_tag:
        case flag_tag: return fBytes[0];
        case uint16_tag: { std::uint16_t v; std::memcpy(&v, fBytes, 2); return v; }
        case uint32_tag: { std::uint32_t v; std::memcpy(&v, fBytes, 4); return v; }
        default: return 0;
    }
}

r_value* builtin_r_value::duplicate() const { return new builtin_r_value(fTag, fBytes); }

// Meaningful only after parse() has numbered the entries; before that it is 0 for every target.
unsigned long reference_r_value::target_entry() const { return fTarget ? fTarget->number : 0; }

// A pointer is passed on as a pair of table index and entry number, so the live address does not
// reach the emitter.
void reference_r_value::emit(emitter& e, unsigned long entry, char const* field) const {
    e.add_table_entry(entry, field, fTable->index(), target_entry());
}

void null_r_value::emit(emitter& e, unsigned long entry, char const* field) const { e.add_table_entry(entry, field); }

// Positions count from 1, so 0 can mean "no such field". With fields flag, index, n, the name
// index gives 2. Names are compared by address first and then by text, so a name that was not
// interned is found too, and a null name gives 0.
unsigned long struct_type::position(char const* name) const {
    for (auto const& p : fPositions)
        if (p.first == name || (name && std::strcmp(p.first, name) == 0)) return p.second;
    return 0;
}

}  // namespace brax_cg

// ---- Field records and reference types ------------------------------------------------

namespace brax_parser {

using brax_cg::r_value;
using Values = std::vector<std::unique_ptr<r_value>>;

namespace {
void const* pointerAt(void const* address) {
    void const* p;
    std::memcpy(&p, address, sizeof p);
    return p;
}
// Value of the field that controls a length or an alternative. Position 3 reads earlier[2];
// position 0, or one not read yet, gives 0. The controlling field must therefore stand before the
// field that depends on it.
template <class Value>
long long controlling(std::vector<std::unique_ptr<Value>> const& earlier, unsigned long position) {
    return position >= 1 && position <= earlier.size() && earlier[position - 1] ? earlier[position - 1]->integerValue()
                                                                               : 0;
}
}  // namespace

// Takes a snapshot of the bytes at the field's address; neither the parse state nor the earlier
// values matter for an inline builtin.
template <class Traits>
typename Aggregate_Field_Rec<Traits>::value_type* Aggregate_Field_Rec<Traits>::read(state_type&, void const* address,
                                                                                 typename Aggregate_Field_Rec<Traits>::value_list const&) const {
    return new brax_cg::builtin_r_value(fTag, address);
}

// The field's bytes are a pointer. Following it enters the target into the state, with everything
// reachable from there, and the result refers to the target's entry.
template <class Traits>
typename Reference_Field_Rec<Traits>::value_type* Reference_Field_Rec<Traits>::read(state_type& state, void const* address,
                                                                                 typename Reference_Field_Rec<Traits>::value_list const&) const {
    return fTarget->walk(state, pointerAt(address), 1);
}

template <class Traits>
typename Variable_Length_Field_Rec<Traits>::value_type* Variable_Length_Field_Rec<Traits>::read(
    state_type& state, void const* address, typename Variable_Length_Field_Rec<Traits>::value_list const& earlier) const {
    // If the length field was not found when this field was described, its position is 0 and so is
    // the count, which makes the pointer null.
    long long count = controlling(earlier, this->control());
    // A length that is not positive leaves no element to refer to: the pointer is null.
    if (count <= 0) return new brax_cg::null_r_value;
    return this->target()->walk(state, pointerAt(address), static_cast<unsigned long>(count));
}

template <class Traits>
typename Polymorphic_Field_Rec<Traits>::value_type* Polymorphic_Field_Rec<Traits>::read(
    state_type& state, void const* address, typename Polymorphic_Field_Rec<Traits>::value_list const& earlier) const {
    // A key that is negative, past the last alternative or on an empty slot falls back to the
    // default. With two alternatives, key 7 takes the default and key 1 the second one. A
    // discriminator that was not found counts as key 0.
    long long k = controlling(earlier, this->control());
    Reference_Type<Traits>* target = fDefault;
    if (k >= 0 && static_cast<unsigned long long>(k) < fAlternatives.size() && fAlternatives[static_cast<std::size_t>(k)])
        target = fAlternatives[static_cast<std::size_t>(k)];
    // Without a default there is no type to read the object by, so the pointer is reported as null
    // even if it is set.
    if (!target) return new brax_cg::null_r_value;
    return target->walk(state, pointerAt(address), 1);
}

// The member templates above are defined in this source file, so they are instantiated here for
// the one traits class in use, and other sources can link to them.
template class Field_Rec<brax_cg_context_traits>;
template class Aggregate_Field_Rec<brax_cg_context_traits>;
template class Reference_Field_Rec<brax_cg_context_traits>;
template class Variable_Length_Field_Rec<brax_cg_context_traits>;
template class Polymorphic_Field_Rec<brax_cg_context_traits>;
template class Reference_Type<brax_cg_context_traits>;

// The field list is kept by pointer and not copied, so fields added to a structure after its
// reference type was made are still seen by the walk.
General_Reference_Type::General_Reference_Type(unsigned long registry_index, brax_cg::table_rec const* table,
                                               field_list const* fields)
    : fIdentity(brax_cg::nextIdentity()), fRegistryIndex(registry_index), fTable(table), fFields(fields) {}

// Plain sum of the field sizes without padding, so it can be smaller than the distance between
// array elements, which stride() gives.
std::size_t General_Reference_Type::object_size() const {
    std::size_t size = 0;
    for (auto const* f : *fFields) size += f->size();
    return size;
}

// Distance between neighbouring array elements: every field is rounded up to its alignment, then
// the end to the largest alignment. Fields of 1, 4, 4 and 8 bytes lie at 0, 4, 8 and 16, so the
// stride is 24 while object_size() is 17. The padding rule must match the one in walk().
std::size_t General_Reference_Type::stride() const {
    std::size_t offset = 0, align = 1;
    for (auto const* f : *fFields) {
        std::size_t a = brax_cg::alignment(f->size());
        offset = (offset + a - 1) / a * a + f->size();
        align = std::max(align, a);
    }
    return (offset + align - 1) / align * align;
}

// Enters count neighbouring objects into the state, reading their fields and, through these, all
// they point to. The result refers to the first object; the others are reached by their place
// after it. Recursion goes as deep as the longest chain of pointers not yet visited.
General_Reference_Type::value_type* General_Reference_Type::walk(state_type& state, void const* address,
                                                                 unsigned long count) const {
    if (!address || count == 0) return new brax_cg::null_r_value;
    // The reference stays valid through the recursion, because parse() sizes the vector beforehand
    // and the walk adds only to the maps inside it.
    auto& entries = state.entries[fRegistryIndex];
    std::size_t step = stride();
    brax_cg::entry const* first = nullptr;
    for (unsigned long i = 0; i < count; ++i) {
        std::uintptr_t a = reinterpret_cast<std::uintptr_t>(address) + i * step;
        if (a == 0) break;
        void const* element = reinterpret_cast<void const*>(a);
        auto found = entries.find(element);
        // An object already entered is not read again but can still be the target. A second
        // pointer to the middle of an array gets the existing entry, and a longer array adds just
        // its new elements.
        if (found != entries.end()) {
            if (!first) first = found->second.get();
            continue;
        }
        // Entered before its fields are read, so that cycles and shared objects are read once.
        auto* e = new brax_cg::entry;
        e->address = element;
        entries.emplace(element, std::unique_ptr<brax_cg::entry>(e));
        if (!first) first = e;
        // Values are collected apart from the entry, so that length and polymorphic fields can
        // look up the fields before them by position. They move into the records once all fields
        // are read.
        Values values;
        std::size_t offset = 0;
        for (auto const* f : *fFields) {
            // The same rounding as in stride(); if the two differed, fields of the second and
            // later array elements would be read from wrong addresses.
            std::size_t align = brax_cg::alignment(f->size());
            offset = (offset + align - 1) / align * align;
            values.emplace_back(f->read(state, static_cast<unsigned char const*>(element) + offset, values));
            offset += f->size();
        }
        for (std::size_t k = 0; k < fFields->size(); ++k)
            e->records.emplace_back((*fFields)[k]->name(), std::move(values[k]));
    }
    if (!first) return new brax_cg::null_r_value;
    // The result borrows the entry, which the parse state owns, so it must not outlive that state.
    return new brax_cg::reference_r_value(fTable, first);
}

// Nothing is known about the object behind such a pointer, so the address is ignored and the field
// is emitted as null.
Opaque_Reference_Type::value_type* Opaque_Reference_Type::walk(state_type&, void const*, unsigned long) const {
    return new brax_cg::null_r_value;
}

}  // namespace brax_parser

// ---- Context --------------------------------------------------------------------------

namespace brax_cg {

using brax_parser::General_Reference_Type;

// One opaque type per context serves every request for an unknown type, so such requests return
// the same object.
context::context() : fOpaqueType(&fOpaque) {}
context::~context() = default;

// Interns a text: equal texts give the same pointer, which lives in the arena and does not depend
// on the caller's buffer. Null stays null.
char const* context::make_string(char const* text) {
    if (!text) return nullptr;
    auto found = fStrings.find(text);
    if (found != fStrings.end()) return found->second;
    std::size_t n = std::strlen(text) + 1;
    char* copy;
    if (n > kArenaBlock) {
        fArena.emplace(fArena.begin(), new char[n]);  // a block of its own, before the current one
        copy = fArena.front().get();
    } else {
        // fArenaUsed counts the bytes taken in the last block. A text that does not fit into the
        // remainder starts a new block, and the remainder stays unused.
        if (fArena.empty() || kArenaBlock - fArenaUsed < n) {
            fArena.emplace_back(new char[kArenaBlock]);
            fArenaUsed = 0;
        }
        copy = fArena.back().get() + fArenaUsed;
        fArenaUsed += n;
    }
    std::memcpy(copy, text, n);
    fStrings.emplace(text, copy);
    return copy;
}

// The registry index is the registry's size before the insertion. add_struct_type and add_level
// add one table record for each reference they make, so both numberings advance together there.
General_Reference_Type* context::make_reference(table_rec* table, General_Reference_Type::field_list* fields) {
    fRegistry.emplace_back(new General_Reference_Type(fRegistry.size(), table, fields));
    return fRegistry.back().get();
}

// The first type registered under a name stays; a later call with the same name changes nothing.
// Its place at the front of the list makes it level 1, on which the pointer levels build.
void context::new_data_type(char const* name, data_type* type) {
    char const* n = make_string(name);
    auto& levels = fTypesByName[n];
    if (levels.empty()) levels.push_back(type);
}

// Asking again for a known name returns the same structure, with the fields it already has. A null
// name is treated as the empty name.
struct_type& context::add_struct_type(char const* name) {
    char const* n = make_string(name ? name : "");
    auto found = fTypesByName.find(n);
    if (found != fTypesByName.end() && !found->second.empty()) {
        auto* s = dynamic_cast<struct_type*>(found->second[0]);
        if (!s) throw std::invalid_argument("a name already given to a type that is no structure");
        return *s;
    }
    // The list is shared by the structure and its reference type. It can be empty now and filled
    // by add_field later, which lets a structure have pointers to itself.
    fFieldLists.emplace_back(new General_Reference_Type::field_list);
    auto* fields = fFieldLists.back().get();
    fTables.emplace_back(new reference_table_rec(fTables.size(), n, 1));
    General_Reference_Type* reference = make_reference(fTables.back().get(), fields);
    auto* s = new struct_type(fields, reference);
    fDataTypes.emplace_back(s);
    new_data_type(n, s);
    return *s;
}

// Level 1 is the structure itself, level 2 a pointer to it, and so on. A null or undeclared name,
// or level 0, gives the shared opaque type. A field keeps the type it received, so declaring the
// name afterwards does not change that field.
data_type& context::get_dt_reference(char const* type_name, unsigned long level) {
    char const* n = make_string(type_name);
    auto found = n ? fTypesByName.find(n) : fTypesByName.end();
    if (found == fTypesByName.end() || found->second.empty() || level == 0) return fOpaqueType;
    auto& levels = found->second;
    // Missing levels are added from the bottom up, each pointing to the one before. Asking for
    // level 3 right after the declaration adds tables for levels 2 and 3. The field has no name,
    // because an entry of such a table is just one pointer.
    while (levels.size() < level)
        add_level(levels, new reference_table_rec(fTables.size(), n, levels.size() + 1),
                  new brax_parser::Reference_Field_Rec<brax_cg_context_traits>(nullptr, levels.back()->reference()));
    return *levels[level - 1];
}

data_type& context::get_bit_reference(builtin_type_tag tag, unsigned long level) {
    unsigned t = static_cast<unsigned>(tag);
    if (t >= num_builtin_tags || level == 0) return fOpaqueType;
    auto& levels = fBuiltins[t];
    while (levels.size() < level) {
        // Level 1 of a builtin holds the value itself, so its single field is inline; higher
        // levels hold a pointer to the level below.
        field_rec* field = levels.empty()
                               ? static_cast<field_rec*>(new brax_parser::Aggregate_Field_Rec<brax_cg_context_traits>(nullptr, tag))
                               : new brax_parser::Reference_Field_Rec<brax_cg_context_traits>(nullptr, levels.back()->reference());
        add_level(levels, new builtin_table_rec(fTables.size(), tag, levels.size() + 1), field);
    }
    return *levels[level - 1];
}

// Takes ownership of the table record and the field, then builds a one-field reference type from
// them. Both arguments must be newly allocated and not owned elsewhere.
void context::add_level(std::vector<data_type*>& levels, table_rec* table, field_rec* field) {
    fFieldRecs.emplace_back(field);
    fFieldLists.emplace_back(new General_Reference_Type::field_list{field});
    fTables.emplace_back(table);
    General_Reference_Type* reference = make_reference(table, fFieldLists.back().get());
    fDataTypes.emplace_back(new general_reference_type(reference));
    levels.push_back(fDataTypes.back().get());
}

// Takes ownership of the record. The position is the list's size after the insertion, so the first
// field gets 1. Unnamed fields are read but cannot be found as a length or discriminator.
void context::add_record(struct_type& s, field_rec* record) {
    fFieldRecs.emplace_back(record);
    s.fFields->push_back(record);
    s.fSize += record->size();
    if (record->name()) s.fPositions.emplace(record->name(), s.fFields->size());
}

// Level 0 is a value stored inside the structure; from level 1 on, the structure holds a pointer,
// and the table it leads to is created here if needed.
void context::add_field(struct_type& s, char const* name, builtin_type_tag tag, unsigned long level) {
    char const* n = make_string(name);
    if (level == 0) add_record(s, new brax_parser::Aggregate_Field_Rec<brax_cg_context_traits>(n, tag));
    else add_record(s, new brax_parser::Reference_Field_Rec<brax_cg_context_traits>(n, get_bit_reference(tag, level).reference()));
}

void context::add_field(struct_type& s, char const* name, builtin_type_tag tag, unsigned long level,
                        char const* length_field) {
    // An inline value has no array for the length to count, so the structure stays as it is.
    if (level == 0) return;
    char const* n = make_string(name);
    reference_type* target = get_bit_reference(tag, level).reference();
    // The length field is looked up now and not during the parse, so it has to be added before
    // this field.
    add_record(s, new brax_parser::Variable_Length_Field_Rec<brax_cg_context_traits>(n, target, s.position(make_string(length_field))));
}

void context::add_field(struct_type& s, char const* name, char const* type_name, unsigned long level) {
    char const* n = make_string(name);
    add_record(s, new brax_parser::Reference_Field_Rec<brax_cg_context_traits>(n, get_dt_reference(type_name, level).reference()));
}

void context::add_field(struct_type& s, char const* name, char const* type_name, unsigned long level,
                        char const* length_field) {
    char const* n = make_string(name);
    reference_type* target = get_dt_reference(type_name, level).reference();
    add_record(s, new brax_parser::Variable_Length_Field_Rec<brax_cg_context_traits>(n, target, s.position(make_string(length_field))));
}

void context::add_field(struct_type& s, char const* name, poly_type const& poly, char const* discriminator_field) {
    char const* n = make_string(name);
    // The discriminator is resolved to a position here, so like a length field it has to be added
    // first.
    add_record(s, new brax_parser::Polymorphic_Field_Rec<brax_cg_context_traits>(
                      n, poly.fAlternatives, poly.fDefault, s.position(make_string(discriminator_field))));
}

// The first call fixes the default; a later call with the same name returns the existing type and
// ignores its default arguments.
poly_type& context::add_poly_type(char const* name, char const* default_type_name, unsigned long level) {
    char const* n = make_string(name ? name : "");
    auto found = fPolys.find(n);
    if (found != fPolys.end()) return *found->second;
    auto* p = new poly_type(get_dt_reference(default_type_name, level).reference());
    fPolys.emplace(n, std::unique_ptr<poly_type>(p));
    return *p;
}

// Slots skipped by a larger index are filled with null, which the reading field treats as "use the
// default". Index 3 on an empty list makes four slots, of which the first three are null.
void context::add_ref_type(poly_type& poly, unsigned long index, char const* type_name, unsigned long level) {
    if (poly.fAlternatives.size() <= index) poly.fAlternatives.resize(index + 1, nullptr);
    poly.fAlternatives[index] = get_dt_reference(type_name, level).reference();
}

// Works in phases: walk everything, number the entries, announce all tables, then emit the
// records. The counts and the numbers of pointer targets are known only once the whole walk is
// over, so the emitter is not called before that.
void context::parse(emitter& e, struct_type& root_type, void* root) const {
    parse_state state;
    state.entries.resize(fRegistry.size());
    std::unique_ptr<r_value> rootValue(root_type.reference()->walk(state, root, 1));

    // Entries by address, numbered from 0 in each table.
    std::vector<std::vector<entry*>> ordered(fRegistry.size());
    // Address order gives the elements of an array rising numbers. References made during the walk
    // point to these entries and so pick up the numbers. std::less orders even pointers into
    // unrelated objects.
    for (std::size_t t = 0; t < fRegistry.size(); ++t) {
        for (auto& p : state.entries[t]) ordered[t].push_back(p.second.get());
        std::sort(ordered[t].begin(), ordered[t].end(), [](entry const* a, entry const* b) {
            return std::less<void const*>()(a->address, b->address);
        });
        for (std::size_t k = 0; k < ordered[t].size(); ++k) ordered[t][k]->number = k;
    }

    e.start();
    // Empty tables are announced too, with count 0. All tables come before the first record,
    // because a record may point into a table whose entries follow later.
    for (std::size_t t = 0; t < fRegistry.size(); ++t) fRegistry[t]->table()->announce(e, ordered[t].size());
    for (std::size_t t = 0; t < fRegistry.size(); ++t) {
        if (ordered[t].empty()) continue;
        e.start_table(fRegistry[t]->table()->index());
        for (entry const* en : ordered[t])
            for (auto const& record : en->records) record.second->emit(e, en->number, record.first);
    }
    // A null root was read as a null value, so the cast fails and end() is not called.
    if (auto const* ref = dynamic_cast<reference_r_value const*>(rootValue.get()))
        e.end(ref->table()->index(), ref->target_entry());
}

}  // namespace brax_cg
