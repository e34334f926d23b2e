// lalrgen: the LALR(1) table generator of the language parser, run at build time.
//
//   lalrgen GRAMMAR.y OUTDIR
//
// Reads a yacc-style grammar (the subset Dynavo.y uses: %token NAME NUMBER, %left, %right,
// %nonassoc, %precedence, %start, rules with %empty, %prec and one action at the end of an
// alternative) and writes into OUTDIR:
//   ParseTables.hpp/.cpp      the packed tables the parser runs on
//   ParserActions.cpp         MParser::reduce, the reduction actions of the grammar
//   ParseTablesInfo.hpp/.cpp  the automaton described for the tests: productions, kernel
//                             items of every state, conflicts and how they were resolved
//
// The automaton is the LALR(1) one (LR(0) states, lookaheads by propagation). A shift/reduce
// conflict is decided by the precedences where both the token and the rule have one (bison's
// rule: a rule takes the precedence of its last token or of its %prec symbol), otherwise by
// shifting. A reduce/reduce conflict is an error: the program then fails and writes nothing.
//
// The start symbol must have one production that ends with the token numbered 0; the state
// that shifts that token accepts, and the state it would lead to is left out of the tables.
//
// Table form: every state's reduction is its default action, taken on every token the state
// does not shift; where a state has more than one reduction, the lowest-numbered production
// is the default and the others are exception pairs (state, production) at their lookaheads.
// Shifts, exception pairs and gotos of a state are packed at base[state] + symbol into one
// table. A shift entry is valid only when the target state's accessing symbol is the
// lookahead, which holds exactly for the state's own entries as long as no two states share a
// base; the packer guarantees that.
#include <algorithm>
#include <bitset>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "corvex/ut_output_file.hpp"

namespace {

// ---------------------------------------------------------------------------------------------
// Grammar

enum class Assoc { None, Left, Right, Nonassoc, Precedence };

struct Symbol {
    std::string name;
    bool terminal = false;
    int number = -1;  // tokens: their declared number; non-terminals: assigned after them
    int prec = 0;     // 0: none
    Assoc assoc = Assoc::None;
    bool precOnly = false;  // named only in a precedence declaration
    int declLine = 0;
};

struct Production {
    int lhs = -1;           // symbol number
    std::vector<int> rhs;   // symbol numbers
    int precSymbol = -1;    // symbol index into gSymbols of the rule's precedence, -1 none
    std::string action;     // without the braces; empty: none
    int actionLine = 0;
    int line = 0;
};

struct GrammarError {
    int line;
    std::string text;
};

class Grammar {
public:
    std::string file;
    std::vector<Symbol> symbols;           // by index
    std::map<std::string, int> byName;     // name -> index
    std::vector<Production> productions;
    std::string startName;
    int startLine = 0;

    int terminalCount = 0;     // token numbers 0 .. terminalCount-1
    int symbolCount = 0;       // terminals then non-terminals
    std::vector<int> indexOfNumber;  // symbol number -> index into symbols, -1 for gaps
    int startSymbol = -1;      // symbol number

    void parse(std::string const& text);

    std::string const& nameOf(int number) const {
        static std::string const unnamed = "$unnamed";
        int i = indexOfNumber[number];
        return i < 0 ? unnamed : symbols[i].name;
    }
    bool isTerminal(int number) const { return number < terminalCount; }
    Symbol const& sym(int number) const { return symbols[indexOfNumber[number]]; }

private:
    int symbolIndex(std::string const& name, int line, bool terminalHint);
};

// A small scanner over the grammar text.
class Scanner {
public:
    Scanner(std::string const& text) : fText(text) {}

