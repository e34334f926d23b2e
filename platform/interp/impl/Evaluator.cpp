/*
 * Runs parsed code by walking its statement and expression trees, with the variables of a call
 * held in a Frame. callFunction, runScript, runScriptInCaller and evaluateAnonymous fill a frame
 * and hand it to an Evaluator, which runs blocks statement by statement and computes expressions
 * as lists of values. An assignment first evaluates its target's subscripts, then changes the
 * value level by level. The running frame, the 'end' stack and the call depth are shared state
 * that scoped objects set and restore, so calls must nest strictly. Failures travel as exceptions
 * and gain a stack entry per frame.
 */
#include "Evaluator.hpp"

#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>

#include "Calls.hpp"
#include "InterpInternal.hpp"
#include "Operators.hpp"
#include "Subscripts.hpp"
#include "WideIntegers.hpp"
#include "corvex/KqException.hpp"
#include "corvex_standin/cx.hpp"

namespace interpi {
namespace lang {

namespace {

using Envelope = Vantrell::KqException::KqExceptionEnvelope;

// Interpreted calls nested deeper than this are refused, the host language's default limit:
// each one takes stack, which the interpreter's own stack holds for this many.
constexpr int kMaxCallDepth = 500;
// The calls now open, counted by CallDepth. With 500 open the next is refused, so the 501st nested
// call fails.
int gCallDepth = 0;

// How a block ended. Loops use up Break and Continue themselves, while Return passes on through
// the enclosing blocks and ends the body.
enum class Flow { Normal, Break, Continue, Return };

// What 'end' stands for inside the subscripts of a value: subscript k of n of *base. An empty
// *base (a variable not yet assigned, a frame's start) stands for no value.
struct EndContext {
    // Not owned: the value must outlive the EndScope that carries this context.
    const Value* base;
    // Counted from 0: in x(2, end) the 'end' has k = 1 and n = 2.
    std::size_t k;
    std::size_t n;
};
// Made once and never freed, so the pointer that a frame's first context holds stays valid as long
// as the program runs.
const Value& noValue() {
    static const Value* none = new Value();
    return *none;
}
// The last entry belongs to the innermost subscripts, the ones an 'end' refers to.
std::vector<EndContext>& endStack() {
    static std::vector<EndContext> stack;
    return stack;
}
// Holds a context on the stack for its own lifetime. The destructor drops whatever entry is last,
// so scopes must end in the reverse order of their start, as local objects do, also when an
// exception unwinds them.
struct EndScope {
    explicit EndScope(const EndContext& c) { endStack().push_back(c); }
    ~EndScope() { endStack().pop_back(); }
};

// A bare ':' among subscripts or arguments is passed on as this text, so the code that takes it
// needs no kind of its own for it.
const Value& colonValue() {
    static const Value* colon = new Value(text(":"));
    return *colon;
}

[[noreturn]] void undefinedName(const std::string& name) {
    fail("Corvex:interp:UndefinedFunction", "Undefined function or variable '" + name + "'.");
}

// The frame whose code runs now: a script called by name works in its workspace.
Frame* gRunning = nullptr;

// Runs the code of one frame and makes that frame the running one while it lives. Statements
// report through Flow how they ended, expressions give a Value or, where a call or a
// comma-separated list may give none or several, Values. The frame is referred to, not owned, and
// must outlive the evaluator.
class Evaluator {
public:
    // An 'end' in the frame's code belongs to its own subscripts, never to those of the
    // expression whose call started the frame.
    explicit Evaluator(Frame& frame) : f(frame), fCaller(gRunning), fNoSubscripts({&noValue(), 0, 0}) {
        // The member list has already saved the former frame in fCaller. The destructor puts it
        // back, so a nested call returns to its caller's frame on success and on failure alike.
        gRunning = &frame;
    }
    ~Evaluator() { gRunning = fCaller; }
    // A copy would pop the 'end' stack and restore gRunning a second time.
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;

    // Stops at the first statement that ends with anything but Normal and hands that on, which is
    // how a break deep inside nested ifs reaches its loop.
    Flow block(const Block& b) {
        for (const auto& s : b) {
            const Flow flow = statement(*s);
            if (flow != Flow::Normal) return flow;
        }
        return Flow::Normal;
    }

    Value value(const Expr& e);
    Values list(const Expr& e, int nargout);

private:
    Flow statement(const Stmt& s);
    void assignStatement(const Stmt& s);
    bool appendStatement(const Target& t, const Expr& e);
    void assign(const Target& t, Value rhs);
    bool elementValues(const Expr& e, const Expr* skip, std::vector<std::vector<Value>>& rows);
    Value joinedMatrix(std::vector<std::vector<Value>>& rows, bool objects);
    Flow forLoop(const Stmt& s);
    Flow switchStatement(const Stmt& s);
    Flow tryStatement(const Stmt& s);

    bool condition(const Expr& e);
    Value conditionValue(const Expr& e);
    Value combined(const Expr& e, const Value& a, const Value& b);
    Values chain(const Expr& e, int nargout);
    Values applySuffixes(Values cur, const std::vector<Suffix>& suffixes, std::size_t i, int nargout);
    Values arguments(const std::vector<ExprPtr>& args, const Value* base);
    Value operatorChain(const Expr& e);
    Value binaryStep(const Expr& e, Value a);
    Value unaryStep(const Expr& e, Value a);
    Value endValue(const Expr& e);
    std::string dynamicName(const Suffix& s);
    Values callName(const Expr& chainExpr, const std::string& name, std::size_t& consumed,
                    const std::vector<Suffix>* suffixes, int nargout);
    const Resolved* resolveCached(const Expr& site, const std::string& name);

    // The assignment path: evaluated subscripts of every level.
    struct Level {
        // DynamicField does not occur here: the name is computed when the level is made and the
        // level becomes a Field.
        Suffix::Kind kind;
        std::string name;
        // The subscripts of a Paren or Brace level, with lists already spread; empty for a Field.
        Values subs;
    };
    // The levels of a target with their subscripts evaluated; *container, when asked for,
    // gets the part of the variable the last level works in (empty when there is none).
    std::vector<Level> levelsOf(const Target& t, Value* container);
    void assignLevels(const Target& t, std::vector<Level>& levels, Value rhs);
    void assignLevel(Value& v, std::vector<Level>& levels, std::size_t i, Value rhs);
    Value subsasgnStruct(const std::vector<Level>& levels, std::size_t from);

    // Notes where the frame stands, which stamp copies into the stack entry of an error.
    // Evaluating an operand or argument may move it, so callers set it again before a step of
    // their own that can fail.
    void at(Position p) { f.pos = p; }

