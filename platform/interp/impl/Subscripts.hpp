// Subscripts of host arrays by the host's rules: one-based linear and n-dimensional
// subscripts, ':' (the char array ":") and logical masks; reading a(...) and c{...}, assigning
// a(...) = b with growth and zero fill, and deleting elements assigned []. Numeric, logical,
// char, cell and struct arrays; a 1 x 1 function handle or object indexed by 1.
#ifndef CORVEX_INTERP_SUBSCRIPTS_HPP
#define CORVEX_INTERP_SUBSCRIPTS_HPP

#include <cstddef>
#include <vector>

#include "Operators.hpp"
#include "Value.hpp"

namespace interpi {
namespace lang {

using Subscripts = std::vector<const cxArray*>;

// The extent that 'end' stands for in subscript k (from 0) of n subscripts of a.
std::size_t endExtent(const cxArray* a, std::size_t k, std::size_t n);

// a(subs) as a new array.
Value indexed(const Value& a, const Subscripts& subs);
// The linear positions (from 0) that subs name in a, none beyond its elements.
std::vector<std::size_t> positionsOf(const cxArray* a, const Subscripts& subs);

// How many elements subs name in a (null: an empty array), those beyond its extent included.
std::size_t namedCount(const cxArray* a, const Subscripts& subs);

// Whether subs are numbers one at a time, one of them beyond the extent of a it counts in: a
// place to grow to, with nothing to read there.
bool beyondExtent(const cxArray* a, const Subscripts& subs);

// a(subs) = b in place of a (a may be empty: the result takes b's class); b = [] deletes
// unless a is a cell assigned through braces (see assignCell).
void assignIndexed(Value& a, const Subscripts& subs, const Value& b);
// a{subs} = b: one element, which becomes b (a empty or a cell).
void assignCell(Value& a, const Subscripts& subs, Value b);
// The linear position one subscript list names for an assignment, growing a (a cell, or
// empty) to hold it; a must stay shaped as the host grows it.
std::size_t growForElement(Value& a, const Subscripts& subs, cxClassID emptyClass);

// Whether b is the host's null assignment value: a 0 x 0 numeric, logical or char array.
bool isDeletion(const cxArray* b);

}  // namespace lang
}  // namespace interpi

#endif
