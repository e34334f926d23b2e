// Helpers shared by the parts of the code-generation IR stand-in.
#ifndef CORVEX_CG_IMPL_CGINTERNAL_HPP
#define CORVEX_CG_IMPL_CGINTERNAL_HPP

#include <string>

#include "corvex/cg.hpp"

namespace CG {
namespace detail {

// A C identifier that is not a keyword of C (or of C++, so that headers stay usable there).
bool isCIdentifier(char const* name);
// A name the emitter's C may not give a variable or function of its own (cg_c_name_reserved).
bool isReservedCName(char const* name);
// A copy of text fit for a message: printable ASCII kept, everything else as \ooo; cut at
// 80 characters.
std::string printable(char const* text);
// Appends an entry to the pass log.
void logPass(char const* format, ...) __attribute__((format(printf, 1, 2)));
// Name of a scope or function for the pass log.
char const* logName(Scope const* scope);
char const* logName(Symbol const* symbol);

// The object behind a handle when it is a T; otherwise a fatal error in ctx (when known).
template <class T>
T* checked(void const* handle) {
    return handle ? dynamic_cast<T*>(reinterpret_cast<Object*>(const_cast<void*>(handle))) : nullptr;
}

// The type a node has by default (C's rules) over the types of its inputs.
Type* defaultTypeOf(Node& node, Ctx& ctx);

// Every function of a scope (in symbol order), optionally of its nested scopes too.
void functionsOf(Scope& scope, List<Fcn*>& out, bool nested);

}  // namespace detail
}  // namespace CG

#endif