    // Skips blanks and comments.
    void skip() {
        for (;;) {
            while (fPos < fText.size() && std::isspace(static_cast<unsigned char>(fText[fPos]))) {
                if (fText[fPos] == '\n') ++fLine;
                ++fPos;
            }
            if (fText.compare(fPos, 2, "/*") == 0) {
                size_t e = fText.find("*/", fPos + 2);
                if (e == std::string::npos) throw GrammarError{fLine, "unterminated comment"};
                countLines(fPos, e + 2);
                fPos = e + 2;
            } else if (fText.compare(fPos, 2, "//") == 0) {
                while (fPos < fText.size() && fText[fPos] != '\n') ++fPos;
            } else {
                return;
            }
        }
    }
    bool atEnd() {
        skip();
        return fPos >= fText.size();
    }
    char peek() {
        skip();
        return fPos < fText.size() ? fText[fPos] : '\0';
    }
    bool accept(char const* s) {
        skip();
        size_t n = std::char_traits<char>::length(s);
        if (fText.compare(fPos, n, s) != 0) return false;
        // A directive or word must not run on into a longer name.
        if (std::isalnum(static_cast<unsigned char>(s[n - 1])) && fPos + n < fText.size() &&
            isNameChar(fText[fPos + n]))
            return false;
        fPos += n;
        return true;
    }
    std::string name() {
        skip();
        size_t b = fPos;
        while (fPos < fText.size() && isNameChar(fText[fPos])) ++fPos;
        if (b == fPos) throw GrammarError{fLine, "name expected"};
        return fText.substr(b, fPos - b);
    }
    bool atName() {
        skip();
        return fPos < fText.size() && isNameChar(fText[fPos]) &&
               !std::isdigit(static_cast<unsigned char>(fText[fPos]));
    }
    bool atNumber() {
        skip();
        return fPos < fText.size() && std::isdigit(static_cast<unsigned char>(fText[fPos]));
    }
    int number() {
        skip();
        size_t b = fPos;
        while (fPos < fText.size() && std::isdigit(static_cast<unsigned char>(fText[fPos]))) ++fPos;
        if (b == fPos || fPos - b > 6) throw GrammarError{fLine, "number expected"};
        return std::atoi(fText.substr(b, fPos - b).c_str());
    }
    // The text between a '{' at the current position and its matching '}', literals and
    // comments taken whole.
    std::string braced() {
        skip();
        if (fPos >= fText.size() || fText[fPos] != '{') throw GrammarError{fLine, "'{' expected"};
        int const startLine = fLine;
        size_t const b = ++fPos;
        int depth = 1;
        while (fPos < fText.size()) {
            char c = fText[fPos];
            if (c == '\n') ++fLine;
            if (c == '"' || c == '\'') {
                ++fPos;
                while (fPos < fText.size() && fText[fPos] != c) {
                    if (fText[fPos] == '\\') ++fPos;
                    if (fPos < fText.size() && fText[fPos] == '\n') ++fLine;
                    ++fPos;
                }
            } else if (fText.compare(fPos, 2, "/*") == 0) {
                size_t e = fText.find("*/", fPos + 2);
                if (e == std::string::npos) break;
                countLines(fPos, e);
                fPos = e + 1;
            } else if (fText.compare(fPos, 2, "//") == 0) {
                while (fPos < fText.size() && fText[fPos] != '\n') ++fPos;
                continue;
            } else if (c == '{') {
                ++depth;
            } else if (c == '}') {
                if (--depth == 0) {
                    std::string body = fText.substr(b, fPos - b);
                    ++fPos;
                    return body;
                }
            }
            ++fPos;
        }
        throw GrammarError{startLine, "unterminated action"};
    }
    int line() const { return fLine; }
    // Skips to the end of the current line (for the rest of a declaration line).
    bool restOfLineBlank() {
        while (fPos < fText.size() && fText[fPos] != '\n') {
            if (!std::isspace(static_cast<unsigned char>(fText[fPos]))) return false;
            ++fPos;
        }
        return true;
    }

private:
    static bool isNameChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$';
    }
    void countLines(size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (fText[i] == '\n') ++fLine;
    }

    std::string const& fText;
    size_t fPos = 0;
    int fLine = 1;
};

int Grammar::symbolIndex(std::string const& name, int line, bool terminalHint) {
    auto it = byName.find(name);
    if (it != byName.end()) return it->second;
    Symbol s;
    s.name = name;
    s.terminal = terminalHint;
    s.declLine = line;
    symbols.push_back(s);
    byName[name] = static_cast<int>(symbols.size()) - 1;
    return static_cast<int>(symbols.size()) - 1;
}

