// The LALR(1) parser over the generated tables, with the tree builders and rewrites its
// reduction actions use.
#ifndef DNVL_MPARSER_HPP
#define DNVL_MPARSER_HPP

#include "coreutil/Allocate.hpp"
#include "lang/langparse/Parser.hpp"
#include "lang/langparse/PtAlloc.hpp"

namespace dnvl {

class MParser : public Parser {
public:
    static constexpr unsigned long STACK_SIZE = 10000;
    // Entries 0 to 998 of the stacks are used: a shift or goto onto entry 999 fails.
    static constexpr unsigned long STACK_LIMIT = 998;
    // More open function keywords than this turn the next one into OLDFUN.
    static constexpr unsigned int MAX_OPEN_FUNCTIONS = 16;

    explicit MParser(MarkupListener* listener);
    ~MParser() override;

    ParseTree* parse(ParserGoal goal) override;
    ParseTree* copy_parse_tree(ParseTree* tree) override;
    void delete_parse_tree(ParseTree* tree) override;
    void set_buffer(unsigned char const* text, unsigned long length, char const* file,
                    ParserGoal goal) override;
    void numberParseTree(ParseTree& tree) const override;
    char* save_string(char* p, char* end, ParseTree* tree) override;
    char* id_string(char* p, char* end, ParseTree* tree) override;
    void set_reduction_trace(ReductionTrace trace, void* data) override;

    // Whether the token can be shifted from the state at top, after the default reductions
    // it would cause; the entries below top must be a valid state stack.
    bool yy_can_shift(short const* top, int token) const;

    // ---- Node makers
    ParseTree yr0(NonTerminal::Value kind);
    ParseTree yr1(NonTerminal::Value kind, ParseTree const& a);
    ParseTree yr2(NonTerminal::Value kind, ParseTree const& a, ParseTree const& b);
    ParseTree yr3(NonTerminal::Value kind, ParseTree const& a, ParseTree const& b,
                  ParseTree const& c);
    ParseTree yr4(NonTerminal::Value kind, ParseTree const& a, ParseTree const& b,
                  ParseTree const& c, ParseTree const& d);
    ParseTree yr5(NonTerminal::Value kind, ParseTree const& a, ParseTree const& b,
                  ParseTree const& c, ParseTree const& d, ParseTree const& e);
    ParseTree yr6(NonTerminal::Value kind, ParseTree const& a, ParseTree const& b,
                  ParseTree const& c, ParseTree const& d, ParseTree const& e,
                  ParseTree const& f);
    ParseTree yr7(NonTerminal::Value kind, ParseTree const& a, ParseTree const& b,
                  ParseTree const& c, ParseTree const& d, ParseTree const& e, ParseTree const& f,
                  ParseTree const& g);
    // n children copied from the n consecutive nodes at first.
    ParseTree yred(NonTerminal::Value kind, int n, ParseTree const* first);
    // A terminal with no text, start 0.
    static ParseTree make_terminal(MTokenId::Value id, unsigned long length = 1);
    // ID and NUMBER terminals with the interned text s.
    ParseTree make_id(char const* s);
    ParseTree make_int(char const* s);
    ParseTree unary_at(ParseTree const& at, ParseTree const& name);
    // name(arg); the items of an ExprList argument are the call's arguments.
    ParseTree call(char const* name, ParseTree const& arg);
    // A deep copy with fresh pool children; token texts are shared.
    ParseTree dup(ParseTree const& tree);
    // The nested pairs of a left-recursive list flattened into one list of items.
    ParseTree roll_up(ParseTree tree);
    // The finished root: copied into the result field and numbered.
    ParseTree* wrap(ParseTree const& tree);

    // ---- Checks and rewrites
    // operands: start, COLON, end. Folds a range start into a three-part range.
    ParseTree fix_colon(ParseTree* operands, bool inEquation);
    bool check_colon_operand(ParseTree const* operand) const;
    // Marks a signed exponent and lets the sign bind to the next operand only.
    void fix_hat(ParseTree* power);
    // False, or throws ColArrayOnLhs / EmptyIndices.
    bool check_lhs(ParseTree const& target);
    bool check_single_lhs(ParseTree const* target);
    // 0 plain loop, 1 a distributed range of 1 to 3 arguments, -1 any other drange call.
    int is_drange(ParseTree const* range) const;
    ParseTree parfor_expr(ParseTree const& args);
    ParseTree wrap_parfor(ParseTree const& loop);
    // f: the OpenFcnDef; nests (may be null): the nested functions and the statements after
    // them.
    ParseTree append_nests(ParseTree const& f, ParseTree const* nests, ParseTree const& end);

    // ---- Builders the grammar does not use
    ParseTree make_cell(ParseTree const& t);
    ParseTree make_dummy(char const* name);
    ParseTree tree_cat(ParseTree const& a, ParseTree const& b);
    ParseTree dot_id(ParseTree const& chain);
    void start_location(ParseTree* tree, unsigned long position);
    static void id2string(ParseTree* tree);

    // ---- Helpers of the grammar's actions
    static ParseTree placeholder() { return make_terminal(MTokenId::EMPTYTOKEN); }
    static ParseTree retoken(ParseTree t, MTokenId::Value id) {
        t.tok().id = id;
        return t;
    }
    // The function header: the outputs node carries the name as its last child.
    ParseTree open_function(ParseTree const& keyword, ParseTree outputs, ParseTree const& inputs,
                            ParseTree const& separator, ParseTree const& body);
    ParseTree for_loop(ParseTree const& keyword, ParseTree const& var, ParseTree const& equals,
                       ParseTree const& range, ParseTree const& body, ParseTree const& end);
    // StatementNotInAFunction for a statement after the last function was closed.
    void check_statement_in_function(ParseTree const& statement) const;

    // ---- Errors
    [[noreturn]] void signal_error(char const* id, char const* text, unsigned long position) const;
    // At a terminal's start, a non-terminal's last terminal, or (null) the current token.
    [[noreturn]] void signal_error(char const* id, char const* text, ParseTree const* at) const;
    // MissingEnd at the innermost open block keyword between top and bottom of the value
    // stack, else IncompleteStatement.
    [[noreturn]] void missing_end(ParseTree const* top, ParseTree const* bottom) const;

    // ---- Text reconstruction: each returns where the next text continues, or null.
    static char* save_str(char* p, char* end, char const* s);
    static char* save_strn(char* p, char* end, char const* s, unsigned long n);
    char* save_token(char* p, char* end, ParseTree const* terminal) const;
    char* save_expr(char* p, char* end, ParseTree const* tree);

private:
    // The generated reduction actions; a non-null result ends the parse.
    ParseTree* reduce(int production, ParseTree* yyrhs, ParseTree& yyval);
    [[noreturn]] void syntax_error(int lookahead, unsigned long top) const;
    ParseTree* node_run(unsigned long n) { return pool.alloc(n); }

public:
    // Per-parse fields the actions read and write.
    _M_token current{};
    char const* lastClosed = nullptr;
    unsigned int openFunctions = 0;
    bool inEquations = false;

private:
    PtAlloc pool;
    short* states;
    pmu::vector<ParseTree> values;
    ParseTree result;
    ReductionTrace trace = nullptr;
    void* traceData = nullptr;
};

}  // namespace dnvl

#endif
