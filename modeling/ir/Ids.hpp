// Numbering of the expression IR: operators, scope kinds, node kinds, type and statement ids.
// The numbers are stored in documents and lowering tables, so they never change.
#ifndef PMIR_IDS_HPP
#define PMIR_IDS_HPP

#include "ir/IrKernelExport.hpp"

namespace pmir {

struct IRKERNEL_EXPORT OpId {
    enum Type {
        LOGICAL_NOT = 0,
        LOGICAL_AND = 1,
        LOGICAL_OR = 2,
        UNARY_MINUS = 3,
        ADD = 4,
        MINUS = 5,
        MULTIPLY = 6,
        TIMES = MULTIPLY,
        DIVISION = 7,
        LESS = 8,
        GREATER = 9,
        LESS_OR_EQUAL = 10,
        GREATER_OR_EQUAL = 11,
        EQUAL = 12,
        NOT_EQUAL = 13,
        SQRT = 14,
        EXP = 15,
        LOG = 16,
        LOG10 = 17,
        SIN = 18,
        COS = 19,
        TAN = 20,
        ASIN = 21,
        ACOS = 22,
        ATAN = 23,
        SINH = 24,
        COSH = 25,
        TANH = 26,
        SIGN = 27,
        ATAN2 = 28,
        POW = 29
    };
    static constexpr int NUM_OPERATORS = 30;

    static bool isValid(Type op) { return op >= 0 && op < NUM_OPERATORS; }
    // 1 for LOGICAL_NOT, UNARY_MINUS and SQRT ... SIGN; 2 for the others; 0 for an invalid id.
    static unsigned getNumOperands(Type op);
    // The operators 0-13, which lower to the code generator's own operators.
    static bool isNative(Type op);
    // The C function a non-native operator calls ("sqrt" ... "pow"); null for 0-13.
    static char const* getFunctionName(Type op);
    // The printed symbol of a native operator ("!", "&&", ..., "!="); null for 14-29.
    static char const* getSymbol(Type op);
};

struct IRKERNEL_EXPORT FunctionScopeType {
    enum Type { INPUTS = 0, OUTPUTS = 1, LOCALS = 2 };
};

struct IRKERNEL_EXPORT ScopeItemType {
    enum Type { MODULE = 0, VARIABLE = 1, FUNCTION = 2 };
};

struct IRKERNEL_EXPORT ExpressionDataType {
    enum Type {
        CONSTANT = 0,
        VARIABLE_REF = 1,
        OPERATOR = 2,
        FUNCTION_REF = 3,
        FUNCTION_CALL = 4,
        MATRIX_REF = 5,
        SUB_MATRIX = 6,
        CUSTOM = 7
    };
};

struct IRKERNEL_EXPORT TypeId {
    enum Type { BUILTIN = 0, FUNCTION_SIGNATURE = 1, MATRIX = 2 };
};

struct IRKERNEL_EXPORT StatementType {
    enum Type { ASSIGNMENT = 0, IF = 1 };
};

}  // namespace pmir

#endif
