// The one implementation of Unit. Private to the unit library.
#ifndef UNIT_MANAGER_UNITIMPL_HPP
#define UNIT_MANAGER_UNITIMPL_HPP

#include "units/Unit.hpp"
#include "units/UnitExpression.hpp"

namespace unit_manager {

class UnitImpl : public Unit {
public:
    // A fundamental unit; the context keeps which dimension it measures.
    UnitImpl(Context const& context, pmu::string const& name);
    // A derived unit: x in it is conversion.factor * x + conversion.offset in definition, whose
    // fundamental conversion the caller has computed.
    UnitImpl(Context const& context, pmu::string const& name, UnitExpression const& definition,
             UnitConversion const& conversion, UnitConversion const& definitionToFundamental);

    pmu::string const& getName() const override { return fName; }
    UnitExpression const& getExpression() const override { return fExpression; }
    UnitConversion getFundamentalConversion() const override { return fFundamentalConversion; }
    bool isFundamental() const override { return fFundamental; }

    UnitConversion const& getConversion() const { return fConversion; }
    UnitExpression const& getFundamentalExpression() const { return fFundamentalExpression; }
    bool isAffine() const { return fFundamentalConversion.offset != 0.0; }

private:
    pmu::string fName;
    bool fFundamental;
    UnitExpression fExpression;
    UnitConversion fConversion;  // relative to fExpression
    UnitConversion fFundamentalConversion;
    UnitExpression fFundamentalExpression;
};

}  // namespace unit_manager

#endif