    Frame& f;
    Frame* fCaller;
    EndScope fNoSubscripts;
};

// start:step:stop of the values of its bounds (step empty: start:stop).
Value rangeValue(const Value& start, const Value& step, const Value& stop) {
    // Only the step may be missing. Start and stop, and a step that is given, must be plain, real
    // and not empty, or rangeOf is not reached.
    for (const Value* part : {&start, &step, &stop}) {
        const cxArray* a = part->get();
        if (part != &step || a)
            if (!isPlainData(a) || cxIsComplex(a) || cxGetNumberOfElements(a) == 0)
                fail("Corvex:interp:InvalidRange", "The bounds of a range must be numbers.");
    }
    return rangeOf(start.get(), step.get(), stop.get());
}

// The first of the values; further ones are dropped. An empty list is an error here, so callers
// that accept a call without outputs look at the list themselves.
Value single(Values v, const char* what) {
    if (v.empty()) fail("Corvex:interp:NoValue", std::string(what) + " gives no value.");
    return std::move(v.front());
}

// ---- statements

Flow Evaluator::statement(const Stmt& s) {
    // Set before the statement is counted, so that a failure in countStep is reported at this
    // statement.
    at(s.pos);
    countStep();
    switch (s.kind) {
    case StmtKind::Expression: {
        const Expr& e = *s.expr;
        // A name alone or a call: it may give no value (a call of a function without outputs).
        if (e.kind == ExprKind::Name || e.kind == ExprKind::Chain) {
            // Decided before evaluation. A variable is shown under its own name and leaves ans
            // alone, while a call is asked for 0 outputs and what it gives nonetheless goes to
            // ans.
            const bool isVariable = e.kind == ExprKind::Name && e.slot >= 0 && f.vars[e.slot];
            Values r = list(e, isVariable ? 1 : 0);
            // A call that gives nothing keeps the former ans and prints nothing.
            if (r.empty()) return Flow::Normal;
            if (isVariable) {
                if (s.print) display(e.name, r.front());
                return Flow::Normal;
            }
            f.vars[f.fn->ansSlot] = r.front();
            if (s.print) display("ans", r.front());
            return Flow::Normal;
        }
        Value v = value(e);
        f.vars[f.fn->ansSlot] = v;
        if (s.print) display("ans", v);
        return Flow::Normal;
    }
    case StmtKind::Assign: assignStatement(s); return Flow::Normal;
    case StmtKind::If:
        // Conditions are evaluated in order and only as far as the first true one, so later ones
        // have no effects. Each sets its own position, so an error in an elseif is reported there
        // and not at the if.
        for (const auto& branch : s.branches) {
            at(branch.first->pos);
            if (condition(*branch.first)) return block(branch.second);
        }
        if (s.hasElse) return block(s.elseBody);
        return Flow::Normal;
    case StmtKind::For: return forLoop(s);
    case StmtKind::While:
        for (;;) {
            // Counted once per pass besides the statements in it, so that a loop with an empty
            // body counts too.
            countStep();
            at(s.expr->pos);
            if (!condition(*s.expr)) return Flow::Normal;
            // Continue needs no test: the block has already stopped, and the loop goes on to the
            // next check of the condition.
            const Flow flow = block(s.body);
            if (flow == Flow::Break) return Flow::Normal;
            if (flow == Flow::Return) return flow;
        }
    case StmtKind::Switch: return switchStatement(s);
    case StmtKind::Try: return tryStatement(s);
    case StmtKind::Break: return Flow::Break;
    case StmtKind::Continue: return Flow::Continue;
    case StmtKind::Return: return Flow::Return;
    }
    return Flow::Normal;
}

// A target of [ ... ] = that takes a comma-separated list: c{...}, or s.name of a struct array.
bool isListTarget(const Target& t) {
    // Only the last suffix decides. c{1:2} and s.name may stand for several elements, whereas
    // x(1:2) takes one output that fills them all.
    if (t.suffixes.empty()) return false;
    const Suffix::Kind k = t.suffixes.back().kind;
    return k == Suffix::Brace || k == Suffix::Field || k == Suffix::DynamicField;
}

bool hasListTargets(const Stmt& s) {
    for (const Target& t : s.targets)
        if (s.bracketed && isListTarget(t)) return true;
    return false;
}

void Evaluator::assignStatement(const Stmt& s) {
    const bool lists = hasListTargets(s);
    // The usual case, one target and one value. With brackets around a list target, as in [c{1:2}]
    // = f(), even a single target takes the general path below, since it may need more than one
    // output.
    if (s.targets.size() == 1 && !lists) {
        const Target& t = s.targets.front();
        // Tried before the right side is evaluated: appendStatement evaluates nothing when it
        // declines, so the elements are not evaluated twice.
        if (t.suffixes.empty() && s.expr->kind == ExprKind::Matrix && appendStatement(t, *s.expr)) {
            if (s.print) display(t.name, f.vars[t.slot]);
            return;
        }
        Value v = single(list(*s.expr, 1), "The right side of '='");
        assign(t, v);
        if (s.print) display(t.name, f.vars[t.slot]);
        return;
    }
    // The outputs each target takes: one, or as many as the elements a list target names, its
    // subscripts evaluated before the call.
    std::vector<std::size_t> takes(s.targets.size(), 1);
    // Stays empty for targets that take one output. The assigning loop further down tells the two
    // sorts apart by that.
    std::vector<std::vector<Level>> listLevels(s.targets.size());
    // The nargout of the call on the right. For [a, c{1:2}] = f() takes is {1, 2} and wanted is 3.
    std::size_t wanted = 0;
    for (std::size_t k = 0; k < s.targets.size(); ++k) {
        const Target& t = s.targets[k];
        if (lists && isListTarget(t)) {
            // Ends with this pass of the loop, so it no longer shares the part when the assignment
            // wants to change it in place.
            Value container;
            listLevels[k] = levelsOf(t, &container);
            const std::vector<Level>& levels = listLevels[k];
            at(t.suffixes.back().pos);
            if (levels.back().kind == Suffix::Field) {
                // The elements of the struct array the field is in: one when there is none yet,
                // as many as a subscript before it names when they are beyond its extent.
                const bool indexedBefore = levels.size() > 1 && levels[levels.size() - 2].kind == Suffix::Paren;
                Subscripts subs;
                if (indexedBefore)
                    for (const Value& v : levels[levels.size() - 2].subs) subs.push_back(v.get());
                // With s a 1 x 3 struct array, [s.name] takes 3 outputs. When s does not exist
                // yet, [s.name] takes 1, and [s(1:2).name] counts what the subscript names.
                takes[k] = container ? cxGetNumberOfElements(container.get()) : indexedBefore ? namedCount(nullptr, subs) : 1;
            } else {
                Subscripts subs;
                for (const Value& v : levels.back().subs) subs.push_back(v.get());
                takes[k] = namedCount(container.get(), subs);
            }
        }
        wanted += takes[k];
    }
    const Expr& e = *s.expr;
    Values r;
    // Only a name or a chain can give several values. Other expressions give exactly one and fit
    // only when one is wanted.
    if (e.kind == ExprKind::Name || e.kind == ExprKind::Chain)
        r = list(e, static_cast<int>(wanted));
    else if (wanted == 1)
        r.push_back(value(e));
    else
        fail("Corvex:interp:TooManyOutputs", "Too many output arguments.");
    // The outputs after the last one given may only be discarded.
    for (std::size_t k = 0, from = 0; k < s.targets.size(); from += takes[k++])
        if (from + takes[k] > r.size() && !s.targets[k].discard) fail("Corvex:interp:TooManyOutputs", "Too many output arguments.");
    // Starts after the outputs for all targets were checked, so too few outputs leave every
    // variable as it was. from is the first output of target k: with takes {1, 2} it is 0, then 1.
    for (std::size_t k = 0, from = 0; k < s.targets.size(); from += takes[k++]) {
        const Target& t = s.targets[k];
        if (t.discard) continue;
        if (listLevels[k].empty()) {
            assign(t, r[from]);
        } else if (takes[k] > 0 && listLevels[k].back().kind == Suffix::Field) {
            // s.name = the values in turn, as s(j).name = value j.
            for (std::size_t j = 0; j < takes[k]; ++j) {
                // A fresh copy for each element, because a level is inserted into it. For [s.name]
                // the Field level becomes (1).name, (2).name and so on, each assigned on its own.
                std::vector<Level> levels = listLevels[k];
                levels.insert(levels.end() - 1, Level{Suffix::Paren, std::string(), {number(static_cast<double>(j + 1))}});
                assignLevels(t, levels, r[from + j]);
            }
        } else if (takes[k] > 0) {
            // c{subs} = the values in turn, as c(subs) = a cell of them.
            Value values = Value::adopt(cxCreateCellMatrix(1, takes[k]));
            for (std::size_t j = 0; j < takes[k]; ++j) cxSetCell(values.get(), j, r[from + j].share());
            // Assigning a cell through parentheses replaces the named elements one by one, so the
            // 1 x takes[k] cell spreads over c(subs) in a single step.
            listLevels[k].back().kind = Suffix::Paren;
            assignLevels(t, listLevels[k], std::move(values));
        }
        // A list target that names no elements may leave its variable unassigned, and then there
        // is nothing to show.
        if (s.print && f.vars[t.slot]) display(t.name, f.vars[t.slot]);
    }
}

// x = [x, ...] and x = [x; ...]: the rest of the brackets is evaluated as a matrix literal's
// elements are, and x then grows in place when it can (see appendInPlace), so that text or a
// vector built by appending takes time in proportion to its length. False when the statement
// is no such append (nothing evaluated then).
bool Evaluator::appendStatement(const Target& t, const Expr& e) {
    const auto& rows = e.rows;
    if (rows.empty() || rows.front().empty()) return false;
    const Expr& first = *rows.front().front();
    // [x, a, b] is one row with more elements; [x; a; b] has several rows, the first of which is x
    // alone. A mixed form such as [x, a; b] is neither and goes through the ordinary literal.
    const bool across = rows.size() == 1 && rows.front().size() > 1;
    const bool down = rows.size() > 1 && rows.front().size() == 1;
    if ((!across && !down) || first.kind != ExprKind::Name || first.slot != t.slot) return false;
    // The variable's value as the literal would take it, before the other elements.
    Value grown = f.vars[t.slot];
    // Objects and unassigned variables are left to the general path, which dispatches to classes
    // or reports the undefined name.
    if (!grown || !isPlainData(grown.get())) return false;
    std::vector<std::vector<Value>> values;
    // Leaves x out of the values. In the form across, values has one row of the new elements; in
    // the form down, its first row is empty and each later row holds one row of the literal.
    const bool objects = elementValues(e, &first, values);
    at(e.pos);
    std::vector<Value> parts;
    if (!objects) {
        if (across) parts = values.front();
        // Each new row is first joined across, so that appendInPlace gets one part per row: [x; 1,
        // 2; 3, 4] gives two parts of 1 x 2.
        for (std::size_t k = 1; down && k < values.size(); ++k) parts.push_back(concatenate(values[k], 2));
        // The variable lets go of its value, which is then changed in place unless another
        // value holds it too.
        f.vars[t.slot].reset();
        bool done = false;
        try {
            // On an exception the variable gets its value back; without that a failed append would
            // leave it unassigned.
            done = appendInPlace(grown, parts, across ? 2 : 1);
        } catch (...) {
            f.vars[t.slot] = std::move(grown);
            throw;
        }
        if (done) {
            f.vars[t.slot] = std::move(grown);
            return true;
        }
        // The parts are the rows already joined, so they replace the rows and are not joined
        // across again. In the form across, parts was a copy and values still holds the elements.
        if (down) {
            values.erase(values.begin() + 1, values.end());
            for (Value& p : parts) values.push_back({std::move(p)});
        }
    }
    // x returns to its place as the first element of the first row, which makes values the full
    // literal.
    values.front().insert(values.front().begin(), grown);
    grown.reset();
    Value joined;
    try {
        joined = joinedMatrix(values, objects);
    } catch (...) {
        // The variable is empty only when it was let go above. With objects among the elements it
        // still holds its value and needs no repair.
        if (!f.vars[t.slot]) f.vars[t.slot] = values.front().front();
        throw;
    }
    assign(t, std::move(joined));
    return true;
}

Flow Evaluator::forLoop(const Stmt& s) {
    at(s.expr->pos);
    const Expr& range = *s.expr;
    // A range of doubles runs without making the vector; its bounds are evaluated once.
    Value all;
    // A range of doubles takes the counted loop. Other number classes, and bounds that are no
    // scalars, fall through to the vector made by rangeValue, using the bounds already evaluated.
    if (range.kind == ExprKind::Range) {
        double start = 0, step = 1, stop = 0;
        const Value a = value(*range.operands[0]);
        const Value b = value(*range.operands[1]);
        const Value c = range.operands.size() > 2 ? value(*range.operands[2]) : Value();
        // A missing third operand counts as a double here, so that start:stop qualifies as well.
        auto isDouble = [](const Value& v) { return !v || cxGetClassID(v.get()) == cxDOUBLE_CLASS; };
        // The middle operand is the step in start:step:stop but the stop in start:stop, so b is
        // read into one or the other.
        if (isDouble(a) && isDouble(b) && isDouble(c) && scalarValue(a.get(), start) &&
            scalarValue(b.get(), range.operands.size() > 2 ? step : stop) &&
            (range.operands.size() == 2 || scalarValue(c.get(), stop))) {
            const std::size_t n = rangeCount(start, step, stop, 9.007199254740992e15);
            // Each value is computed from the start, not added up, so rounding errors do not pile
            // up: for 0:0.25:1 the fourth is 0 + 3 * 0.25 = 0.75. The counter is separate from the
            // variable, so assigning to the loop variable in the body does not change the number
            // of passes.
            for (std::size_t k = 0; k < n; ++k) {
                countStep();
                f.vars[s.loopSlot] = number(start + static_cast<double>(k) * step);
                const Flow flow = block(s.body);
                if (flow == Flow::Break) break;
                if (flow == Flow::Return) return flow;
            }
            return Flow::Normal;
        }
        at(range.pos);
        all = c ? rangeValue(a, b, c) : rangeValue(a, Value(), b);
    } else {
        all = value(range);
    }
    const cxArray* a = all.get();
    const Dims d = dimsOf(a);
    // Dimensions after the first count as columns: a 2 x 3 x 4 array has 24 / 2 = 12 columns of
    // two elements. Without rows there are no passes, and the loop variable keeps what it had.
    const std::size_t rows = d.empty() ? 0 : d[0];
    const std::size_t columns = rows == 0 ? 0 : countOf(d) / rows;
    for (std::size_t c = 0; c < columns; ++c) {
        Value column;
        // For a row of cells each pass gets a cell with one element, built directly around that
        // element; an unset element is passed as an empty value.
        if (rows == 1 && cxIsCell(a)) {
            cxArray* e = cxGetCell(a, c);
            column = cellHolding(e ? Value::element(all, e) : Value());
        } else {
            const Value index = number(static_cast<double>(c + 1));
            column = indexed(all, {colonValue().get(), index.get()});
        }
        countStep();
        f.vars[s.loopSlot] = std::move(column);
        const Flow flow = block(s.body);
        if (flow == Flow::Break) break;
        if (flow == Flow::Return) return flow;
    }
    return Flow::Normal;
}

// Whether the subject matches a label that is no cell.
bool matchesOne(const Value& subject, const cxArray* label) {
    const cxArray* a = subject.get();
    std::string x, y;
    // An object decides by its class's "eq", as a parameter value of a component does.
    if (isObject(a) || isObject(label)) {
        Values out;
        if (!dispatchToObjects("eq", {subject, Value::borrowedFrom(label)}, out) || out.empty()) return false;
        // The class's answer decides alone; a missing eq or one that gives nothing counts as no
        // match and raises no error.
        return truthOf(out.front());
    }
    // Both texts are read again in the result, because the first test stops at the subject and may
    // not have filled y. Text against a number is no match, not an error.
    if (textOf(a, x) || textOf(label, y)) return textOf(a, x) && textOf(label, y) && x == y;
    double u = 0, v = 0;
    if (!scalarValue(a, u) || !scalarValue(label, v)) return false;
    // As doubles, neighbours such as 9007199254740992 and 9007199254740993 would compare equal, so
    // wide integers are compared exactly.
    if (isWideInteger(cxGetClassID(a)) || isWideInteger(cxGetClassID(label)))
        return compareExact(ExactReader(a)(0), ExactReader(label)(0)) == 0;
    return u == v;
}

// Whether the subject matches the label or, for a cell, one of its elements in order (a loop
// over the cells in cells, not recursion).
bool caseMatches(const Value& subject, const cxArray* label) {
    std::vector<const cxArray*> pending{label};
    while (!pending.empty()) {
        const cxArray* l = pending.back();
        pending.pop_back();
        if (!cxIsCell(l)) {
            if (matchesOne(subject, l)) return true;
            continue;
        }
        // Pushed from the last to the first, so the first element is taken off next: for {1, {2,
        // 3}} the order of the tests is 1, 2, 3. Unset elements are skipped, and an empty cell
        // matches nothing.
        for (std::size_t k = cxGetNumberOfElements(l); k-- > 0;)
            if (const cxArray* e = cxGetCell(l, k)) pending.push_back(e);
    }
    return false;
}

Flow Evaluator::switchStatement(const Stmt& s) {
    at(s.expr->pos);
    const Value subject = value(*s.expr);
    const cxArray* a = subject.get();
    // A row of characters, or an empty text, is taken as a whole; a character matrix with several
    // rows is refused below.
    const bool isText = cxIsChar(a) && cxGetNumberOfDimensions(a) == 2 && cxGetM(a) <= 1;
    if (!isObject(a) && !isText && !(isPlainData(a) && cxGetNumberOfElements(a) == 1))
        fail("Corvex:interp:InvalidSwitch", "SWITCH expression must be a scalar or a character vector.");
    for (const auto& branch : s.branches) {
        at(branch.first->pos);
        // Labels are evaluated one at a time until one matches, so the later ones are never run.
        // The matching branch ends the switch; there is no falling through to the next case.
        const Value label = value(*branch.first);
        if (caseMatches(subject, label.get())) return block(branch.second);
    }
    if (s.hasElse) return block(s.elseBody);
    return Flow::Normal;
}

// The caught error as the host shows it: a struct with identifier, message and stack.
Value caughtError(const ScriptError& e) {
    const char* fields[] = {"identifier", "message", "stack"};
    cxArray* s = cxCreateStructMatrix(1, 1, 3, fields);
    Value v = Value::adopt(s);
    // The texts are released from their Values so that the struct alone owns them.
    cxSetFieldByNumber(s, 0, 0, text(e.id).release());
    cxSetFieldByNumber(s, 0, 1, text(e.message).release());
    cxSetFieldByNumber(s, 0, 2, stackArray(e.stack));
    return v;
}

Flow Evaluator::tryStatement(const Stmt& s) {
    // Break, continue and return inside the body are Flow values, not exceptions, so they leave
    // the try without running the catch.
    try {
        return block(s.body);
    } catch (...) {
        // Has to be called inside the handler, since it rethrows the current exception to find its
        // type. The frame's position still points to the failing statement at this moment.
        ScriptError e = errorOf(f);
        if (s.catchSlot >= 0) f.vars[s.catchSlot] = caughtError(e);
        return block(s.catchBody);
    }
}

// ---- assignment

void Evaluator::assign(const Target& t, Value rhs) {
    if (t.suffixes.empty()) {
        f.vars[t.slot] = std::move(rhs);
        return;
    }
    // The right side has been evaluated by now, so the subscripts see any change it made to
    // variables.
    std::vector<Level> levels = levelsOf(t, nullptr);
    assignLevels(t, levels, std::move(rhs));
}

// First every subscript, while the variable still holds its value ('end' and the subscripts
// may read it); then the change (assignLevels), on the value taken out of the variable so
// that it is changed in place when nothing else holds it.
std::vector<Evaluator::Level> Evaluator::levelsOf(const Target& t, Value* container) {
    std::vector<Level> levels;
    // Walks along the value level by level, so each level's 'end' sees the part it indexes: in
    // s.a(end) = 1, cur is s for the first level and s.a for the second. This hold ends when the
    // function returns, before the change begins.
    Value cur = f.vars[t.slot];
    for (std::size_t i = 0; i < t.suffixes.size(); ++i) {
        const Suffix& s = t.suffixes[i];
        Level level{s.kind, s.name, {}};
        at(s.pos);
        // From here on s.(name) behaves like s.name; assignLevel sees no difference.
        if (s.kind == Suffix::DynamicField) {
            level.kind = Suffix::Field;
            level.name = dynamicName(s);
        } else if (s.kind == Suffix::Paren || s.kind == Suffix::Brace) {
            level.subs = arguments(s.args, &cur);
        }
        // The part the next level works in, for its 'end'.
        if (i + 1 < t.suffixes.size()) {
            // Stays empty when the part does not exist yet or cannot be named as one value. An
            // 'end' in the next level then fails, while plain subscripts go on and let the
            // assignment create the part.
            Value next;
            try {
                if (cur && !isObject(cur.get())) {
                    if (level.kind == Suffix::Field) {
                        if (cxIsStruct(cur.get()) && cxGetNumberOfElements(cur.get()) == 1) {
                            const cxArray* e = cxGetField(cur.get(), 0, level.name.c_str());
                            if (e) next = Value::element(cur, const_cast<cxArray*>(e));
                        }
                    } else {
                        Subscripts subs;
                        for (const Value& v : level.subs) subs.push_back(v.get());
                        if (level.kind == Suffix::Brace && cxIsCell(cur.get())) {
                            const std::vector<std::size_t> p = positionsOf(cur.get(), subs);
                            if (p.size() == 1)
                                if (cxArray* e = cxGetCell(cur.get(), p[0])) next = Value::element(cur, e);
                        } else if (level.kind == Suffix::Paren && !beyondExtent(cur.get(), subs)) {
                            next = indexed(cur, subs);
                        }
                    }
                } else if (cur && level.kind == Suffix::Field) {
                    if (ObjectSystem* sys = systemOf(cur))
                        if (sys->hasProperty(cur.get(), level.name)) next = Value::adopt(sys->get(cur.get(), level.name));
                }
            } catch (const ScriptError&) {
                next.reset();  // out of range: the assignment grows the array
            }
            cur = std::move(next);
        }
        levels.push_back(std::move(level));
    }
    if (container) *container = std::move(cur);
    return levels;
}

void Evaluator::assignLevels(const Target& t, std::vector<Level>& levels, Value rhs) {
    // Taken out of the variable so that v is its only remaining hold on the value, which allows
    // changes in place. It goes back on failure as well, or the variable would be lost.
    Value v = std::move(f.vars[t.slot]);
    try {
        assignLevel(v, levels, 0, std::move(rhs));
    } catch (...) {
        f.vars[t.slot] = std::move(v);
        throw;
    }
    f.vars[t.slot] = std::move(v);
}

// S of the levels from `from` on, for a class's subsasgn or subsref.
Value Evaluator::subsasgnStruct(const std::vector<Level>& levels, std::size_t from) {
    std::vector<std::pair<std::string, cxArray*>> parts;
    for (std::size_t k = from; k < levels.size(); ++k) {
        const Level& l = levels[k];
        if (l.kind == Suffix::Field) {
            parts.emplace_back(".", cxCreateString(l.name.c_str()));
            continue;
        }
        cxArray* cell = cxCreateCellMatrix(1, l.subs.size());
        for (std::size_t j = 0; j < l.subs.size(); ++j) cxSetCell(cell, j, cxDuplicateArray(l.subs[j].get()));
        parts.emplace_back(l.kind == Suffix::Paren ? "()" : "{}", cell);
    }
    return Value::adopt(corvex_standin::interp::makeSubscript(parts));
}

// Assigns rhs into v through the levels from i on. A level that is not the last takes out its
// part, calls itself for the next level with that part and puts the result back. For c{3}.name(2)
// = 5 it goes into element 3, then into its field name, sets element 2 there, and stores the parts
// again on the way out. v may be empty and is then created to suit the level.
void Evaluator::assignLevel(Value& v, std::vector<Level>& levels, std::size_t i, Value rhs) {
    Level& level = levels[i];
    const bool last = i + 1 == levels.size();
    Subscripts subs;
    for (const Value& s : level.subs) subs.push_back(s.get());

    if (v && isObject(v.get())) {
        ObjectSystem* sys = systemOf(v);
        if (!sys) fail("Corvex:interp:InvalidAssignment", "The object belongs to no class system.");
        if (level.kind == Suffix::Field && sys->hasProperty(v.get(), level.name)) {
            // Objects are handles: the property changes, the variable keeps the object.
            if (last) {
                sys->set(v.get(), level.name, rhs.get());
                return;
            }
            // The part is read from the object, changed and set again; changing it without the set
            // would not reach the property.
            Value part = Value::adopt(sys->get(v.get(), level.name));
            assignLevel(part, levels, i + 1, std::move(rhs));
            sys->set(v.get(), level.name, part.get());
            return;
        }
        // Reached when the level names no property. subsasgn gets all the remaining levels at
        // once, so there is no further recursion, and its result replaces the value.
        if (sys->hasMethod(v.get(), "subsasgn")) {
            const Value S = subsasgnStruct(levels, i);
            v = single(invokeMethod(sys, v, "subsasgn", {S, rhs}), "subsasgn");
            return;
        }
        if (level.kind == Suffix::Field)
            fail("Corvex:interp:UnknownProperty", "No property '" + level.name + "' for class " +
                                                      cxGetClassName(v.get()) + ".");
    }

    // A value that is no object arrives here, and so does an object indexed by parentheses or
    // braces whose class has no subsasgn.
    switch (level.kind) {
    case Suffix::Paren: {
        if (last) {
            assignIndexed(v, subs, rhs);
            return;
        }
        // s(2).x = ...: the element is taken, changed and put back.
        Value part;
        try {
            if (v && !beyondExtent(v.get(), subs)) part = indexed(v, subs);
        } catch (const ScriptError&) {
            part.reset();
        }
        // An element beyond the extent starts with the array's own fields, so it fits the others.
        // With s of fields a and b, s(5).a = 1 builds a new element with both, and b stays unset.
        if (!part && v && cxIsStruct(v.get())) {
            std::vector<const char*> names;
            for (int k = 0; k < cxGetNumberOfFields(v.get()); ++k) names.push_back(cxGetFieldNameByNumber(v.get(), k));
            part = Value::adopt(cxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data()));
        }
        assignLevel(part, levels, i + 1, std::move(rhs));
        // A field assigned into one element is added to all of them, on a copy that replaces
        // the value once the assignment is done.
        if (v && cxIsStruct(v.get()) && cxIsStruct(part.get()) && !sameFieldNames(v.get(), part.get())) {
            // With s a 1 x 3 struct with the field a, s(2).b = 5 gives a part with a and b; b is
            // added to all three elements before the part is stored. Working on a second Value
            // keeps v as it was if adding or storing fails.
            Value widened = v;
            for (int k = 0; k < cxGetNumberOfFields(part.get()); ++k) {
                const char* name = cxGetFieldNameByNumber(part.get(), k);
                if (cxGetFieldNumber(widened.get(), name) < 0) cxAddField(widened.mutate(), name);
            }
            assignIndexed(widened, subs, part);
            v = std::move(widened);
            return;
        }
        assignIndexed(v, subs, part);
        return;
    }
    case Suffix::Brace: {
        if (last) {
            assignCell(v, subs, std::move(rhs));
            return;
        }
        // Makes room before the element is taken, so an index past the end gives an empty part
        // that the next level fills.
        const std::size_t at = growForElement(v, subs, cxCELL_CLASS);
        cxArray* a = v.mutate();
        // The element is removed from the cell and not merely read, so that part is its only
        // holder and deeper levels can change it in place. It must therefore go back on both ways
        // out, or the cell would lose it.
        cxArray* taken = corvex_standin::cx::takeElement(a, at);
        Value part = taken ? Value::adopt(taken) : Value();
        try {
            assignLevel(part, levels, i + 1, std::move(rhs));
        } catch (...) {
            cxSetCell(a, at, part.share());
            throw;
        }
        cxSetCell(a, at, part.share());
        return;
    }
    case Suffix::Field:
    case Suffix::DynamicField: {
        // An unassigned variable or an empty plain value becomes a struct with one element and no
        // fields, so x = []; x.a = 1 works. Any other value that is no struct is refused.
        if (!v || (isPlainData(v.get()) && cxGetNumberOfElements(v.get()) == 0))
            v = Value::adopt(cxCreateStructMatrix(1, 1, 0, nullptr));
        if (!cxIsStruct(v.get()))
            fail("Corvex:interp:InvalidAssignment", std::string("A field cannot be assigned into a value of class ") +
                                                        cxGetClassName(v.get()) + ".");
        if (cxGetNumberOfElements(v.get()) != 1)
            fail("Corvex:interp:InvalidAssignment", "A field can be assigned into one element of a struct array only.");
        // Needed for dynamic names, since s.(name) can bring any text here.
        if (!inIsValidVariableName(level.name.c_str()))
            fail("Corvex:interp:InvalidFieldName", "'" + level.name + "' is not a valid field name.");
        cxArray* a = v.mutate();
        int field = cxGetFieldNumber(a, level.name.c_str());
        // cxAddField returns the number of the new field, which is used as if the field had been
        // found.
        if (field < 0) field = cxAddField(a, level.name.c_str());
        if (last) {
            // The struct has one element here, so the field's number is also the position of its
            // value.
            corvex_standin::cx::replaceElement(a, static_cast<std::size_t>(field), rhs.share());
            return;
        }
        // Taken out and put back as for a brace level, in failure as well.
        cxArray* taken = corvex_standin::cx::takeElement(a, static_cast<std::size_t>(field));
        Value part = taken ? Value::adopt(taken) : Value();
        try {
            assignLevel(part, levels, i + 1, std::move(rhs));
        } catch (...) {
            cxSetFieldByNumber(a, 0, field, part.share());
            throw;
        }
        cxSetFieldByNumber(a, 0, field, part.share());
        return;
    }
    }
}

// ---- expressions

Value Evaluator::value(const Expr& e) {
    // Gives exactly one value. Forms that can give more, names and chains, are cut to their first
    // value by single, which also refuses those that give none.
    switch (e.kind) {
    case ExprKind::Number:
    case ExprKind::String: return e.constant;
    case ExprKind::Name:
        // A variable hides a function of the same name, but only while it has a value; an
        // unassigned slot falls through to the call.
        if (e.slot >= 0 && f.vars[e.slot]) return f.vars[e.slot];
        return single(list(e, 1), ("'" + e.name + "'").c_str());
    case ExprKind::Colon: return colonValue();
    case ExprKind::End: return endValue(e);
    case ExprKind::Binary:
    case ExprKind::Unary: return operatorChain(e);
    case ExprKind::Range: {
        Values parts;
        for (const auto& o : e.operands) parts.push_back(value(*o));
        at(e.pos);
        // Two operands are start and stop, three are start, step and stop, so the last one is the
        // stop in both cases.
        return rangeValue(parts[0], parts.size() > 2 ? parts[1] : Value(), parts.back());
    }
    case ExprKind::Chain: return single(chain(e, 1), "The expression");
    case ExprKind::Matrix:
    case ExprKind::CellArray: {
        std::vector<std::vector<Value>> rows;
        const bool objects = elementValues(e, nullptr, rows);
        at(e.pos);
        if (e.kind == ExprKind::CellArray) return cellOf(rows);
        return joinedMatrix(rows, objects);
    }
    case ExprKind::AnonFunction: return anonymousHandle(f, e.anon);
    case ExprKind::FunctionHandle: {
        // A function of the same file comes before one found by name elsewhere. A name with a dot
        // is qualified and cannot be a local function.
        if (f.unit && e.name.find('.') == std::string::npos) {
            auto it = f.unit->byName.find(e.name);
            if (it != f.unit->byName.end()) return localHandle(f.unit, *it->second);
        }
        return Value::adopt(createNamedHandle(e.name));
    }
    }
    fail("Corvex:interp:InvalidExpression", "The expression cannot be evaluated.");
}

// The values of a matrix or cell literal's elements row by row, comma-separated lists
// spread, the element `skip` left out; whether an object is among them.
bool Evaluator::elementValues(const Expr& e, const Expr* skip, std::vector<std::vector<Value>>& rows) {
    bool objects = false;
    for (const auto& row : e.rows) {
        std::vector<Value> r;
        for (const auto& element : row) {
            if (element.get() == skip) continue;
            // May give none or several values: for [c{:}] each element of c joins the row, and
            // with c empty the row gets nothing.
            Values items = list(*element, 1);
            for (Value& v : items) {
                objects = objects || isObject(v.get());
                r.push_back(std::move(v));
            }
        }
        rows.push_back(std::move(r));
    }
    return objects;
}

// The rows of a matrix literal's values joined: by concatenation, or where objects are among
// them by their classes' horzcat and vertcat.
Value Evaluator::joinedMatrix(std::vector<std::vector<Value>>& rows, bool objects) {
    if (!objects) return matrixOf(rows);
    // Rows with objects are joined by their classes' horzcat and vertcat.
    Values joined;
    for (auto& r : rows) {
        bool rowObjects = false;
        for (const Value& v : r) rowObjects = rowObjects || isObject(v.get());
        // A row of one value is passed on as it is, so [obj] calls no horzcat.
        if (r.size() == 1) {
            joined.push_back(r.front());
        } else if (rowObjects) {
            Values out;
            if (!dispatchToObjects("horzcat", r, out) || out.empty())
                fail("Corvex:interp:ConcatenationType", "The objects cannot be joined horizontally.");
            joined.push_back(out.front());
        } else {
            joined.push_back(concatenate(r, 2));
        }
    }
    // With a single row there is nothing to stack, and vertcat is not called.
    if (joined.size() == 1) return joined.front();
    bool anyObject = false;
    for (const Value& v : joined) anyObject = anyObject || isObject(v.get());
    if (!anyObject) return concatenate(joined, 1);
    Values out;
    if (!dispatchToObjects("vertcat", joined, out) || out.empty())
        fail("Corvex:interp:ConcatenationType", "The objects cannot be joined vertically.");
    return out.front();
}

Value Evaluator::endValue(const Expr& e) {
    at(e.pos);
    if (endStack().empty() || !*endStack().back().base)
        fail("Corvex:interp:InvalidEnd", "'end' is valid only in the subscripts of a variable.");
    // A copy, because the class's own "end" may run code that pushes more contexts, and a growing
    // vector would leave a reference dangling.
    const EndContext c = endStack().back();
    const Value& base = *c.base;
    if (ObjectSystem* sys = systemOf(base)) {
        // The class gets its subscript counted from 1, so k is raised by one: for the last of two
        // subscripts it receives 2 and 2.
        if (sys->hasMethod(base.get(), "end"))
            return single(invokeMethod(sys, base, "end",
                                       {number(static_cast<double>(c.k + 1)), number(static_cast<double>(c.n))}),
                          "end");
    }
    // k stays counted from 0 here, unlike in the call of a class's method above.
    return number(static_cast<double>(endExtent(base.get(), c.k, c.n)));
}

// An operator's left operand is another operator as often as the chain is long
// (1 + 1 + ... + 1, x''''): the chain is walked down its left operands in a loop and applied
// upwards, so that no chain takes a frame of the stack per operand.
Value Evaluator::operatorChain(const Expr& top) {
    auto isOperator = [](const Expr& x) { return x.kind == ExprKind::Binary || x.kind == ExprKind::Unary; };
    auto apply = [&](const Expr& node, Value a) {
        countStep();
        return node.kind == ExprKind::Binary ? binaryStep(node, std::move(a)) : unaryStep(node, std::move(a));
    };
    // Left operands are the long side, so only they are walked in the loop; right operands are
    // evaluated by binaryStep through value and do nest on the stack.
    const Expr* first = top.operands[0].get();
    if (!isOperator(*first)) return apply(top, value(*first));
    // For 1 + 2 + 3 the spine holds the outer + and then the inner one, and first ends at 1.
    // Applied from the back, the inner one gives 3 and the outer one 6, so operands are evaluated
    // from left to right.
    std::vector<const Expr*> spine{&top};
    while (isOperator(*first)) {
        spine.push_back(first);
        first = first->operands[0].get();
    }
    Value acc = value(*first);
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) acc = apply(**it, std::move(acc));
    return acc;
}

// e applied to the value of its left operand, a.
Value Evaluator::binaryStep(const Expr& e, Value a) {
    if (e.op == Op::AndAnd || e.op == Op::OrOr) {
        at(e.pos);
        auto scalarTruth = [&](const Value& v) {
            if (!isObject(v.get()) && cxGetNumberOfElements(v.get()) != 1)
                fail("Corvex:interp:InvalidLogicalOperand",
                     std::string("The operands of '") + (e.op == Op::AndAnd ? "&&" : "||") +
                         "' must be convertible to logical scalar values.");
            return truthOf(v);
        };
        // The left value is tested before the right operand is touched, so in a && b with a false,
        // b is neither evaluated nor checked for being scalar.
        const bool x = scalarTruth(a);
        if (e.op == Op::AndAnd && !x) return logical(false);
        if (e.op == Op::OrOr && x) return logical(true);
        const Value b = value(*e.operands[1]);
        // Evaluating the right operand moved the position; an error in its test belongs to the
        // operator.
        at(e.pos);
        return logical(scalarTruth(b));
    }
    const Value b = value(*e.operands[1]);
    at(e.pos);
    return combined(e, a, b);
}

// In the condition of an if or while, | and & short-circuit: the right side is evaluated
// only when the left one does not decide.
bool Evaluator::condition(const Expr& e) { return truthOf(conditionValue(e)); }

Value Evaluator::conditionValue(const Expr& e) {
    // Only | and & at the top of the condition, or nested directly in their operands, get this
    // treatment. Below any other operator value takes over, and both sides are evaluated.
    if (e.kind != ExprKind::Binary || (e.op != Op::Or && e.op != Op::And)) return value(e);
    const Value a = conditionValue(*e.operands[0]);
    at(e.pos);
    // An object on the left decides nothing by itself, because its class may define the operator;
    // both sides are evaluated then.
    if (!isObject(a.get())) {
        const bool truth = truthOf(a);
        if (e.op == Op::Or && truth) return logical(true);
        if (e.op == Op::And && !truth) return logical(false);
    }
    const Value b = conditionValue(*e.operands[1]);
    at(e.pos);
    // If the left side did not decide, the ordinary operator is applied to both values, and
    // condition tests the truth of that result.
    return combined(e, a, b);
}

Value Evaluator::combined(const Expr& e, const Value& a, const Value& b) {
    // One object on either side is enough for its class to decide; built-in arithmetic is used
    // only when neither side is one.
    if (isObject(a.get()) || isObject(b.get())) {
        Values out;
        if (!dispatchToObjects(opName(e.op), {a, b}, out))
            fail("Corvex:interp:UndefinedOperator", std::string("The operator '") + opName(e.op) +
                                                        "' is not defined for these operands.");
        return single(std::move(out), opName(e.op));
    }
    return binaryOp(e.op, a, b);
}

Value Evaluator::unaryStep(const Expr& e, Value a) {
    at(e.pos);
    if (isObject(a.get())) {
        Values out;
        if (!dispatchToObjects(opName(e.op), {a}, out))
            fail("Corvex:interp:UndefinedOperator", std::string("The operator '") + opName(e.op) +
                                                        "' is not defined for this operand.");
        return single(std::move(out), opName(e.op));
    }
    return unaryOp(e.op, a);
}

std::string Evaluator::dynamicName(const Suffix& s) {
    const Value n = value(*s.args.front());
    std::string name;
    if (!textOf(n.get(), name)) fail("Corvex:interp:InvalidFieldName", "A dynamic field name must be text.");
    return name;
}

// The arguments of a call (base null: an 'end' in them is that of the subscripts around the
// call) or the subscripts of *base.
Values Evaluator::arguments(const std::vector<ExprPtr>& args, const Value* base) {
    Values out;
    out.reserve(args.size());
    for (std::size_t k = 0; k < args.size(); ++k) {
        const Expr& a = *args[k];
        if (a.kind == ExprKind::Colon) {
            out.push_back(colonValue());
            continue;
        }
        // Constants contain no 'end', so they need no context.
        if (a.kind == ExprKind::Number || a.kind == ExprKind::String) {
            out.push_back(a.constant);
            continue;
        }
        std::optional<EndScope> scope;
        // Lives for this one argument. For the arguments of a call no scope is set, so in
        // x(f(end)) the 'end' still means that of x.
        if (base) scope.emplace(EndContext{base, k, args.size()});
        // Names and chains may give several values, which become separate arguments: f(c{:}) with
        // three elements in c passes three.
        if (a.kind == ExprKind::Name || a.kind == ExprKind::Chain) {
            Values items = list(a, 1);
            for (Value& v : items) out.push_back(std::move(v));
        } else {
            out.push_back(value(a));
        }
    }
    return out;
}

Values Evaluator::list(const Expr& e, int nargout) {
    if (e.kind == ExprKind::Chain) return chain(e, nargout);
    if (e.kind == ExprKind::Name) {
        // A variable gives its one value whatever nargout says; a caller that needs more finds the
        // list too short.
        if (e.slot >= 0 && f.vars[e.slot]) return {f.vars[e.slot]};
        std::size_t consumed = 0;
        return callName(e, e.name, consumed, nullptr, nargout);
    }
    return {value(e)};
}

// Each place in the code remembers what its name stood for, so a loop looks it up once. The entry
// counts only while resolutionGeneration stays the same; after a change the name is resolved
// again.
const Resolved* Evaluator::resolveCached(const Expr& site, const std::string& name) {
    // Read before resolving, so that a change during the lookup makes the stored entry out of date
    // and not wrongly current.
    const unsigned long generation = resolutionGeneration();
    if (site.cache.generation == generation && site.cache.kind == 1 && site.cache.target)
        return static_cast<const Resolved*>(site.cache.target);
    const Resolved* r = resolve(name);
    site.cache.generation = generation;
    site.cache.kind = 1;
    site.cache.target = r;
    return r;
}

// Calls the function a name (the base of a chain, perhaps with the fields that qualify it)
// stands for; consumed tells how many suffixes the call took (fields of the name and its
// argument list).
Values Evaluator::callName(const Expr& site, const std::string& base, std::size_t& consumed,
                           const std::vector<Suffix>* suffixes, int nargout) {
    // Looks in this order: local functions of the file, nargin and nargout, then the longest
    // qualified name or the plain name. The arguments are evaluated only after the name is
    // settled, and a name that cannot be called fails before they run.
    at(site.pos);
    // Local functions of the running file first, then the intrinsic names of a function.
    const FunctionDef* local = nullptr;
    if (f.unit) {
        auto it = f.unit->byName.find(base);
        if (it != f.unit->byName.end()) local = it->second;
    }
    const Resolved* r = nullptr;
    std::size_t fields = 0;
    if (!local) {
        // nargin and nargout of the running function; with arguments, the functions of that name.
        const bool called = suffixes && !suffixes->empty() && suffixes->front().kind == Suffix::Paren &&
                            !suffixes->front().args.empty();
        if ((base == "nargin" || base == "nargout") && !called) {
            if (!f.fn || (f.unit && f.unit->script && f.fn == &f.unit->main))
                fail("Corvex:interp:NotInFunction", "'" + base + "' is valid only in a function.");
            consumed = 0;
            return {number(base == "nargin" ? f.nargin : f.nargout)};
        }
        // A qualified name: the longest run of fields that names something.
        std::size_t run = 0;
        if (suffixes)
            while (run < suffixes->size() && (*suffixes)[run].kind == Suffix::Field) ++run;
        if (run > 0) {
            const unsigned long generation = resolutionGeneration();
            // Kind 2 marks an entry for a qualified name, with the number of fields in extra, so
            // it is not mistaken for the plain entries of resolveCached.
            if (site.cache.generation == generation && site.cache.kind == 2) {
                r = static_cast<const Resolved*>(site.cache.target);
                fields = static_cast<std::size_t>(site.cache.extra);
            } else {
                // For a.b.c the names are a, a.b and a.b.c, tried from the longest down. If a.b is
                // the one found, fields is 1 and .c is left for the chain to apply to the result.
                // k = 0 is accepted even when it names nothing, so r is always set.
                std::vector<std::string> names{base};
                for (std::size_t k = 0; k < run; ++k) names.push_back(names.back() + "." + (*suffixes)[k].name);
                for (std::size_t k = run + 1; k-- > 0;) {
                    const Resolved* candidate = resolve(names[k]);
                    if (candidate->kind != Resolved::None || k == 0) {
                        r = candidate;
                        fields = k;
                        break;
                    }
                }
                site.cache.generation = generation;
                site.cache.kind = 2;
                site.cache.target = r;
                site.cache.extra = static_cast<long>(fields);
            }
        } else {
            r = resolveCached(site, base);
        }
        // Without arguments nothing can dispatch to a class: the name is unknown.
        // A qualified name that names nothing is shown whole: a missing package file.
        if (r->kind == Resolved::None &&
            !(suffixes && fields < suffixes->size() && (*suffixes)[fields].kind == Suffix::Paren)) {
            std::string whole = base;
            for (std::size_t k = 0; k < run; ++k) whole += "." + (*suffixes)[k].name;
            undefinedName(whole);
        }
    }
    consumed = fields;
    Values args;
    if (suffixes && consumed < suffixes->size() && (*suffixes)[consumed].kind == Suffix::Paren) {
        args = arguments((*suffixes)[consumed].args, nullptr);
        ++consumed;
    }
    const bool lastCall = !suffixes || consumed == suffixes->size();
    // If suffixes remain, the result is indexed further and must be one value, so one output is
    // requested whatever the caller asked for.
    const int want = lastCall ? nargout : 1;
    at(site.pos);
    if (local) {
        Values out;
        // A class's method for one of the arguments goes before the local function of that name.
        if (!args.empty() && dispatchToObjects(base, args, out)) return out;
        return callFunction(f.unit, *local, args, want);
    }
    // feval and str2func of a name find the local functions of the code's own file first.
    std::string named;
    // These two take a function by its name, and only here is the file of the calling code known.
    // A handle as the first argument is no text and goes on to callResolved.
    if (r->kind == Resolved::Host && (base == "feval" || (base == "str2func" && args.size() == 1)) && !args.empty() &&
        f.unit && textOf(args[0].get(), named)) {
        const auto it = f.unit->byName.find(named);
        if (it != f.unit->byName.end()) {
            if (base == "str2func") return {localHandle(f.unit, *it->second)};
            // The first argument is the name itself and is not passed on.
            return callFunction(f.unit, *it->second, Values(args.begin() + 1, args.end()), want);
        }
    }
    return callResolved(*r, args, want);
}

Values Evaluator::chain(const Expr& e, int nargout) {
    const Expr& base = *e.base;
    // A variable with a value is indexed and never called; all its suffixes are still to be
    // applied.
    if (base.slot >= 0 && f.vars[base.slot]) return applySuffixes({f.vars[base.slot]}, e.suffixes, 0, nargout);
    std::size_t consumed = 0;
    Values cur = callName(e, base.name, consumed, &e.suffixes, nargout);
    if (consumed == e.suffixes.size()) return cur;
    return applySuffixes(std::move(cur), e.suffixes, consumed, nargout);
}

// Applies the suffixes from i on, each to the single value the one before it gave. Several values,
// or none, are allowed only as the final result: c{:} alone is fine, c{:}.x works only when c has
// one element.
Values Evaluator::applySuffixes(Values cur, const std::vector<Suffix>& suffixes, std::size_t i, int nargout) {
    while (i < suffixes.size()) {
        const Suffix& s = suffixes[i];
        const bool last = i + 1 == suffixes.size();
        if (cur.size() != 1)
            fail(cur.empty() ? "Corvex:interp:NoValue" : "Corvex:interp:MultipleValues",
                 cur.empty() ? "The expression gives no value to index."
                             : "An expression that gives several values cannot be indexed further.");
        Value v = std::move(cur.front());
        cur.clear();
        at(s.pos);
        if (ObjectSystem* sys = systemOf(v)) {
            std::string name;
            if (s.kind == Suffix::Field || s.kind == Suffix::DynamicField) {
                name = s.kind == Suffix::Field ? s.name : dynamicName(s);
                // For an object a property goes before a method, and subsref is the last resort.
                if (sys->hasProperty(v.get(), name)) {
                    cur.push_back(Value::adopt(sys->get(v.get(), name)));
                    ++i;
                    continue;
                }
                if (sys->hasMethod(v.get(), name)) {
                    Values args;
                    // The parentheses after a method name are its arguments, so obj.run(2) uses up
                    // two suffixes. Without them the method is called with the object alone.
                    if (!last && suffixes[i + 1].kind == Suffix::Paren) {
                        args = arguments(suffixes[i + 1].args, nullptr);
                        ++i;
                    }
                    at(s.pos);
                    cur = invokeMethod(sys, v, name, args);
                    ++i;
                    continue;
                }
                if (!sys->hasMethod(v.get(), "subsref"))
                    fail("Corvex:interp:UnknownProperty", "No property or method '" + name + "' for class " +
                                                              cxGetClassName(v.get()) + ".");
            }
            if (sys->hasMethod(v.get(), "subsref")) {
                // One suffix per call: for obj(2).x the class gets (2) first, and .x is then
                // applied to whatever came back.
                std::vector<Level> levels;
                Level level{s.kind == Suffix::DynamicField ? Suffix::Field : s.kind, name, {}};
                if (s.kind == Suffix::Paren || s.kind == Suffix::Brace) level.subs = arguments(s.args, &v);
                levels.push_back(std::move(level));
                const Value S = subsasgnStruct(levels, 0);
                at(s.pos);
                cur = invokeMethod(sys, v, "subsref", {S});
                ++i;
                continue;
            }
        }
        switch (s.kind) {
        case Suffix::Paren: {
            if (cxIsFunctionHandle(v.get())) {
                // The arguments of a call, not subscripts, so no base is given and 'end' keeps the
                // meaning it has outside.
                Values args = arguments(s.args, nullptr);
                at(s.pos);
                cur = callHandle(v, args, last ? nargout : 1);
                break;
            }
            const Values args = arguments(s.args, &v);
            Subscripts subs;
            subs.reserve(args.size());
            for (const Value& a : args) subs.push_back(a.get());
            at(s.pos);
            cur.push_back(indexed(v, subs));
            break;
        }
        case Suffix::Brace: {
            if (!cxIsCell(v.get()))
                fail("Corvex:interp:BraceOnNonCell", std::string("Brace indexing is not supported for values of class ") +
                                                         cxGetClassName(v.get()) + ".");
            const Values args = arguments(s.args, &v);
            Subscripts subs;
            for (const Value& a : args) subs.push_back(a.get());
            at(s.pos);
            // Gives a value for each named element, perhaps none. An element never set reads as an
            // empty matrix.
            for (std::size_t p : positionsOf(v.get(), subs)) {
                cxArray* element = cxGetCell(v.get(), p);
                cur.push_back(element ? Value::element(v, element) : emptyMatrix());
            }
            break;
        }
        case Suffix::Field:
        case Suffix::DynamicField: {
            const std::string name = s.kind == Suffix::Field ? s.name : dynamicName(s);
            const cxArray* a = v.get();
            at(s.pos);
            if (!cxIsStruct(a))
                fail("Corvex:interp:DotOnNonStruct", std::string("Dot indexing is not supported for values of class ") +
                                                         cxGetClassName(a) + ".");
            const int field = cxGetFieldNumber(a, name.c_str());
            if (field < 0) fail("Corvex:interp:NonExistentField", "Reference to non-existent field '" + name + "'.");
            // A struct array gives its field once per element, in order, and an empty one gives no
            // values.
            for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k) {
                cxArray* element = cxGetFieldByNumber(a, k, field);
                cur.push_back(element ? Value::element(v, element) : emptyMatrix());
            }
            break;
        }
        }
        ++i;
    }
    return cur;
}

}  // namespace