void Grammar::parse(std::string const& text) {
    Scanner sc(text);
    int precLevel = 0;
    // Declarations.
    for (;;) {
        if (sc.atEnd()) throw GrammarError{sc.line(), "missing %%"};
        int const line = sc.line();
        if (sc.accept("%%")) break;
        if (sc.accept("%token")) {
            std::string n = sc.name();
            if (!sc.atNumber()) throw GrammarError{line, "%token " + n + " needs its number"};
            int num = sc.number();
            if (byName.count(n)) throw GrammarError{line, "token " + n + " declared twice"};
            int i = symbolIndex(n, line, true);
            symbols[i].number = num;
            continue;
        }
        Assoc assoc = Assoc::None;
        if (sc.accept("%left")) assoc = Assoc::Left;
        else if (sc.accept("%right")) assoc = Assoc::Right;
        else if (sc.accept("%nonassoc")) assoc = Assoc::Nonassoc;
        else if (sc.accept("%precedence")) assoc = Assoc::Precedence;
        if (assoc != Assoc::None) {
            ++precLevel;
            int const declLine = sc.line();
            // The names up to the end of the declaration's line.
            while (sc.atName() && sc.line() == declLine) {
                std::string n = sc.name();
                bool known = byName.count(n) != 0;
                int i = symbolIndex(n, declLine, true);
                if (!known) symbols[i].precOnly = true;
                if (symbols[i].prec) throw GrammarError{declLine, n + " has two precedences"};
                symbols[i].prec = precLevel;
                symbols[i].assoc = assoc;
            }
            continue;
        }
        if (sc.accept("%start")) {
            startName = sc.name();
            startLine = line;
            continue;
        }
        throw GrammarError{line, "unknown declaration"};
    }
    // Tokens: numbered as declared; precedence-only names are no symbols of the grammar.
    terminalCount = 0;
    for (Symbol const& s : symbols) {
        if (s.precOnly) continue;
        if (s.number < 0) throw GrammarError{s.declLine, s.name + " has no token number"};
        terminalCount = std::max(terminalCount, s.number + 1);
    }
    // Rules.
    std::vector<int> lhsOrder;  // indices of non-terminals in order of first definition
    for (;;) {
        if (sc.atEnd()) break;
        if (sc.accept("%%")) break;
        int const line = sc.line();
        std::string lhsName = sc.name();
        auto found = byName.find(lhsName);
        int lhs;
        if (found == byName.end()) {
            lhs = symbolIndex(lhsName, line, false);
        } else {
            lhs = found->second;
            if (symbols[lhs].terminal && !symbols[lhs].precOnly)
                throw GrammarError{line, "token " + lhsName + " on the left side of a rule"};
            if (symbols[lhs].precOnly)
                throw GrammarError{line, lhsName + " is a precedence name"};
        }
        if (std::find(lhsOrder.begin(), lhsOrder.end(), lhs) == lhsOrder.end())
            lhsOrder.push_back(lhs);
        if (!sc.accept(":")) throw GrammarError{line, "':' expected after " + lhsName};
        for (;;) {
            Production p;
            p.lhs = lhs;  // an index for now, a number below
            p.line = sc.line();
            bool empty = false;
            for (;;) {
                if (sc.accept("%empty")) {
                    empty = true;
                } else if (sc.accept("%prec")) {
                    int const pl = sc.line();
                    std::string n = sc.name();
                    auto it = byName.find(n);
                    if (it == byName.end() || !symbols[it->second].prec)
                        throw GrammarError{pl, "%prec " + n + ": no precedence"};
                    p.precSymbol = it->second;
                } else if (sc.peek() == '{') {
                    p.actionLine = sc.line();
                    p.action = sc.braced();
                    char c = sc.peek();
                    if (c != '|' && c != ';')
                        throw GrammarError{sc.line(), "an action must end its alternative"};
                } else if (sc.atName()) {
                    int const sl = sc.line();
                    std::string n = sc.name();
                    auto it = byName.find(n);
                    int i = it == byName.end() ? symbolIndex(n, sl, false) : it->second;
                    if (symbols[i].precOnly) throw GrammarError{sl, n + " is a precedence name"};
                    p.rhs.push_back(i);
                } else {
                    break;
                }
            }
            if (empty && !p.rhs.empty()) throw GrammarError{p.line, "%empty with symbols"};
            productions.push_back(p);
            if (sc.accept("|")) continue;
            if (sc.accept(";")) break;
            throw GrammarError{sc.line(), "'|' or ';' expected"};
        }
    }
    // Non-terminals are numbered after the tokens in the order of their first rule.
    int next = terminalCount;
    for (int i : lhsOrder) symbols[i].number = next++;
    symbolCount = next;
    indexOfNumber.assign(symbolCount, -1);
    for (size_t i = 0; i < symbols.size(); ++i) {
        Symbol const& s = symbols[i];
        if (s.precOnly) continue;
        if (s.number < 0)
            throw GrammarError{s.declLine, "symbol " + s.name + " is neither a token nor defined"};
        if (indexOfNumber[s.number] >= 0)
            throw GrammarError{s.declLine, "token number of " + s.name + " used twice"};
        indexOfNumber[s.number] = static_cast<int>(i);
    }
    for (Production& p : productions) {
        p.lhs = symbols[p.lhs].number;
        for (int& r : p.rhs) r = symbols[r].number;
    }
    if (startName.empty()) throw GrammarError{1, "no %start"};
    auto st = byName.find(startName);
    if (st == byName.end() || symbols[st->second].terminal)
        throw GrammarError{startLine, "start symbol " + startName + " has no rule"};
    startSymbol = symbols[st->second].number;
}

// ---------------------------------------------------------------------------------------------
// Automaton

constexpr int kMaxTerminals = 127;
using Lookahead = std::bitset<kMaxTerminals + 1>;
constexpr int kPropagate = kMaxTerminals;  // the '#' of the propagation method

struct Item {
    int prod;
    int dot;
    bool operator<(Item const& o) const { return prod != o.prod ? prod < o.prod : dot < o.dot; }
    bool operator==(Item const& o) const { return prod == o.prod && dot == o.dot; }
};

struct State {
    std::vector<Item> kernel;            // sorted
    std::vector<Item> closure;           // kernel first, then the added items
    std::map<int, int> transitions;      // symbol number -> state
    int accessing = -1;
};

struct Reduction {
    int prod;
    Lookahead la;
};

enum ResolutionKind { kShiftByDefault = 0, kShiftByPrecedence = 1, kReduceByPrecedence = 2 };

struct Conflict {
    int state;
    int token;
    int prod;
    ResolutionKind kind;
};

class Automaton {
public:
    explicit Automaton(Grammar const& g) : fG(g) {}

    void build();

    Grammar const& fG;
    std::vector<State> states;
    int acceptFrom = -1;    // the state that shifts the end token into acceptance
    State acceptState;      // kept for the description only
    std::vector<std::vector<Reduction>> reductions;  // per state
    std::vector<Conflict> conflicts;
    std::vector<std::string> rrErrors;
    std::vector<bool> nullable;
    std::vector<Lookahead> first;  // per non-terminal number
    std::vector<bool> productionUsed;

    // Resolved actions per state.
    std::vector<std::map<int, int>> shifts;        // token -> state
    std::vector<int> defaults;                     // production or 0
    std::vector<std::map<int, int>> exceptions;    // token -> production
    std::vector<std::map<int, int>> gotos;         // non-terminal -> state

private:
    std::vector<Item> closureOf(std::vector<Item> const& kernel) const;
    void computeFirst();
    Lookahead firstOfSequence(std::vector<int> const& seq, size_t from, Lookahead const& tail) const;
    void computeLookaheads();
    void resolve();
    int rulePrecedence(Production const& p) const;
};

std::vector<Item> Automaton::closureOf(std::vector<Item> const& kernel) const {
    std::vector<Item> items = kernel;
    std::vector<bool> added(fG.symbolCount, false);
    for (size_t i = 0; i < items.size(); ++i) {
        Production const& p = fG.productions[items[i].prod];
        if (items[i].dot >= static_cast<int>(p.rhs.size())) continue;
        int x = p.rhs[items[i].dot];
        if (fG.isTerminal(x) || added[x]) continue;
        added[x] = true;
        for (size_t q = 0; q < fG.productions.size(); ++q)
            if (fG.productions[q].lhs == x) items.push_back(Item{static_cast<int>(q), 0});
    }
    return items;
}

