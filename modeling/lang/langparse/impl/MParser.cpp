/*
 * Drives a shift-reduce parse from packed tables. parse pulls tokens from the lexer base, keeps
 * states and node values in two stacks under one index, and hands reductions to reduce, whose
 * non-null result is the finished tree. Child nodes come from a pool that set_buffer empties, so a
 * tree that must outlive the buffer goes through copy_parse_tree first. A token without an action
 * ends in syntax_error, which picks a message id from the token and the per-parse fields and
 * throws. yy_can_shift walks the same tables without touching the stacks.
 */
#include "MParser.hpp"

#include "ParseTables.hpp"
#include "coreutil/pmu.h"
#include "lang/langutil/Exception.hpp"

namespace dnvl {

namespace pt = parse_tables;

namespace {
using T = MTokenId;

// parse adds a token id straight to a kBase offset and compares it with kAccessing, so the two
// numberings must agree.
static_assert(pt::kTokenCount == static_cast<int>(MTokenId::COUNT),
              "the grammar's tokens are the lexer's ids");
}  // namespace

Parser* Parser::create(MarkupListener* listener) { return new MParser(listener); }

Parser::~Parser() = default;

// Both stacks are allocated once at full size, because parse indexes them directly and never grows
// them. states is a raw block that the destructor must free.
MParser::MParser(MarkupListener* listener)
    : Parser(listener),
      states(static_cast<short*>(pmu_calloc(STACK_SIZE, sizeof(short)))),
      values(STACK_SIZE) {}

MParser::~MParser() { pmu_free(states); }

void MParser::set_buffer(unsigned char const* text, unsigned long length, char const* file,
                         ParserGoal goal) {
    Lexer::set_buffer(text, length, file, goal);
    // Child runs of earlier trees live in this pool, so those trees are invalid from here on.
    pool.reset();
}

void MParser::set_reduction_trace(ReductionTrace fn, void* data) {
    trace = fn;
    traceData = data;
}

ParseTree* MParser::parse(ParserGoal goal) {
    ParseTree const bottom = make_terminal(T::EMPTYTOKEN, 0);
    unsigned long top = 0;
    states[0] = 0;
    values[0] = bottom;
    // A repeated parse reads the buffer from its start again.
    restart();
    initial_lstate(goal);
    // An earlier parse may have left by an exception halfway, so the fields the actions read are
    // set back here and not at the end.
    lastClosed = nullptr;
    openFunctions = 0;
    inEquations = false;

    // A negative lookahead means that no token is pending. The three goals below start with an
    // artificial token, which steers the automaton into their part of the grammar before the first
    // real token is read.
    int lookahead = -1;
    switch (goal) {
    case GOAL_STATEMENTS:
        lookahead = T::STMTDO;
        break;
    case GOAL_EXPRESSION:
        lookahead = T::EXPDO;
        break;
    case GOAL_ARRAY_BODY:
        lookahead = T::ARRDO;
        break;
    default:
        break;
    }
    int state = 0;
    for (;;) {
        if (lookahead < 0) {
            next_token(&current);
            lookahead = current.id;
            // Only the lookahead changes; current keeps its id, so the shifted terminal still says
            // FUNCTION_TOKEN. With 16 functions open the test fails, with 17 the next keyword
            // becomes OLDFUN.
            if (lookahead == T::FUNCTION_TOKEN && openFunctions > MAX_OPEN_FUNCTIONS)
                lookahead = T::OLDFUN;
        }
        if (state == pt::kAcceptState && lookahead == pt::kEndToken) return nullptr;

        // The default reduction applies unless the packed row below holds an entry for this state
        // and token. Zero means there is none.
        int action = pt::kDefault[state];
        // Rows of different states overlap in kPacked, so an entry counts only after an ownership
        // check. A positive entry is a target state and must be accessed by this very token; a
        // negative one indexes kPairs, whose first field must be this state.
        int const i = pt::kBase[state] + lookahead;
        if (i >= 0 && i < pt::kPackedSize) {
            int const e = pt::kPacked[i];
            if (e > 0 && pt::kAccessing[e] == lookahead) {
                // The test comes before the increment: top 997 passes and writes entry 998, top
                // 998 throws.
                if (top >= STACK_LIMIT) signal_error("dnvl:parse:ComplicatedParse", nullptr, current.start);
                ++top;
                states[top] = static_cast<short>(e);
                ParseTree& shifted = values[top];
                shifted = ParseTree();
                shifted.ty(ParseTree::TERMINAL);
                shifted.tok(current);
                state = e;
                lookahead = -1;
                continue;
            }
            if (e < 0 && pt::kPairs[-e][0] == state) action = pt::kPairs[-e][1];
        }
        // The error token fails here even in a state that has a default reduction.
        if (lookahead == T::error || action == 0) syntax_error(lookahead, top);

        int const n = pt::kLength[action];
        // The right-hand side is the top n entries: with top 7 and n 3 it is values[5] to
        // values[7]. With n 0 it points above the top and holds nothing of the production.
        ParseTree* const rhs = &values[top + 1 - n];
        // This is a copy, since the slot it comes from is popped and may be overwritten below. An
        // action that leaves yyval alone passes its first symbol through.
        ParseTree yyval = n > 0 ? rhs[0] : placeholder();
        if (trace) trace(traceData, action);
        if (ParseTree* done = reduce(action, rhs, yyval)) return done;
        top -= n;
        // top has already dropped by n, so only an empty production can trip this check.
        if (top >= STACK_LIMIT) signal_error("dnvl:parse:ComplicatedParse", nullptr, current.start);
        // The goto is looked up from the state uncovered by the pop, not from the one that
        // reduced.
        int const next = pt::kPacked[pt::kBase[states[top]] + pt::kLeft[action]];
        ++top;
        states[top] = static_cast<short>(next);
        values[top] = yyval;
        state = next;
    }
}

// Replays default reductions on a read-only view of the stack: sp moves down while the one goto
// state that would lie above it is held in pushed.
bool MParser::yy_can_shift(short const* top, int token) const {
    if (!top || token < 0 || token >= pt::kTokenCount) return false;
    short const* sp = top;
    int pushed = -1;  // a goto state on top of sp, not written into the stack
    // Every step reduces by a production of non-zero length, so the walk ends; the bound
    // only guards a stack that is no parser's.
    for (unsigned long steps = 0; steps < STACK_SIZE; ++steps) {
        int const state = pushed >= 0 ? pushed : *sp;
        int const i = pt::kBase[state] + token;
        if (i >= 0 && i < pt::kPackedSize) {
            int const e = pt::kPacked[i];
            if (e > 0 && pt::kAccessing[e] == token) return true;
            // An explicit reduction on this token counts as acceptance; it is not followed any
            // further.
            if (e < 0 && pt::kPairs[-e][0] == state) return true;
        }
        int const d = pt::kDefault[state];
        if (d == 0 || pt::kLength[d] == 0) return false;
        int n = pt::kLength[d];
        // The held goto state is one of the n symbols, so only the others come off the real stack:
        // a length of 3 moves sp by 2.
        if (pushed >= 0) {
            pushed = -1;
            --n;
        }
        sp -= n;
        pushed = pt::kPacked[pt::kBase[*sp] + pt::kLeft[d]];
    }
    return false;
}

// Each path ends in a function that throws, which is why cases below have no break after
// signal_error.
void MParser::syntax_error(int lookahead, unsigned long top) const {
    char const* const text = current.text;
    unsigned long const at = current.start;
    switch (lookahead) {
    case T::YYEOI:
    case T::error:
    case T::FILE_LINE_COLUMN:
    case T::EOI:
        if (lastClosed && openFunctions != 0)
            signal_error("dnvl:parse:MixedClosedAndOpenFunctionDefs", lastClosed, at);
        // Entry 0 is the bottom marker and entry 1 the first symbol, so the search stops at entry
        // 2. A smaller top gives an empty range and thus IncompleteStatement.
        missing_end(&values[top], &values[2]);
    default:
        break;
    }
    auto const keywordText = [&] { return text ? text : "????"; };
    if (!inEquations) {
        if (isReservedKeyword(static_cast<MTokenId::Value>(lookahead))) {
            switch (lookahead) {
            case T::FUNCTION_TOKEN:
                signal_error(openFunctions == 0 ? "dnvl:parse:IllegalFunctionDefinition"
                                                : "dnvl:parse:FunctionDef",
                             keywordText(), at);
            case T::DDOMAIN:
            case T::COMPONENT:
                signal_error("dnvl:parse:IllegalModelDefinition", keywordText(), at);
            case T::EQUATION:
                signal_error("dnvl:parse:IllegalEquationDefinition", keywordText(), at);
            default:
                signal_error("dnvl:parse:IllegalReservedKeywordUsage", keywordText(), at);
            }
        }
        // Used for any token that the switch does not name.
        char const* id = "dnvl:parse:MissingVariableOrFunction";
        switch (lookahead) {
        case T::LB: case T::RB: case T::LP: case T::RP: case T::LC: case T::RC: case T::SEMERR:
        case T::NEGERR:
            id = "dnvl:parse:ImproperGrouping";
            break;
        case T::EQUALS:
            id = "dnvl:parse:InvalidLhsOfAssignment";
            break;
        case T::COMMA: case T::SEMI: case T::EOL:
            // The same separator is blamed on an open bracket if the lexer still counts one, else
            // on itself.
            id = are_parens_unbal() ? "dnvl:parse:UnbalancedParens" : "dnvl:parse:UnexpectedSep";
            break;
        case T::ID: case T::NUMBER: case T::STRING:
            id = "dnvl:parse:MissingOperator";
            break;
        case T::UNTERM:
            id = "dnvl:parse:UnterminatedString";
            break;
        case T::INCOMPLETE_COMMENT:
            id = "dnvl:parse:UnterminatedBlockComment";
            break;
        case T::BAD_CHAR:
            id = "dnvl:parse:IllegalCharacter";
            break;
        case T::DEEP_PAREN:
            id = "dnvl:parse:ParenthesisDepth";
            break;
        case T::EOLERR:
            id = "dnvl:parse:UnbalancedParens";
            break;
        case T::DEEP_NEST:
            id = "dnvl:parse:DeepNestFcns";
            break;
        case T::DEEP_STMT:
            id = "dnvl:parse:DeepStatements";
            break;
        case T::DEEP_COM:
            id = "dnvl:parse:DeepBlockComments";
            break;
        default:
            break;
        }
        signal_error(id, nullptr, at);
    }
    switch (lookahead) {
    case T::FOR: case T::SWITCH: case T::TRY: case T::WHILE:
        signal_error("dnvl:parse:IllegalEquationControlFlow", keywordText(), at);
    case T::LT: case T::LE: case T::GT: case T::GE: case T::EQ: case T::NE: case T::CNE:
    case T::AND: case T::ANDAND: case T::OR: case T::OROR: case T::NOT:
        signal_error("dnvl:parse:IllegalEquationOperator", nullptr, at);
    case T::EQUATION:
        signal_error("dnvl:parse:IllegalNestedEquation", nullptr, at);
    default:
        signal_error("dnvl:parse:MissingVariableOrFunction", nullptr, at);
    }
}

void MParser::missing_end(ParseTree const* top, ParseTree const* bottom) const {
    for (ParseTree const* v = top; v && bottom && v >= bottom; --v) {
        // A block that is complete has been reduced to a node, so a bare keyword on the stack is
        // one still waiting for its end.
        if (!v->isTerminal()) continue;
        switch (v->terminalCode()) {
        case T::FOR:
        case T::IF:
        case T::SWITCH:
        case T::TRY:
        case T::WHILE:
            signal_error("dnvl:parse:MissingEnd", nullptr, v->tok().start);
        default:
            break;
        }
    }
    signal_error("dnvl:parse:IncompleteStatement", nullptr, current.start);
}

void MParser::signal_error(char const* id, char const* text, unsigned long position) const {
    throw FileLineColumnException(id, pmu::string(file()), position, lineColumn(position),
                                  pmu::string(text));
}

void MParser::signal_error(char const* id, char const* text, ParseTree const* at) const {
    // The fallback for a null node, and for one whose last-child path ends in a childless
    // non-terminal.
    unsigned long position = current.start;
    if (at) {
        ParseTree const* t = at;
        while (t->isNonTerminal() && t->count() > 0) t = &t->child(t->count() - 1);
        if (t->isTerminal()) position = t->tok().start;
    }
    signal_error(id, text, position);
}

void MParser::numberParseTree(ParseTree& tree) const {
    // Iterative: trees of long operator chains are deep.
    pmu::vector<ParseTree*> work{&tree};
    while (!work.empty()) {
        ParseTree* t = work.back();
        work.pop_back();
        if (t->isTerminal()) {
            t->line(lineColumn(t->tok().start).line());
            continue;
        }
        for (unsigned long i = t->count(); i-- > 0;) work.push_back(&t->child(i));
    }
}

ParseTree* MParser::copy_parse_tree(ParseTree* tree) {
    if (!tree) return nullptr;
    // Counting first lets the copy be one array, which delete_parse_tree can release with a single
    // delete[].
    unsigned long n = 0;
    pmu::vector<ParseTree const*> work{tree};
    while (!work.empty()) {
        ParseTree const* t = work.back();
        work.pop_back();
        ++n;
        for (unsigned long i = 0; i < t->count(); ++i) work.push_back(&t->child(i));
    }
    ParseTree* copy = new ParseTree[n];
    // The root must be element 0, as its address is what gets deleted. Its child pointer still
    // refers to the source until set_children below.
    copy[0] = *tree;
    unsigned long next = 1;
    // Depth first: a node's children take the next free run, then each child's subtree
    // follows in order.
    pmu::vector<ParseTree*> pending{&copy[0]};
    while (!pending.empty()) {
        ParseTree* t = pending.back();
        pending.pop_back();
        unsigned long const c = t->count();
        if (c == 0) continue;
        ParseTree* run = &copy[next];
        // The children are read through the old pointer, so this must precede set_children. A root
        // with two children, the first having three, fills element 0, then 1 and 2, then 3 to 5.
        for (unsigned long i = 0; i < c; ++i) run[i] = t->child(i);
        next += c;
        t->set_children(run, c);
        for (unsigned long i = c; i-- > 0;) pending.push_back(&run[i]);
    }
    return copy;
}

// Takes only roots from copy_parse_tree. The tree from wrap is a member of the parser and must not
// come here.
void MParser::delete_parse_tree(ParseTree* tree) { delete[] tree; }

}  // namespace dnvl