// ---- frames and calls

CallDepth::CallDepth() {
    // Only an outermost call starts the step count anew; nested calls go on counting with it.
    if (gCallDepth == 0) restartSteps();
    // Checked before the count is raised: when the constructor throws, the destructor does not
    // run, and the count stays balanced.
    if (gCallDepth >= kMaxCallDepth)
        fail("Corvex:interp:RecursionLimit", "Maximum recursion limit of " + std::to_string(kMaxCallDepth) +
                                                 " reached: the calls are nested too deeply.");
    ++gCallDepth;
}
CallDepth::~CallDepth() { --gCallDepth; }

// Adds the frame's entry once, however often the same error passes through it. As inner frames are
// left first, the entries run from the innermost call outwards.
void stamp(ScriptError& e, const Frame& frame) {
    if (!e.stack.empty() && e.stack.back().frame == &frame) return;
    for (const StackEntry& s : e.stack)
        if (s.frame == &frame) return;
    StackEntry entry;
    entry.file = frame.unit ? frame.unit->file : std::string();
    entry.name = frame.name;
    entry.line = frame.pos.line;
    entry.column = frame.pos.column;
    entry.frame = &frame;
    e.stack.push_back(entry);
}

// Turns the exception being handled into a ScriptError. It may be called only inside a catch
// block, since a bare throw without an active exception ends the program. An exception of none of
// these types passes through unchanged.
ScriptError errorOf(const Frame& frame) {
    try {
        throw;
    } catch (ScriptError& e) {
        stamp(e, frame);
        return e;
    } catch (const Envelope& env) {
        ScriptError e = fromEnvelope(env);
        stamp(e, frame);
        return e;
    } catch (const std::bad_alloc&) {
        ScriptError e("Corvex:interp:OutOfMemory", "Out of memory.");
        stamp(e, frame);
        return e;
    } catch (const std::exception& x) {
        ScriptError e("Corvex:interp:InternalError", x.what());
        stamp(e, frame);
        return e;
    }
}

