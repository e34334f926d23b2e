/*
 * Registers a factory for the branching bar block, whose object can be created by index but takes
 * no part in post-compilation.
 */
#include "mech/blocks/BranchingBar.hpp"

#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/kernel/ClassRegistry.hpp"

namespace {

class BranchingBarFactory : public MechObjFactory {
public:
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index,
                    const pmu::vector<double>&) override {
        return new BranchingBar(kernel, index);
    }
};

const bool registered =
    registerClassAtLoad("BranchingBar", CC_BranchingBarName, new BranchingBarFactory);

}  // namespace

BranchingBar::~BranchingBar() = default;

// Raises an assertion on each call, so callers must leave this object out of their post-compile
// pass.
void BranchingBar::postCompile(RuntimeDataManipulator*, Tree*, MechObj**) {
    throwAssertion("branchingbar", __LINE__, nullptr,
                   "postCompile should not be called on BranchingBar.");
}
