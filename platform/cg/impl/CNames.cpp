// The names C code of the emitter may not give a variable or function of its own: keywords,
// the names of the C library headers generated code includes, the forms C reserves, and the
// macro spaces of the run-time headers and of the emitter's include guards.
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

#include "CgInternal.hpp"

namespace CG {
namespace detail {

namespace {

// Words here are refused by both isCIdentifier and isReservedCName, while a word in kLibraryNames
// is a valid identifier that isReservedCName alone refuses. A word that must never pass as an
// identifier therefore belongs here.
char const* const kKeywords[] = {
    // C
    "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else", "enum", "extern",
    "float", "for", "goto", "if", "inline", "int", "long", "register", "restrict", "return", "short", "signed",
    "sizeof", "static", "struct", "switch", "typedef", "union", "unsigned", "void", "volatile", "while", "_Alignas",
    "_Alignof", "_Atomic", "_Bool", "_Complex", "_Generic", "_Imaginary", "_Noreturn", "_Static_assert",
    "_Thread_local", "asm", "typeof",
    // C++, for headers included from C++
    "alignas", "alignof", "and", "and_eq", "bitand", "bitor", "bool", "catch", "class", "compl", "constexpr",
    "const_cast", "decltype", "delete", "dynamic_cast", "explicit", "export", "false", "friend", "mutable",
    "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected",
    "public", "reinterpret_cast", "static_assert", "static_cast", "template", "this", "thread_local", "throw",
    "true", "try", "typeid", "typename", "using", "virtual", "wchar_t", "xor", "xor_eq", "char16_t", "char32_t"};

// <math.h> functions of double; their float and long double forms end in f and l.
char const* const kMathFunctions[] = {
    "acos", "asin", "atan", "atan2", "cos", "sin", "tan", "acosh", "asinh", "atanh", "cosh", "sinh", "tanh",
    "exp", "exp2", "expm1", "frexp", "ilogb", "ldexp", "log", "log10", "log1p", "log2", "logb", "modf", "scalbn",
    "scalbln", "cbrt", "fabs", "hypot", "pow", "sqrt", "erf", "erfc", "lgamma", "tgamma", "ceil", "floor",
    "nearbyint", "rint", "lrint", "llrint", "round", "lround", "llround", "trunc", "fmod", "remainder", "remquo",
    "copysign", "nan", "nextafter", "nexttoward", "fdim", "fmax", "fmin", "fma"};

// Names are compared whole and with case. The <math.h> functions and the fixed-width <stdint.h>
// families are missing here because the ReservedNames constructor makes them from shorter lists.
char const* const kLibraryNames[] = {
    "main",
    // <math.h> macros and types
    "HUGE_VAL", "HUGE_VALF", "HUGE_VALL", "INFINITY", "NAN", "FP_INFINITE", "FP_NAN", "FP_NORMAL", "FP_SUBNORMAL",
    "FP_ZERO", "FP_FAST_FMA", "FP_FAST_FMAF", "FP_FAST_FMAL", "FP_ILOGB0", "FP_ILOGBNAN", "MATH_ERRNO",
    "MATH_ERREXCEPT", "math_errhandling", "fpclassify", "isfinite", "isinf", "isnan", "isnormal", "signbit",
    "isgreater", "isgreaterequal", "isless", "islessequal", "islessgreater", "isunordered", "float_t", "double_t",
    // <stddef.h>, <stdbool.h>
    "NULL", "offsetof", "ptrdiff_t", "size_t", "max_align_t", "__bool_true_false_are_defined",
    // <stdint.h> beyond the families made below
    "intptr_t", "uintptr_t", "intmax_t", "uintmax_t", "INTPTR_MIN", "INTPTR_MAX", "UINTPTR_MAX", "INTMAX_MIN",
    "INTMAX_MAX", "UINTMAX_MAX", "PTRDIFF_MIN", "PTRDIFF_MAX", "SIZE_MAX", "SIG_ATOMIC_MIN", "SIG_ATOMIC_MAX",
    "WCHAR_MIN", "WCHAR_MAX", "WINT_MIN", "WINT_MAX", "INTMAX_C", "UINTMAX_C",
    // <string.h>
    "memcpy", "memmove", "memset", "memcmp", "memchr", "strcpy", "strncpy", "strcat", "strncat", "strcmp",
    "strncmp", "strcoll", "strxfrm", "strchr", "strrchr", "strspn", "strcspn", "strpbrk", "strstr", "strtok",
    "strlen", "strerror",
    // <stdlib.h>
    "abort", "abs", "atexit", "atof", "atoi", "atol", "atoll", "bsearch", "calloc", "div", "exit", "free",
    "getenv", "labs", "ldiv", "llabs", "lldiv", "malloc", "mblen", "mbstowcs", "mbtowc", "qsort", "quick_exit",
    "at_quick_exit", "rand", "realloc", "srand", "strtod", "strtof", "strtol", "strtold", "strtoll", "strtoul",
    "strtoull", "system", "wcstombs", "wctomb", "aligned_alloc", "EXIT_FAILURE", "EXIT_SUCCESS", "MB_CUR_MAX",
    "RAND_MAX", "div_t", "ldiv_t", "lldiv_t"};

// Prefixes of macros: the run-time headers' (NE_) and the emitter's include guards (CG_).
char const* const kMacroPrefixes[] = {"NE_", "CG_"};

// Two sets for lookup by string_view. The views do not own their characters: those from the tables
// point at string literals, those of made names point into fStorage.
class ReservedNames {
public:
    // Fills both sets once; nothing is added after construction.
    ReservedNames() {
        for (char const* k : kKeywords) {
            fKeywords.insert(k);
            // Keywords go into fNames too, so library() answers true for them as well.
            fNames.insert(k);
        }
        for (char const* n : kLibraryNames) fNames.insert(n);
        // Three names come from each entry: "sin" gives sin, sinf and sinl.
        for (char const* f : kMathFunctions)
            for (char const* suffix : {"", "f", "l"}) add(std::string(f) + suffix);
        // Four widths times seventeen patterns make 68 names; width "16" with "uint_least%s_t"
        // gives uint_least16_t.
        for (char const* w : {"8", "16", "32", "64"}) {
            for (char const* family : {"int%s_t", "uint%s_t", "int_least%s_t", "uint_least%s_t", "int_fast%s_t",
                                       "uint_fast%s_t", "INT%s_MIN", "INT%s_MAX", "UINT%s_MAX", "INT_LEAST%s_MIN",
                                       "INT_LEAST%s_MAX", "UINT_LEAST%s_MAX", "INT_FAST%s_MIN", "INT_FAST%s_MAX",
                                       "UINT_FAST%s_MAX", "INT%s_C", "UINT%s_C"}) {
                // The longest made name, UINT_LEAST64_MAX, has 16 characters. A pattern that
                // outgrew the buffer would be cut by snprintf and the wrong name reserved.
                char name[32];
                std::snprintf(name, sizeof name, family, w);
                add(name);
            }
        }
    }
    // True for the words of kKeywords alone.
    bool keyword(std::string_view name) const { return fKeywords.count(name) != 0; }
    // True for keywords, the listed library names and the made ones, but not for the reserved
    // forms and macro prefixes, which isReservedCName tests itself.
    bool library(std::string_view name) const { return fNames.count(name) != 0; }

private:
    // The set must view the stored copy, not the parameter: callers pass temporaries, whose
    // characters are gone after the call.
    void add(std::string const& name) {
        fStorage.push_back(name);
        fNames.insert(fStorage.back());
    }
    // A deque does not move its elements when it grows at the end. In a vector a short string,
    // whose characters may lie inside the string object, would move on growth and leave the views
    // in fNames dangling.
    std::deque<std::string> fStorage;  // stable storage of the made names
    std::unordered_set<std::string_view> fNames, fKeywords;
};

// Built at the first call; the initialisation of a local static is done once even when several
// threads arrive together. As the object is never destroyed, names can still be checked while
// other statics are being torn down.
ReservedNames const& reservedNames() {
    static ReservedNames const* const names = new ReservedNames;  // never destroyed
    return *names;
}

}  // namespace

// Null and the empty string are refused. The ranges are spelled out instead of using isalpha, so
// the answer does not change with the locale and bytes above 127 are refused.
bool isCIdentifier(char const* name) {
    if (!name || !*name) return false;
    // The first character may not be a digit: "x1" passes, "1x" does not.
    if (!((*name >= 'A' && *name <= 'Z') || (*name >= 'a' && *name <= 'z') || *name == '_')) return false;
    for (char const* p = name; *p; ++p) {
        char c = *p;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return !reservedNames().keyword(name);
}

// Tests from the general to the particular: form and keywords, then the patterns C reserves, the
// macro prefixes and at last the exact names.
bool isReservedCName(char const* name) {
    // Anything that is no identifier counts as reserved, null included, so a false result means
    // the name can be used as it stands. It also guarantees that name[0] exists for the tests
    // below.
    if (!isCIdentifier(name)) return true;
    // "__x" and "_X" are reserved, "_x" is not. For "_" alone name[1] is the terminating zero,
    // which matches neither case.
    if (name[0] == '_' && (name[1] == '_' || (name[1] >= 'A' && name[1] <= 'Z'))) return true;
    // A prefix match: "CG_x" is refused, "CG" and "cg_x" are not.
    for (char const* prefix : kMacroPrefixes)
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
    return reservedNames().library(name);
}

}  // namespace detail
}  // namespace CG

// C entry point to the same test, with 1 for reserved and 0 for free to use.
extern "C" int cg_c_name_reserved(const char* name) { return CG::detail::isReservedCName(name) ? 1 : 0; }