namespace {

// The arguments from `fixed` on in a 1 x n cell, as varargin holds them.
Value restOf(const Values& args, std::size_t fixed) {
    // Never negative: with fixed = 1, three arguments give a 1 x 2 cell, while one or none gives a
    // 1 x 0 cell.
    const std::size_t rest = args.size() > fixed ? args.size() - fixed : 0;
    cxArray* cell = cxCreateCellMatrix(1, rest);
    Value holder = Value::adopt(cell);
    for (std::size_t k = 0; k < rest; ++k) cxSetCell(cell, k, Value(args[fixed + k]).share());
    return holder;
}

// Runs the body in the frame; failures leave as script errors stamped with the frame.
Flow runBody(Frame& frame, const Block& body) {
    // Built outside the try, so the frame is still the running one while errorOf reads its
    // position.
    Evaluator ev(frame);
    try {
        return ev.block(body);
    } catch (...) {
        throw errorOf(frame);
    }
}

}  // namespace

namespace {

// The values fn gives, got on the interpreter's own stack.
template <class Fn>
Values onOwnStack(Fn&& fn) {
    // runOnInterpreterStack returns nothing, so the result is carried out through this variable.
    Values out;
    runOnInterpreterStack([&] { out = fn(); });
    return out;
}

}  // namespace

