// The kinds of the parse tree's non-terminal nodes.
#ifndef DNVL_NONTERMINAL_HPP
#define DNVL_NONTERMINAL_HPP

#include <iosfwd>

#include "lang/langparse/LangParseExport.hpp"

namespace dnvl {

// Numbers the node kinds that a ParseTree record keeps in its code field and turns them back into
// text for dumps; the generated reduction actions reach the kinds through a local alias of this
// class.
class LANGPARSE_EXPORT NonTerminal {
public:
    // Values run from 0 without gaps. Since 0 is Case, a value-initialised code reads as Case, so
    // check that a node is non-terminal before trusting its kind.
    enum Value : unsigned int {
        Case, Colon, Colon3, Stmts, Functions, ForStmt, ArrayBody, FileGoal, PlusExponent,
        MinusExponent, NotExponent, Matrix, WhileStmt, NoFcnInputs, FcnInputs, Row, ElseifStmt,
        SwitchStmt, PossibleElseif, Cases, CommandDual, IdList, Id_or_keyword_1, UnaryPlus,
        UnaryMinus, Not, At, Add, Sub, ExprList, CellArray, FcnNoOutputs, FcnOneOutput,
        FcnManyOutputs, NoElse, Else, NoOtherwise, Otherwise, ParenExpr, Assign, MultiAssign,
        IdSeq, Power, DotPower, Transpose, DotTranspose, IfStmt, Dot, CellIndex, Subsref,
        OpenFcnDef, ClosedFcnDef, Mul, DotMul, Div, DotDiv, RDiv, DotRDiv, Global, Persistent,
        Lt, Le, Gt, Ge, Eq, Ne, ExprStmt, NonExprStmt, TryStmt, NoCatch, Catch, CatchE,
        DualParameters, AnonymousFunction, OrOr, Or, And, AndAnd, DotParen, AvPairs, AvPair,
        Model, Baseclass, ModelDeclaration, ModelDeclarationBlock, ModelItemDeclarationList,
        ModelItemDeclaration, EquationBlock, EqnStmts, Equation, ItermediateTerm, Der,
        UnitExpression
    };
    // Derived from the last enumerator (92 + 1), so a kind appended after UnitExpression must be
    // named here instead.
    static constexpr unsigned int COUNT = UnitExpression + 1;  // 93

    // The kind's name ("Case" ... "UnitExpression"); "????" outside the kinds.
    static char const* name(Value value);
};

// Without this overload the unscoped enum would promote to an integer and print as a number.
LANGPARSE_EXPORT std::ostream& operator<<(std::ostream& os, NonTerminal::Value value);

}  // namespace dnvl

#endif
