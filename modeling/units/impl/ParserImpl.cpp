/*
 * Parses a unit string by recursive descent and builds a list of (unit, exponent) factors from it.
 * After a check of all characters, expr, term and factor call one another over a shared position,
 * with factor re-entering expr for a parenthesised group. Each leaves the position just behind
 * what it consumed, and run then merges the factors into the final expression. Every parse uses a
 * fresh Reader, so position, depth and deferred error do not carry over between calls.
 */
#include "ParserImpl.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "ContextImpl.hpp"
#include "UnitExpressionCore.hpp"
#include "UnitImpl.hpp"

namespace unit_manager {

namespace {

char const kSyntaxError[] = "unit_manager:parse:UnitSyntaxError";
char const kUnrecognized[] = "unit_manager:parse:UnrecognizedUnitName";
char const kInvalidCharacter[] = "unit_manager:parse:InvalidCharacter";
char const kAffineCompound[] = "unit_manager:expression:AffineUnitInCompoundExpression";

int const kMaxDepth = 100;
double const kMaxExponent = 1e6;

// Fixed ASCII ranges keep the result independent of the locale.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isAllowed(char c) {
    return isLetter(c) || isDigit(c) || isBlank(c) || c == '*' || c == '/' || c == '^' ||
           c == '(' || c == ')' || c == '.' || c == '-';
}

// Syntax errors end the parse at once; an unknown name or an affine power is kept (the first
// one in the text) and reported only once the whole text proved well-formed.
class Reader {
public:
    Reader(ContextImpl const& context, pmu::string const& text)
        : fContext(context), fText(text), fPos(0), fDepth(0), fDeferredId(nullptr) {}