Values callFunction(const std::shared_ptr<const Unit>& unit, const FunctionDef& fn, const Values& args, int nargout) {
    // Comes before CallDepth, so the repeated call on the other stack is counted once.
    if (!stackRoom()) return onOwnStack([&] { return callFunction(unit, fn, args, nargout); });
    CallDepth depth;
    // varargin is the last parameter and is not counted: f(a, varargin) called with three
    // arguments has fixed = 1 and puts two into the cell.
    const std::size_t fixed = fn.varargin ? fn.params.size() - 1 : fn.params.size();
    if (args.size() > fixed && !fn.varargin)
        fail("Corvex:interp:TooManyInputs", "Too many input arguments for " + fn.name + ".");
    const std::size_t namedOut = fn.varargout ? fn.outputs.size() - 1 : fn.outputs.size();
    if (nargout > static_cast<int>(namedOut) && !fn.varargout)
        fail("Corvex:interp:TooManyOutputs", "Too many output arguments for " + fn.name + ".");
    Frame frame;
    frame.unit = unit;
    frame.fn = &fn;
    frame.slots = &fn.slots;
    frame.name = fn.name;
    frame.vars.resize(fn.slots.names.size());
    frame.nargin = static_cast<int>(args.size());
    frame.nargout = nargout;
    frame.pos = fn.pos;
    // Parameters without an argument stay unassigned; code that reads one then finds no variable
    // of that name.
    for (std::size_t k = 0; k < fixed && k < args.size(); ++k) frame.vars[fn.params[k]] = args[k];
    if (fn.varargin) frame.vars[fn.params.back()] = restOf(args, fixed);
    runBody(frame, fn.body);
    Values out;
    // At least one output is handed back when it was assigned, even for nargout = 0, so that a
    // call as a statement can set ans.
    const int give = std::max(nargout, 1);
    for (std::size_t k = 0; k < namedOut && static_cast<int>(out.size()) < give; ++k) {
        Value& v = frame.vars[fn.outputs[k]];
        if (!v) {
            // Only an output that was asked for must be assigned. With nargout = 0 an unassigned
            // first output just means that the call gives no value.
            if (static_cast<int>(k) < nargout) {
                // The body has ended, so the error is placed at the function's definition and not
                // at its last statement.
                frame.pos = fn.pos;
                ScriptError e("Corvex:interp:UnassignedOutput", "Output argument '" + fn.slots.names[fn.outputs[k]] +
                                                                    "' was not assigned during the call of " + fn.name + ".");
                stamp(e, frame);
                throw e;
            }
            return out;
        }
        out.push_back(std::move(v));
    }
    // varargout supplies what the named outputs leave open: for [a, varargout] with nargout = 3,
    // its first two cells are used. Too few of them is an error, while surplus cells are ignored.
    if (fn.varargout && static_cast<int>(out.size()) < give) {
        const Value& rest = frame.vars[fn.outputs.back()];
        if (rest && cxIsCell(rest.get()))
            for (std::size_t k = 0; k < cxGetNumberOfElements(rest.get()) && static_cast<int>(out.size()) < give; ++k) {
                cxArray* e = cxGetCell(rest.get(), k);
                out.push_back(e ? Value::element(rest, e) : emptyMatrix());
            }
        if (static_cast<int>(out.size()) < nargout)
            fail("Corvex:interp:TooManyOutputs", "Too many output arguments for " + fn.name + ".");
    }
    return out;
}

