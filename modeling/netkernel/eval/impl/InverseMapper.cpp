/*
 * Maps the values that equation groups produce for one group method onto the solver elements they
 * update. The constructor does the work: it gathers the accepted inputs group by group, sorts them
 * by filter and element index, and keeps for each value its source, target and factor. apply runs
 * that list on numbers and emitIr writes the same products as IR, so a change to one belongs in
 * the other. Groups whose size does not match are left out, and mapsGroup tells which ones take
 * part.
 */
#include "netkernel/eval/impl/InverseMapper.hpp"

#include <algorithm>
#include <string>

#include "coreutil/pmu.h"
#include "ir/Context.hpp"
#include "netkernel/eval/EquationDataManager.hpp"
#include "netkernel/eval/Evaluator.hpp"
#include "netkernel/system/Equation.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netkernel/system/VariableElement.hpp"
#include "netkernel/system/impl/EquationSystemInternal.hpp"

namespace network_engine {

InverseMapper::VariableElementFilter::~VariableElementFilter() = default;
InverseMapper::VariableElementFilterVectorFactory::~VariableElementFilterVectorFactory() = default;
InverseMapper::~InverseMapper() = default;

bool DiscreteFilter::accepts(VariableElement const& element) const {
    return element.getSolverVariableId() == SolverVariableId::D;
}

// This filter takes X elements and the one above takes D elements, so using both together never
// selects an element twice.
bool ReinitializableFilter::accepts(VariableElement const& element) const {
    return element.getSolverVariableId() == SolverVariableId::X && element.isReinitializable();
}

namespace {

char const* groupMethodName(NeEqGroupMethodIdTag method) {
    switch (method) {
    case NE_EQ_GROUP_ZC: return "ZC";
    case NE_EQ_GROUP_MODE: return "MODE";
    case NE_EQ_GROUP_CACHE: return "CACHE";
    default: return "UPDATE";
    }
}

class InverseMapperImpl : public InverseMapper {
public:
    // Takes over the filters the factory makes and deletes them in the destructor. Null filters
    // are skipped but keep their place, so the numbering of the others is unaffected.
    InverseMapperImpl(Evaluator const& evaluator, NeEqGroupMethodIdTag method,
                      VariableElementFilterVectorFactory const& factory)
        : fEvaluator(evaluator), fMethod(method), fFilters(factory.createFilters()) {
        EquationSystemInternal const& system = evaluator.getEquationSystem();
        fMapped.assign(system.getNumEquationGroups(), false);
        for (unsigned long i : evaluator.getEquationDataManager().getGroupsWithMethod(method)) {
            EquationGroup const& group = *system.getEquationGroup(i);
            if (!group.getMethod(method)) continue;
            std::size_t const first = fElementEntries.size();
            // The position is the number of entries gathered so far, so input values are expected
            // group after group and, within a group, in input order. An input accepted by two
            // filters takes two consecutive positions.
            for (std::size_t u = 0; u < group.getNumInputs(); ++u) {
                VariableElement const* element = group.getInput(u);
                for (unsigned long f = 0; f < fFilters.size(); ++f)
                    if (fFilters[f] && fFilters[f]->accepts(*element))
                        fElementEntries.push_back(
                            ElementEntry{element, fElementEntries.size(), f,
                                         element->getSpaceIndex(element->getSolverVariableId())});
            }
            std::size_t const accepted = fElementEntries.size() - first;
            // The group is undone as a whole, so later positions close up. If it added positions 4
            // and 5 but its method size is 3, the list shrinks to 4 entries and the next group
            // starts at position 4; the input must then omit the refused group's values.
            if (accepted != group.getMethodSize(method)) {
                // Its values would land on other groups' elements.
                fElementEntries.resize(first);
                reportSize(group, i, accepted);
                continue;
            }
            fMapped[i] = true;
        }
        // By filter, then by index within the kind; the sort is stable, so that equal indices
        // keep their group order.
        std::stable_sort(fElementEntries.begin(), fElementEntries.end(),
                         [](ElementEntry const& a, ElementEntry const& b) {
                             return a.filterIndex != b.filterIndex
                                        ? a.filterIndex < b.filterIndex
                                        : a.elementIndex < b.elementIndex;
                         });
        fMapEntries.resize(fElementEntries.size());
        for (unsigned long k = 0; k < fElementEntries.size(); ++k) {
            ElementEntry const& e = fElementEntries[k];
            // After sorting, k is the target, while the entries are stored by original position.
            // Element indices 9 and 2 under one filter, at positions 0 and 1, get targets 1 and 0.
            // The factor divides by the element's scale, so a scale of 4 gives 0.25 and the scale
            // must not be zero.
            fMapEntries[e.position] = MapEntry{k, e.position, 1.0 / e.element->getScale()};
        }
    }
    ~InverseMapperImpl() override {
        for (VariableElementFilter* filter : fFilters) delete filter;
    }

    unsigned long getSize() const override { return fMapEntries.size(); }

    void apply(double* output, double const* input) const override {
        // Both arrays hold getSize() values and must not overlap: targets are a permutation of
        // positions, so writing in place could overwrite a value not yet read.
        for (MapEntry const& m : fMapEntries) output[m.target] = input[m.position] * m.factor;
    }

    void emitIr(pmir::Expression const& output, pmir::Expression const& input) const override {
        pmir::Context const& ir = output.getContext();
        for (MapEntry const& m : fMapEntries)
            *output(pmir::Expression(ir, static_cast<int>(m.target))) =
                pmir::Expression(pmir::OpId::MULTIPLY, pmir::Expression(ir, m.factor),
                                 input(pmir::Expression(ir, static_cast<int>(m.position))));
    }

    // The index alone is not enough, since a group of another system may have the same one; the
    // pointer comparison rules that out.
    bool mapsGroup(EquationGroup const& group) const override {
        std::size_t i = group.getIndex();
        return i < fMapped.size() && fMapped[i] &&
               fEvaluator.getEquationSystem().getEquationGroup(i) == &group;
    }

private:
    struct ElementEntry {
        VariableElement const* element;
        unsigned long position;
        unsigned long filterIndex;
        unsigned long elementIndex;
    };
    struct MapEntry {
        unsigned long target;
        unsigned long position;
        double factor;
    };

    void reportSize(EquationGroup const& group, unsigned long index, std::size_t accepted) const {
        pmu::string path = group.getPath();
        // A group without a path is named by its index, for example "#3".
        std::string name = path.empty() ? "#" + std::to_string(index) : std::string(path.c_str());
        std::string condition = std::string("the ") + groupMethodName(fMethod) + " size of group " +
                                name + " (" + std::to_string(group.getMethodSize(fMethod)) +
                                ") is the number of its elements it updates (" +
                                std::to_string(accepted) + ")";
        pmu_assertion(condition.c_str(), __FILE__, __LINE__);
    }

    // Used by mapsGroup after construction, so the Evaluator must outlive the mapper.
    Evaluator const& fEvaluator;
    NeEqGroupMethodIdTag fMethod;
    pmu::vector<VariableElementFilter*> fFilters;  // owned
    pmu::vector<ElementEntry> fElementEntries;
    pmu::vector<MapEntry> fMapEntries;
    pmu::vector<bool> fMapped;  // by group index
};

}  // namespace

// The caller owns the new mapper. The factory is used only during this call.
InverseMapper* InverseMapper::create(Evaluator const& evaluator, NeEqGroupMethodIdTag method,
                                     VariableElementFilterVectorFactory const& factory) {
    return new InverseMapperImpl(evaluator, method, factory);
}

}  // namespace network_engine