void Automaton::computeFirst() {
    nullable.assign(fG.symbolCount, false);
    first.assign(fG.symbolCount, Lookahead());
    for (bool changed = true; changed;) {
        changed = false;
        for (Production const& p : fG.productions) {
            Lookahead f = first[p.lhs];
            bool allNullable = true;
            for (int x : p.rhs) {
                if (fG.isTerminal(x)) {
                    f.set(x);
                    allNullable = false;
                    break;
                }
                f |= first[x];
                if (!nullable[x]) {
                    allNullable = false;
                    break;
                }
            }
            if (f != first[p.lhs]) {
                first[p.lhs] = f;
                changed = true;
            }
            if (allNullable && !nullable[p.lhs]) {
                nullable[p.lhs] = true;
                changed = true;
            }
        }
    }
}

Lookahead Automaton::firstOfSequence(std::vector<int> const& seq, size_t from,
                                     Lookahead const& tail) const {
    Lookahead f;
    for (size_t i = from; i < seq.size(); ++i) {
        int x = seq[i];
        if (fG.isTerminal(x)) {
            f.set(x);
            return f;
        }
        f |= first[x];
        if (!nullable[x]) return f;
    }
    return f | tail;
}

void Automaton::build() {
    if (fG.terminalCount > kMaxTerminals) {
        rrErrors.push_back("too many tokens");
        return;
    }
    computeFirst();
    // The start symbol's production: its last symbol must be token 0.
    int startProd = -1;
    for (size_t q = 0; q < fG.productions.size(); ++q) {
        if (fG.productions[q].lhs != fG.startSymbol) continue;
        if (startProd >= 0) {
            rrErrors.push_back("the start symbol must have one production");
            return;
        }
        startProd = static_cast<int>(q);
    }
    Production const& sp = fG.productions[startProd];
    if (sp.rhs.empty() || sp.rhs.back() != 0) {
        rrErrors.push_back("the start production must end with the token numbered 0");
        return;
    }
    std::map<std::vector<Item>, int> index;
    State s0;
    s0.kernel = {Item{startProd, 0}};
    s0.closure = closureOf(s0.kernel);
    index[s0.kernel] = 0;
    states.push_back(s0);
    for (size_t si = 0; si < states.size(); ++si) {
        // Successor kernels by symbol, in symbol order.
        std::map<int, std::vector<Item>> next;
        for (Item const& it : states[si].closure) {
            Production const& p = fG.productions[it.prod];
            if (it.dot < static_cast<int>(p.rhs.size()))
                next[p.rhs[it.dot]].push_back(Item{it.prod, it.dot + 1});
        }
        for (auto& [x, kernel] : next) {
            std::sort(kernel.begin(), kernel.end());
            kernel.erase(std::unique(kernel.begin(), kernel.end()), kernel.end());
            if (kernel.size() == 1 && kernel[0].prod == startProd &&
                kernel[0].dot == static_cast<int>(sp.rhs.size())) {
                acceptFrom = static_cast<int>(si);
                acceptState.kernel = kernel;
                acceptState.closure = kernel;
                acceptState.accessing = x;
                continue;
            }
            auto found = index.find(kernel);
            int target;
            if (found == index.end()) {
                target = static_cast<int>(states.size());
                index[kernel] = target;
                State ns;
                ns.kernel = kernel;
                ns.closure = closureOf(kernel);
                ns.accessing = x;
                states.push_back(ns);
            } else {
                target = found->second;
            }
            states[si].transitions[x] = target;
        }
    }
    productionUsed.assign(fG.productions.size(), false);
    for (State const& s : states)
        for (Item const& it : s.closure) productionUsed[it.prod] = true;
    productionUsed[startProd] = true;
    computeLookaheads();
    resolve();
}