namespace {

void startScript(Frame& frame, const std::shared_ptr<const Unit>& unit) {
    frame.unit = unit;
    frame.fn = &unit->main;
    frame.slots = &unit->main.slots;
    frame.name = unit->main.name;
    frame.vars.resize(unit->main.slots.names.size());
}

// The variable of a name in a frame's workspace: its slot, else one of the others (made when
// missing).
Value& variableOf(Frame& frame, const std::string& name) {
    // A name the parser gave no slot lives in others; the subscript there creates an empty entry,
    // so this is for writing, not for asking whether a variable exists.
    const int slot = frame.slots->find(name);
    return slot >= 0 ? frame.vars[slot] : frame.others[name];
}

// The variables of a script that works in its caller's workspace: moved in from the caller's
// frame when it starts, moved back when it ends in any way.
class SharedWorkspace {
public:
    // Names that the script uses come from the caller's slots or its others. The caller's others
    // that remain move along as a whole; its slots that the script does not name stay in the
    // caller.
    SharedWorkspace(Frame& caller, Frame& script) : fCaller(caller), fScript(script) {
        const std::vector<std::string>& names = script.slots->names;
        for (std::size_t k = 0; k < names.size(); ++k) {
            const int slot = caller.slots->find(names[k]);
            if (slot >= 0) {
                script.vars[k] = std::move(caller.vars[slot]);
            } else if (auto it = caller.others.find(names[k]); it != caller.others.end()) {
                script.vars[k] = std::move(it->second);
                caller.others.erase(it);
            }
        }
        script.others = std::move(caller.others);
        caller.others.clear();
    }
    ~SharedWorkspace() {
        const std::vector<std::string>& names = fScript.slots->names;
        // variableOf is asked for each name, because a script run by this one may have made a
        // variable for which the caller does have a slot.
        for (auto& other : fScript.others) variableOf(fCaller, other.first) = std::move(other.second);
        for (std::size_t k = 0; k < names.size(); ++k)
            if (fScript.vars[k]) variableOf(fCaller, names[k]) = std::move(fScript.vars[k]);
    }
    SharedWorkspace(const SharedWorkspace&) = delete;
    SharedWorkspace& operator=(const SharedWorkspace&) = delete;

private:
    Frame& fCaller;
    Frame& fScript;
};

}  // namespace

