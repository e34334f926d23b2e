// A sum of solver variables with constant coefficients that is stated to be zero.
#ifndef NETWORK_ENGINE_LINEARCOMBINATION_HPP
#define NETWORK_ENGINE_LINEARCOMBINATION_HPP

#include <cstdint>

#include "netkernel/foundation/Base.hpp"

namespace network_engine {

class EquationGroupInfo;
class SolverVariable;

// Made by the equation-system builder and owned by the equation system.
class NETKERNEL_EXPORT LinearCombination : public Base {
public:
    using Base::Base;
    ~LinearCombination() override;

    // Adds c times v. Coefficients are kept relative to the first term's unit; a term whose
    // coefficient is then exactly 0 is dropped. A dimension other than the first term's:
    // "network_engine:linear_combination:InconsistentDimension".
    virtual void addTerm(SolverVariable const& v, double c) = 0;
    // States that the sum is zero: one term makes its elements zero, two an equality between
    // the two variables, more one linear group per element. Nothing for no terms.
    virtual void setZero(EquationGroupInfo const* info, uint32_t flags) = 0;
};

}  // namespace network_engine

#endif
