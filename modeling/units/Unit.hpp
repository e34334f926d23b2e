// A named unit of a unit context: fundamental (the unit of one dimension) or derived from a
// unit expression by a conversion.
#ifndef UNIT_MANAGER_UNIT_HPP
#define UNIT_MANAGER_UNIT_HPP

#include "coreutil/String.hpp"
#include "units/Base.hpp"
#include "units/UnitConversion.hpp"
#include "units/UnitsExport.hpp"

namespace unit_manager {

class UnitExpression;

// Units are made only by Context::defineFundamentalUnit and Context::defineDerivedUnit and are
// owned by their context.
class UNITS_EXPORT Unit : public Base {
public:
    ~Unit() override;

    virtual pmu::string const& getName() const = 0;
    // A fundamental unit: the expression of itself; a derived unit: its defining expression.
    virtual UnitExpression const& getExpression() const = 0;
    // Converts a value in this unit into the fundamental units of its expression; {1, 0} for a
    // fundamental unit.
    virtual UnitConversion getFundamentalConversion() const = 0;
    virtual bool isFundamental() const = 0;

private:
    friend class UnitImpl;
    explicit Unit(Context const& context) : Base(context) {}
};

class UNITS_EXPORT UnitVisitor {
public:
    virtual ~UnitVisitor();
    virtual void visit(Unit const& unit) = 0;
};

}  // namespace unit_manager

#endif
