/*
 * Turns source text, or tokens already read, into the syntax tree of one Unit: a script body, if
 * there is one, and the functions after it. Tokens are pulled one by one from a callable and
 * buffered by running index, so the parser can look ahead and still drop what it has passed.
 * Statements are read by recursive descent, and expressions by one method per precedence level,
 * each calling the next tighter one. Names become slots in the table of the function being read,
 * which must be set before any name is parsed. The first error raised ends the parse, so counters
 * and stacks are not unwound by hand on failure.
 */
#include "Parser.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <functional>

namespace interpi {
namespace lang {

// Gives the function name that stands for an operator. The short-circuit operators share their
// names with the elementwise ones, so a name does not lead back to a single Op.
const char* opName(Op op) {
    switch (op) {
    case Op::Plus: return "plus";
    case Op::Minus: return "minus";
    case Op::Times: return "times";
    case Op::MTimes: return "mtimes";
    case Op::RDivide: return "rdivide";
    case Op::MRDivide: return "mrdivide";
    case Op::LDivide: return "ldivide";
    case Op::MLDivide: return "mldivide";
    case Op::Power: return "power";
    case Op::MPower: return "mpower";
    case Op::Lt: return "lt";
    case Op::Le: return "le";
    case Op::Gt: return "gt";
    case Op::Ge: return "ge";
    case Op::Eq: return "eq";
    case Op::Ne: return "ne";
    case Op::And: return "and";
    case Op::Or: return "or";
    case Op::AndAnd: return "and";
    case Op::OrOr: return "or";
    case Op::UMinus: return "uminus";
    case Op::UPlus: return "uplus";
    case Op::Not: return "not";
    case Op::Transpose: return "transpose";
    case Op::CTranspose: return "ctranspose";
    }
    return "";
}

// Frees the operand tree with a list instead of recursion. A sum of thousands of terms is as many
// levels deep, because the loops in additive() and its siblings do not count against kMaxDepth,
// and one destructor call per level could exhaust the stack.
Expr::~Expr() {
    // The nodes freed by the loop below have had their operands moved out, so their own
    // destructors stop here.
    if (operands.empty()) return;
    std::vector<ExprPtr> pending = std::move(operands);
    while (!pending.empty()) {
        ExprPtr e = std::move(pending.back());
        pending.pop_back();
        // The children must join the list before e goes out of scope, or e's destructor would have
        // to walk them itself.
        for (ExprPtr& o : e->operands) pending.push_back(std::move(o));
        e->operands.clear();
    }
}

namespace {

// Deeper nesting of expressions or blocks than this is refused: the tree walk recurses.
constexpr int kMaxDepth = 200;

// The values count up by one from KeywordFunction, so their order has to match the order of the
// keyword codes in MTOK. An entry inserted or moved here shifts the meaning of those after it.
enum : std::uint32_t {
    kFunction = MTOK::KeywordFunction,
    kEnd = MTOK::KeywordFunction + 1,
    kIf,
    kElseif,
    kElse,
    kFor,
    kWhile,
    kSwitch,
    kCase,
    kOtherwise,
    kReturn,
    kBreak,
    kContinue,
    kTry,
    kCatch,
    kGlobal
};

// Holds the state of one parse. The references that peek() and next() return stay valid while
// tokens are added, since a deque does not move its elements when it grows at the end. They die
// when forgetPassed() or forgetRead() drops the token, so positions and text have to be copied
// before a nested block is read.
class Parser {
public:
    // The source is called once for each token and not again after it has given an End token.
    Parser(const std::string& file, std::function<Token()> source) : fFile(file), fSource(std::move(source)) {}

