// The kernel's equation groups and equations, and the set-up over two C functions.
#ifndef NETWORK_ENGINE_EQUATIONGROUPIMPL_HPP
#define NETWORK_ENGINE_EQUATIONGROUPIMPL_HPP

#include "netkernel/system/Equation.hpp"

namespace network_engine {

// The set-up a group makes from a set-up and a clean-up function (either may be null).
class GenericEquationGroupSetup : public EquationGroupSetup {
public:
    // info is kept as a pointer and handed to the set-up function later, so it must outlive this
    // object.
    GenericEquationGroupSetup(EquationGroupInfo const* info, EquationGroup::SetupFunction setup,
                              EquationGroup::CleanupFunction cleanup)
        : fInfo(info), fSetup(setup), fCleanup(cleanup) {}

    // Runs the function anew on each call, so each result needs a release of its own; without a
    // function the result is null.
    void* createSetupData() override { return fSetup ? fSetup(fInfo) : nullptr; }
    void releaseSetupData(void* data) override {
        if (fCleanup) fCleanup(data);
    }

private:
    EquationGroupInfo const* fInfo;
    EquationGroup::SetupFunction fSetup;
    EquationGroup::CleanupFunction fCleanup;
};

// Collects inputs, methods and equations, then serves the build and the callers of its methods. It
// owns its equations; the elements, the set-up and the IR builder belong to others and must stay
// valid while the group uses them.
class EquationGroupImpl : public EquationGroup {
public:
    EquationGroupImpl(EquationSystemInternal& system, EquationGroupInfo const& info);
    // Destroys the equations.
    ~EquationGroupImpl() override;

    void setIndex(std::size_t index) override { fIndex = index; }
    std::size_t getIndex() const override { return fIndex; }
    pmu::string getPath() const override;
    ObjectDescriptor* getObject() const override;
    // Flags accumulate; none can be cleared.
    void addFlags(uint32_t flags) override { fFlags |= flags; }
    uint32_t getFlags() const override { return fFlags; }
    void addInput(VariableElement const* element) override;
    void addZeroInput() override;
    void addTimeInput() override;
    std::size_t getNumInputs() const override { return fInputs.size(); }
    VariableElement* getInput(std::size_t index) const override;
    void addReinitializableInput(std::size_t inputIndex) override;
    pmu::vector<std::size_t> const& getReinitializableInputs() const override {
        return fReinitializableInputs;
    }
    Equation& addEquation() override;
    std::size_t getNumEquations() const override { return fEquations.size(); }
    // Unlike getInput(), this does not check the index, which must be below getNumEquations().
    Equation& getEquation(std::size_t index) override { return *fEquations[index]; }
    Equation const& getEquation(std::size_t index) const override { return *fEquations[index]; }
    void setMethodSize(NeEqGroupMethodIdTag id, std::size_t size) override;
    std::size_t getMethodSize(NeEqGroupMethodIdTag id) const override;
    NeEqMethod getMethod(NeEqGroupMethodIdTag id) const override;
    // Set-up data is released through the set-up current at that time, so change it just while no
    // data is outstanding.
    void setSetup(EquationGroupSetup* setup) override { fSetup = setup; }
    void setSetupCleanupFunctions(SetupFunction setup, CleanupFunction cleanup) override;
    void setMethod(NeEqGroupMethodIdTag id, NeEqMethod method) override;
    void* createSetupData() const override;
    void releaseSetupData(void* data) const override;
    void callMethod(NeEqGroupMethodIdTag id, NeEqMethodInput const* input,
                    void* output) const override;
    void setIrBuilder(EquationGroupIrBuilder* builder) override { fIrBuilder = builder; }
    EquationGroupIrBuilder& getIrBuilder() const override;
    pmir::Expression getMethodIr(NeEqGroupMethodIdTag id, EquationGroupIrInfo& info) const override;
    data_manager::Value const* getParameterValue(pmu::string const& name) const override;

private:
    EquationSystemInternal& fSystem;
    EquationGroupInfo const& fInfo;
    std::size_t fIndex;
    pmu::vector<VariableElement*> fInputs;  // elements of the system, not owned
    // Positions in fInputs, checked by the build rather than on addition.
    pmu::vector<std::size_t> fReinitializableInputs;
    pmu::vector<Equation*> fEquations;  // owned
    std::size_t fMethodSizes[NE_EQ_GROUP_NUM_METHODS];
    EquationGroupSetup* fSetup;  // not owned
    NeEqMethod fMethods[NE_EQ_GROUP_NUM_METHODS];
    EquationGroupIrBuilder* fIrBuilder;  // not owned
    uint32_t fFlags;
};

// Keeps the methods as they were set and reports through getMethod() those that can be used. The
// group that made it also destroys it, so the reference to the group stays valid.
class EquationImpl : public Equation {
public:
    EquationImpl(EquationGroup& group, std::size_t indexInGroup);
    ~EquationImpl() override;

    void setIndex(std::size_t index) override { fIndex = index; }
    std::size_t getIndex() const override { return fIndex; }
    EquationGroup& getEquationGroup() override { return fGroup; }
    EquationGroup const& getEquationGroup() const override { return fGroup; }
    void setDifferentialInput(std::size_t inputIndex) override;
    std::size_t getDifferentialInput() const override;
    void getInputPattern(bool* out) const override;
    void getInputCoefficients(double* out) const override;
    void setParameterMethod(NeEqParamMethodIdTag id, NeEqParamMethod method) override;
    NeEqParamMethod getParameterMethod(NeEqParamMethodIdTag id) const override;
    void setMethod(NeEqMethodIdTag id, NeEqMethod method) override;
    NeEqMethod getMethod(NeEqMethodIdTag id) const override;
    pmir::Expression getMethodIr(NeEqMethodIdTag id, EquationGroupIrInfo& info) const override;
    pmu::vector<double> getLinearizedCoefficients() const override;

private:
    // Made on the first query with one coefficient per group input at that moment; inputs
    // added later are not covered and read as 0.
    pmu::vector<double> const& coefficients() const;
    // Does not check the ids, which must be valid positions in fMethods.
    bool allSet(NeEqMethodIdTag const* ids, int count) const;

    EquationGroup& fGroup;
    // Place within the group, by which the IR builder finds the equation; the second equation of a
    // group has 1 here whatever its row in the system.
    std::size_t fIndexInGroup;
    // Row in the whole system: that of the differential state whose derivative it defines, or the
    // next free one.
    std::size_t fIndex;
    std::size_t fDifferentialInput;
    // Of these, setParameterMethod() fills just the NE_EQ_PARAM_C1 entry.
    NeEqParamMethod fParameterMethods[NE_EQ_PARAM_NUM_METHODS];
    NeEqMethod fMethods[NE_EQ_NUM_METHODS];
    mutable pmu::vector<double> fCoefficients;
    // A separate flag, since an empty vector is a valid result for a group without inputs.
    mutable bool fHaveCoefficients;
};

}  // namespace network_engine

#endif
