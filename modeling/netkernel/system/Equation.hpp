// Equation groups and their equations: compiled C methods over a shared ordered list of
// inputs, with the group's set-up, its origin in the network and its IR interfaces.
#ifndef NETWORK_ENGINE_EQUATION_HPP
#define NETWORK_ENGINE_EQUATION_HPP

#include <cstddef>
#include <cstdint>

#include "coreutil/String.hpp"
#include "ir/Expression.hpp"
#include "netkernel/foundation/Base.hpp"
#include "netkernel/foundation/NeEquationMethods.h"

namespace data_manager {
class DataIrInfo;
class Value;
}  // namespace data_manager
namespace pmir {
class Function;
}

namespace network_engine {

class AssemblyItem;
class Equation;
class EquationSystemInternal;
class ObjectDescriptor;
class VariableElement;

// The run-time set-up data of a group's methods.
class NETKERNEL_EXPORT EquationGroupSetup : public pmu::AllocatorBase {
public:
    virtual ~EquationGroupSetup();
    virtual void* createSetupData() = 0;
    virtual void releaseSetupData(void* data) = 0;
};

// What a group was made for: an element, a node, a signal or a terminal of the network.
class NETKERNEL_EXPORT EquationGroupInfo : public pmu::AllocatorBase {
public:
    virtual ~EquationGroupInfo();
    // Null when the group has no assembly item.
    virtual AssemblyItem const* getAssemblyItem() const = 0;
    // The named parameter value of the item, or null.
    virtual data_manager::Value const* getParameterValue(pmu::string const& name) const = 0;
};

// The kernel's answers about one group while the IR of one of its methods is written
// (implemented by the kernel, one per group and generated function).
class NETKERNEL_EXPORT EquationGroupIrInfo : public pmu::AllocatorBase {
public:
    EquationGroupIrInfo();
    virtual ~EquationGroupIrInfo();
    // The counterpart of function in the module being generated.
    virtual pmir::Function* importFunction(pmir::Function const& function) = 0;
    // The IR function being generated.
    virtual pmir::Function* getFunction() = 0;
    // The IR of the value of group input i.
    virtual pmir::Expression getVariableIr(unsigned long i) = 0;
    // The group's slice of the system input's mode values.
    virtual pmir::Expression getModesIr() = 0;
    virtual data_manager::DataIrInfo* getDataIrInfo() = 0;
    // The group's parameter value of that name, or null.
    virtual data_manager::Value const* getParameter(pmu::string const& name) const = 0;
    virtual unsigned long getGroupIndex() const = 0;
};

// Implemented by the host library: the IR of a call of a compiled method on the group's
// argument record, to be assigned into the caller's output slice.
class NETKERNEL_EXPORT EquationGroupIrBuilder : public pmu::AllocatorBase {
public:
    virtual ~EquationGroupIrBuilder();
    virtual pmir::Expression getEquationMethodIr(std::size_t indexInGroup, NeEqMethodIdTag id,
                                                 EquationGroupIrInfo& info) = 0;
    virtual pmir::Expression getGroupMethodIr(NeEqGroupMethodIdTag id,
                                              EquationGroupIrInfo& info) = 0;
};

// Made and owned by the equation system; index -1 (all ones) until the build numbers it.
class NETKERNEL_EXPORT EquationGroup : public Base {
public:
    // A set-up function receives the group's info; a clean-up function the set-up data.
    using SetupFunction = void* (*)(EquationGroupInfo const* info);
    using CleanupFunction = void (*)(void* data);

    // Only the equation system calls it.
    static EquationGroup* create(EquationSystemInternal& system, EquationGroupInfo const& info);

    using Base::Base;
    ~EquationGroup() override;

    std::size_t getNumZcs() const { return getMethodSize(NE_EQ_GROUP_ZC); }
    std::size_t getNumModes() const { return getMethodSize(NE_EQ_GROUP_MODE); }

