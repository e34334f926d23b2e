// The unit-string parser of a unit context.
#ifndef UNIT_MANAGER_PARSER_HPP
#define UNIT_MANAGER_PARSER_HPP

#include "coreutil/String.hpp"
#include "units/Base.hpp"
#include "units/UnitExpression.hpp"
#include "units/UnitsExport.hpp"

namespace unit_manager {

// Syntax (blanks ignored between the tokens; "/" and "*" associate to the left, so "m/s/s" is
// m*s^-2):
//   expr     := term (("*" | "/") term)*
//   term     := factor ("^" exponent)?
//   factor   := name | "1" | "(" expr ")"
//   exponent := ["-"] digits ["." digits] | "(" ["-"] digits ["/" digits] ")"
//   name     := [A-Za-z_][A-Za-z0-9_]*, a unit of the parser's context
// Limits: parentheses nest at most 100 deep, and every exponent, given or combined, lies
// within [-1e6, 1e6].
//
// Errors, raised through the context's error operation (first argument the offending token):
//   "unit_manager:parse:InvalidCharacter"      (character, text) a character other than
//                                               letters, digits, blank, tab and _ * / ^ ( ) . -,
//                                               reported before anything else; a byte that is
//                                               not printable ASCII is written \xNN;
//   "unit_manager:parse:UnitSyntaxError"        (text) any other malformed text, the empty one
//                                               included, and the limits above;
//   "unit_manager:parse:UnrecognizedUnitName"   (name, text) a well-formed text naming an
//                                               undefined unit (the first in the text).
// "^" acts as UnitExpression::pow: an affine unit raised to a power other than 0 or 1 reports
// "unit_manager:expression:AffineUnitInCompoundExpression" (the raised term's text).
class UNITS_EXPORT Parser : public Base {
public:
    ~Parser() override;
    virtual UnitExpression parse(pmu::string const& text) const = 0;

protected:
    explicit Parser(Context const& context) : Base(context) {}
};

}  // namespace unit_manager

#endif
