// The syntax tree of host-language code: expressions, statements, functions and the unit of
// one file. Names are given slots at parse time, one table per function (and per anonymous
// function), so that a variable is found by index while the code runs.
#ifndef CORVEX_INTERP_SYNTAXTREE_HPP
#define CORVEX_INTERP_SYNTAXTREE_HPP

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Value.hpp"

namespace interpi {
namespace lang {

struct Position {
    int line = 0;
    int column = 0;
};

enum class Op : unsigned char {
    // binary, in the host's names of their methods
    Plus, Minus, Times, MTimes, RDivide, MRDivide, LDivide, MLDivide, Power, MPower,
    Lt, Le, Gt, Ge, Eq, Ne, And, Or, AndAnd, OrOr,
    // unary
    UMinus, UPlus, Not, Transpose, CTranspose
};
// The host function of an operator ("plus", "mtimes", ...).
const char* opName(Op op);

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;
struct AnonymousFunction;

// One level of a postfix chain: f(args), c{args}, s.name, s.(expr).
struct Suffix {
    enum Kind : unsigned char { Paren, Brace, Field, DynamicField } kind = Paren;
    Position pos;
    std::vector<ExprPtr> args;  // Paren, Brace; DynamicField: its one expression
    std::string name;           // Field
};

enum class ExprKind : unsigned char {
    Number,          // constant
    String,          // constant
    Name,            // a variable or a function called without arguments
    Colon,           // ':' standing alone as a subscript
    End,             // 'end' in a subscript
    Binary,          // operands[0] op operands[1]
    Unary,           // op operands[0]
    Range,           // operands: start, stop or start, step, stop
    Chain,           // base (a Name or another expression) followed by suffixes
    Matrix,          // rows
    CellArray,       // rows
    AnonFunction,    // anon
    FunctionHandle,  // @name
};

// A call site's resolution of a name, valid while the generation it was made in lasts.
struct CallCache {
    unsigned long generation = 0;
    int kind = 0;
    const void* target = nullptr;
    long extra = 0;
};

struct Expr {
    ExprKind kind;
    Position pos;
    Op op = Op::Plus;
    std::string name;  // Name, FunctionHandle; String: the text
    int slot = -1;     // Name: the variable's slot
    Value constant;    // Number, String
    std::vector<ExprPtr> operands;
    ExprPtr base;                  // Chain
    std::vector<Suffix> suffixes;  // Chain
    std::vector<std::vector<ExprPtr>> rows;  // Matrix, CellArray
    std::shared_ptr<AnonymousFunction> anon;
    mutable CallCache cache;

    Expr(ExprKind k, Position p) : kind(k), pos(p) {}
    // Takes its operands apart in a loop: a chain of operators is as deep as it is long.
    ~Expr();
    Expr(const Expr&) = delete;
    Expr& operator=(const Expr&) = delete;
};

// A table of the names of one function: every name the body uses gets a slot.
struct SlotTable {
    std::vector<std::string> names;
    std::unordered_map<std::string, int> index;
    int slotOf(const std::string& name) {
        auto it = index.find(name);
        if (it != index.end()) return it->second;
        const int slot = static_cast<int>(names.size());
        names.push_back(name);
        index.emplace(name, slot);
        return slot;
    }
    int find(const std::string& name) const {
        auto it = index.find(name);
        return it == index.end() ? -1 : it->second;
    }
};

struct AnonymousFunction {
    std::vector<int> params;  // slots; varargin, when last, takes the rest
    bool varargin = false;
    ExprPtr body;
    SlotTable slots;
    // (own slot, slot of the enclosing function) of every other name of the body: the value it
    // has when the handle is made is kept with the handle.
    std::vector<std::pair<int, int>> captures;
    std::string text;  // "@(x)x+1", as shown by func2str
};

struct Stmt;
using Block = std::vector<std::unique_ptr<Stmt>>;

// The target of an assignment: a name and the subscripts below it; '~' discards an output.
struct Target {
    Position pos;
    bool discard = false;
    std::string name;
    int slot = -1;
    std::vector<Suffix> suffixes;
};

enum class StmtKind : unsigned char {
    Expression, Assign, If, For, While, Switch, Try, Break, Continue, Return
};

struct Stmt {
    StmtKind kind;
    Position pos;
    bool print = false;            // not ended by a semicolon: the result is displayed
    ExprPtr expr;                  // Expression, Assign (the value), For, While, Switch
    std::vector<Target> targets;   // Assign: one, or several for [a, b] = ...
    bool bracketed = false;        // Assign: [c{:}] = ... takes as many outputs as c{:} names
    std::vector<std::pair<ExprPtr, Block>> branches;  // If (condition, body), Switch (case, body)
    bool hasElse = false;
    Block elseBody;                // If's else, Switch's otherwise
    Block body;                    // For, While, Try
    int loopSlot = -1;             // For
    std::string catchName;         // Try
    int catchSlot = -1;
    Block catchBody;

    Stmt(StmtKind k, Position p) : kind(k), pos(p) {}
};

struct FunctionDef {
    std::string name;
    Position pos;
    std::vector<int> params;   // slots; varargin, when last, takes the rest
    std::vector<int> outputs;  // slots; varargout, when last, gives the rest
    bool varargin = false;
    bool varargout = false;
    Block body;
    SlotTable slots;
    int ansSlot = -1;
    bool closed = false;  // by an 'end' of its own
};

// The code of one file: a script (body only) or function file (its functions, the first being
// the one the file is called by).
struct Unit {
    std::string file;      // as shown in errors and stacks
    bool script = false;
    FunctionDef main;      // a script's body
    std::vector<std::unique_ptr<FunctionDef>> functions;
    std::unordered_map<std::string, const FunctionDef*> byName;
    bool holdsCode = false;  // anything but comments and blank lines
};

}  // namespace lang
}  // namespace interpi

#endif
