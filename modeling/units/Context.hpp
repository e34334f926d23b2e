// The unit context: a registry of dimensions, units and listed expression spellings, and the
// source of parsers and unit rules.
#ifndef UNIT_MANAGER_CONTEXT_HPP
#define UNIT_MANAGER_CONTEXT_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "units/RuntimeEnvironment.hpp"
#include "units/Unit.hpp"
#include "units/UnitConversion.hpp"
#include "units/UnitExpression.hpp"
#include "units/UnitPropagation.hpp"
#include "units/UnitsExport.hpp"

namespace unit_manager {

class Parser;

class UNITS_EXPORT Context : public pmu::AllocatorBase {
public:
    using Factory = Context* (*)(RuntimeEnvironment const& env);

    // Stores the factory if none is set yet (the first registration wins); false for null or
    // when one is set. The library registers its own when it loads.
    static bool registerContextFactory(Factory factory);
    // A new, empty registry that keeps env (which must outlive it) and reports through it.
    // The caller owns the context. Null, after an assertion, when no factory is registered.
    static Context* create(RuntimeEnvironment const& env);

    virtual ~Context();
    Context(Context const&) = delete;
    Context& operator=(Context const&) = delete;

    virtual RuntimeEnvironment const& getRuntimeEnvironment() const = 0;

    // The dimensionless expression "1".
    virtual UnitExpression const& getOne() const = 0;
    // A new parser, owned and deleted by the caller.
    virtual Parser* createParser() const = 0;
    // The rule object of id, made on first use and kept by the context (the same object on
    // every call). An id outside the enumeration reports
    // "unit_manager:propagation:InvalidPropagationId" (the id in decimal).
    virtual UnitPropagation const& getUnitPropagation(UnitPropagationId::Type id) const = 0;

    // Parses text and lists it as the spelling of its expression unless an equal expression
    // is listed already; parse errors as Parser::parse.
    virtual void addUnitExpression(pmu::string const& text) = 0;
    // Defines name so that a value x in name is c.factor * x + c.offset in definition.
    // Errors, with the name first: "unit_manager:construction:InvalidUnitName" (name not
    // [A-Za-z_][A-Za-z0-9_]*), "unit_manager:construction:InvalidUnitConversion" (factor not
    // above 0, factor or offset not finite, or the unit's factor into fundamental units beyond
    // the range of a double), "unit_manager:construction:InconsistentUnitDefinition"
    // (name held by a unit of another meaning, or a definition from another context), and
    // AffineUnitInCompoundExpression for a compound definition holding an affine unit. A
    // redefinition of the same meaning (the same fundamental expression and conversion into it,
    // to a relative 1e-12) returns the existing unit, which keeps its own definition.
    virtual Unit const* defineDerivedUnit(UnitExpression const& definition,
                                          UnitConversion const& c, pmu::string const& name) = 0;
    // Defines the fundamental unit of a dimension; an identical existing definition is
    // returned. Errors: "unit_manager:construction:InvalidUnitName" (an invalid unit name or an
    // empty dimension name), "unit_manager:construction:InconsistentDimensionDefinition"
    // (dimension, its unit, the new name) for a dimension held under another unit name,
    // "unit_manager:construction:InconsistentUnitDefinition" for a name held by another unit.
    virtual Unit const* defineFundamentalUnit(pmu::string const& dimension,
                                              pmu::string const& unitName) = 0;

    // Appends each listed expression (in listing order) whose convertibility with x is 1, then
    // x itself unless an equal one was among them.
    virtual void getConvertibleUnitExpressions(UnitExpression const& x,
                                               pmu::vector<UnitExpression>& out) const = 0;
    // Appends every dimension name and the name of its fundamental unit, in byte-wise order of
    // the dimension names.
    virtual void getFundamentalDimensions(pmu::vector<pmu::string>& dimensions,
                                          pmu::vector<pmu::string>& units) const = 0;
    // Null when the dimension is not defined.
    virtual Unit const* lookupFundamentalUnit(pmu::string const& dimension) const = 0;
    // Calls visit once per unit, in definition order.
    virtual void visitUnits(UnitVisitor& visitor) const = 0;

    // Forwards to the environment's error. Never returns: should the environment return, the
    // same failure is thrown as a pmu::MessageException.
    [[noreturn]] void error(char const* id, pmu::string const& a1, pmu::string const& a2,
                            pmu::string const& a3, pmu::string const& a4) const;

protected:
    Context() = default;
};

}  // namespace unit_manager

#endif
