// The permutation and scaling from the values the equation groups compute for their own
// inputs (in group order, in the elements' units) to the solver's order and units: the elements
// a list of filters accepts, ordered by filter and then by their index among the solver
// variables of their kind, each value divided by its element's scale. Applied to double arrays
// at run time and written as IR for generated code.
#ifndef NETWORK_ENGINE_INVERSEMAPPER_HPP
#define NETWORK_ENGINE_INVERSEMAPPER_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "ir/Expression.hpp"
#include "netkernel/foundation/NeEquationMethods.h"

namespace network_engine {

class EquationGroup;
class Evaluator;
class VariableElement;

class InverseMapper : public pmu::AllocatorBase {
public:
    class VariableElementFilter {
    public:
        virtual bool accepts(VariableElement const& element) const = 0;
        virtual ~VariableElementFilter();
    };

    // Makes the filters of a mapper, in order; the receiver owns them.
    class VariableElementFilterVectorFactory {
    public:
        virtual pmu::vector<VariableElementFilter*> createFilters() const = 0;
        virtual ~VariableElementFilterVectorFactory();
    };

    template <class F>
    class SingleVariableElementFilterVectorFactory : public VariableElementFilterVectorFactory {
    public:
        pmu::vector<VariableElementFilter*> createFilters() const override {
            return pmu::vector<VariableElementFilter*>{new F};
        }
    };

    template <class F1, class F2>
    class DoubleVariableElementFilterVectorFactory : public VariableElementFilterVectorFactory {
    public:
        pmu::vector<VariableElementFilter*> createFilters() const override {
            pmu::vector<VariableElementFilter*> filters{new F1};
            filters.push_back(new F2);
            return filters;
        }
    };

    // The mapper of the groups that have the group method, owned by the caller. A group whose
    // method size differs from the number of its inputs the filters accept cannot be mapped:
    // it is reported as an assertion naming the group and left out (mapsGroup is false).
    static InverseMapper* create(Evaluator const& evaluator, NeEqGroupMethodIdTag method,
                                 VariableElementFilterVectorFactory const& factory);

    virtual ~InverseMapper();
    // The number of values mapped: the input's length and the output's.
    virtual unsigned long getSize() const = 0;
    // output[target] = input[position] * factor, each output element written once.
    virtual void apply(double* output, double const* input) const = 0;
    // output(target) = factor * input(position), in position order, indices and factors as
    // constants.
    virtual void emitIr(pmir::Expression const& output, pmir::Expression const& input) const = 0;
    // The group's values are part of the input (it has the method and its size fits).
    virtual bool mapsGroup(EquationGroup const& group) const = 0;
};

// Discrete elements.
class DiscreteFilter : public InverseMapper::VariableElementFilter {
public:
    bool accepts(VariableElement const& element) const override;
};

// Reinitialisable continuous states.
class ReinitializableFilter : public InverseMapper::VariableElementFilter {
public:
    bool accepts(VariableElement const& element) const override;
};

}  // namespace network_engine

#endif