    // Reads the whole file. A first token of 'function' means a file of functions; anything else
    // makes it a script, whose body runs up to the first 'function' and lands in unit->main. The
    // functions that follow are read the same way in both cases.
    std::unique_ptr<Unit> run() {
        auto unit = std::make_unique<Unit>();
        unit->file = fFile;
        skipSeparators();
        refuseClassDefinition(peek());
        if (peek().code == kFunction) {
            unit->script = false;
        } else {
            unit->script = true;
            unit->main.name = scriptName();
            startFunction(unit->main);
            // Only 'function' or the end of the file stops a script body, so a stray 'end' reaches
            // statement() and is reported there.
            unit->main.body = block({kFunction}, true);
            fSlots = nullptr;
        }
        // The last function whose body ended where another function began: that one may be
        // nested in it, which an 'end' closing it after the other shows.
        const FunctionDef* open = nullptr;
        // The first function read after open. Take a without an 'end', then b with one, then
        // another 'end': a becomes open, b becomes openedInside, and the extra 'end' shows that b
        // was nested in a. If b has no 'end' either, b becomes the new open and this is cleared.
        const FunctionDef* openedInside = nullptr;
        while (peek().code == kFunction) {
            auto fn = function();
            if (unit->byName.count(fn->name))
                error(fn->pos, "the function '" + fn->name + "' is defined twice in the file");
            if (open && !openedInside) openedInside = fn.get();
            if (!fn->closed) {
                open = fn.get();
                openedInside = nullptr;
            }
            // The map holds plain pointers while unit->functions owns the objects. Moving the
            // unique_ptr on the next line leaves the object where it is, so these pointers and
            // open stay valid.
            unit->byName[fn->name] = fn.get();
            unit->functions.push_back(std::move(fn));
            skipSeparators();
            if (peek().code == kEnd && open && openedInside)
                sourceError("Corvex:interp:UnsupportedNestedFunction", fFile, openedInside->pos.line,
                            openedInside->pos.column,
                            "nested functions are not supported: the function '" + openedInside->name +
                                "' is defined inside '" + open->name + "'; define it after the end of '" + open->name +
                                "' as a local function");
        }
        // Whatever stops the loop other than the end of the file is refused, such as an 'end' too
        // many after a function that was already closed.
        if (peek().code != MTOK::End) error(peek(), "unexpected " + describe(peek()));
        unit->holdsCode = fHoldsCode;
        return unit;
    }

private:
    // ---- tokens, read from the source as they are needed
    const Token& tokenAt(std::size_t k) const {
        // Reads as many tokens as are needed to reach index k. k must not be below fBase, because
        // the tokens before it are gone and the subtraction in the return would wrap.
        while (k >= fBase + fBuffer.size()) {
            // Past the end, any index yields the End token, so looking ahead needs no bounds
            // check.
            if (!fBuffer.empty() && fBuffer.back().code == MTOK::End) return fBuffer.back();
            fBuffer.push_back(fSource());
            const std::uint32_t code = fBuffer.back().code;
            // A lone semicolon already counts as code here; line ends do not.
            fHoldsCode = fHoldsCode || (code != MTOK::Newline && code != MTOK::End);
        }
        return fBuffer[k - fBase];
    }
    const Token& peek(std::size_t ahead = 0) const { return tokenAt(fAt + ahead); }
    // Passes the current token and returns it. It stays in the buffer, so callers go on reading
    // the reference after the call. End is not passed: repeated calls return it again, and loops
    // that wait for another token must test for it or raise an error.
    const Token& next() {
        const Token& t = peek();
        if (t.code != MTOK::End) ++fAt;
        return t;
    }
    // Forgets the tokens passed, which no statement still refers to once the next begins.
    void forgetPassed() {
        // While an anonymous function is being read, its tokens are still needed to rebuild its
        // text.
        if (fKeepFrom != kNone) return;
        while (fBase < fAt && !fBuffer.empty()) {
            fBuffer.pop_front();
            ++fBase;
        }
    }
    // Forgets the tokens from `from` to the current one, read and done with, keeping those
    // read ahead: the elements of a long literal never pile up. The tokens an anonymous
    // function's text needs, and many read ahead, are kept.
    void forgetRead(std::size_t from) {
        // readNumber() looks at most two tokens past the number it has read, so this limit covers
        // it. Where isMultiAssignment() has buffered a whole line, more are ahead and nothing is
        // dropped, which spares moving them for each element.
        constexpr std::size_t kMostAhead = 4;
        // The tokens ahead are lifted off the back, those read are popped, and the ones ahead are
        // put back and so renumbered. With from = 20, fAt = 21 and one token ahead, token 21
        // becomes token 20 and fAt becomes 20. Indexes at or above from that were saved earlier no
        // longer fit, and references to the tokens ahead are dead.
        const std::size_t end = fBase + fBuffer.size();
        if (fKeepFrom != kNone || from < fBase || from >= fAt || end - fAt > kMostAhead) return;
        Token ahead[kMostAhead];
        std::size_t n = 0;
        while (fBase + fBuffer.size() > fAt) {
            // Filled from the last token to the first; emptying it from the top below restores
            // their order.
            ahead[n++] = std::move(fBuffer.back());
            fBuffer.pop_back();
        }
        while (fBase + fBuffer.size() > from) fBuffer.pop_back();
        while (n > 0) fBuffer.push_back(std::move(ahead[--n]));
        fAt = from;
    }
    // Passes the current token if it has this code. Otherwise nothing is read, so the caller can
    // try something else.
    bool accept(std::uint32_t code) {
        if (peek().code != code) return false;
        next();
        return true;
    }
    // Like accept(), but raises an error at the token found when it is another one. what is the
    // wording put after "expected".
    const Token& expect(std::uint32_t code, const char* what) {
        if (peek().code != code) error(peek(), std::string("expected ") + what + ", found " + describe(peek()));
        return next();
    }
    static std::string describe(const Token& t) {
        if (t.code == MTOK::End) return "the end of the file";
        if (t.code == MTOK::Newline) return "the end of the line";
        if (t.code == MTOK::String || t.code == MTOK::DoubleQuoted) return "a string";
        return "'" + t.text + "'";
    }
    [[noreturn]] void error(const Token& t, const std::string& what) const { syntaxError(fFile, t.line, t.column, what); }
    [[noreturn]] void error(Position p, const std::string& what) const { syntaxError(fFile, p.line, p.column, what); }
    static Position at(const Token& t) { return {t.line, t.column}; }
    void skipSeparators() {
        while (peek().code == MTOK::Newline || peek().code == MTOK::Semicolon || peek().code == MTOK::Comma) next();
    }
    void skipNewlines() {
        while (peek().code == MTOK::Newline) next();
    }

    // Counts one level for as long as the object lives. Statements, expressions and prefix
    // operators share the count, so an expression within three nested blocks adds to those three.
    // 200 open levels pass and the 201st is refused.
    struct Depth {
        Parser& p;
        Depth(Parser& parser, const Token& t) : p(parser) {
            if (++p.fDepth > kMaxDepth) p.error(t, "the code is nested too deeply");
        }
        ~Depth() { --p.fDepth; }
    };

    void refuseClassDefinition(const Token& t) const {
        if (t.code == MTOK::Name && t.text == "classdef")
            sourceError("Corvex:interp:UnsupportedClassDefinition", fFile, t.line, t.column,
                        "class-definition files (classdef) are not supported");
    }

    // The file name without its directories and its last extension: "/a/run.m" gives "run" and
    // "a.b.m" gives "a.b". A name whose only dot comes first, such as ".m", is kept whole.
    std::string scriptName() const {
        std::string name = fFile;
        const std::size_t slash = name.rfind('/');
        if (slash != std::string::npos) name = name.substr(slash + 1);
        const std::size_t dot = name.rfind('.');
        return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    }

    // Makes fn the function whose table receives the names read from now on. "ans" gets its slot
    // before any other name and whether or not the code mentions it, so ansSlot can be relied on.
    void startFunction(FunctionDef& fn) {
        fSlots = &fn.slots;
        fn.ansSlot = fn.slots.slotOf("ans");
    }

    // ---- functions
    std::unique_ptr<FunctionDef> function() {
        auto fn = std::make_unique<FunctionDef>();
        const Token& keyword = expect(kFunction, "'function'");
        fn->pos = at(keyword);
        startFunction(*fn);
        // Outputs: [a, b] = name, a = name, or none.
        std::vector<std::string> outputs;
        if (peek().code == MTOK::LeftBracket) {
            next();
            while (peek().code != MTOK::RightBracket) {
                const Token& n = expect(MTOK::Name, "an output name");
                outputs.push_back(n.text);
                // The comma is optional, so [a b] = f declares the same outputs as [a, b] = f.
                accept(MTOK::Comma);
            }
            next();
            expect(MTOK::Assign, "'='");
            fn->name = expect(MTOK::Name, "the function's name").text;
        } else {
            // This name is the function's or, if '=' follows, its single output.
            const Token& first = expect(MTOK::Name, "the function's name");
            if (accept(MTOK::Assign)) {
                outputs.push_back(first.text);
                fn->name = expect(MTOK::Name, "the function's name").text;
            } else {
                fn->name = first.text;
            }
        }
        for (std::size_t k = 0; k < outputs.size(); ++k) {
            // varargout collects the remaining outputs only when it stands last; anywhere else it
            // is an ordinary output name.
            if (outputs[k] == "varargout" && k + 1 == outputs.size()) fn->varargout = true;
            fn->outputs.push_back(fn->slots.slotOf(outputs[k]));
        }
        if (accept(MTOK::LeftParen)) {
            inputNames(fn->params, fn->slots, fn->varargin);
        }
        fn->body = block({kFunction, kEnd}, true);
        fn->closed = accept(kEnd);  // a function closed by its own end
        fSlots = nullptr;
        return fn;
    }