    virtual void setIndex(std::size_t index) = 0;
    virtual std::size_t getIndex() const = 0;
    // The path and host object of the info's assembly item through the system's functions;
    // "" and null when the info has none.
    virtual pmu::string getPath() const = 0;
    virtual ObjectDescriptor* getObject() const = 0;
    // The flags are opaque to the kernel; bits accumulate by OR.
    virtual void addFlags(uint32_t flags) = 0;
    virtual uint32_t getFlags() const = 0;
    // Inputs are elements of the equation system, not owned.
    virtual void addInput(VariableElement const* element) = 0;
    // Appends the system's zero element.
    virtual void addZeroInput() = 0;
    // Appends the system's time element (the element of the builder's time variable).
    virtual void addTimeInput() = 0;
    virtual std::size_t getNumInputs() const = 0;
    // Null at or beyond getNumInputs.
    virtual VariableElement* getInput(std::size_t index) const = 0;
    virtual void addReinitializableInput(std::size_t inputIndex) = 0;
    virtual pmu::vector<std::size_t> const& getReinitializableInputs() const = 0;
    virtual Equation& addEquation() = 0;
    virtual std::size_t getNumEquations() const = 0;
    virtual Equation& getEquation(std::size_t index) = 0;
    virtual Equation const& getEquation(std::size_t index) const = 0;
    virtual void setMethodSize(NeEqGroupMethodIdTag id, std::size_t size) = 0;
    // The stored size when a method is set for the id, else 0.
    virtual std::size_t getMethodSize(NeEqGroupMethodIdTag id) const = 0;
    // Null unless the method is set with a non-zero size.
    virtual NeEqMethod getMethod(NeEqGroupMethodIdTag id) const = 0;
    // Not owned: its owner attaches it to the group or to the system.
    virtual void setSetup(EquationGroupSetup* setup) = 0;
    // A set-up over the two functions (either may be null), owned by the group.
    virtual void setSetupCleanupFunctions(SetupFunction setup, CleanupFunction cleanup) = 0;
    virtual void setMethod(NeEqGroupMethodIdTag id, NeEqMethod method) = 0;
    // Null without a set-up.
    virtual void* createSetupData() const = 0;
    // Null is ignored.
    virtual void releaseSetupData(void* data) const = 0;
    // Calls the method when getMethod gives one; otherwise nothing.
    virtual void callMethod(NeEqGroupMethodIdTag id, NeEqMethodInput const* input,
                            void* output) const = 0;
    // Not owned.
    virtual void setIrBuilder(EquationGroupIrBuilder* builder) = 0;
    // Without one: "network_engine:equation:IrNotAvailable".
    virtual EquationGroupIrBuilder& getIrBuilder() const = 0;
    virtual pmir::Expression getMethodIr(NeEqGroupMethodIdTag id,
                                         EquationGroupIrInfo& info) const = 0;
    virtual data_manager::Value const* getParameterValue(pmu::string const& name) const = 0;
};

// One equation of a group; index -1 (all ones) until the build numbers it.
class NETKERNEL_EXPORT Equation : public Base {
public:
    using Base::Base;
    ~Equation() override;

    virtual void setIndex(std::size_t index) = 0;
    virtual std::size_t getIndex() const = 0;
    virtual EquationGroup& getEquationGroup() = 0;
    virtual EquationGroup const& getEquationGroup() const = 0;
    // The group input whose time derivative the equation defines; an index at or beyond the
    // group's input count unsets it.
    virtual void setDifferentialInput(std::size_t inputIndex) = 0;
    // -1 (all ones) unless set and NE_EQ_M1 or NE_EQ_M2 is available.
    virtual std::size_t getDifferentialInput() const = 0;
    // Per group input: the coefficient is not 0 (NaN counts as not 0). Null is ignored.
    virtual void getInputPattern(bool* out) const = 0;
    // The constant coefficients, one per group input. Null is ignored.
    virtual void getInputCoefficients(double* out) const = 0;
    virtual void setParameterMethod(NeEqParamMethodIdTag id, NeEqParamMethod method) = 0;
    virtual NeEqParamMethod getParameterMethod(NeEqParamMethodIdTag id) const = 0;
    virtual void setMethod(NeEqMethodIdTag id, NeEqMethod method) = 0;
    // Methods come in families that are only available complete: NE_EQ_M1 with a differential
    // input; NE_EQ_M2, NE_EQ_DM2_P, NE_EQ_DM2 and NE_EQ_VMM2 all set and a differential input;
    // NE_EQ_F, NE_EQ_VMF, NE_EQ_DF_P and NE_EQ_DF all set. Null otherwise.
    virtual NeEqMethod getMethod(NeEqMethodIdTag id) const = 0;
    virtual pmir::Expression getMethodIr(NeEqMethodIdTag id, EquationGroupIrInfo& info) const = 0;
    // The Jacobian row at all inputs and modes zero plus the constant coefficients, one per
    // group input.
    virtual pmu::vector<double> getLinearizedCoefficients() const = 0;
};

// Adds to out, one value per group input, the equation's Jacobian row at all inputs and modes
// zero (the modes the group's mode method gives there), its methods called with the group's
// set-up data given; nothing without NE_EQ_DF_P and NE_EQ_DF.
NETKERNEL_EXPORT void addJacobianAtZero(Equation const& equation, void* setupData, double* out);

// Receives every group of a system in creation order.
class NETKERNEL_EXPORT EquationGroupVisitor {
public:
    virtual ~EquationGroupVisitor();
    virtual void visit(EquationGroup& group) = 0;
};

}  // namespace network_engine

#endif
