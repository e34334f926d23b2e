// The kernel's answers about one group while the IR of one of its methods is written: made on
// the stack for one emission from the group, the system-input IR info of the function being
// generated and the equation data manager.
#ifndef NETWORK_ENGINE_EQUATIONGROUPIRINFOIMPL_HPP
#define NETWORK_ENGINE_EQUATIONGROUPIRINFOIMPL_HPP

#include "netkernel/eval/EquationDataManager.hpp"
#include "netkernel/system/Equation.hpp"
#include "netkernel/system/SolverVariable.hpp"

namespace network_engine {

class EquationGroupIrInfoImpl : public EquationGroupIrInfo {
public:
    // Keeps the three references; all three outlive the info.
    EquationGroupIrInfoImpl(EquationGroup const& group, SystemInputIrInfo& target,
                            EquationDataManager const& dataManager)
        : fGroup(group), fTarget(target), fDataManager(dataManager) {}

    pmir::Function* importFunction(pmir::Function const& function) override {
        return &fTarget.importFunction(function);
    }
    pmir::Function* getFunction() override { return &fTarget.getFunction(); }
    // The IR of the group's input element i.
    pmir::Expression getVariableIr(unsigned long i) override;
    pmir::Expression getModesIr() override { return fDataManager.getModesIr(fGroup, fTarget); }
    data_manager::DataIrInfo* getDataIrInfo() override { return &fTarget.getDataIrInfo(); }
    data_manager::Value const* getParameter(pmu::string const& name) const override {
        return fGroup.getParameterValue(name);
    }
    unsigned long getGroupIndex() const override { return fGroup.getIndex(); }
    // The time member T of the system input.
    virtual pmir::Expression getTimeIr();

private:
    EquationGroup const& fGroup;
    SystemInputIrInfo& fTarget;
    EquationDataManager const& fDataManager;
};

}  // namespace network_engine

#endif
