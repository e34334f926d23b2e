// The one implementation of Context. Private to the unit library.
#ifndef UNIT_MANAGER_CONTEXTIMPL_HPP
#define UNIT_MANAGER_CONTEXTIMPL_HPP

#include "units/Context.hpp"

namespace unit_manager {

class UnitImpl;

class ContextImpl : public Context {
public:
    explicit ContextImpl(RuntimeEnvironment const& env);
    ~ContextImpl() override;

    RuntimeEnvironment const& getRuntimeEnvironment() const override { return *fEnv; }
    UnitExpression const& getOne() const override { return fOne; }
    Parser* createParser() const override;
    UnitPropagation const& getUnitPropagation(UnitPropagationId::Type id) const override;
    void addUnitExpression(pmu::string const& text) override;
    Unit const* defineDerivedUnit(UnitExpression const& definition, UnitConversion const& c,
                                  pmu::string const& name) override;
    Unit const* defineFundamentalUnit(pmu::string const& dimension,
                                      pmu::string const& unitName) override;
    void getConvertibleUnitExpressions(UnitExpression const& x,
                                       pmu::vector<UnitExpression>& out) const override;
    void getFundamentalDimensions(pmu::vector<pmu::string>& dimensions,
                                  pmu::vector<pmu::string>& units) const override;
    Unit const* lookupFundamentalUnit(pmu::string const& dimension) const override;
    void visitUnits(UnitVisitor& visitor) const override;

    // Null when no unit has that name.
    UnitImpl const* lookupUnit(pmu::string const& name) const;
    // The listed spelling of an expression equal to x.
    bool findSpelling(UnitExpression const& x, pmu::string& spelling) const;

private:
    struct Listed {
        pmu::string spelling;
        UnitExpression expression;
    };

    RuntimeEnvironment const* fEnv;
    UnitExpression fOne;
    pmu::vector<UnitImpl*> fUnits;                   // owned, in definition order
    pmu::map<pmu::string, UnitImpl*> fUnitsByName;
    pmu::map<pmu::string, UnitImpl*> fDimensions;    // dimension name -> fundamental unit
    pmu::vector<Listed> fListed;                     // in listing order
    pmu::map<pmu::string, std::size_t> fListedByKey; // canonical key -> index into fListed
    mutable UnitPropagation* fRules[UnitPropagationId::NUM_IDS];  // owned, made on first use
};

}  // namespace unit_manager

#endif
