// The parser of the language: a table-driven LALR(1) parser over the lexer's tokens that
// builds ParseTree nodes. The first syntax error ends the parse with a
// FileLineColumnException; there is no error recovery.
#ifndef DNVL_PARSER_HPP
#define DNVL_PARSER_HPP

#include "lang/langparse/LangParseExport.hpp"
#include "lang/langparse/Lexer.hpp"
#include "lang/langparse/NonTerminal.hpp"
#include "lang/langparse/ParseTree.hpp"

namespace dnvl {

class LANGPARSE_EXPORT Parser : public Lexer {
public:
    // Called with the number of every production as it is reduced.
    using ReductionTrace = void (*)(void* data, int production);

    // A new parser; listener (not owned, may be null) receives the comments of the parsed
    // texts. The caller deletes it.
    static Parser* create(MarkupListener* listener);

    ~Parser() override;

    // The root of the buffer's tree, a FileGoal node held by the parser until the next
    // parse. Only GOAL_FILE yields a tree; the other goals fail at their first token.
    // Throws FileLineColumnException on the first syntax error.
    virtual ParseTree* parse(ParserGoal goal) = 0;
    // An independent copy, released with delete_parse_tree; null gives null.
    virtual ParseTree* copy_parse_tree(ParseTree* tree) = 0;
    virtual void delete_parse_tree(ParseTree* tree) = 0;
    // Starts a buffer (see Lexer::set_buffer); every tree of an earlier parse dies here.
    virtual void set_buffer(unsigned char const* text, unsigned long length, char const* file,
                            ParserGoal goal) = 0;
    // Sets the line of every terminal from its start position.
    virtual void numberParseTree(ParseTree& tree) const = 0;
    // The text of a tree written into [buffer, end), NUL-terminated; returns the position of
    // the NUL, or null when the buffer is too small.
    virtual char* save_string(char* buffer, char* end, ParseTree* tree) = 0;
    // The names of an identifier sequence separated by blanks, NUL-terminated; returns the
    // position after the NUL, or null when the buffer is too small.
    virtual char* id_string(char* buffer, char* end, ParseTree* tree) = 0;
    // Reductions are reported to trace (null: none), as bison's debug trace would show them.
    virtual void set_reduction_trace(ReductionTrace trace, void* data) = 0;

    // ptDump(tree, 0, 1).
    static void dump(ParseTree* tree);
    static char const* non_terminal_name(NonTerminal::Value value);
    // Smallest start and largest end position of the tree's terminals; both all-ones when it
    // has none.
    static void tree_span(unsigned long* first, unsigned long* last, ParseTree* tree);

protected:
    explicit Parser(MarkupListener* listener) : Lexer(listener) {}
};

}  // namespace dnvl

#endif