void Automaton::computeLookaheads() {
    size_t const n = states.size();
    // Kernel lookaheads, and for every state the lookaheads of its completed non-kernel
    // items (the empty productions of its closure) as spontaneous part plus kernel sources.
    std::vector<std::vector<Lookahead>> kernelLa(n);
    struct Link {
        int fromState, fromItem, toState, toItem;
    };
    std::vector<Link> links;
    struct EmptyReduction {
        int prod;
        Lookahead spontaneous;
        std::vector<int> fromItems;  // kernel items whose lookaheads flow in
    };
    std::vector<std::vector<EmptyReduction>> empties(n);
    for (size_t s = 0; s < n; ++s) kernelLa[s].assign(states[s].kernel.size(), Lookahead());

    auto kernelPos = [&](int state, Item const& it) {
        auto const& k = states[state].kernel;
        return static_cast<int>(std::lower_bound(k.begin(), k.end(), it) - k.begin());
    };

    for (size_t s = 0; s < n; ++s) {
        State const& st = states[s];
        // Index of every closure item for the LR(1) closure below.
        std::map<Item, int> pos;
        for (size_t i = 0; i < st.closure.size(); ++i) pos[st.closure[i]] = static_cast<int>(i);
        for (size_t k = 0; k < st.kernel.size(); ++k) {
            std::vector<Lookahead> la(st.closure.size());
            std::vector<bool> queued(st.closure.size(), false);
            std::vector<int> work;
            la[pos[st.kernel[k]]].set(kPropagate);
            work.push_back(pos[st.kernel[k]]);
            queued[work.back()] = true;
            while (!work.empty()) {
                int i = work.back();
                work.pop_back();
                queued[i] = false;
                Item const it = st.closure[i];
                Production const& p = fG.productions[it.prod];
                if (it.dot >= static_cast<int>(p.rhs.size())) continue;
                int x = p.rhs[it.dot];
                if (fG.isTerminal(x)) continue;
                Lookahead f = firstOfSequence(p.rhs, it.dot + 1, la[i]);
                for (size_t q = 0; q < fG.productions.size(); ++q) {
                    if (fG.productions[q].lhs != x) continue;
                    int j = pos[Item{static_cast<int>(q), 0}];
                    Lookahead merged = la[j] | f;
                    if (merged != la[j]) {
                        la[j] = merged;
                        if (!queued[j]) {
                            queued[j] = true;
                            work.push_back(j);
                        }
                    }
                }
            }
            for (size_t i = 0; i < st.closure.size(); ++i) {
                if (la[i].none()) continue;
                Item const it = st.closure[i];
                Production const& p = fG.productions[it.prod];
                if (it.dot >= static_cast<int>(p.rhs.size())) {
                    if (it.dot == 0) {  // an empty production of the closure
                        auto& list = empties[s];
                        auto e = std::find_if(list.begin(), list.end(),
                                              [&](EmptyReduction const& r) { return r.prod == it.prod; });
                        if (e == list.end()) {
                            list.push_back(EmptyReduction{it.prod, Lookahead(), {}});
                            e = list.end() - 1;
                        }
                        Lookahead sp = la[i];
                        sp.reset(kPropagate);
                        e->spontaneous |= sp;
                        if (la[i].test(kPropagate)) e->fromItems.push_back(static_cast<int>(k));
                    }
                    continue;
                }
                int x = p.rhs[it.dot];
                auto t = st.transitions.find(x);
                if (t == st.transitions.end()) continue;  // the folded accept transition
                Item target{it.prod, it.dot + 1};
                int tk = kernelPos(t->second, target);
                Lookahead sp = la[i];
                sp.reset(kPropagate);
                kernelLa[t->second][tk] |= sp;
                if (la[i].test(kPropagate))
                    links.push_back(Link{static_cast<int>(s), static_cast<int>(k), t->second, tk});
            }
        }
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (Link const& l : links) {
            Lookahead merged = kernelLa[l.toState][l.toItem] | kernelLa[l.fromState][l.fromItem];
            if (merged != kernelLa[l.toState][l.toItem]) {
                kernelLa[l.toState][l.toItem] = merged;
                changed = true;
            }
        }
    }
    reductions.assign(n, {});
    for (size_t s = 0; s < n; ++s) {
        State const& st = states[s];
        for (size_t k = 0; k < st.kernel.size(); ++k) {
            Item const it = st.kernel[k];
            if (it.dot == static_cast<int>(fG.productions[it.prod].rhs.size()))
                reductions[s].push_back(Reduction{it.prod, kernelLa[s][k]});
        }
        for (EmptyReduction const& e : empties[s]) {
            Lookahead la = e.spontaneous;
            for (int k : e.fromItems) la |= kernelLa[s][k];
            reductions[s].push_back(Reduction{e.prod, la});
        }
        std::sort(reductions[s].begin(), reductions[s].end(),
                  [](Reduction const& a, Reduction const& b) { return a.prod < b.prod; });
    }
}

int Automaton::rulePrecedence(Production const& p) const {
    if (p.precSymbol >= 0) return fG.symbols[p.precSymbol].prec;
    for (size_t i = p.rhs.size(); i-- > 0;)
        if (fG.isTerminal(p.rhs[i])) return fG.sym(p.rhs[i]).prec;
    return 0;
}

void Automaton::resolve() {
    size_t const n = states.size();
    shifts.assign(n, {});
    gotos.assign(n, {});
    exceptions.assign(n, {});
    defaults.assign(n, 0);
    for (size_t s = 0; s < n; ++s) {
        for (auto const& [x, t] : states[s].transitions) {
            if (fG.isTerminal(x)) shifts[s][x] = t;
            else gotos[s][x] = t;
        }
        auto& reds = reductions[s];
        if (reds.empty()) continue;
        for (int t = 0; t < fG.terminalCount; ++t) {
            std::vector<int> on;
            for (Reduction const& r : reds)
                if (r.la.test(t)) on.push_back(r.prod);
            if (on.size() > 1) {
                std::ostringstream os;
                os << "reduce/reduce conflict in state " << s << " on " << fG.nameOf(t) << ":";
                for (int q : on) os << " production " << q << " (line " << fG.productions[q].line << ")";
                rrErrors.push_back(os.str());
                continue;
            }
            if (on.empty() || !shifts[s].count(t)) continue;
            int const q = on[0];
            int const rp = rulePrecedence(fG.productions[q]);
            int const tp = fG.sym(t).prec;
            ResolutionKind kind = kShiftByDefault;
            if (rp && tp) {
                Assoc a = fG.sym(t).assoc;
                if (tp > rp) kind = kShiftByPrecedence;
                else if (tp < rp) kind = kReduceByPrecedence;
                else if (a == Assoc::Left) kind = kReduceByPrecedence;
                else if (a == Assoc::Right) kind = kShiftByPrecedence;
                else {
                    std::ostringstream os;
                    os << "state " << s << ": the non-associative " << fG.nameOf(t)
                       << " would need an error entry, which these tables cannot hold";
                    rrErrors.push_back(os.str());
                    continue;
                }
            }
            conflicts.push_back(Conflict{static_cast<int>(s), t, q, kind});
            if (kind == kReduceByPrecedence) shifts[s].erase(t);
            for (Reduction& r : reds)
                if (r.prod == q && kind != kReduceByPrecedence) r.la.reset(t);
        }
        defaults[s] = reds.front().prod;
        for (size_t i = 1; i < reds.size(); ++i)
            for (int t = 0; t < fG.terminalCount; ++t)
                if (reds[i].la.test(t) && !shifts[s].count(t)) exceptions[s][t] = reds[i].prod;
    }
}