    // ---- statements
    // Statements up to (not including) one of the stop keywords; the end of the file ends a
    // block only where atTop is set.
    Block block(std::initializer_list<std::uint32_t> stops, bool atTop = false) {
        Block b;
        for (;;) {
            skipSeparators();
            const Token& t = peek();
            if (t.code == MTOK::End) {
                if (atTop) return b;
                error(t, "'end' is missing before the end of the file");
            }
            for (std::uint32_t s : stops)
                if (t.code == s) return b;
            // Here the last statement is complete and no reference into its tokens is in use, so
            // memory is bounded by one statement instead of the whole file.
            forgetPassed();
            b.push_back(statement());
        }
    }

    // The end of a statement: ';' hides its result, ',' or a line end shows it.
    bool terminator() {
        const Token& t = peek();
        if (t.code == MTOK::Semicolon) {
            next();
            return false;
        }
        if (t.code == MTOK::Comma || t.code == MTOK::Newline) {
            next();
            return true;
        }
        // The end of the file closes the last statement and shows its result, just as a line end
        // would.
        if (t.code == MTOK::End) return true;
        error(t, "unexpected " + describe(t));
    }

    // The end of a keyword line (if, for, while, switch, case, ...): optional.
    void headerEnd() {
        if (peek().code == MTOK::Comma || peek().code == MTOK::Semicolon || peek().code == MTOK::Newline) next();
    }

    // Reads one statement, chosen by its first token. What does not start with a keyword is an
    // assignment or an expression, and which of the two shows only once '=' is or is not found
    // after the left side.
    std::unique_ptr<Stmt> statement() {
        const Token& t = peek();
        Depth depth(*this, t);
        switch (t.code) {
        case kIf: return ifStatement();
        case kFor: return forStatement();
        case kWhile: return whileStatement();
        case kSwitch: return switchStatement();
        case kTry: return tryStatement();
        case kBreak:
        case kContinue:
        case kReturn: {
            next();
            auto s = std::make_unique<Stmt>(t.code == kBreak      ? StmtKind::Break
                                            : t.code == kContinue ? StmtKind::Continue
                                                                  : StmtKind::Return,
                                            at(t));
            terminator();
            return s;
        }
        case kGlobal: error(t, "global variables are not supported");
        case kFunction: error(t, "a function cannot be defined here");
        case kEnd: error(t, "'end' without a block to close");
        case kElse:
        case kElseif:
        case kCase:
        case kOtherwise:
        case kCatch: error(t, "'" + t.text + "' outside its block");
        default: break;
        }
        if (t.code == MTOK::Name) {
            if (t.text == "persistent")
                sourceError("Corvex:interp:UnsupportedPersistent", fFile, t.line, t.column,
                            "persistent variables are not supported");
            // Must come before the test for command syntax, since "classdef Foo" has the form of a
            // command and would get the wrong message.
            refuseClassDefinition(t);
            // A name and, after a blank on its line, a word, number or text: "format long" is
            // format('long') written as a command.
            const Token& word = peek(1);
            // The word must follow a blank and be a name, number, text or keyword. So "a b" is
            // refused, while "a (1)", "a - b" and "a = b" go on as expressions or assignments.
            if (word.spaceBefore && word.line == t.line &&
                (word.code == MTOK::Name || word.code == MTOK::Number || word.code == MTOK::String ||
                 (word.code >= MTOK::KeywordFunction && word.code <= MTOK::KeywordGlobal)))
            {
                // The word as a message may show it: printable and short.
                std::string shown = word.text.substr(0, 40);
                // A byte above 0x7E turns into '?' whether char is signed or not: as a signed
                // value it is negative and falls below 0x20.
                for (char& c : shown)
                    if (c < 0x20 || c > 0x7E) c = '?';
                if (word.text.size() > shown.size()) shown += "...";
                sourceError("Corvex:interp:UnsupportedCommandSyntax", fFile, t.line, t.column,
                            "command syntax is not supported: write '" + t.text + " " + shown + "' as the call " +
                                t.text + "('" + shown + "')");
            }
        }
        if (t.code == MTOK::LeftBracket && isMultiAssignment()) return multiAssignment();
        auto s = std::make_unique<Stmt>(StmtKind::Expression, at(t));
        ExprPtr e = expression();
        // The left side was read as an expression and is now turned into a target. That way x(3) =
        // 1 and x(3) share one path, and the name on the left already has its slot.
        if (peek().code == MTOK::Assign) {
            const Token& eq = next();
            s->kind = StmtKind::Assign;
            s->targets.push_back(targetOf(std::move(e), eq));
            s->expr = expression();
        } else {
            s->expr = std::move(e);
        }
        s->print = terminator();
        return s;
    }

    // The input names of a function or an anonymous function up to and with the closing ')':
    // '~' for an input ignored, varargin last for the rest.
    void inputNames(std::vector<int>& params, SlotTable& slots, bool& varargin) {
        while (peek().code != MTOK::RightParen) {
            if (accept(MTOK::Not)) {
                // Each ignored input still takes a position in params and needs a slot of its own.
                // In (~, a, ~) they are called "~0" and "~2", which cannot clash with a variable,
                // as no name in the code can start with '~'.
                params.push_back(slots.slotOf("~" + std::to_string(params.size())));
            } else {
                const Token& n = expect(MTOK::Name, "an input name");
                if (n.text == "varargin") {
                    // The rest of the arguments goes to varargin, so an input after it could not
                    // receive anything.
                    if (peek().code != MTOK::RightParen) error(n, "varargin must be the last input");
                    varargin = true;
                }
                params.push_back(slots.slotOf(n.text));
            }
            if (peek().code != MTOK::RightParen) expect(MTOK::Comma, "',' or ')'");
        }
        next();
    }