// Starts with a workspace of its own. Variables whose names the script does not use have no slot
// and are dropped, and nothing is handed back at the end.
void runScript(const std::shared_ptr<const Unit>& unit, const std::vector<std::pair<std::string, Value>>& variables) {
    if (!stackRoom()) return runOnInterpreterStack([&] { runScript(unit, variables); });
    CallDepth depth;
    Frame frame;
    startScript(frame, unit);
    for (const auto& v : variables) {
        const int slot = unit->main.slots.find(v.first);
        if (slot >= 0) frame.vars[slot] = v.second;
    }
    runBody(frame, unit->main.body);
}

std::shared_ptr<const Unit> runningUnit() { return gRunning ? gRunning->unit : nullptr; }

bool isVariable(const std::string& name) {
    if (!gRunning) return false;
    const int slot = gRunning->slots->find(name);
    // A slot exists as soon as the code mentions the name; it is a variable only once it holds a
    // value.
    if (slot >= 0) return static_cast<bool>(gRunning->vars[slot]);
    auto it = gRunning->others.find(name);
    return it != gRunning->others.end() && it->second;
}

void runScriptInCaller(const std::shared_ptr<const Unit>& unit) {
    // With no code running there is no workspace to share, so the script gets its own.
    if (!gRunning) {
        runScript(unit, {});
        return;
    }
    if (!stackRoom()) return runOnInterpreterStack([&] { runScriptInCaller(unit); });
    CallDepth depth;
    Frame frame;
    startScript(frame, unit);
    // Declared after frame, so it ends first and moves the variables back while the frame still
    // exists. gRunning is still the caller here; runBody changes it afterwards.
    SharedWorkspace shared(*gRunning, frame);
    runBody(frame, unit->main.body);
}