    UnitExpression run() {
        for (char c : fText)
            if (!isAllowed(c)) fContext.error(kInvalidCharacter, describe(c), fText, "", "");
        FactorList factors = expr();
        skipBlanks();
        // expr stops at the first token that cannot continue it, so leftover text is malformed,
        // such as the "s" in "m s" or the ")" in "m)".
        if (fPos != fText.size()) syntaxError();
        // This has to come before the list is used, because unknown names left no factor in it.
        if (fDeferredId) fContext.error(fDeferredId, fDeferredArg, fText, "", "");
        canonicalize(factors);
        // Merging can exceed the limit although each term kept to it: "m^600000*m^600000" adds up
        // to 1200000.
        for (UnitFactor const& f : factors)
            if (std::fabs(f.exponent) > kMaxExponent) syntaxError();
        return UnitExpressionAccess::make(fContext, std::move(factors));
    }

private:
    static pmu::string describe(char c) {
        // char may be signed, so a byte such as 0xB0 is made unsigned first and prints as \xB0
        // instead of a sign-extended value.
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f) return pmu::string(1, c);
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(u));
        return pmu::string(buffer);
    }

    // The attribute holds because error must not return, and factor relies on it to end without a
    // return value.
    [[noreturn]] void syntaxError() const { fContext.error(kSyntaxError, fText, "", "", ""); }

    void defer(char const* id, pmu::string const& arg) {
        if (fDeferredId) return;
        fDeferredId = id;
        fDeferredArg = arg;
    }

    void skipBlanks() {
        while (fPos < fText.size() && isBlank(fText[fPos])) ++fPos;
    }

    // Skips blanks even when the answer is false, but does not consume c; the caller advances fPos
    // itself.
    bool at(char c) {
        skipBlanks();
        return fPos < fText.size() && fText[fPos] == c;
    }

    FactorList expr() {
        FactorList factors = term();
        for (;;) {
            bool divide = at('/');
            if (!divide && !at('*')) return factors;
            ++fPos;
            FactorList next = term();
            // A division negates every factor of the next term only: "1/m*s" is m^-1*s, while
            // "1/(m*s)" inverts both. Repeated units stay separate here, so "m/s/s" yields s^-1
            // twice until canonicalize merges them.
            for (UnitFactor f : next) {
                if (divide) f.exponent = -f.exponent;
                factors.push_back(f);
            }
        }
    }

    FactorList term() {
        std::size_t start = fPos;
        FactorList factors = factor();
        if (!at('^')) return factors;
        // at has skipped the blanks, so this is the position of "^" and the deferred text holds
        // the base without its exponent.
        std::size_t end = fPos;
        ++fPos;
        double p = exponent();
        // Powers 0 and 1 return before the affine test, so degC^0 is "1" and degC^1 is degC. An
        // unknown name in the base was already deferred and is still reported.
        if (p == 0.0) return FactorList();
        if (p == 1.0) return factors;
        for (UnitFactor& f : factors) {
            if (f.unit->isAffine()) defer(kAffineCompound, fText.substr(start, end - start));
            f.exponent *= p;
            // Nested powers multiply, so the limit is tested at every level: "(m^1000)^1000" just
            // reaches 1e6 and passes, "(m^1000)^1001" does not.
            if (std::fabs(f.exponent) > kMaxExponent) syntaxError();
        }
        return factors;
    }

    FactorList factor() {
        skipBlanks();
        if (fPos >= fText.size()) syntaxError();
        char c = fText[fPos];
        if (c == '(') {
            // Bounds the recursion and with it the stack use. The count drops at each closing
            // parenthesis, so it measures nesting, not the number of groups; the 101st open one
            // fails.
            if (++fDepth > kMaxDepth) syntaxError();
            ++fPos;
            FactorList inner = expr();
            if (!at(')')) syntaxError();
            ++fPos;
            --fDepth;
            canonicalize(inner);  // keeps lists short however deep the nesting
            return inner;
        }
        if (isLetter(c)) {
            std::size_t start = fPos;
            while (fPos < fText.size() && (isLetter(fText[fPos]) || isDigit(fText[fPos]))) ++fPos;
            pmu::string name = fText.substr(start, fPos - start);
            FactorList factors;
            // An unknown name gives an empty list and parsing goes on, so that a later syntax
            // error takes precedence: "foo*" is reported as malformed, not as an unknown unit.
            if (UnitImpl const* unit = fContext.lookupUnit(name))
                factors.push_back(UnitFactor{unit, 1.0});
            else
                defer(kUnrecognized, name);
            return factors;
        }
        if (isDigit(c)) {
            std::size_t start = fPos;
            while (fPos < fText.size() && isDigit(fText[fPos])) ++fPos;
            // The only number allowed as a factor is a lone 1, so "2", "10" and "11" are refused.
            if (fPos - start != 1 || c != '1') syntaxError();
            return FactorList();
        }
        syntaxError();
    }

    // digits, as a finite double.
    double digits() {
        std::size_t start = fPos;
        while (fPos < fText.size() && isDigit(fText[fPos])) ++fPos;
        if (fPos == start) syntaxError();
        return toDouble(start, fPos);
    }

    double toDouble(std::size_t start, std::size_t end) const {
        double value = 0.0;
        char const* first = fText.data() + start;
        char const* last = fText.data() + end;
        auto result = std::from_chars(first, last, value);
        // Requiring result.ptr to reach last rejects a partly read number, and the error code
        // catches digit strings too large for a double.
        if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value)) syntaxError();
        return value;
    }

    // A fraction needs parentheses: "m^(1/3)" is a cube root, but "m^1/3" reads as m^1 divided by
    // 3 and fails, as 3 is no factor. A decimal point is accepted only without them.
    double exponent() {
        double value;
        if (at('(')) {
            ++fPos;
            bool negative = at('-');
            if (negative) ++fPos;
            skipBlanks();
            value = digits();
            if (at('/')) {
                ++fPos;
                skipBlanks();
                double denominator = digits();
                if (denominator == 0.0) syntaxError();
                value /= denominator;
            }
            if (!at(')')) syntaxError();
            ++fPos;
            if (negative) value = -value;
        } else {
            bool negative = at('-');
            if (negative) ++fPos;
            skipBlanks();
            std::size_t start = fPos;
            digits();
            // Tested without skipping blanks, so "m^0 .5" ends the exponent at 0 and run rejects
            // the rest.
            if (fPos < fText.size() && fText[fPos] == '.') {
                ++fPos;
                digits();
            }
            // The digits calls above only check and advance; the whole decimal is converted at
            // once, so "2.5" is rounded a single time.
            value = toDouble(start, fPos);
            if (negative) value = -value;
        }
        if (!std::isfinite(value) || std::fabs(value) > kMaxExponent) syntaxError();
        return value;
    }

    ContextImpl const& fContext;
    pmu::string const& fText;
    std::size_t fPos;
    int fDepth;
    // Null while nothing is deferred; both defer and run test it for that.
    char const* fDeferredId;
    pmu::string fDeferredArg;
};

}  // namespace

ParserImpl::ParserImpl(ContextImpl const& context) : Parser(context), fContext(context) {}

UnitExpression ParserImpl::parse(pmu::string const& text) const {
    // The Reader keeps a reference to text, which is valid because the Reader is a temporary of
    // this statement.
    return Reader(fContext, text).run();
}

}  // namespace unit_manager