    // Whether a '[' starts a list of assignment targets: its closing ']' is followed by '='.
    bool isMultiAssignment() const {
        int depth = 0;
        for (std::size_t k = fAt;; ++k) {
            const std::uint32_t c = tokenAt(k).code;
            if (c == MTOK::LeftBracket || c == MTOK::LeftParen || c == MTOK::LeftBrace) ++depth;
            if (c == MTOK::RightBracket || c == MTOK::RightParen || c == MTOK::RightBrace) {
                if (--depth == 0) return tokenAt(k + 1).code == MTOK::Assign;
            }
            if (c == MTOK::Newline || c == MTOK::End) return false;
        }
        return false;
    }

    // Reads [a, b(2), ~] = value. The context stays Plain here, so blanks inside a target do not
    // split it; a new target starts where postfix() can read no further, with or without a comma.
    std::unique_ptr<Stmt> multiAssignment() {
        const Token& open = next();
        auto s = std::make_unique<Stmt>(StmtKind::Assign, at(open));
        // Sets [x] = f apart from x = f, which otherwise give the same single target.
        s->bracketed = true;
        while (peek().code != MTOK::RightBracket) {
            if (peek().code == MTOK::Not) {
                Target discard;
                discard.pos = at(next());
                // A '~' target has neither name nor slot, so this flag must be tested before those
                // are used.
                discard.discard = true;
                s->targets.push_back(std::move(discard));
            } else {
                const Token& start = peek();
                ExprPtr e = postfix(false);
                s->targets.push_back(targetOf(std::move(e), start));
            }
            accept(MTOK::Comma);
        }
        next();
        expect(MTOK::Assign, "'='");
        s->expr = expression();
        s->print = terminator();
        return s;
    }

    // Turns a parsed left side into a target, moving the suffixes out of the expression. Only a
    // name, or a name with subscripts or fields, passes; a + b = 1 is refused at where, the '=' in
    // a plain assignment and the start of the element in a bracketed one.
    Target targetOf(ExprPtr e, const Token& where) {
        Target target;
        target.pos = e->pos;
        if (e->kind == ExprKind::Name) {
            target.name = e->name;
            target.slot = e->slot;
            return target;
        }
        if (e->kind == ExprKind::Chain && e->base->kind == ExprKind::Name) {
            target.name = e->base->name;
            target.slot = e->base->slot;
            target.suffixes = std::move(e->suffixes);
            return target;
        }
        error(where, "the left side of '=' is not a variable or part of one");
    }

    std::unique_ptr<Stmt> ifStatement() {
        const Token& keyword = next();
        auto s = std::make_unique<Stmt>(StmtKind::If, at(keyword));
        ExprPtr condition = expression();
        headerEnd();
        Block body = block({kElseif, kElse, kEnd});
        // The 'if' and the 'elseif' parts go into one list in the order written, so a long chain
        // of them stays at one nesting level. An "else if" on one line instead opens a new
        // statement that needs its own 'end'.
        s->branches.emplace_back(std::move(condition), std::move(body));
        while (peek().code == kElseif) {
            next();
            ExprPtr c = expression();
            headerEnd();
            Block b = block({kElseif, kElse, kEnd});
            s->branches.emplace_back(std::move(c), std::move(b));
        }
        if (accept(kElse)) {
            s->hasElse = true;
            s->elseBody = block({kEnd});
        }
        expect(kEnd, "'end'");
        terminatorAfterBlock();
        return s;
    }

    // A block's end may be followed by ';' or ','.
    void terminatorAfterBlock() {
        if (peek().code == MTOK::Semicolon || peek().code == MTOK::Comma || peek().code == MTOK::Newline) next();
    }

    // Reads for k = expr and for (k = expr). An opening parenthesis belongs to the header here,
    // not to the loop variable, and has to be closed after the expression.
    std::unique_ptr<Stmt> forStatement() {
        const Token& keyword = next();
        auto s = std::make_unique<Stmt>(StmtKind::For, at(keyword));
        const bool paren = accept(MTOK::LeftParen);
        const Token& name = expect(MTOK::Name, "the loop variable");
        // The loop variable shares the function's table, so it is the same variable as any other
        // use of that name in the function.
        s->loopSlot = fSlots->slotOf(name.text);
        expect(MTOK::Assign, "'='");
        s->expr = expression();
        if (paren) expect(MTOK::RightParen, "')'");
        headerEnd();
        s->body = block({kEnd});
        expect(kEnd, "'end'");
        terminatorAfterBlock();
        return s;
    }

    std::unique_ptr<Stmt> whileStatement() {
        const Token& keyword = next();
        auto s = std::make_unique<Stmt>(StmtKind::While, at(keyword));
        s->expr = expression();
        headerEnd();
        s->body = block({kEnd});
        expect(kEnd, "'end'");
        terminatorAfterBlock();
        return s;
    }

    // Fills branches with pairs of case value and body, the same layout as for an 'if', and puts
    // the 'otherwise' body in elseBody.
    std::unique_ptr<Stmt> switchStatement() {
        const Token& keyword = next();
        auto s = std::make_unique<Stmt>(StmtKind::Switch, at(keyword));
        s->expr = expression();
        headerEnd();
        // Blank lines may stand before the first 'case'. Any statement there ends in the error
        // that 'end' was expected.
        skipSeparators();
        while (peek().code == kCase) {
            next();
            ExprPtr value = expression();
            headerEnd();
            Block body = block({kCase, kOtherwise, kEnd});
            s->branches.emplace_back(std::move(value), std::move(body));
        }
        if (accept(kOtherwise)) {
            headerEnd();
            s->hasElse = true;
            s->elseBody = block({kEnd});
        }
        expect(kEnd, "'end'");
        terminatorAfterBlock();
        return s;
    }