// ---------------------------------------------------------------------------------------------
// Packing

struct Packed {
    std::vector<int> base;
    std::vector<int> table;
    std::vector<std::pair<int, int>> pairs;  // from index 1: (state, production)
};

Packed pack(Automaton const& a) {
    size_t const n = a.states.size();
    Packed out;
    out.base.assign(n, 0);
    out.pairs.push_back({0, 0});
    std::vector<std::vector<std::pair<int, int>>> rows(n);
    for (size_t s = 0; s < n; ++s) {
        for (auto const& [t, target] : a.shifts[s]) rows[s].push_back({t, target});
        for (auto const& [t, prod] : a.exceptions[s]) {
            out.pairs.push_back({static_cast<int>(s), prod});
            rows[s].push_back({t, -static_cast<int>(out.pairs.size() - 1)});
        }
        for (auto const& [x, target] : a.gotos[s]) rows[s].push_back({x, target});
        std::sort(rows[s].begin(), rows[s].end());
    }
    // The start state first, then the widest rows.
    std::vector<int> order;
    for (size_t s = 1; s < n; ++s) order.push_back(static_cast<int>(s));
    std::stable_sort(order.begin(), order.end(),
                     [&](int x, int y) { return rows[x].size() > rows[y].size(); });
    order.insert(order.begin(), 0);
    std::vector<bool> used;  // table slots
    std::set<int> bases;
    int emptyBase = -1;
    for (int s : order) {
        auto const& row = rows[s];
        if (row.empty()) {
            // Never consulted with a valid index: the base only has to be unique.
            while (bases.count(emptyBase - a.fG.symbolCount)) --emptyBase;
            out.base[s] = emptyBase - a.fG.symbolCount;
            bases.insert(out.base[s]);
            --emptyBase;
            continue;
        }
        for (int b = -row.front().first;; ++b) {
            if (bases.count(b)) continue;
            bool fits = true;
            for (auto const& [x, v] : row) {
                size_t i = static_cast<size_t>(b + x);
                if (i < used.size() && used[i]) {
                    fits = false;
                    break;
                }
            }
            if (!fits) continue;
            for (auto const& [x, v] : row) {
                size_t i = static_cast<size_t>(b + x);
                if (i >= used.size()) {
                    used.resize(i + 1, false);
                    out.table.resize(i + 1, 0);
                }
                used[i] = true;
                out.table[i] = v;
            }
            out.base[s] = b;
            bases.insert(b);
            break;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Output

std::string cString(std::string const& s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') r += '\\';
        r += c;
    }
    return r + "\"";
}

template <class T>
void writeArray(std::ostream& os, char const* type, char const* name, std::vector<T> const& v) {
    os << "extern " << type << " const " << name << "[];\n";
    os << type << " const " << name << "[] = {";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i % 12 == 0) os << "\n   ";
        os << ' ' << v[i] << ',';
    }
    os << "\n};\n\n";
}

std::string productionText(Grammar const& g, Production const& p) {
    std::string t = g.nameOf(p.lhs) + " ->";
    if (p.rhs.empty()) t += " %empty";
    for (int x : p.rhs) t += " " + g.nameOf(x);
    return t;
}

// $$ and $i of an action as C++ expressions; false with a message for a bad reference.
bool translateAction(Production const& p, std::string& out, std::string& error) {
    std::string const& a = p.action;
    out.clear();
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c == '"' || c == '\'') {
            size_t j = i + 1;
            while (j < a.size() && a[j] != c) j += a[j] == '\\' ? 2 : 1;
            out.append(a, i, j + 1 - i);
            i = j;
            continue;
        }
        if (c != '$') {
            out += c;
            continue;
        }
        if (i + 1 < a.size() && a[i + 1] == '$') {
            out += "yyval";
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < a.size() && std::isdigit(static_cast<unsigned char>(a[j]))) ++j;
        if (j == i + 1) {
            error = "'$' without a value";
            return false;
        }
        int k = std::atoi(a.substr(i + 1, j - i - 1).c_str());
        if (k < 1 || k > static_cast<int>(p.rhs.size())) {
            error = "$" + std::to_string(k) + " outside the right side";
            return false;
        }
        out += "yyrhs[" + std::to_string(k - 1) + "]";
        i = j - 1;
    }
    return true;
}

// The generated files belong together: none replaces its earlier version unless all were
// written whole.
bool writeFiles(std::vector<std::pair<std::string, std::string>> const& files) {
    std::vector<std::unique_ptr<utio::OutputFile>> outputs;
    for (auto const& file : files) {
        outputs.push_back(std::make_unique<utio::OutputFile>(file.first));
        outputs.back()->write(file.second);
    }
    for (auto& output : outputs)
        if (!output->finish()) {
            std::cerr << "lalrgen: " << output->error() << "\n";
            return false;
        }
    for (auto& output : outputs)
        if (!output->commit()) {
            std::cerr << "lalrgen: " << output->error() << "\n";
            return false;
        }
    return true;
}

