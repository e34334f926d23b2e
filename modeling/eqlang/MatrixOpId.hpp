// Ids of the matrix operators, in the order of the host method names that the host bindings
// expose ("plus" ... "cunit", "uplus" ... "linear"); the numbers never change.
#ifndef EQUATION_LANGUAGE_MATRIXOPID_HPP
#define EQUATION_LANGUAGE_MATRIXOPID_HPP

#include "eqlang/EqLangExport.hpp"

namespace equation_language {

struct EQLANG_EXPORT BinaryMatrixOpId {
    enum Type {
        PLUS = 0,
        MINUS = 1,
        TIMES = 2,
        MTIMES = 3,
        MLDIVIDE = 4,
        MRDIVIDE = 5,
        POWER = 6,
        MPOWER = 7,
        ATAN2 = 8,
        RDIVIDE = 9,
        EQ = 10,
        NE = 11,
        LT = 12,
        GT = 13,
        LE = 14,
        GE = 15,
        AND = 16,
        OR = 17,
        EQN = 18,
        CUNIT = 19
    };
    static constexpr int NUM_IDS = 20;
};

struct EQLANG_EXPORT UnaryMatrixOpId {
    enum Type {
        UPLUS = 0,
        UMINUS = 1,
        SQRT = 2,
        EXP = 3,
        LOG = 4,
        LOG10 = 5,
        SIN = 6,
        COS = 7,
        TAN = 8,
        ASIN = 9,
        ACOS = 10,
        ATAN = 11,
        SINH = 12,
        COSH = 13,
        TANH = 14,
        ABS = 15,
        SIGN = 16,
        NEABS = 17,
        NESIGN = 18,
        TRANSPOSE = 19,
        CTRANSPOSE = 20,
        NOT = 21,
        ANY = 22,
        ALL = 23,
        DER = 24,
        AFFINE = 25,
        LINEAR = 26
    };
    static constexpr int NUM_IDS = 27;
};

}  // namespace equation_language

#endif