    std::unique_ptr<Stmt> tryStatement() {
        const Token& keyword = next();
        auto s = std::make_unique<Stmt>(StmtKind::Try, at(keyword));
        headerEnd();
        // 'catch' may be left out; catchBody then stays empty and the block runs straight to
        // 'end'.
        s->body = block({kCatch, kEnd});
        if (peek().code == kCatch) {
            const Token& c = next();
            // "catch err" names the caught error when the name follows on the same line.
            if (peek().code == MTOK::Name && peek().line == c.line &&
                (peek(1).code == MTOK::Newline || peek(1).code == MTOK::Semicolon ||
                 peek(1).code == MTOK::Comma || peek(1).code == MTOK::End)) {
                // The test above also wants a separator after the name. "catch err" followed by a
                // line end names the error, while in "catch disp(1)" the word is followed by '('
                // and begins the first statement of the body.
                s->catchName = next().text;
                s->catchSlot = fSlots->slotOf(s->catchName);
            }
            headerEnd();
            s->catchBody = block({kEnd});
        }
        expect(kEnd, "'end'");
        terminatorAfterBlock();
        return s;
    }

    // ---- expressions
    enum class Context { Plain, Matrix };

    // Entry to the precedence levels, from || as the loosest down to power(). 1 + 2 * 3 == 7 is
    // read as (1 + (2 * 3)) == 7. Each bracketed or nested expression comes through here and is
    // counted for depth.
    ExprPtr expression() {
        Depth depth(*this, peek());
        return orOr();
    }

    ExprPtr binary(Op op, ExprPtr a, ExprPtr b, Position p) {
        auto e = std::make_unique<Expr>(ExprKind::Binary, p);
        e->op = op;
        e->operands.push_back(std::move(a));
        e->operands.push_back(std::move(b));
        return e;
    }

    ExprPtr orOr() {
        ExprPtr e = andAnd();
        while (peek().code == MTOK::OrOr) {
            const Token& t = next();
            // The compiler may evaluate these arguments in any order. That works because andAnd()
            // does not touch e, and t stays buffered while the right side is read. The loop makes
            // the operator group to the left, and the levels below follow the same pattern.
            e = binary(Op::OrOr, std::move(e), andAnd(), at(t));
        }
        return e;
    }
    ExprPtr andAnd() {
        ExprPtr e = elementOr();
        while (peek().code == MTOK::AndAnd) {
            const Token& t = next();
            e = binary(Op::AndAnd, std::move(e), elementOr(), at(t));
        }
        return e;
    }
    ExprPtr elementOr() {
        ExprPtr e = elementAnd();
        while (peek().code == MTOK::Or) {
            const Token& t = next();
            e = binary(Op::Or, std::move(e), elementAnd(), at(t));
        }
        return e;
    }
    ExprPtr elementAnd() {
        ExprPtr e = comparison();
        while (peek().code == MTOK::And) {
            const Token& t = next();
            e = binary(Op::And, std::move(e), comparison(), at(t));
        }
        return e;
    }
    // Comparisons share one level and group to the left, so 1 < x < 3 compares the result of 1 < x
    // with 3.
    ExprPtr comparison() {
        ExprPtr e = range();
        for (;;) {
            Op op;
            switch (peek().code) {
            case MTOK::Less: op = Op::Lt; break;
            case MTOK::LessEqual: op = Op::Le; break;
            case MTOK::Greater: op = Op::Gt; break;
            case MTOK::GreaterEqual: op = Op::Ge; break;
            case MTOK::Equal: op = Op::Eq; break;
            case MTOK::NotEqual: op = Op::Ne; break;
            default: return e;
            }
            const Token& t = next();
            e = binary(op, std::move(e), range(), at(t));
        }
    }
    ExprPtr range() {
        // A ':' standing alone as a subscript.
        if (peek().code == MTOK::Colon && fIndexDepth > 0 &&
            (peek(1).code == MTOK::Comma || peek(1).code == MTOK::RightParen || peek(1).code == MTOK::RightBrace)) {
            // With a ',', ')' or '}' right behind it the ':' has no operands and means the whole
            // dimension, as in x(:, 1).
            return std::make_unique<Expr>(ExprKind::Colon, at(next()));
        }
        ExprPtr e = additive();
        if (peek().code != MTOK::Colon) return e;
        const Token& t = next();
        auto r = std::make_unique<Expr>(ExprKind::Range, at(t));
        // The operands stay in the order written: 1:9 holds 1 and 9, while 1:2:9 holds 1, 2 and 9.
        // The step is therefore in the middle, and the number of operands tells whether there is
        // one.
        r->operands.push_back(std::move(e));
        r->operands.push_back(additive());
        if (peek().code == MTOK::Colon) {
            next();
            r->operands.push_back(additive());
        }
        return r;
    }
    // Inside brackets a '+' or '-' with a blank before it and none after starts a new element.
    bool startsElement() const {
        // [1 -2] has two elements, while [1 - 2] and [1-2] have one. Parentheses push a Plain
        // context, so [(1 -2)] is the single element -1.
        const Token& t = peek();
        return fContext.back() == Context::Matrix && t.spaceBefore && !peek(1).spaceBefore &&
               (t.code == MTOK::Plus || t.code == MTOK::Minus);
    }
    ExprPtr additive() {
        ExprPtr e = multiplicative();
        while ((peek().code == MTOK::Plus || peek().code == MTOK::Minus) && !startsElement()) {
            const Token& t = next();
            e = binary(t.code == MTOK::Plus ? Op::Plus : Op::Minus, std::move(e), multiplicative(), at(t));
        }
        return e;
    }
    // The plain operators are the matrix forms and the dotted ones the elementwise forms: '*'
    // gives MTimes, '.*' gives Times.
    ExprPtr multiplicative() {
        ExprPtr e = unary();
        for (;;) {
            Op op;
            switch (peek().code) {
            case MTOK::Times: op = Op::MTimes; break;
            case MTOK::Divide: op = Op::MRDivide; break;
            case MTOK::LeftDivide: op = Op::MLDivide; break;
            case MTOK::DotTimes: op = Op::Times; break;
            case MTOK::DotDivide: op = Op::RDivide; break;
            case MTOK::DotLeftDivide: op = Op::LDivide; break;
            default: return e;
            }
            const Token& t = next();
            e = binary(op, std::move(e), unary(), at(t));
        }
    }
    ExprPtr unaryOf(Op op, const Token& t, ExprPtr operand) {
        auto e = std::make_unique<Expr>(ExprKind::Unary, at(t));
        e->op = op;
        e->operands.push_back(std::move(operand));
        return e;
    }
    // A prefix operator binds tighter than '*' and '==' but looser than '^': -2^2 is -(2^2) = -4,
    // and ~a == b is (~a) == b.
    ExprPtr unary() {
        const Token& t = peek();
        if (t.code == MTOK::Minus || t.code == MTOK::Plus || t.code == MTOK::Not) {
            // This method calls itself for each sign, so a long run such as - - - a has to count
            // as nesting.
            Depth depth(*this, t);
            next();
            const Op op = t.code == MTOK::Minus ? Op::UMinus : t.code == MTOK::Plus ? Op::UPlus : Op::Not;
            return unaryOf(op, t, unary());
        }
        return power();
    }
    // The operand of '^': a prefix operator is allowed (2^-1); a transpose or a further '^'
    // after it applies to the power, left to right (a.^2' is (a.^2)').
    ExprPtr powerOperand() {
        const Token& t = peek();
        if (t.code == MTOK::Minus || t.code == MTOK::Plus || t.code == MTOK::Not) {
            Depth depth(*this, t);
            next();
            const Op op = t.code == MTOK::Minus ? Op::UMinus : t.code == MTOK::Plus ? Op::UPlus : Op::Not;
            return unaryOf(op, t, powerOperand());
        }
        return postfix(true);
    }
    ExprPtr transposed(ExprPtr e) {
        while (peek().code == MTOK::Transpose || peek().code == MTOK::DotTranspose) {
            const Token& t = next();
            // The token called Transpose is the plain quote, which conjugates; the dotted form is
            // the one that only transposes.
            e = unaryOf(t.code == MTOK::Transpose ? Op::CTranspose : Op::Transpose, t, std::move(e));
        }
        return e;
    }
    ExprPtr power() {
        ExprPtr e = transposed(postfix(true));
        while (peek().code == MTOK::Power || peek().code == MTOK::DotPower) {
            const Token& t = next();
            // powerOperand() leaves a further '^' to this loop, so 2^3^2 is (2^3)^2 = 64 and not
            // 2^9 = 512.
            e = binary(t.code == MTOK::Power ? Op::MPower : Op::Power, std::move(e), powerOperand(), at(t));
            e = transposed(std::move(e));
        }
        return e;
    }

