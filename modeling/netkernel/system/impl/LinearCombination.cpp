/*
 * Turns a weighted sum of variables that must be zero into the simplest relation that states it.
 * addTerm gathers the terms, with coefficients converted to the unit of the first one kept, and
 * setZero chooses by their number. One term becomes a zero equality and two become an equality,
 * both through the builder, while three or more become one equation group per element. Those
 * groups share one LinearCombinationSetup, from which copyCombinationCoefficients fills the
 * equation parameters.
 */
#include <algorithm>

#include "netkernel/foundation/Context.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netkernel/system/impl/EquationSystemBuilderImpl.hpp"
#include "netkernel/system/impl/LinearCombinationImpl.hpp"

namespace network_engine {

namespace {

void copyCombinationCoefficients(void* setupData, double* coefficients) {
    pmu::vector<double> const& source = *static_cast<pmu::vector<double> const*>(setupData);
    std::copy(source.begin(), source.end(), coefficients);
}

}  // namespace

LinearCombination::~LinearCombination() = default;

LinearCombinationImpl::LinearCombinationImpl(EquationSystemBuilderImpl& builder)
    : LinearCombination(builder.getContext()),
      fBuilder(builder),
      fSetup(new LinearCombinationSetup) {}

LinearCombinationImpl::~LinearCombinationImpl() { delete fSetup; }

void LinearCombinationImpl::addTerm(SolverVariable const& v, double c) {
    double given = c;
    if (!fTerms.empty()) {
        SolverVariable const& first = *fTerms.front().variable;
        if (v.getDimension() != first.getDimension())
            getContext().error("network_engine:linear_combination:InconsistentDimension", "", "",
                               "", "");
        c *= v.getUnit().getConversion(first.getUnit()).factor;
    }
    // A zero coefficient leaves no term, so the first term kept, not the first one given, sets the
    // unit and dimension for later ones.
    if (c == 0.0) return;
    // Most combinations have two or three terms.
    if (fTerms.empty()) fTerms.reserve(3);
    fTerms.push_back(Term{&v, c, given});
}

void LinearCombinationImpl::setZero(EquationGroupInfo const* info, uint32_t flags) {
    if (fTerms.empty()) return;
    if (fTerms.size() == 1) {
        fBuilder.setZero(*fTerms[0].variable, info, flags);
        return;
    }
    // Terms 2 * a and -6 * b in one unit give 6 / 2 = 3, so a = 3 * b is recorded. The divisor is
    // not zero because addTerm drops such terms.
    if (fTerms.size() == 2) {
        // With the second coefficient as given, equate's own unit conversion states the same
        // numeric relation as the general case would.
        fBuilder.equate(*fTerms[0].variable, *fTerms[1].variable, info, flags,
                        -fTerms[1].given / fTerms[0].coefficient);
        return;
    }
    pmu::vector<double>& coefficients = fSetup->getCoefficients();
    coefficients.clear();
    for (Term const& term : fTerms) coefficients.push_back(term.coefficient);
    EquationGroupInfo const& origin = EquationSystemInternal::originOf(info);
    unsigned long n = fTerms[0].variable->getDimension().getNumElements();
    for (unsigned long e = 0; e < n; ++e) {
        EquationGroup* group = fBuilder.addEquationGroup(origin);
        group->setSetup(fSetup);
        // Inputs are added in term order, which is also the order of the coefficients, so equal
        // positions belong to the same term.
        for (Term const& term : fTerms) group->addInput(term.variable->getElement(e));
        group->addEquation().setParameterMethod(NE_EQ_PARAM_C1, &copyCombinationCoefficients);
        group->addFlags(flags);
    }
}

}  // namespace network_engine
