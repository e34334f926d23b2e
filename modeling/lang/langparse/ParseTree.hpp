// Parse-tree nodes: plain records copied by value. A node is a terminal, which carries one
// token, or a non-terminal, which carries a kind and an array of children. Nodes own nothing:
// the children arrays live in the parser's pool (PtAlloc) or in a tree copy.
#ifndef DNVL_PARSETREE_HPP
#define DNVL_PARSETREE_HPP

#include <iosfwd>

#include "coreutil/Allocate.hpp"
#include "lang/langparse/LangParseExport.hpp"
#include "lang/langparse/Lexer.hpp"
#include "lang/langparse/NonTerminal.hpp"

namespace dnvl {

class ParseTreeVisitor;

struct LANGPARSE_EXPORT ParseTree {
    enum Type : unsigned int { TERMINAL = 0, NONTERMINAL = 1 };
    static constexpr unsigned long NO_LINE = ~0ul;

    // Type and line all-ones, no children.
    ParseTree()
        : fType(static_cast<Type>(~0u)), fToken(), fCode(), fCount(0), fChildren(nullptr),
          fLine(NO_LINE) {}

    // Sets the type and resets the line.
    void ty(Type type) {
        fType = type;
        fLine = NO_LINE;
    }
    Type ty() const { return fType; }
    bool isTerminal() const { return fType == TERMINAL; }
    bool isNonTerminal() const { return fType == NONTERMINAL; }

    // The token of a terminal.
    _M_token const& tok() const { return fToken; }
    _M_token& tok() { return fToken; }
    void tok(_M_token const& token) { fToken = token; }

    // The kind of a non-terminal.
    NonTerminal::Value code() const { return fCode; }
    void code(NonTerminal::Value code) { fCode = code; }

    // Children of a non-terminal; 0 for a terminal whatever its record holds.
    unsigned long count() const { return fType == NONTERMINAL ? fCount : 0; }
    // The i-th child, i < count(); not checked.
    ParseTree const& child(unsigned long i) const { return fChildren[i]; }
    ParseTree& child(unsigned long i) { return fChildren[i]; }
    ParseTree* children() const { return fChildren; }
    // count consecutive nodes (null when count is 0).
    void set_children(ParseTree* children, unsigned long count) {
        fChildren = count ? children : nullptr;
        fCount = count;
    }

    // Source line of a terminal, counted from 0; all-ones for non-terminals.
    unsigned long line() const { return fLine; }
    void line(unsigned long line) { fLine = line; }

    MTokenId::Value terminalCode() const { return fToken.id; }
    char const* identifier() const { return fToken.text; }

    // Start position of the first terminal (following child 0 down) and end position of the
    // last terminal (following the last child down). A descent that meets a childless
    // non-terminal gives all-ones.
    unsigned long left() const;
    unsigned long right() const;

    // Depth-first over the terminals, in order: each one the visitor wants is visited.
    void visit(ParseTreeVisitor& visitor) const;

    // Indented text dump: a line per node, two spaces per level.
    void out(std::ostream& os, unsigned long indent) const;

private:
    Type fType;
    _M_token fToken;
    NonTerminal::Value fCode;
    unsigned long fCount;
    ParseTree* fChildren;
    unsigned long fLine;
};

class LANGPARSE_EXPORT ParseTreeVisitor : public pmu::AllocatorBase {
public:
    virtual ~ParseTreeVisitor();
    // Whether terminals of this token id are to be visited.
    virtual bool wants(int tokenId) = 0;
    virtual void visit(ParseTree const& terminal) = 0;
};

LANGPARSE_EXPORT std::ostream& operator<<(std::ostream& os, ParseTree const& tree);

// Prints n consecutive sibling nodes through the host's print service, four spaces per level;
// a null tree prints "* NULL".
LANGPARSE_EXPORT void ptDump(ParseTree* tree, unsigned long indent, unsigned long n);

}  // namespace dnvl

#endif