    // Arguments of f(...) or c{...}, up to the closing token.
    std::vector<ExprPtr> arguments(std::uint32_t close) {
        std::vector<ExprPtr> args;
        ++fIndexDepth;
        // Commas separate arguments, so blanks must not split them, even for a call inside
        // brackets: [f(a -1)] passes a - 1.
        fContext.push_back(Context::Plain);
        skipNewlines();
        while (peek().code != close) {
            args.push_back(expression());
            skipNewlines();
            if (peek().code == close) break;
            const Token& comma = expect(MTOK::Comma, close == MTOK::RightParen ? "',' or ')'" : "',' or '}'");
            skipNewlines();
            if (peek().code == close) error(comma, "an argument is missing after ','");
        }
        next();
        fContext.pop_back();
        --fIndexDepth;
        return args;
    }

    // A primary with its subscripts and fields. withCalls: subscripts may follow (not for
    // the targets of a multiple assignment, which take them anyway).
    ExprPtr postfix(bool) {
        ExprPtr base = primary();
        // Only a name can take subscripts or fields. After a number, text or bracketed literal a
        // '(' is left unread for the caller.
        if (base->kind != ExprKind::Name) return base;
        std::vector<Suffix> suffixes;
        for (;;) {
            const Token& t = peek();
            // Each level nests the value (and an assignment into it) one deeper.
            if (fDepth + static_cast<int>(suffixes.size()) > kMaxDepth) error(t, "the code is nested too deeply");
            // Inside brackets, a '(' or '{' after a blank starts a new element.
            const bool blankSplit = fContext.back() == Context::Matrix && t.spaceBefore;
            if (t.code == MTOK::LeftParen && !blankSplit) {
                next();
                Suffix s;
                s.kind = Suffix::Paren;
                s.pos = at(t);
                // t is not needed once its position is copied, so the arguments may read on
                // freely. Subscripts nested in them are stored in s, not in this chain.
                s.args = arguments(MTOK::RightParen);
                suffixes.push_back(std::move(s));
            } else if (t.code == MTOK::LeftBrace && !blankSplit) {
                next();
                Suffix s;
                s.kind = Suffix::Brace;
                s.pos = at(t);
                s.args = arguments(MTOK::RightBrace);
                suffixes.push_back(std::move(s));
            } else if (t.code == MTOK::Dot && (peek(1).code == MTOK::Field || peek(1).code == MTOK::LeftParen)) {
                next();
                Suffix s;
                s.pos = at(t);
                if (peek().code == MTOK::Field) {
                    s.kind = Suffix::Field;
                    s.name = next().text;
                } else {
                    next();
                    s.kind = Suffix::DynamicField;
                    // The name expression in s.(name) is read as in parentheses, but fIndexDepth
                    // is not raised: 'end' is accepted there only if an enclosing subscript allows
                    // it.
                    fContext.push_back(Context::Plain);
                    s.args.push_back(expression());
                    fContext.pop_back();
                    expect(MTOK::RightParen, "')'");
                }
                suffixes.push_back(std::move(s));
            } else {
                break;
            }
        }
        if (suffixes.empty()) return base;
        // All suffixes go into one flat node, so a.b(2).c is a single Chain with three suffixes,
        // which targetOf() relies on. The position has to be read before base is moved away.
        auto chain = std::make_unique<Expr>(ExprKind::Chain, base->pos);
        chain->base = std::move(base);
        chain->suffixes = std::move(suffixes);
        return chain;
    }

    // Converts a number as written. strtod does not know the exponent letter 'd', so 1d3 is
    // rewritten to 1e3 and gives 1000. Text that is not consumed to its end is refused, and a
    // value too large, such as 1e400, comes back as infinity.
    double numberValue(const Token& t) const {
        const std::string& s = t.text;
        if (!s.empty() && (s.back() == 'i' || s.back() == 'j')) error(t, "complex numbers are not supported");
        std::string c = s;
        for (char& ch : c)
            if (ch == 'd' || ch == 'D') ch = 'e';
        errno = 0;
        char* end = nullptr;
        const double v = std::strtod(c.c_str(), &end);
        if (!end || *end) error(t, "'" + s + "' is not a number");
        return v;
    }

