// Whether a parse-tree node is a non-terminal of a kind.
#ifndef DNVL_NODEKIND_HPP
#define DNVL_NODEKIND_HPP

#include "lang/langparse/ParseTree.hpp"

namespace dnvl {

inline bool isKind(ParseTree const& node, NonTerminal::Value kind) {
    return node.isNonTerminal() && node.code() == kind;
}

}  // namespace dnvl

#endif
