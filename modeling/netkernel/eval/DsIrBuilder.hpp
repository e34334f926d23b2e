// What the code generator asks of a dynamic system, method id by method id: whether the method
// has output, the fields and size fields of its output record, and its body as IR. A record
// made by the kernel hands out a builder through its mCreateIrBuilder callback (as a void*
// holding a DsIrBuilder*, deleted by the caller through the virtual destructor); the builder
// holds no reference and must not outlive the record's Evaluator.
#ifndef NETWORK_ENGINE_DSIRBUILDER_HPP
#define NETWORK_ENGINE_DSIRBUILDER_HPP

#include "netkernel/eval/RuntimeMethod.hpp"

namespace network_engine {

class NETKERNEL_EXPORT DsIrBuilder : public Base {
public:
    explicit DsIrBuilder(Context const& context);
    ~DsIrBuilder() override;

    // Method ids are not range-checked: callers pass 0 to 36. What the method raises passes
    // through.
    virtual bool isNonEmpty(NeDsMethodIdTag id) const = 0;
    virtual void visitOutputs(NeDsMethodIdTag id, MethodOutputVisitor& visitor) const = 0;
    virtual void collectSizes(NeDsMethodIdTag id, SizeFieldList& sizes) const = 0;
    virtual void emitIr(NeDsMethodIdTag id, SystemInputIrInfo& target,
                        MethodOutputIrInfo& info) const = 0;
};

}  // namespace network_engine

#endif
