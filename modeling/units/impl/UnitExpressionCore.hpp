// The shared representation behind UnitExpression and the functions that build canonical factor
// lists. Private to the unit library.
#ifndef UNIT_MANAGER_UNITEXPRESSIONCORE_HPP
#define UNIT_MANAGER_UNITEXPRESSIONCORE_HPP

#include "coreutil/Allocate.hpp"
#include "units/UnitExpression.hpp"

namespace unit_manager {

class UnitImpl;

struct UnitFactor {
    UnitImpl const* unit;
    double exponent;
};

using FactorList = pmu::vector<UnitFactor>;

class UnitExpression::Core : public pmu::AllocatorBase {
public:
    Core(Context const* context, FactorList factors)
        : fContext(context), fRefs(1), fFactors(std::move(factors)) {}

    Context const* fContext;
    unsigned long fRefs;
    FactorList fFactors;  // canonical
};

// Sorts by unit name, merges equal units, snaps exponents near an integer and drops zeros.
void canonicalize(FactorList& factors);
// Rounds an exponent within 1e-12 (relative above 1) of an integer to that integer.
double snapExponent(double e);

// Access to the representation for the library's own classes.
class UnitExpressionAccess {
public:
    static UnitExpression make(Context const& context, FactorList factors);  // canonicalizes
    static FactorList const& factors(UnitExpression const& x) { return x.fCore->fFactors; }
    // A key that identifies the canonical list exactly (units and exponent bits).
    static pmu::string key(UnitExpression const& x);
    // The canonical text, ignoring listed spellings.
    static pmu::string canonicalText(UnitExpression const& x);
    // True when x holds an affine unit and is not that unit alone with exponent 1.
    static bool hasAffineCompound(UnitExpression const& x);
    // The conversion of getConversion, or false with the error id (and the side at fault)
    // without reporting it.
    static bool tryConversion(UnitExpression const& from, UnitExpression const& to,
                              UnitConversion& out, char const*& errorId,
                              UnitExpression const*& culprit);
};

}  // namespace unit_manager

#endif