Values evaluateAnonymous(const std::shared_ptr<const Unit>& unit, const AnonymousFunction& anon,
                         const std::vector<Value>& captured, const std::string& name, const Values& args, int nargout) {
    if (!stackRoom()) return onOwnStack([&] { return evaluateAnonymous(unit, anon, captured, name, args, nargout); });
    CallDepth depth;
    const std::size_t fixed = anon.varargin ? anon.params.size() - 1 : anon.params.size();
    if (args.size() > fixed && !anon.varargin)
        fail("Corvex:interp:TooManyInputs", "Too many input arguments for " + anon.text + ".");
    Frame frame;
    frame.unit = unit;
    frame.slots = &anon.slots;
    frame.name = name;
    frame.vars.resize(anon.slots.names.size());
    frame.nargin = static_cast<int>(args.size());
    frame.nargout = nargout;
    frame.pos = anon.body->pos;
    // Captured values are matched to the captures by position, so both lists must keep the same
    // order.
    for (std::size_t k = 0; k < anon.captures.size() && k < captured.size(); ++k)
        frame.vars[anon.captures[k].first] = captured[k];
    for (std::size_t k = 0; k < fixed && k < args.size(); ++k) frame.vars[anon.params[k]] = args[k];
    if (anon.varargin) frame.vars[anon.params.back()] = restOf(args, fixed);
    Evaluator ev(frame);
    try {
        // The body is one expression and not a block. list lets it give no value or several, and
        // nargout goes on to the call it may consist of.
        return ev.list(*anon.body, nargout);
    } catch (...) {
        throw errorOf(frame);
    }
}

}  // namespace lang
}  // namespace interpi
