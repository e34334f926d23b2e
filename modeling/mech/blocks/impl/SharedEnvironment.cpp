/*
 * Registers the block class SharedEnvironment, whose objects must not reach the post-compile step.
 * A static initializer gives the factory to the registry at load time, and the factory makes each
 * object from its kernel and index alone.
 */
#include "mech/blocks/SharedEnvironment.hpp"

#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/kernel/ClassRegistry.hpp"

namespace {

// Its schema holds only "ClassName".
class SharedEnvironmentFactory : public MechObjFactory {
public:
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index,
                    const pmu::vector<double>&) override {
        return new SharedEnvironment(kernel, index);
    }
};

const bool registered = registerClassAtLoad("SharedEnvironment", CC_SharedEnvironmentName,
                                            new SharedEnvironmentFactory);

}  // namespace

SharedEnvironment::~SharedEnvironment() = default;

// The parameters are unnamed because any call ends in the assertion.
void SharedEnvironment::postCompile(RuntimeDataManipulator*, Tree*, MechObj**) {
    throwAssertion("sharedenvironment", __LINE__, nullptr,
                   "postCompile should not be called on SharedEnvironment.");
}
