// Ids of the scalar operators. The numbers index the operator registry, so they never change.
#ifndef EQUATION_LANGUAGE_SCALAROPID_HPP
#define EQUATION_LANGUAGE_SCALAROPID_HPP

#include <cstdint>

#include "eqlang/EqLangExport.hpp"

namespace equation_language {

struct EQLANG_EXPORT ScalarOpId {
    enum Type : std::int32_t {
        UPLUS = 0,
        UMINUS = 1,
        NOT = 2,
        SQRT = 3,
        EXP = 4,
        LOG = 5,
        LOG10 = 6,
        SIN = 7,
        COS = 8,
        TAN = 9,
        ASIN = 10,
        ACOS = 11,
        ATAN = 12,
        SINH = 13,
        COSH = 14,
        TANH = 15,
        NESIGN = 16,  // the sign function without a mode
        PLUS = 17,
        MINUS = 18,
        TIMES = 19,
        POW = 20,
        ATAN2 = 21,
        DIVIDE = 22,
        EQUAL = 23,
        NOT_EQUAL = 24,
        LESS = 25,
        GREATER = 26,
        LESS_OR_EQUAL = 27,
        GREATER_OR_EQUAL = 28,
        AND = 29,
        OR = 30
    };
    static constexpr int NUM_IDS = 31;
};

}  // namespace equation_language

#endif