int run(std::string const& grammarPath, std::string const& outDir) {
    std::ifstream in(grammarPath, std::ios::binary);
    if (!in) {
        std::cerr << "lalrgen: cannot read " << grammarPath << "\n";
        return 1;
    }
    std::stringstream buf;
    buf << in.rdbuf();
    std::string const text = buf.str();
    Grammar g;
    g.file = grammarPath;
    try {
        g.parse(text);
    } catch (GrammarError const& e) {
        std::cerr << grammarPath << ":" << e.line << ": error: " << e.text << "\n";
        return 1;
    }
    Automaton a(g);
    a.build();
    if (!a.rrErrors.empty()) {
        for (std::string const& e : a.rrErrors) std::cerr << grammarPath << ": error: " << e << "\n";
        return 1;
    }
    if (a.acceptFrom < 0) {
        std::cerr << grammarPath << ": error: no state accepts\n";
        return 1;
    }
    for (size_t q = 0; q < g.productions.size(); ++q) {
        if (a.productionUsed[q]) continue;
        std::cerr << grammarPath << ":" << g.productions[q].line << ": note: production " << q
                  << " is not reachable from the start symbol\n";
    }
    Packed pk = pack(a);
    size_t const nStates = a.states.size();
    size_t const nProds = g.productions.size();

    // Actions first: a bad $ reference is an error of the grammar.
    std::ostringstream act;
    act << "// Generated by lalrgen from " << grammarPath << "; do not edit.\n"
        << "#include \"MParser.hpp\"\n\n"
        << "namespace dnvl {\n\n"
        << "namespace {\nusing N = NonTerminal;\nusing T = MTokenId;\n}  // namespace\n\n"
        << "ParseTree* MParser::reduce(int yyproduction, ParseTree* yyrhs, ParseTree& yyval) {\n"
        << "    (void)yyrhs;\n"
        << "    (void)yyval;\n"
        << "    switch (yyproduction) {\n";
    for (size_t q = 0; q < nProds; ++q) {
        Production const& p = g.productions[q];
        if (p.action.empty()) continue;
        std::string code, error;
        if (!translateAction(p, code, error)) {
            std::cerr << grammarPath << ":" << p.actionLine << ": error: " << error << "\n";
            return 1;
        }
        act << "    case " << q << ": {  // " << productionText(g, p) << "\n"
            << "#line " << p.actionLine << " " << cString(grammarPath) << "\n"
            << code << "\n"
            << "    } break;\n";
    }
    act << "    default:\n        break;\n    }\n    return nullptr;\n}\n\n}  // namespace dnvl\n";

    std::ostringstream hdr;
    hdr << "// Generated by lalrgen from " << grammarPath << "; do not edit.\n"
        << "#ifndef DNVL_PARSETABLES_HPP\n#define DNVL_PARSETABLES_HPP\n\n"
        << "namespace dnvl {\nnamespace parse_tables {\n\n"
        << "constexpr int kStateCount = " << nStates << ";\n"
        << "constexpr int kAcceptState = " << a.acceptFrom << ";\n"
        << "constexpr int kEndToken = 0;\n"
        << "constexpr int kTokenCount = " << g.terminalCount << ";\n"
        << "constexpr int kSymbolCount = " << g.symbolCount << ";\n"
        << "constexpr int kProductionCount = " << nProds << ";\n"
        << "constexpr int kPackedSize = " << pk.table.size() << ";\n"
        << "constexpr int kPairCount = " << pk.pairs.size() - 1 << ";\n\n"
        << "// Row offset of each state in kPacked.\nextern short const kBase[];\n"
        << "// > 0: a state; < 0: minus an exception pair number; 0: nothing.\n"
        << "extern short const kPacked[];\n"
        << "extern unsigned short const kAccessing[];\n"
        << "// Production reduced by default, 0 for an error.\n"
        << "extern unsigned short const kDefault[];\n"
        << "// From index 1: state, production.\nextern unsigned short const kPairs[][2];\n"
        << "extern unsigned short const kLeft[];\n"
        << "extern unsigned char const kLength[];\n\n"
        << "}  // namespace parse_tables\n}  // namespace dnvl\n\n#endif\n";

    std::ostringstream tab;
    tab << "// Generated by lalrgen from " << grammarPath << "; do not edit.\n"
        << "#include \"ParseTables.hpp\"\n\n"
        << "namespace dnvl {\nnamespace parse_tables {\n\n";
    std::vector<int> base(pk.base.begin(), pk.base.end());
    for (int b : base)
        if (b < -32768 || b > 32767) {
            std::cerr << "lalrgen: a base does not fit 16 bits\n";
            return 1;
        }
    if (pk.table.size() > 32767 || nStates > 32767) {
        std::cerr << "lalrgen: the tables do not fit 16 bits\n";
        return 1;
    }
    writeArray(tab, "short", "kBase", base);
    writeArray(tab, "short", "kPacked", pk.table);
    std::vector<int> accessing, defaults, left, length;
    for (State const& s : a.states) accessing.push_back(s.accessing < 0 ? 0 : s.accessing);
    defaults = a.defaults;
    for (Production const& p : g.productions) {
        left.push_back(p.lhs);
        if (p.rhs.size() > 255) {
            std::cerr << "lalrgen: a right side is too long\n";
            return 1;
        }
        length.push_back(static_cast<int>(p.rhs.size()));
    }
    writeArray(tab, "unsigned short", "kAccessing", accessing);
    writeArray(tab, "unsigned short", "kDefault", defaults);
    tab << "extern unsigned short const kPairs[][2];\n"
        << "unsigned short const kPairs[][2] = {";
    for (auto const& [st, prod] : pk.pairs) tab << "\n    {" << st << ", " << prod << "},";
    tab << "\n};\n\n";
    writeArray(tab, "unsigned short", "kLeft", left);
    writeArray(tab, "unsigned char", "kLength", length);
    tab << "}  // namespace parse_tables\n}  // namespace dnvl\n";

    // The description of the automaton for the tests.
    std::ostringstream ih;
    ih << "// Generated by lalrgen from " << grammarPath << "; do not edit.\n"
       << "#ifndef DNVL_PARSETABLESINFO_HPP\n#define DNVL_PARSETABLESINFO_HPP\n\n"
       << "namespace dnvl {\nnamespace parse_tables_info {\n\n"
       << "struct KernelItem {\n    unsigned short production;\n    unsigned short dot;\n};\n"
       << "struct ConflictRecord {\n    unsigned short state;\n    unsigned short token;\n"
       << "    unsigned short production;\n"
       << "    // 0 shifted by the conflict rule, 1 shifted by precedence, 2 reduced by precedence\n"
       << "    unsigned char resolution;\n};\n\n"
       << "// Productions as \"Lhs -> A B\" (\"Lhs -> %empty\"); whether the automaton uses them.\n"
       << "extern char const* const kProductionText[];\n"
       << "extern bool const kProductionUsed[];\n"
       << "// Symbol names by number (\"$unnamed\" for a token number without a name).\n"
       << "extern char const* const kSymbolName[];\n"
       << "// Kernel items of state s: kKernel[kKernelStart[s]] .. kKernel[kKernelStart[s+1]-1];\n"
       << "// the last state, number kStateCount of the tables, is the accept state they leave out.\n"
       << "extern unsigned short const kKernelStart[];\n"
       << "extern KernelItem const kKernel[];\n"
       << "extern ConflictRecord const kConflicts[];\n"
       << "constexpr int kConflictCount = " << a.conflicts.size() << ";\n\n"
       << "}  // namespace parse_tables_info\n}  // namespace dnvl\n\n#endif\n";
    std::ostringstream ic;
    ic << "// Generated by lalrgen from " << grammarPath << "; do not edit.\n"
       << "#include \"ParseTablesInfo.hpp\"\n\n"
       << "namespace dnvl {\nnamespace parse_tables_info {\n\n"
       << "char const* const kProductionText[] = {\n";
    for (Production const& p : g.productions) ic << "    " << cString(productionText(g, p)) << ",\n";
    ic << "};\n\nbool const kProductionUsed[] = {";
    for (size_t q = 0; q < nProds; ++q) ic << (q % 16 == 0 ? "\n   " : "") << (a.productionUsed[q] ? " true," : " false,");
    ic << "\n};\n\nchar const* const kSymbolName[] = {\n";
    for (int x = 0; x < g.symbolCount; ++x) ic << "    " << cString(g.nameOf(x)) << ",\n";
    ic << "};\n\n";
    std::vector<int> kstart;
    std::ostringstream items;
    int count = 0;
    auto addKernel = [&](State const& s) {
        kstart.push_back(count);
        for (Item const& it : s.kernel) {
            items << "\n    {" << it.prod << ", " << it.dot << "},";
            ++count;
        }
    };
    for (State const& s : a.states) addKernel(s);
    addKernel(a.acceptState);
    kstart.push_back(count);
    ic << "unsigned short const kKernelStart[] = {";
    for (size_t i = 0; i < kstart.size(); ++i) ic << (i % 12 == 0 ? "\n   " : "") << ' ' << kstart[i] << ',';
    ic << "\n};\n\nKernelItem const kKernel[] = {" << items.str() << "\n};\n\n";
    ic << "ConflictRecord const kConflicts[] = {";
    for (Conflict const& c : a.conflicts)
        ic << "\n    {" << c.state << ", " << c.token << ", " << c.prod << ", " << c.kind << "},";
    if (a.conflicts.empty()) ic << "\n    {0, 0, 0, 0},";
    ic << "\n};\n\n}  // namespace parse_tables_info\n}  // namespace dnvl\n";

    bool ok = writeFiles({{outDir + "/ParserActions.cpp", act.str()},
                          {outDir + "/ParseTables.hpp", hdr.str()},
                          {outDir + "/ParseTables.cpp", tab.str()},
                          {outDir + "/ParseTablesInfo.hpp", ih.str()},
                          {outDir + "/ParseTablesInfo.cpp", ic.str()}});
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: lalrgen GRAMMAR.y OUTDIR\n"
        "Writes the LALR(1) parse tables, the reduction actions and a description of the\n"
        "automaton of GRAMMAR.y into OUTDIR.\n"
        "Exit status: 0 when written; 1 for a grammar error or a reduce/reduce conflict; 2 for a\n"
        "command line it cannot use.\n";
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::cout << usage;
        return 0;
    }
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') {
            std::cerr << "lalrgen: unknown option '" << argv[i] << "'\n" << usage;
            return 2;
        }
    if (argc != 3) {
        std::cerr << "lalrgen: expected two arguments\n" << usage;
        return 2;
    }
    return run(argv[1], argv[2]);
}