    // Makes a node that carries a finished value and, in name, the literal's text from the source.
    ExprPtr constant(ExprKind kind, const Token& t, Value v) {
        auto e = std::make_unique<Expr>(kind, at(t));
        e->constant = std::move(v);
        e->name = t.text;
        return e;
    }

    ExprPtr primary() {
        const Token& t = peek();
        switch (t.code) {
        case MTOK::Number:
            next();
            return constant(ExprKind::Number, t, number(numberValue(t)));
        case MTOK::DoubleQuoted:
            // Text in double quotes makes a string array, which the interpreter does not have:
            // taken as a char array it would give other answers (numel, +, ==) without a word.
            sourceError("Corvex:interp:UnsupportedStringArray", fFile, t.line, t.column,
                        "text in double quotes makes a string array, and string arrays are not supported; "
                        "write it in single quotes for a char array");
        case MTOK::String:
            next();
            // '' is 0 x 0, as the host has it.
            if (t.text.empty()) {
                const std::size_t none[2] = {0, 0};
                return constant(ExprKind::String, t, Value::adopt(cxCreateCharArray(2, none)));
            }
            return constant(ExprKind::String, t, text(t.text));
        case MTOK::Name: {
            next();
            auto e = std::make_unique<Expr>(ExprKind::Name, at(t));
            e->name = t.text;
            // A function's name gets a slot as well, because at this point sin could equally be a
            // variable.
            e->slot = fSlots->slotOf(t.text);
            return e;
        }
        case MTOK::LeftParen: {
            next();
            // No node is made for the parentheses; the inner expression is returned as it is. They
            // matter only for grouping and for switching off the splitting of elements at blanks.
            fContext.push_back(Context::Plain);
            ExprPtr e = expression();
            fContext.pop_back();
            expect(MTOK::RightParen, "')'");
            return e;
        }
        case MTOK::LeftBracket:
        case MTOK::LeftBrace: return matrix();
        case MTOK::At: return handle();
        case kEnd:
            // The same keyword closes blocks, so it stands for a value only inside a subscript.
            if (fIndexDepth > 0) return std::make_unique<Expr>(ExprKind::End, at(next()));
            error(t, "'end' is not valid here");
        default: error(t, "unexpected " + describe(t));
        }
    }

    // [a, b; c d] and {a, b; c}: rows split by ';' or line ends, elements by ',' or blanks.
    ExprPtr matrix() {
        // This token comes before everything forgetRead() drops in the loop, so it can still be
        // used for the error about a missing bracket.
        const Token& open = next();
        const bool cell = open.code == MTOK::LeftBrace;
        const std::uint32_t close = cell ? MTOK::RightBrace : MTOK::RightBracket;
        auto e = std::make_unique<Expr>(cell ? ExprKind::CellArray : ExprKind::Matrix, at(open));
        fContext.push_back(Context::Matrix);
        std::vector<ExprPtr> row;
        // Numbers as written go straight into arrays, not each into a node of its own: a run of
        // them within a row into a row vector, rows of them alone, of one width, into a matrix.
        Numbers run, block;
        auto endBlock = [&] {
            // take() needs at least one number, as it divides by the row width.
            if (block.values.empty()) return;
            std::vector<ExprPtr> alone;
            alone.push_back(block.take());
            e->rows.push_back(std::move(alone));
        };
        auto endRow = [&] {
            if (row.empty() && !run.values.empty()) {
                // Rows of different width cannot share a block. [1 2; 3] leaves two constants, 1 x
                // 2 and 1 x 1, instead of being refused here.
                if (!block.values.empty() && block.width != run.values.size()) endBlock();
                block.append(run);
                return;
            }
            if (!run.values.empty()) row.push_back(run.take());
            if (!row.empty()) {
                // The number rows gathered so far come before this row and must be stored first to
                // keep the order.
                endBlock();
                e->rows.push_back(std::move(row));
            }
            // After the move the vector's content is unspecified; clearing it makes it usable for
            // the next row.
            row.clear();
        };
        for (;;) {
            const Token& t = peek();
            if (t.code == close) {
                next();
                break;
            }
            // Said where the bracket opened: the end of the file tells the reader nothing.
            if (t.code == MTOK::End)
                error(at(open), std::string("'") + (cell ? "{" : "[") + "' is never closed with '" + (cell ? "}" : "]") + "'");
            if (t.code == MTOK::Semicolon || t.code == MTOK::Newline || t.code == MTOK::Comma) {
                // Has to be worked out before forgetRead(), which removes the token t refers to.
                const bool rowEnds = t.code != MTOK::Comma;
                const std::size_t from = fAt;
                next();
                forgetRead(from);
                if (rowEnds) endRow();
                continue;
            }
            // In a cell array each number is an element of its own, so runs of them must not be
            // merged into one vector.
            if (!cell && readNumber(run)) continue;
            // Closes the run before the next element so that the order holds: [1 2 x 3] becomes
            // the constant [1 2], then x, then the constant 3.
            if (!run.values.empty()) row.push_back(run.take());
            row.push_back(expression());
        }
        endRow();
        endBlock();
        fContext.pop_back();
        return e;
    }

    // Numbers read into a literal, row after row (of `width` each once a row is complete).
    struct Numbers {
        std::vector<double> values;
        // Stays 0 for a run still being read, which take() then treats as a single row.
        std::size_t width = 0;
        Position pos;

        // Adds a finished row and empties it for reuse. The caller makes sure that its width
        // equals that of the rows already here.
        void append(Numbers& row) {
            if (values.empty()) pos = row.pos;
            width = row.values.size();
            values.insert(values.end(), row.values.begin(), row.values.end());
            row = Numbers();
        }
        // The numbers as a constant, left empty.
        ExprPtr take() {
            // There must be at least one value, otherwise the next line would divide by zero; the
            // callers test for that.
            const std::size_t n = width ? width : values.size();
            const std::size_t m = values.size() / n;
            Value v = doubleMatrix(m, n);
            double* p = cxGetPr(v.get());
            for (std::size_t i = 0; i < m; ++i)
                for (std::size_t j = 0; j < n; ++j) p[i + j * m] = values[i * n + j];
            auto e = std::make_unique<Expr>(ExprKind::Number, pos);
            e->constant = std::move(v);
            *this = Numbers();
            return e;
        }
    };

