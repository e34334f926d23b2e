// The kernel's linear combinations.
#ifndef NETWORK_ENGINE_LINEARCOMBINATIONIMPL_HPP
#define NETWORK_ENGINE_LINEARCOMBINATIONIMPL_HPP

#include <utility>

#include "netkernel/system/Equation.hpp"
#include "netkernel/system/LinearCombination.hpp"

namespace network_engine {

class EquationSystemBuilderImpl;

// The coefficients shared by every group of one combination; the set-up data is the sequence.
class LinearCombinationSetup : public EquationGroupSetup {
public:
    pmu::vector<double>& getCoefficients() { return fCoefficients; }
    void* createSetupData() override { return &fCoefficients; }
    void releaseSetupData(void*) override {}

private:
    pmu::vector<double> fCoefficients;
};

class LinearCombinationImpl : public LinearCombination {
public:
    explicit LinearCombinationImpl(EquationSystemBuilderImpl& builder);
    ~LinearCombinationImpl() override;

    void addTerm(SolverVariable const& v, double c) override;
    void setZero(EquationGroupInfo const* info, uint32_t flags) override;

    struct Term {
        SolverVariable const* variable;
        double coefficient;  // relative to the first term's unit
        double given;        // as the caller gave it
    };
    pmu::vector<Term> const& getTerms() const { return fTerms; }

private:
    EquationSystemBuilderImpl& fBuilder;
    pmu::vector<Term> fTerms;
    LinearCombinationSetup* fSetup;  // owned
};

}  // namespace network_engine

#endif
