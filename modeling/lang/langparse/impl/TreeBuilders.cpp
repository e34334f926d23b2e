// The builders and rewrites of the reduction actions, and the text reconstruction.
#include <cstring>

#include "MParser.hpp"
#include "coreutil/pmu.h"

namespace dnvl {

namespace {

using N = NonTerminal;
using T = MTokenId;

// The type is tested first, so a terminal matches no kind.
bool isKind(ParseTree const& t, N::Value kind) { return t.isNonTerminal() && t.code() == kind; }

// Items of a list: the first child of the list's kind is descended into, any further child of
// that kind counted as a list of its own.
unsigned long countItems(ParseTree const& t, N::Value kind) {
    // Must count exactly what fillItems writes, as roll_up sizes the run from it. For
    // List(List(List(a), b), c) the loop counts c, then b, then a, and returns 3.
    unsigned long n = 0;
    for (ParseTree const* node = &t;;) {
        unsigned long const c = node->count();
        // Starts at 1 because child 0 continues the left spine, which the outer loop follows.
        // Recursion is used only for lists in later positions, so a long left-recursive list costs
        // no call depth.
        for (unsigned long i = 1; i < c; ++i)
            n += isKind(node->child(i), kind) ? countItems(node->child(i), kind) : 1;
        if (c == 0) return n;
        if (!isKind(node->child(0), kind)) return n + 1;
        node = &node->child(0);
    }
}

// Fills dst backwards from pos with the items of t.
void fillItems(ParseTree const& t, N::Value kind, ParseTree* dst, unsigned long& pos) {
    // The spine meets the last items first, hence the backward fill. With pos 3,
    // List(List(List(a), b), c) puts c in slot 2, b in slot 1 and a in slot 0, and pos ends at 0.
    for (ParseTree const* node = &t;;) {
        unsigned long const c = node->count();
        for (unsigned long i = c; i-- > 1;) {
            ParseTree const& child = node->child(i);
            // pos is shared by reference, so a nested list's items land in place between those of
            // its neighbours.
            if (isKind(child, kind)) fillItems(child, kind, dst, pos);
            else dst[--pos] = child;
        }
        if (c == 0) return;
        ParseTree const& first = node->child(0);
        if (!isKind(first, kind)) {
            dst[--pos] = first;
            return;
        }
        node = &first;
    }
}

// The source spelling of the tokens save_token writes from a table.
char const* spelling(T::Value id) {
    // A token without an entry yields an empty string, so save_token adds no characters for it.
    switch (id) {
    case T::PLUS: return "+";
    case T::MINUS: return "-";
    case T::MUL: return "*";
    case T::DOTMUL: return ".*";
    case T::DIV: return "/";
    case T::DOTDIV: return "./";
    case T::LDIV: return "\\";
    case T::DOTLDIV: return ".\\";
    case T::EXP: return "^";
    case T::DOTEXP: return ".^";
    case T::TRANS: return "'";
    case T::DOTTRANS: return ".'";
    case T::LT: return "<";
    case T::LE: return "<=";
    case T::GT: return ">";
    case T::GE: return ">=";
    case T::EQ: return "==";
    case T::NE: return "~=";
    case T::CNE: return "!=";
    case T::AND: return "&";
    case T::ANDAND: return "&&";
    case T::OR: return "|";
    case T::OROR: return "||";
    case T::NOT: return "~";
    case T::LB: return "[";
    case T::RB: return "]";
    case T::LP: return "(";
    case T::RP: return ")";
    case T::LC: return "{";
    case T::RC: return "}";
    case T::EQUALS: return "=";
    case T::DOT: return ".";
    case T::COMMA: return ",";
    case T::SEMI: return ";";
    case T::COLON: return ":";
    case T::AT: return "@";
    case T::BANG: return "!";
    case T::QUEST: return "?";
    case T::BREAK: return "break";
    case T::CASE: return "case";
    case T::CATCH: return "catch";
    case T::ELSE: return "else";
    case T::ELSEIF: return "elseif";
    case T::END: return "end";
    case T::EEND: return "end";
    case T::FOR: return "for";
    case T::FUNCTION_TOKEN: return "function";
    case T::GLOBAL: return "global";
    case T::IF: return "if";
    case T::OTHERWISE: return "otherwise";
    case T::PERSISTENT: return "persistent";
    case T::RETURN: return "return";
    case T::SWITCH: return "switch";
    case T::TRY: return "try";
    case T::WHILE: return "while";
    case T::DDOMAIN: return "domain";
    case T::COMPONENT: return "component";
    case T::PARAMETERS: return "parameters";
    case T::VARIABLES: return "variables";
    case T::NODES: return "nodes";
    case T::INPUTS: return "inputs";
    case T::OUTPUTS: return "outputs";
    case T::COMPONENTS: return "components";
    case T::THROUGHS: return "throughs";
    case T::EQUATION: return "equation";
    case T::DER: return "der";
    case T::TIME: return "time";
    case T::CONTINUE: return "continue";
    case T::EOL: return "\n";
    case T::DOTDOTDOT: return "...";
    default: return "";
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Node makers

ParseTree MParser::yred(N::Value kind, int n, ParseTree const* first) {
    // The n nodes are copied into a pool run, so first may point at temporaries. The copy is
    // shallow: the new children still share their own child runs with the originals.
    ParseTree t;
    t.ty(ParseTree::NONTERMINAL);
    t.code(kind);
    // A childless node has a null run, and first is not read, so yr0 can pass null.
    if (n <= 0) {
        t.set_children(nullptr, 0);
        return t;
    }
    ParseTree* run = node_run(static_cast<unsigned long>(n));
    for (int i = 0; i < n; ++i) run[i] = first[i];
    t.set_children(run, static_cast<unsigned long>(n));
    return t;
}

ParseTree MParser::yr0(N::Value kind) { return yred(kind, 0, nullptr); }

ParseTree MParser::yr1(N::Value kind, ParseTree const& a) { return yred(kind, 1, &a); }

ParseTree MParser::yr2(N::Value kind, ParseTree const& a, ParseTree const& b) {
    // yred wants consecutive nodes, so the arguments are gathered in a local array. It may die on
    // return because yred has copied it by then.
    ParseTree const v[] = {a, b};
    return yred(kind, 2, v);
}

ParseTree MParser::yr3(N::Value kind, ParseTree const& a, ParseTree const& b, ParseTree const& c) {
    ParseTree const v[] = {a, b, c};
    return yred(kind, 3, v);
}

ParseTree MParser::yr4(N::Value kind, ParseTree const& a, ParseTree const& b, ParseTree const& c,
                       ParseTree const& d) {
    ParseTree const v[] = {a, b, c, d};
    return yred(kind, 4, v);
}

ParseTree MParser::yr5(N::Value kind, ParseTree const& a, ParseTree const& b, ParseTree const& c,
                       ParseTree const& d, ParseTree const& e) {
    ParseTree const v[] = {a, b, c, d, e};
    return yred(kind, 5, v);
}

ParseTree MParser::yr6(N::Value kind, ParseTree const& a, ParseTree const& b, ParseTree const& c,
                       ParseTree const& d, ParseTree const& e, ParseTree const& f) {
    ParseTree const v[] = {a, b, c, d, e, f};
    return yred(kind, 6, v);
}

ParseTree MParser::yr7(N::Value kind, ParseTree const& a, ParseTree const& b, ParseTree const& c,
                       ParseTree const& d, ParseTree const& e, ParseTree const& f,
                       ParseTree const& g) {
    ParseTree const v[] = {a, b, c, d, e, f, g};
    return yred(kind, 7, v);
}

ParseTree MParser::make_terminal(T::Value id, unsigned long length) {
    ParseTree t;
    t.ty(ParseTree::TERMINAL);
    // Start 0 marks a terminal that was not read from the buffer; start_location later fills in
    // such positions.
    t.tok(_M_token{nullptr, 0, length, id});
    return t;
}

ParseTree MParser::make_id(char const* s) {
    ParseTree t = make_terminal(T::ID, s ? std::strlen(s) : 0);
    // The token keeps a pointer to the interned text, so s itself need not outlive the call. A
    // null s becomes an empty name of length 0.
    t.tok().text = intern(s ? s : "");
    return t;
}

ParseTree MParser::make_int(char const* s) {
    ParseTree t = make_id(s);
    t.tok().id = T::NUMBER;
    return t;
}

ParseTree MParser::unary_at(ParseTree const& at, ParseTree const& name) { return yr2(N::At, at, name); }

ParseTree MParser::call(char const* name, ParseTree const& arg) {
    // arg is wrapped in an ExprList and flattened. For ExprList(a, b) the wrapper holds one list,
    // and roll_up turns it into the two items a and b, giving name(a, b). A plain expression stays
    // a single argument. The arguments end up as child 2, where check_single_lhs and is_drange
    // look for them.
    return yr4(N::Subsref, make_id(name), make_terminal(T::LP), roll_up(yr1(N::ExprList, arg)),
               make_terminal(T::RP));
}

ParseTree MParser::dup(ParseTree const& tree) {
    // At first only the root is new and its children are still the original's. Each node taken
    // from work then gets its own run, so a later change in place to one tree does not show in the
    // other.
    ParseTree copy = tree;
    pmu::vector<ParseTree*> work{&copy};
    while (!work.empty()) {
        ParseTree* t = work.back();
        work.pop_back();
        unsigned long const c = t->count();
        if (c == 0) continue;
        ParseTree* run = node_run(c);
        // Reads through the old child pointer, so it has to come before set_children.
        for (unsigned long i = 0; i < c; ++i) run[i] = t->child(i);
        t->set_children(run, c);
        for (unsigned long i = 0; i < c; ++i) work.push_back(&run[i]);
    }
    return copy;
}

// t is a copy, so the caller's node keeps its nested form. The items themselves are not
// duplicated: their subtrees are shared with the old tree. A terminal comes back unchanged, and a
// list without items gets a null run.
ParseTree MParser::roll_up(ParseTree t) {
    if (!t.isNonTerminal()) return t;
    N::Value const kind = t.code();
    unsigned long const n = countItems(t, kind);
    ParseTree* run = n ? node_run(n) : nullptr;
    unsigned long pos = n;
    if (n) fillItems(t, kind, run, pos);
    // Only now may the old children be dropped, because countItems and fillItems both read them
    // through t.
    t.set_children(run, n);
    return t;
}

ParseTree* MParser::wrap(ParseTree const& tree) {
    // The returned pointer is the address of this member, so the next wrap overwrites the tree,
    // and its children last only as long as the pool's nodes.
    result = tree;
    numberParseTree(result);
    return &result;
}

// ---------------------------------------------------------------------------------------------
// Checks and rewrites

bool MParser::check_colon_operand(ParseTree const* operand) const {
    // Only a bare NUMBER or END passes; an operand that was built as a node fails, whatever is
    // inside it.
    return operand->isTerminal() &&
           (operand->terminalCode() == T::NUMBER || operand->terminalCode() == T::END);
}

// A range with a step arrives in two rounds. For 1:2:9 the first call builds Colon(1, :, 2); the
// second gets that node as start with end 9 and builds Colon3(1, :, 2, :, 9), so the step sits at
// child 2 and the end at child 4.
ParseTree MParser::fix_colon(ParseTree* operands, bool inEquation) {
    ParseTree const start = operands[0];
    ParseTree const& colon = operands[1];
    ParseTree const& end = operands[2];
    // A start that is already a Colon3 also takes this branch and becomes the first operand of a
    // new Colon. In an equation it is rejected, since a node is no colon operand.
    if (!isKind(start, N::Colon)) {
        if (inEquation && (!check_colon_operand(&start) || !check_colon_operand(&end)))
            signal_error("dnvl:parse:IllegalOperandToColonInEquation", nullptr, &end);
        return yr3(N::Colon, start, colon, end);
    }
    // The operands inside start were checked when that Colon was built for an equation, so only
    // the new end is left to check.
    if (inEquation && !check_colon_operand(&end))
        signal_error("dnvl:parse:IllegalOperandToColonInEquation", nullptr, &end);
    return yr5(N::Colon3, start.child(0), start.child(1), start.child(2), colon, end);
}

// power holds base, operator and exponent as children 0 to 2, and is rewritten in place. An
// exponent that is a terminal, or a node other than a sign or not, is left alone.
void MParser::fix_hat(ParseTree* power) {
    ParseTree& y = power->child(2);
    if (!y.isNonTerminal()) return;
    switch (y.code()) {
    case N::UnaryPlus:
        y.code(N::PlusExponent);
        break;
    case N::UnaryMinus:
        y.code(N::MinusExponent);
        break;
    case N::Not:
        y.code(N::NotExponent);
        break;
    default:
        return;
    }
    // The sign node holds its token as child 0 and its operand as child 1.
    ParseTree& p = y.child(1);
    if (!isKind(p, N::Power) && !isKind(p, N::DotPower)) return;
    // a ^ -(b ^ c) becomes (a ^ -b) ^ c.
    N::Value const kind = p.code();
    // p refers to the slot that the next statement overwrites, so its three parts must be copied
    // out first.
    ParseTree const b = p.child(0), op2 = p.child(1), c = p.child(2);
    // y lies in the child run of power, so after this line *power already reads a ^ -b. That node
    // is then copied as the left operand of the new outer one, which takes the operator kind of
    // the former inner power.
    y.child(1) = b;
    ParseTree const inner = *power;
    *power = yr3(kind, inner, op2, c);
}

// Child 2 of a Subsref is its argument list, so a target such as a() is refused and the error
// points at the opening token. The result carries no information, as failure is a throw.
bool MParser::check_single_lhs(ParseTree const* target) {
    if (isKind(*target, N::Subsref) && target->count() > 2 && target->child(2).count() == 0)
        signal_error("dnvl:parse:EmptyIndices", nullptr, &target->child(1));
    return false;
}

// For a bracketed target, child 1 is the list of rows. [a, b] is one row and each element is
// checked alone; [a; b] has two rows and throws. An empty body passes.
bool MParser::check_lhs(ParseTree const& target) {
    if (isKind(target, N::Matrix) && target.count() == 3) {
        ParseTree const& body = target.child(1);
        if (body.count() > 1) signal_error("dnvl:parse:ColArrayOnLhs", nullptr, &target.child(0));
        if (body.count() == 1) {
            ParseTree const& row = body.child(0);
            for (unsigned long i = 0; i < row.count(); ++i) check_single_lhs(&row.child(i));
        }
        return false;
    }
    return check_single_lhs(&target);
}

int MParser::is_drange(ParseTree const* range) const {
    if (!isKind(*range, N::Subsref) || range->count() != 4) return 0;
    // The length test makes strncmp an exact match: drange2 has length 7 and is an ordinary name.
    // It also keeps the comparison inside the token's text.
    ParseTree const& name = range->child(0);
    if (!name.isTerminal() || name.terminalCode() != T::ID || name.tok().length != 6 ||
        !name.identifier() || std::strncmp(name.identifier(), "drange", 6) != 0)
        return 0;
    ParseTree const& args = range->child(2);
    // The name has matched by now, so a wrong argument list gives -1, which for_loop turns into an
    // error, and not 0, which would make it a plain loop.
    return isKind(args, N::ExprList) && args.count() >= 1 && args.count() <= 3 ? 1 : -1;
}

// Rewrites a range so that its bounds are computed by calls. The range 1:10 becomes parforfirst(1,
// 10):parforfinal(1, 10), and 1:2:9 becomes parforfirst(1, 2, 9):2:parforfinal(1, 2, 9). Anything
// that is not a range is passed whole to parforvec.
ParseTree MParser::parfor_expr(ParseTree const& x) {
    auto const two = [&](ParseTree const& a, ParseTree const& b) {
        ParseTree const first = call("parforfirst", yr2(N::ExprList, a, b));
        // The operands appear in both calls, so the second gets deep copies and the two argument
        // lists share no child runs.
        ParseTree const final = call("parforfinal", yr2(N::ExprList, dup(a), dup(b)));
        return yr3(N::Colon, first, make_terminal(T::COLON), final);
    };
    auto const three = [&](ParseTree const& a, ParseTree const& s, ParseTree const& b) {
        ParseTree const first = call("parforfirst", yr3(N::ExprList, a, s, b));
        // The step stands a third time between the colons and needs its own copy too.
        ParseTree const step = dup(s);
        ParseTree const final = call("parforfinal", yr3(N::ExprList, dup(a), dup(s), dup(b)));
        return yr5(N::Colon3, first, make_terminal(T::COLON), step, make_terminal(T::COLON), final);
    };
    // This is the form for_loop passes: the argument list of a drange call, whose 1 to 3 items
    // is_drange has checked.
    if (isKind(x, N::ExprList)) {
        switch (x.count()) {
        case 1:
            // A lone argument is not looked into: drange(1:10) gives parforvec(1:10), not the
            // two-bound form.
            return call("parforvec", yr1(N::ExprList, x.child(0)));
        case 2:
            return two(x.child(0), x.child(1));
        case 3:
            return three(x.child(0), x.child(1), x.child(2));
        default:
            return x;
        }
    }
    // Child 1, and in a Colon3 also child 3, is the colon token, hence the steps of two.
    if (isKind(x, N::Colon) && x.count() == 3) return two(x.child(0), x.child(2));
    if (isKind(x, N::Colon3) && x.count() == 5) return three(x.child(0), x.child(2), x.child(4));
    return call("parforvec", yr1(N::ExprList, x));
}

// Replaces one loop by three statements: parforstart, a try block around the loop, and parforend.
// The handler calls parforend itself and then rethrows lasterror, which leaves before the final
// parforend is reached, so the call is made once whether or not the loop fails.
ParseTree MParser::wrap_parfor(ParseTree const& loop) {
    ParseTree const start = yr2(N::ExprStmt, make_id("parforstart"), make_terminal(T::SEMI));
    ParseTree const finish = yr2(N::ExprStmt, make_id("parforend"), make_terminal(T::SEMI));
    // Builds its own parforend statement instead of reusing finish, so that the two places share
    // no nodes.
    ParseTree const handler = yr2(
        N::Catch, make_terminal(T::CATCH, 5),
        yr3(N::Stmts, yr2(N::ExprStmt, make_id("parforend"), make_terminal(T::SEMI)),
            make_terminal(T::EOL),
            yr2(N::ExprStmt, call("rethrow", make_id("lasterror")), make_terminal(T::SEMI))));
    ParseTree const guarded =
        yr4(N::TryStmt, make_terminal(T::TRY, 3), yr1(N::Stmts, yr1(N::NonExprStmt, loop)), handler,
            make_terminal(T::END, 3));
    return yr3(N::Stmts, start, guarded, finish);
}

ParseTree MParser::append_nests(ParseTree const& f, ParseTree const* nests, ParseTree const& end) {
    // The counter is unsigned, so it must not be decremented at zero: it would wrap to a huge
    // value and the next function keyword would become OLDFUN.
    if (openFunctions > 0) --openFunctions;
    // Remembered for the errors about text after a closed function; check_statement_in_function
    // and syntax_error both report this name.
    lastClosed = f.child(2).identifier();
    ParseTree body = f.child(5);
    // Nested definitions are spliced in behind the function's own statements: a body Stmts(s1, s2)
    // with nests Stmts(f1) becomes Stmts(s1, s2, f1).
    if (nests) body = roll_up(yr2(N::Stmts, body, *nests));
    // Keeps the six children in the order open_function gave them, with the extended body at index
    // 5, and adds the end token as the seventh.
    ParseTree const closed =
        yr7(N::ClosedFcnDef, f.child(0), f.child(1), f.child(2), f.child(3), f.child(4), body, end);
    // check_statement_in_function recognises a definition by a ClosedFcnDef at child 0 of its
    // statement, so this wrapper is needed.
    return yr1(N::NonExprStmt, closed);
}

ParseTree MParser::open_function(ParseTree const& keyword, ParseTree outputs,
                                 ParseTree const& inputs, ParseTree const& separator,
                                 ParseTree const& body) {
    // The outputs node must have at least the name as a child, since c - 1 would wrap at zero.
    unsigned long const c = outputs.count();
    ParseTree const name = outputs.child(c - 1);
    // Only the count shrinks; the run stays where it is and the name's slot merely falls outside
    // it. The name was copied before this, and outputs is a by-value parameter, so the caller's
    // node keeps its old count.
    outputs.set_children(outputs.children(), c - 1);
    return yr6(N::OpenFcnDef, keyword, outputs, name, inputs, separator, body);
}

ParseTree MParser::for_loop(ParseTree const& keyword, ParseTree const& var, ParseTree const& equals,
                            ParseTree const& range, ParseTree const& body, ParseTree const& end) {
    // A malformed drange call is reported at its name and a plain range keeps the loop as written.
    // Only a result of 1 goes on to the rewrite.
    int const d = is_drange(&range);
    if (d < 0) signal_error("dnvl:parse:DrangeArgs", nullptr, &range.child(0));
    if (d == 0) return yr6(N::ForStmt, keyword, var, equals, range, body, end);
    // Only the arguments of the drange call are passed on, so the name drange does not appear in
    // the rewritten loop.
    ParseTree const loop =
        yr6(N::ForStmt, keyword, var, equals, parfor_expr(range.child(2)), body, end);
    return wrap_parfor(loop);
}

void MParser::check_statement_in_function(ParseTree const& statement) const {
    // Passes while a function is open, and in text where no function has been closed yet, so a
    // plain script is not affected.
    if (openFunctions != 0 || !lastClosed || !statement.isNonTerminal()) return;
    // A further function definition may follow a closed one; other statements there throw.
    if (statement.count() > 0 && isKind(statement.child(0), N::ClosedFcnDef)) return;
    signal_error("dnvl:parse:StatementNotInAFunction", lastClosed, current.start);
}

// ---------------------------------------------------------------------------------------------
// Builders the grammar does not use

ParseTree MParser::make_cell(ParseTree const& t) {
    ParseTree row;
    if (t.isNonTerminal()) {
        // A non-terminal is taken as a list whatever its kind, and its children become the
        // elements: ExprList(a, b) gives {a, b}. The kind may change only after roll_up, which
        // finds nested lists by comparing with it.
        row = roll_up(t);
        row.code(N::Row);
    } else {
        row = yr1(N::Row, t);
    }
    return yr3(N::CellArray, make_terminal(T::LC), yr1(N::ArrayBody, row), make_terminal(T::RC));
}

ParseTree MParser::make_dummy(char const* name) {
    // function varargout = dummy____(varargin)
    //     [varargout{1:nargout}] = name(varargin{:});
    // end
    ParseTree const outputs =
        yr4(N::FcnManyOutputs, make_terminal(T::LB), yr1(N::IdList, make_id("varargout")),
            make_terminal(T::RB), make_terminal(T::EQUALS));
    ParseTree const inputs = yr3(N::FcnInputs, make_terminal(T::LP),
                                 yr1(N::IdList, make_id("varargin")), make_terminal(T::RP));
    // The index 1:nargout selects as many cells as the caller asks outputs for.
    ParseTree const range =
        yr3(N::Colon, make_int("1"), make_terminal(T::COLON), make_id("nargout"));
    ParseTree const target = yr4(N::CellIndex, make_id("varargout"), make_terminal(T::LC),
                                 yr1(N::ExprList, range), make_terminal(T::RC));
    ParseTree const lhs =
        yr3(N::Matrix, make_terminal(T::LB), yr1(N::ArrayBody, yr1(N::Row, target)),
            make_terminal(T::RB));
    // A lone COLON terminal as the only index stands for all cells, so the arguments are passed on
    // unchanged in number.
    ParseTree const all = yr4(N::CellIndex, make_id("varargin"), make_terminal(T::LC),
                              yr1(N::ExprList, make_terminal(T::COLON)), make_terminal(T::RC));
    ParseTree const assign =
        yr2(N::ExprStmt, yr3(N::MultiAssign, lhs, make_terminal(T::EQUALS), call(name, all)),
            make_terminal(T::SEMI));
    // Uses the same seven children as append_nests, but does not touch openFunctions or
    // lastClosed, so it can be built outside a running parse of functions.
    ParseTree const function =
        yr7(N::ClosedFcnDef, make_terminal(T::FUNCTION_TOKEN), outputs, make_id("dummy____"),
            inputs, make_terminal(T::EOL), yr1(N::Stmts, assign), make_terminal(T::END, 3));
    return yr1(N::Stmts, yr1(N::NonExprStmt, function));
}

ParseTree MParser::tree_cat(ParseTree const& a, ParseTree const& b) {
    // An empty list adds nothing, so the other side is returned as it is, without a wrapper, even
    // if it is a terminal.
    if (a.isNonTerminal() && a.count() == 0) return b;
    if (b.isNonTerminal() && b.count() == 0) return a;
    // The left side decides the kind, then the right; two terminals form an ExprList.
    N::Value kind = a.isNonTerminal() ? a.code() : b.isNonTerminal() ? b.code() : N::ExprList;
    switch (kind) {
    case N::Stmts:
    case N::Functions:
    case N::IdList:
    case N::ExprList:
        break;
    case N::NonExprStmt:
        // Statements cannot simply be children of a statement, so two of them are joined under a
        // Stmts list.
        kind = N::Stmts;
        break;
    default: {
        pmu_printf("tree_cat sees bad code\n");
        ParseTree shown = a.isNonTerminal() ? a : b;
        Parser::dump(&shown);
        // Value 0 is the kind listed first in the name table; the pair is still built after the
        // dump.
        kind = static_cast<N::Value>(0);
        break;
    }
    }
    // Joins the two as a pair and does not flatten them; roll_up does that where one flat list is
    // needed.
    return yr2(kind, a, b);
}

ParseTree MParser::dot_id(ParseTree const& chain) {
    constexpr unsigned long kLimit = 1027;
    char text[kLimit + 1];
    unsigned long n = 0;
    ParseTree const* last = nullptr;
    bool tooLong = false;
    // The identifiers of the chain, left to right.
    pmu::vector<ParseTree const*> work{&chain};
    while (!work.empty()) {
        ParseTree const* t = work.back();
        work.pop_back();
        if (t->isTerminal()) {
            last = t;
            if (t->terminalCode() != T::ID || !t->identifier()) continue;
            unsigned long const len = std::strlen(t->identifier());
            // Counts the dot as well. With 1020 characters stored, a name of 6 just fits (1020 + 1
            // + 6 = 1027) and one of 7 does not. The buffer's extra byte is for the terminator.
            if (n + (n ? 1 : 0) + len > kLimit) {
                // The walk goes on after an overflow so that last reaches the final terminal,
                // where the error is then placed.
                tooLong = true;
                continue;
            }
            if (n) text[n++] = '.';
            std::memcpy(text + n, t->identifier(), len);
            n += len;
            continue;
        }
        for (unsigned long i = t->count(); i-- > 0;) work.push_back(&t->child(i));
    }
    if (tooLong) signal_error("dnvl:parse:ComplicatedParse", nullptr, last);
    text[n] = '\0';
    // Id and start come from the last terminal, so the joined name is located at the end of the
    // chain, not at its beginning. Without any terminal an empty ID is made.
    ParseTree result = last ? *last : make_terminal(T::ID, 0);
    // text is a local buffer, so the token must point at the interned copy.
    result.tok().text = intern(text);
    result.tok().length = n;
    return result;
}

void MParser::start_location(ParseTree* tree, unsigned long position) {
    pmu::vector<ParseTree*> work{tree};
    while (!work.empty()) {
        ParseTree* t = work.back();
        work.pop_back();
        if (t->isTerminal()) {
            // Only terminals still at 0, the value make_terminal gives, are moved; positions read
            // from the buffer are kept.
            if (t->tok().start == 0) t->tok().start = position;
            continue;
        }
        for (unsigned long i = 0; i < t->count(); ++i) work.push_back(&t->child(i));
    }
}

void MParser::id2string(ParseTree* tree) {
    // The text stays without quotes, and save_token adds them when it writes the string.
    if (tree->isTerminal()) tree->tok().id = T::STRING;
}

// ---------------------------------------------------------------------------------------------
// Text reconstruction

char* MParser::save_strn(char* p, char* end, char const* s, unsigned long n) {
    // A null p is accepted and passed on as null, so a series of writes needs only one test at the
    // end.
    if (!p || !end || p >= end) return nullptr;
    // end is one past the buffer, and the terminator needs a byte too: 4 free bytes take three
    // characters, while four fail. Nothing is written on failure.
    if (static_cast<unsigned long>(end - p) < n + 1) return nullptr;
    if (n) std::memcpy(p, s, n);
    p[n] = '\0';
    // Points at the terminator, which the next write overwrites; the text is therefore terminated
    // after each step.
    return p + n;
}

char* MParser::save_str(char* p, char* end, char const* s) {
    return save_strn(p, end, s ? s : "", s ? std::strlen(s) : 0);
}

char* MParser::save_token(char* p, char* end, ParseTree const* terminal) const {
    _M_token const& tk = terminal->tok();
    switch (tk.id) {
    case T::ID:
        return save_strn(p, end, tk.text ? tk.text : "", tk.text ? tk.length : 0);
    case T::NUMBER:
        // The blank keeps a number from running into a name or keyword before it: case and 1 give
        // case 1, not case1.
        p = save_str(p, end, " ");
        return save_strn(p, end, tk.text ? tk.text : "", tk.text ? tk.length : 0);
    case T::STRING:
        p = save_str(p, end, " ");
        // Text that still carries its opening quote is written as it stands; other text gets a
        // quote on both sides. A failed write above leaves p null, which the later calls pass
        // through.
        if (tk.text && tk.length && tk.text[0] == '\'') return save_strn(p, end, tk.text, tk.length);
        p = save_str(p, end, "'");
        p = save_strn(p, end, tk.text ? tk.text : "", tk.text ? tk.length : 0);
        return save_str(p, end, "'");
    default:
        return save_str(p, end, spelling(tk.id));
    }
}

char* MParser::save_expr(char* p, char* end, ParseTree const* tree) {
    // Iterative, for deep operator chains. A frame writes the children of one node; Subsref
    // of "_qobs_meta_class" finishes after its argument is written.
    struct Frame {
        ParseTree const* node;
        // Index of the child to write next, kept here because the frame is suspended while a
        // child's own frame runs.
        unsigned long next;
        char const* separator;  // between children, or before each (IdList, IdSeq)
        bool before;
        char* question;         // set for the "_qobs_meta_class" form
    };
    if (!p) return nullptr;
    pmu::vector<Frame> work;
    // Writes a terminal at once, or pushes a frame for a node so that the loop below writes its
    // children. A false result means that p is null and the whole call fails.
    auto const open = [&](ParseTree const* t) -> bool {
        if (t->isTerminal()) {
            p = save_token(p, end, t);
            return p != nullptr;
        }
        switch (t->code()) {
        case N::ArrayBody:
            // Lists hold only their items, so the separators must be put back: two rows with a, b
            // and c come out as a,b;c. The brackets are tokens of the enclosing node and are
            // written as its children.
            work.push_back(Frame{t, 0, ";", false, nullptr});
            return true;
        case N::Row:
        case N::ExprList:
            work.push_back(Frame{t, 0, ",", false, nullptr});
            return true;
        case N::IdList:
        case N::IdSeq:
            // The blank goes before the first name too, which separates the list from a keyword in
            // front of it: global and the names a, b give global a b.
            work.push_back(Frame{t, 0, " ", true, nullptr});
            return true;
        // This kind has no text form here, so a tree that contains one yields null.
        case N::DualParameters:
            p = nullptr;
            return false;
        case N::Subsref:
            if (t->count() > 2 && t->child(0).isTerminal() && t->child(0).identifier() &&
                std::strcmp(t->child(0).identifier(), "_qobs_meta_class") == 0) {
                // Keeps the place of the question mark, because the blanks set at the end are
                // counted from it.
                char* const q = p;
                p = save_str(p, end, "?");
                if (!p) return false;
                // Only child 2 is written.
                work.push_back(Frame{t, 2, nullptr, false, q});
                return true;
            }
            [[fallthrough]];
        default:
            work.push_back(Frame{t, 0, nullptr, false, nullptr});
            return true;
        }
    };
    if (!open(tree)) return nullptr;
    while (!work.empty()) {
        Frame& f = work.back();
        if (f.question) {
            if (f.next == 2) {
                // Must be set before open is called, since a push may move the frame. The next
                // visit then sees 3 and finishes the form.
                f.next = 3;
                ParseTree const* arg = &f.node->child(2);
                if (!open(arg)) return nullptr;
                continue;
            }
            // The second character after the "?" and the last written one become blanks,
            // which removes the quotes of a single string argument.
            char* const q = f.question;
            // q was copied out of the frame because f is gone after this pop.
            work.pop_back();
            // A string argument 'Foo' has been written as a question mark, a blank, a quote, Foo
            // and a quote. Offset 2 is the first quote and p[-1] the second, so both turn into
            // blanks and the length stays the same. The tests keep an empty argument from being
            // touched.
            if (p - q > 2) q[2] = ' ';
            if (p > q + 1) p[-1] = ' ';
            continue;
        }
        if (f.next >= f.node->count()) {
            work.pop_back();
            continue;
        }
        // Advanced before the child is opened, so that this frame resumes at the following child.
        unsigned long const i = f.next++;
        if (f.separator && (f.before || i > 0)) {
            p = save_str(p, end, f.separator);
            if (!p) return nullptr;
        }
        // f may move when open pushes a frame: nothing of it is used after this call.
        ParseTree const* child = &f.node->child(i);
        if (!open(child)) return nullptr;
    }
    return p;
}

char* MParser::save_string(char* p, char* end, ParseTree* tree) {
    if (!p || !tree) return nullptr;
    // Both paths return the position of the terminator, so another piece of text can be appended
    // there.
    return tree->isTerminal() ? save_token(p, end, tree) : save_expr(p, end, tree);
}

char* MParser::id_string(char* p, char* end, ParseTree* tree) {
    if (!p || !tree) return nullptr;
    // The identifiers of nested IdSeq pairs, left to right.
    pmu::vector<ParseTree const*> names;
    // Nested pairs are first flattened into names, so the loop below can put blanks between names
    // without regard to the nesting.
    pmu::vector<ParseTree const*> work{tree};
    while (!work.empty()) {
        ParseTree const* t = work.back();
        work.pop_back();
        if (t->isTerminal()) {
            names.push_back(t);
            continue;
        }
        for (unsigned long i = t->count(); i-- > 0;) work.push_back(&t->child(i));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // A full buffer makes p null here; the next test skips the write and the one after it
        // returns.
        if (i > 0) p = save_str(p, end, " ");
        char const* text = names[i]->identifier();
        if (p) p = save_strn(p, end, text ? text : "", text ? names[i]->tok().length : 0);
        if (!p) return nullptr;
    }
    // Without names the result is still a terminated, empty string.
    if (names.empty()) p = save_str(p, end, "");
    // Returns the byte behind the terminator, unlike save_expr, so a following string does not
    // overwrite this one: the names a and b take 4 bytes, and the result is the start plus 4.
    return p ? p + 1 : nullptr;
}

}  // namespace dnvl
