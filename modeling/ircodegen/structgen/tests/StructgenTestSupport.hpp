// The description of the test structures and an emitter that records what a parse tells it.
#ifndef BRAX_CG_TESTS_STRUCTGENTESTSUPPORT_HPP
#define BRAX_CG_TESTS_STRUCTGENTESTSUPPORT_HPP

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ircodegen/structgen/brax_cg.hpp"
#include "structgen_types.h"

namespace structgentest {

using namespace brax_cg;

// Leaf and Node of structgen_types.h; returns Node.
inline struct_type& describe(context& c) {
    // No offset is passed, so the layout rests on the order and types of the calls: they must
    // follow the C structs field by field, and a field added to Leaf or Node there needs its call
    // at the same place here.
    struct_type& leaf = c.add_struct_type("Leaf");
    c.add_field(leaf, "value", real_tag, 0);
    c.add_field(leaf, "id", int32_tag, 0);
    struct_type& node = c.add_struct_type("Node");
    c.add_field(node, "flag", flag_tag, 0);
    c.add_field(node, "index", int32_tag, 0);
    c.add_field(node, "n", uint32_tag, 0);
    // Level 1 with a count field: values points to an array whose length is read from n.
    c.add_field(node, "values", real_tag, 1, "n");
    // A text field is given level 0 although its C type is a pointer.
    c.add_field(node, "name", text_tag, 0);
    c.add_field(node, "nleaves", uint32_tag, 0);
    c.add_field(node, "leaves", "Leaf", 1, "nleaves");
    // Level 1 without a count field is a pointer to one object. Since parent and next lead back to
    // Node, the objects can form cycles.
    c.add_field(node, "parent", "Node", 1);
    c.add_field(node, "next", "Node", 1);
    c.add_field(node, "nptrs", uint16_tag, 0);
    // Level 2: an array of nptrs pointers, each of them leading to a Leaf.
    c.add_field(node, "leafptrs", "Leaf", 2, "nptrs");
    c.add_field(node, "kind", int8_tag, 0);
    // The type named here answers to kind 0; the next call adds a Node pointer for kind 1. The
    // field payload then names kind as its selector.
    poly_type& payload = c.add_poly_type("Payload", "Leaf", 1);
    c.add_ref_type(payload, 1, "Node", 1);
    c.add_field(node, "payload", payload, "kind");
    c.add_field(node, "i16", int16_tag, 0);
    c.add_field(node, "f4", value4_tag, 0);
    c.add_field(node, "i8", int8_tag, 0);
    c.add_field(node, "note", text_tag, 0);
    return node;
}

// Writes each call as one line.
class RecordingEmitter : public emitter {
public:
    void start() override { log.push_back("start"); }
    void add_table(unsigned long table, char const* name, unsigned long level, unsigned long count) override {
        log.push_back("table " + std::to_string(table) + " " + name + " " + std::to_string(level) + " " +
                      std::to_string(count));
    }
    void add_table(unsigned long table, builtin_type_tag tag, unsigned long level, unsigned long count) override {
        // The tag is logged as its enum number, so an expected line depends on the numbering of
        // builtin_type_tag.
        log.push_back("table " + std::to_string(table) + " tag" + std::to_string(tag) + " " + std::to_string(level) +
                      " " + std::to_string(count));
    }
    void start_table(unsigned long table) override { log.push_back("start_table " + std::to_string(table)); }
    void add_table_entry(unsigned long entry, char const* field, unsigned long table, unsigned long target) override {
        // A reference through next from entry 4 to entry 0 of table 0 gives "4 next -> 0:0".
        log.push_back(std::to_string(entry) + " " + name(field) + " -> " + std::to_string(table) + ":" +
                      std::to_string(target));
    }
    void add_table_entry(unsigned long entry, char const* field, builtin_type_tag tag, void* value) override {
        log.push_back(std::to_string(entry) + " " + name(field) + " tag" + std::to_string(tag) + " " + text(tag, value));
    }
    void add_table_entry(unsigned long entry, char const* field) override {
        log.push_back(std::to_string(entry) + " " + name(field) + " null");
    }
    void end(unsigned long table, unsigned long entry) override {
        log.push_back("end " + std::to_string(table) + " " + std::to_string(entry));
    }

    std::vector<std::string> log;

private:
    // A null field name becomes "-", because building a std::string from a null pointer is
    // undefined.
    static std::string name(char const* field) { return field ? field : "-"; }
    static std::string text(builtin_type_tag tag, void const* value) {
        char out[64];
        switch (tag) {
            // Copying the bytes out avoids assuming that value is aligned or points to a declared
            // double. %g keeps six significant digits, so numbers that differ only beyond them
            // give the same line.
            case real_tag: { double v; std::memcpy(&v, value, 8); std::snprintf(out, sizeof out, "%g", v); return out; }
            case value4_tag: { float v; std::memcpy(&v, value, 4); std::snprintf(out, sizeof out, "%g", v); return out; }
            case text_tag: {
                // For text, value is the address of the char pointer, not of the characters, and
                // the pointer found there may be null.
                char const* t;
                std::memcpy(&t, value, sizeof t);
                return t ? "\"" + std::string(t) + "\"" : "(null)";
            }
            case value16_tag: return "16 bytes";
            default: {
                long long v = builtin_r_value(tag, value).integerValue();
                return std::to_string(v);
            }
        }
    }
};

}  // namespace structgentest

#endif