    // Reads the element that starts here into run when it is a number as written, perhaps
    // signed, that the next token ends; its tokens are forgotten.
    bool readNumber(Numbers& run) {
        const std::size_t from = fAt;
        std::size_t k = fAt;
        const Token& first = tokenAt(k);
        const bool sign = first.code == MTOK::Minus || first.code == MTOK::Plus;
        if (sign) ++k;
        const Token& digits = tokenAt(k);
        if (digits.code != MTOK::Number) return false;
        const Token& after = tokenAt(k + 1);
        // The number must be the whole element. In [1 -2] the blank before the sign with none
        // after it ends the 1; in [1 - 2] it does not, and the subtraction goes to expression().
        // So do 1:3 and 2*x, because the number there is only part of the element.
        const bool ends = after.code == MTOK::Comma || after.code == MTOK::Semicolon || after.code == MTOK::Newline ||
                          after.code == MTOK::RightBracket || after.code == MTOK::Number ||
                          ((after.code == MTOK::Plus || after.code == MTOK::Minus) && after.spaceBefore &&
                           !tokenAt(k + 2).spaceBefore);
        if (!ends) return false;
        const double v = numberValue(digits);
        if (run.values.empty()) run.pos = at(first);
        run.values.push_back(first.code == MTOK::Minus ? -v : v);
        // The sign and digits are passed in one step and then dropped. The references taken above
        // are dead after forgetRead(), so none may be read below it.
        fAt = k + 1;
        forgetRead(from);
        return true;
    }

    // @name or @(params) body.
    ExprPtr handle() {
        const Token& at0 = next();
        if (peek().code == MTOK::HandleName || peek().code == MTOK::Name) {
            const Token& n = next();
            auto e = std::make_unique<Expr>(ExprKind::FunctionHandle, at(at0));
            e->name = n.text;
            while (peek().code == MTOK::Dot && peek(1).code == MTOK::Field) {
                next();
                e->name += "." + next().text;
            }
            return e;
        }
        const std::size_t first = fAt - 1;
        const std::size_t keepFrom = fKeepFrom;  // the tokens from '@' on make the text
        // kNone is the largest index, so the minimum picks this '@' when no anonymous function is
        // open. For one inside another the outer, smaller index stays in force, and the saved
        // value is put back at the end.
        fKeepFrom = std::min(fKeepFrom, first);
        expect(MTOK::LeftParen, "a function name or '(' after '@'");
        auto anon = std::make_shared<AnonymousFunction>();
        SlotTable* outer = fSlots;
        // Names in the inputs and the body must go into the anonymous function's own table; the
        // outer one is restored once the body is read.
        fSlots = &anon->slots;
        inputNames(anon->params, anon->slots, anon->varargin);
        const int indexDepth = fIndexDepth;
        // An enclosing subscript does not reach into the body: in x(@() end) the 'end' must not
        // refer to x.
        fIndexDepth = 0;
        fContext.push_back(Context::Plain);
        anon->body = expression();
        fContext.pop_back();
        fIndexDepth = indexDepth;
        fSlots = outer;
        for (std::size_t k = 0; k < anon->slots.names.size(); ++k) {
            bool param = false;
            for (int p : anon->params) param = param || p == static_cast<int>(k);
            // Each name that is not an input is paired with the slot of the same name outside,
            // which is created if need be. In @(x) a * sin(x), a and sin are captured and x is
            // not. For nested anonymous functions this adds the name to the middle table before
            // that one's captures are worked out, so it is passed on from level to level.
            if (!param) anon->captures.emplace_back(static_cast<int>(k), outer->slotOf(anon->slots.names[k]));
        }
        for (std::size_t k = first; k < fAt; ++k) {
            const Token& t = tokenAt(k);
            if (t.code == MTOK::String) {
                std::string q = "'";
                // The token's text comes without its outer quotes and with inner ones single, so
                // it's is written back as 'it''s'.
                for (char c : t.text) q += c == '\'' ? std::string("''") : std::string(1, c);
                anon->text += q + "'";
            } else {
                anon->text += t.text;
            }
        }
        fKeepFrom = keepFrom;
        auto e = std::make_unique<Expr>(ExprKind::AnonFunction, at(at0));
        e->anon = std::move(anon);
        return e;
    }

    std::string fFile;
    static constexpr std::size_t kNone = ~std::size_t(0);
    std::function<Token()> fSource;
    // Tokens fBase, fBase + 1, ...: the current one, those read ahead and those a statement or
    // an anonymous function's text may still need.
    mutable std::deque<Token> fBuffer;
    mutable bool fHoldsCode = false;  // a token other than line ends was read
    // Index of the first token in fBuffer. Indexes count from the start of the parse, except that
    // forgetRead() hands out again those it has freed.
    std::size_t fBase = 0;
    std::size_t fKeepFrom = kNone;  // the first token of the anonymous function being read
    // Index of the current token, which may not have been read yet; tokenAt() fetches it when
    // asked.
    std::size_t fAt = 0;
    // Table of the function being read, owned by its definition or by the anonymous function. It
    // is null between functions, where no names may be parsed.
    SlotTable* fSlots = nullptr;
    int fDepth = 0;
    // How many argument lists are open around the current token; zero again inside an anonymous
    // function's body.
    int fIndexDepth = 0;
    // The innermost bracket decides whether blanks separate elements. The first entry stays for
    // the whole parse, so back() has something to return.
    std::vector<Context> fContext{Context::Plain};
};

}  // namespace

// Parses tokens held in a vector. The callable refers to k and tokens, which is sound because
// run() finishes before this function returns; it hands out copies, and a default Token once the
// vector is used up.
std::unique_ptr<Unit> parseUnit(const std::string& file, const std::vector<Token>& tokens) {
    std::size_t k = 0;
    return Parser(file, [&] { return k < tokens.size() ? tokens[k++] : Token(); }).run();
}

// Lexes the text only as the parser asks for tokens, so a long text is not held as tokens all at
// once and lexing stops where the parser raises an error. The lexer is declared first and so
// outlives the parser that calls it.
std::unique_ptr<Unit> parseText(const std::string& file, const std::string& text) {
    TextLexer lexer(file, text);
    return Parser(file, [&] { return lexer.next(); }).run();
}

}  // namespace lang
}  // namespace interpi
