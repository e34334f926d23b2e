// The group methods of the equation groups that have one, laid side by side: each group's
// function writes its count of values from its offset on, groups in system order. MODE, ZC,
// CACHE and UPDATE gather their groups' values through it.
#ifndef NETWORK_ENGINE_EQUATIONGROUPMETHODVECTOR_HPP
#define NETWORK_ENGINE_EQUATIONGROUPMETHODVECTOR_HPP

#include <algorithm>
#include <functional>

#include "netkernel/eval/impl/EquationGroupIrInfoImpl.hpp"
#include "netkernel/eval/impl/EquationMethods.hpp"

namespace network_engine {

struct GroupMethodEntry {
    EquationDataManager const* dataManager;
    EquationGroup const* group;
    NeEqGroupMethodIdTag method;
    NeEqMethodInput const* groupData;
    NeEqMethod function;
    unsigned long offset;
    unsigned long count;
};

// The groups that have the group method, in group order, each at its offset.
template <class T>
class EquationGroupMethodVector : public Base {
public:
    // The groups that have the method and that includes accepts (all of them without it).
    EquationGroupMethodVector(Evaluator& evaluator, NeEqGroupMethodIdTag method,
                              std::function<bool(EquationGroup const&)> const& includes = nullptr)
        : Base(evaluator.getContext()), fMethod(method), fTotal(0) {
        EquationSystemInternal const& system = evaluator.getEquationSystem();
        EquationDataManager const& data = evaluator.getEquationDataManager();
        for (unsigned long i : data.getGroupsWithMethod(method)) {
            EquationGroup const& group = *system.getEquationGroup(i);
            NeEqMethod function = group.getMethod(method);
            if (!function || (includes && !includes(group))) continue;
            unsigned long count = group.getMethodSize(method);
            fEntries.push_back(GroupMethodEntry{&data, &group, method, data.getGroupInput(group),
                                                function, fTotal, count});
            fTotal += count;
        }
    }

    unsigned long getTotal() const { return fTotal; }

    void evaluate(T* out) const {
        std::fill(out, out + fTotal, T(0));
        for (GroupMethodEntry const& entry : fEntries)
            entry.function(entry.groupData, out + entry.offset);
    }

    void emitIr(SystemInputIrInfo& target, pmir::Expression const& out) const {
        for (GroupMethodEntry const& entry : fEntries) {
            EquationGroupIrInfoImpl info(*entry.group, target, *entry.dataManager);
            pmir::Expression value = entry.group->getMethodIr(fMethod, info);
            *out(pmir::Colon(entry.offset, entry.offset + entry.count)) = value;
        }
    }

private:
    pmu::vector<GroupMethodEntry> fEntries;
    NeEqGroupMethodIdTag fMethod;
    unsigned long fTotal;
};

}  // namespace network_engine

#endif
