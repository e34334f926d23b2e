// Custom equations: an element's equations taken from a block of the run-time equation library
// (libnetrtl) instead of being written by the user. The manager finds the block's descriptor by
// the declared name and binds a new kernel equation group to it for each element built; the
// group's set-up object hands the element's parameter values to the block, and the group's
// method functions are fixed entry points that forward the kernel's calls to the block's C
// functions.
#ifndef NETWORK_ENGINE_CUSTOMEQUATIONMANAGER_HPP
#define NETWORK_ENGINE_CUSTOMEQUATIONMANAGER_HPP

#include <cstddef>

#include "coreutil/String.hpp"
#include "netkernel/foundation/NeEquationMethods.h"
#include "netkernel/system/Equation.hpp"
#include "netsolver/netrtl/NeRtlEqInfo.h"
#include "nethost/CustomEquationInfo.hpp"
#include "nethost/EquationManager.hpp"
#include "nethost/NetHostExport.hpp"

namespace data_manager {
class Value;
}

namespace network_engine {

class CustomEquationGroupIrBuilder;

// The equation manager of an element schema whose equations come from a run-time block.
// Refusals go through the error operation of a kernel context and raise
// pmu::MessageException; every check of a set-up runs before the group is made.
class NETHOST_EXPORT CustomEquationManager : public EquationManager {
public:
    // A block with the shape its C functions assume: every method reads numInputs values (the
    // group's inputs, in declaration order) and the per-input methods write that many entries;
    // the set-up reads the first numParameters parameter values as doubles.
    struct Block {
        char const* name;
        NeRtlEqInfo const* descriptor;  // static, never freed
        std::size_t numInputs;
        std::size_t numParameters;
    };

    // The block of the declared name, matched exactly; none:
    // "network_engine:custom_equation:UnresolvedEquation" (the name).
    explicit CustomEquationManager(CustomEquationInfo const& info);
    ~CustomEquationManager() override;

    // A new group of the element (owned by the builder's system) bound to the block. Refused,
    // in this order: a declaration of another input count ("WrongNumberOfInputs": block,
    // declared, read), a descriptor of more than three equations ("TooManyEquations": block,
    // count), a differential or reinitialisable input index outside the inputs
    // ("InputIndexOutOfRange": block, index, inputs), fewer parameters than the block reads
    // ("TooFewParameters": block, declared, read), an unknown parameter ("UnresolvedParameter":
    // name), a parameter the block reads that is not REAL ("NonRealParameter": block, name), an
    // unknown variable ("UnresolvedVariable": name), an element index outside its variable
    // ("ElementIndexOutOfRange": block, variable, the index counted from 1, element count) and,
    // for the table lookups, a breakpoint list of fewer than two, a method code that is not one
    // number or a table the chosen method reads that does not hold as many values as the
    // breakpoint counts call for ("TableSizeMismatch": block, the element's path, the count
    // needed, parameter); all ids "network_engine:custom_equation:...".
    EquationGroup* setupEquations(LibraryElementBuilder& builder) override;
    // Empty: custom equations have no module.
    pmu::string const& getName() const override;

    CustomEquationInfo const& getInfo() const { return *mInfo; }
    NeRtlEqInfo const* getRtlInfo() const { return mRtlInfo; }

protected:
    // A manager of a block given directly rather than found by name.
    CustomEquationManager(CustomEquationInfo const& info, Block const& block);

private:
    CustomEquationInfo* mInfo;                // owned copy
    CustomEquationGroupIrBuilder* mIrBuilder;  // owned; must outlive its groups' IR generation
    NeRtlEqInfo const* mRtlInfo;               // not owned
    std::size_t mNumBlockInputs;
    std::size_t mNumBlockParameters;
};

// The run-time data of one group: the block's descriptor and the instance data its set-up
// returned (null without a set-up function). Layout shared with generated code.
struct CustomEquationRuntimeData {
    NeRtlEqInfo const* mRtlInfo;
    void* mData;
};
static_assert(sizeof(CustomEquationRuntimeData) == 16, "CustomEquationRuntimeData layout");

// The set-up object of a custom group: owned by the group through its auxiliary data.
class NETHOST_EXPORT CustomEquationGroupSetup : public EquationGroupSetup {
public:
    // The values belong to the element's parameter data and must live while run-time data is
    // made; the list is copied.
    CustomEquationGroupSetup(NeRtlEqInfo const* rtlInfo,
                             pmu::vector<data_manager::Value const*> const& values);
    ~CustomEquationGroupSetup() override;

    // A new CustomEquationRuntimeData: the block's set-up is called with the number of values,
    // each value's element data and element count (both lists null without values). A count
    // above 2^32 - 1 is host error 73 and passed as 0.
    void* createSetupData() override;
    // Calls the block's clean-up (when it has one) on the instance data, then frees the record.
    void releaseSetupData(void* data) override;

private:
    NeRtlEqInfo const* mRtlInfo;
    pmu::vector<data_manager::Value const*> mValues;
};

// The fixed entry points the kernel calls with (method input, output): each reads the
// CustomEquationRuntimeData of the input's set-up data and calls the descriptor's function of
// its id (and equation) with the input's values and modes, the instance data and the output;
// a null function leaves the output untouched.
NETHOST_EXPORT NeEqMethod rtl_group_method_entry(NeEqGroupMethodIdTag id);
// Equations 0, 1 and 2 only (a block has at most three); null for another index.
NETHOST_EXPORT NeEqMethod rtl_equation_method_entry(NeEqMethodIdTag id, std::size_t equation);

}  // namespace network_engine

#endif
