/*
 * Builds fundamental and derived units, working out the conversion and expression in fundamental
 * units once, at construction, so that later conversions only read them.
 */
#include "UnitImpl.hpp"

namespace unit_manager {

// The Unit base must be built first, because fExpression(this) asks this unit for its context.
// fFundamentalExpression copies fExpression and so must stay declared after it.
UnitImpl::UnitImpl(Context const& context, pmu::string const& name)
    : Unit(context),
      fName(name),
      fFundamental(true),
      fExpression(this),
      fConversion(),
      fFundamentalConversion(),
      fFundamentalExpression(fExpression) {}

// Chains two conversions: D * (f * x + o) + O = (D * f) * x + (D * o + O), so the unit's own
// offset is scaled by the definition's factor.
UnitImpl::UnitImpl(Context const& context, pmu::string const& name,
                   UnitExpression const& definition, UnitConversion const& conversion,
                   UnitConversion const& definitionToFundamental)
    : Unit(context),
      fName(name),
      fFundamental(false),
      fExpression(definition),
      fConversion(conversion),
      fFundamentalConversion{definitionToFundamental.factor * conversion.factor,
                             definitionToFundamental.factor * conversion.offset +
                                 definitionToFundamental.offset},
      fFundamentalExpression(definition.getFundamentalExpression()) {}

}  // namespace unit_manager
