/*
 * Walks and prints parse trees, and supplies the pool their child runs come from. The full walks
 * use an explicit work vector instead of recursion, so deep trees do not use up the call stack.
 * Where order matters, children are pushed last to first, so they come off in source order.
 * PtAlloc hands out consecutive nodes from blocks and gives them back only all together, in reset
 * or on destruction.
 */
#include "lang/langparse/ParseTree.hpp"

#include <algorithm>
#include <ostream>

#include "coreutil/pmu.h"
#include "lang/langparse/NonTerminal.hpp"
#include "lang/langparse/Parser.hpp"
#include "lang/langparse/PtAlloc.hpp"

namespace dnvl {

namespace {

// Indexed by the enum value, so the order must follow NonTerminal::Value. Too many names fail to
// compile, but too few leave null entries at the end.
char const* const kNonTerminalNames[NonTerminal::COUNT] = {
    "Case", "Colon", "Colon3", "Stmts", "Functions", "ForStmt", "ArrayBody", "FileGoal",
    "PlusExponent", "MinusExponent", "NotExponent", "Matrix", "WhileStmt", "NoFcnInputs",
    "FcnInputs", "Row", "ElseifStmt", "SwitchStmt", "PossibleElseif", "Cases", "CommandDual",
    "IdList", "Id_or_keyword_1", "UnaryPlus", "UnaryMinus", "Not", "At", "Add", "Sub",
    "ExprList", "CellArray", "FcnNoOutputs", "FcnOneOutput", "FcnManyOutputs", "NoElse",
    "Else", "NoOtherwise", "Otherwise", "ParenExpr", "Assign", "MultiAssign", "IdSeq", "Power",
    "DotPower", "Transpose", "DotTranspose", "IfStmt", "Dot", "CellIndex", "Subsref",
    "OpenFcnDef", "ClosedFcnDef", "Mul", "DotMul", "Div", "DotDiv", "RDiv", "DotRDiv", "Global",
    "Persistent", "Lt", "Le", "Gt", "Ge", "Eq", "Ne", "ExprStmt", "NonExprStmt", "TryStmt",
    "NoCatch", "Catch", "CatchE", "DualParameters", "AnonymousFunction", "OrOr", "Or", "And",
    "AndAnd", "DotParen", "AvPairs", "AvPair", "Model", "Baseclass", "ModelDeclaration",
    "ModelDeclarationBlock", "ModelItemDeclarationList", "ModelItemDeclaration",
    "EquationBlock", "EqnStmts", "Equation", "ItermediateTerm", "Der", "UnitExpression"};

// Longest STRING text the dumps show.
constexpr unsigned long kOutStringLimit = 1023;
// Also sizes the text buffer in ptDump, which adds one byte for the terminator.
constexpr unsigned long kDumpStringLimit = 29;

}  // namespace

char const* NonTerminal::name(Value value) {
    return value < COUNT ? kNonTerminalNames[value] : "????";
}

std::ostream& operator<<(std::ostream& os, NonTerminal::Value value) {
    return os << NonTerminal::name(value);
}

// Follows first children only. If that path ends in a childless node the result is ~0ul, even when
// a later sibling has a terminal.
unsigned long ParseTree::left() const {
    ParseTree const* t = this;
    while (t->isNonTerminal()) {
        if (t->count() == 0) return ~0ul;
        t = &t->child(0);
    }
    return t->tok().start;
}

// The end is exclusive: a last token with start 10 and length 3 gives 13. A childless node at the
// end of the path gives ~0ul, as in left().
unsigned long ParseTree::right() const {
    ParseTree const* t = this;
    while (t->isNonTerminal()) {
        if (t->count() == 0) return ~0ul;
        t = &t->child(t->count() - 1);
    }
    return t->tok().start + t->tok().length;
}

// The visitor gets terminals only, and just those whose code it wants.
void ParseTree::visit(ParseTreeVisitor& visitor) const {
    pmu::vector<ParseTree const*> work{this};
    while (!work.empty()) {
        ParseTree const* t = work.back();
        work.pop_back();
        if (t->isTerminal()) {
            if (visitor.wants(t->terminalCode())) visitor.visit(*t);
            continue;
        }
        for (unsigned long i = t->count(); i-- > 0;) work.push_back(&t->child(i));
    }
}

void ParseTree::out(std::ostream& os, unsigned long indent) const {
    struct Item {
        ParseTree const* node;
        unsigned long indent;
    };
    pmu::vector<Item> work{Item{this, indent}};
    while (!work.empty()) {
        // Taken by value, because the pushes below can move the vector's storage.
        Item const item = work.back();
        work.pop_back();
        ParseTree const& t = *item.node;
        os << '\n';
        for (unsigned long i = 0; i < item.indent; ++i) os << "  ";
        if (t.isTerminal()) {
            _M_token const& tk = t.tok();
            os << "* " << Lexer::tokname(tk.id) << ' ' << tk.start << '(' << tk.length << ") ";
            if (tk.text && tk.id == MTokenId::ID) os << tk.text;
            // The length bounds the write, not a terminator, so the text may run on into the rest
            // of its buffer.
            if (tk.text && tk.id == MTokenId::STRING)
                os.write(tk.text, static_cast<std::streamsize>(std::min(tk.length, kOutStringLimit)));
        } else if (t.isNonTerminal()) {
            os << "* " << NonTerminal::name(t.code()) << "  [" << t.count() << ']';
            for (unsigned long i = t.count(); i-- > 0;)
                work.push_back(Item{&t.child(i), item.indent + 1});
        } else {
            pmu_assertion("shouldn't get here", "parse/ParseTree", 172);
        }
    }
}

std::ostream& operator<<(std::ostream& os, ParseTree const& tree) {
    tree.out(os, 0);
    return os;
}

// Prints n sibling nodes that lie next to each other, starting at tree. Each Item is a cursor over
// such a run, so one entry per level is enough; n 0 prints nothing.
void ptDump(ParseTree* tree, unsigned long indent, unsigned long n) {
    if (!tree) {
        pmu_printf("* NULL\n");
        return;
    }
    struct Item {
        ParseTree* first;
        unsigned long indent;
        unsigned long count;
    };
    pmu::vector<Item> work;
    if (n) work.push_back(Item{tree, indent, n});
    while (!work.empty()) {
        Item& item = work.back();
        if (item.count == 0) {
            work.pop_back();
            continue;
        }
        ParseTree* t = item.first;
        unsigned long const level = item.indent;
        // The cursor moves on before the child run is pushed, since the push can invalidate item
        // and the parent run resumes later from this state.
        ++item.first;
        --item.count;
        for (unsigned long i = 0; i < level; ++i) pmu_printf("    ");
        if (t->isNonTerminal()) {
            pmu_printf("* %s  [%d]\n", NonTerminal::name(t->code()), static_cast<int>(t->count()));
            // A node built without children has a null run, which is shown as a line of its own.
            if (!t->children()) {
                pmu_printf("* NULL\n");
            } else {
                // item is not used after this push.
                work.push_back(Item{t->children(), level + 1, t->count()});
            }
        } else {
            _M_token const& tk = t->tok();
            char text[kDumpStringLimit + 1] = "";
            char const* shown = "";
            if (tk.id == MTokenId::ID) {
                shown = tk.text ? tk.text : "????";
            } else if (tk.id == MTokenId::STRING && tk.text) {
                unsigned long const k = std::min(tk.length, kDumpStringLimit);
                // printf needs a terminated string, so the text is copied and cut: a token of 40
                // characters shows its first 29.
                std::copy(tk.text, tk.text + k, text);
                text[k] = '\0';
                shown = text;
            }
            pmu_printf("* %s  %d(%d) %s\n", Lexer::tokname(tk.id), static_cast<int>(tk.start),
                       static_cast<int>(tk.length), shown);
        }
    }
}

ParseTreeVisitor::~ParseTreeVisitor() = default;

void Parser::dump(ParseTree* tree) { ptDump(tree, 0, 1); }

char const* Parser::non_terminal_name(NonTerminal::Value value) { return NonTerminal::name(value); }

// Takes the smallest start and largest end over all terminals, so unlike left() and right() it
// does not depend on child order or stop at childless nodes. Without any terminal both results are
// ~0ul. A terminal from make_terminal starts at 0 and pulls the first position down to 0 until
// start_location has run.
void Parser::tree_span(unsigned long* first, unsigned long* last, ParseTree* tree) {
    unsigned long lo = ~0ul, hi = ~0ul;
    if (tree) {
        pmu::vector<ParseTree const*> work{tree};
        while (!work.empty()) {
            ParseTree const* t = work.back();
            work.pop_back();
            if (t->isTerminal()) {
                unsigned long const s = t->tok().start, e = s + t->tok().length;
                if (lo == ~0ul || s < lo) lo = s;
                if (hi == ~0ul || e > hi) hi = e;
                continue;
            }
            for (unsigned long i = 0; i < t->count(); ++i) work.push_back(&t->child(i));
        }
    }
    if (first) *first = lo;
    if (last) *last = hi;
}

// alloc reads fCurrent without a check, so a first block must exist from the start.
PtAlloc::PtAlloc() { reset(); }

PtAlloc::~PtAlloc() = default;

void PtAlloc::reset() {
    // Destroys the nodes handed out so far; pointers to them must not be used again.
    fBlocks.clear();
    fBlocks.emplace_back(BLOCK_SIZE);
    fCurrent = fBlocks.begin();
    fUsed = 0;
}

ParseTree* PtAlloc::alloc(unsigned long n) {
    // A run must be contiguous, so what is left of a block is given up when it is too short. With
    // 500 nodes and 490 used, a request for 20 opens a new block and the last 10 stay unused. A
    // request above BLOCK_SIZE gets a block of its own size.
    if (fCurrent->size() - fUsed < n) {
        fBlocks.emplace_back(std::max(n, BLOCK_SIZE));
        fCurrent = std::prev(fBlocks.end());
        fUsed = 0;
    }
    // data() of an empty block would be null: every block holds at least 500 nodes.
    ParseTree* p = fCurrent->data() + fUsed;
    fUsed += n;
    return p;
}

}  // namespace dnvl
