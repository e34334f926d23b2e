// The kernel's IR builder over one Evaluator: every request goes to the runtime method of the
// given id. It holds no reference on the Evaluator.
#ifndef NETWORK_ENGINE_DSIRBUILDERIMPL_HPP
#define NETWORK_ENGINE_DSIRBUILDERIMPL_HPP

#include "netkernel/eval/DsIrBuilder.hpp"
#include "netkernel/eval/Evaluator.hpp"

namespace network_engine {

class DsIrBuilderImpl : public DsIrBuilder {
public:
    explicit DsIrBuilderImpl(Evaluator& evaluator)
        : DsIrBuilder(evaluator.getContext()), fEvaluator(evaluator) {}

    bool isNonEmpty(NeDsMethodIdTag id) const override {
        return fEvaluator.getMethod(id).hasOutput();
    }
    void visitOutputs(NeDsMethodIdTag id, MethodOutputVisitor& visitor) const override {
        fEvaluator.getMethod(id).visitOutputs(visitor);
    }
    void collectSizes(NeDsMethodIdTag id, SizeFieldList& sizes) const override {
        fEvaluator.getMethod(id).appendSizeFields(sizes);
    }
    void emitIr(NeDsMethodIdTag id, SystemInputIrInfo& target,
                MethodOutputIrInfo& info) const override {
        fEvaluator.getMethod(id).emitIr(target, info);
    }

private:
    Evaluator& fEvaluator;
};

}  // namespace network_engine

#endif
