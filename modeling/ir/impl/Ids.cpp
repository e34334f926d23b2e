/*
 * Describes operators by id: operand count, symbol or function spelling, and whether the operator
 * is written with a symbol. Both tables are indexed by the id, so their entries must keep the
 * order of the enumeration, with null where an operator lacks that spelling.
 */
#include "ir/Ids.hpp"

namespace pmir {

namespace {

char const* const kFunctionNames[OpId::NUM_OPERATORS] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, "sqrt",  "exp",   "log",   "log10", "sin",   "cos",
    "tan",   "asin",  "acos",  "atan",  "sinh",  "cosh",  "tanh",  "sign",  "atan2", "pow"};

char const* const kSymbols[OpId::NUM_OPERATORS] = {
    "!",     "&&",    "||",    "-",     "+",     "-",     "*",     "/",     "<",     ">",
    "<=",    ">=",    "==",    "!=",    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

unsigned OpId::getNumOperands(Type op) {
    if (!isValid(op)) return 0;
    if (op == LOGICAL_NOT || op == UNARY_MINUS) return 1;
    // Relies on SQRT to SIGN being contiguous; atan2 and pow come after SIGN and fall through to
    // two operands.
    if (op >= SQRT && op <= SIGN) return 1;
    return 2;
}

bool OpId::isNative(Type op) { return op >= LOGICAL_NOT && op <= NOT_EQUAL; }

char const* OpId::getFunctionName(Type op) { return isValid(op) ? kFunctionNames[op] : nullptr; }

char const* OpId::getSymbol(Type op) { return isValid(op) ? kSymbols[op] : nullptr; }

}  // namespace pmir
