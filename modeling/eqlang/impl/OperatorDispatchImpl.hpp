// The context's dispatch: one operator object per id, made through the registry on first use.
#ifndef EQUATION_LANGUAGE_IMPL_OPERATORDISPATCHIMPL_HPP
#define EQUATION_LANGUAGE_IMPL_OPERATORDISPATCHIMPL_HPP

#include "eqlang/ScalarOperator.hpp"

namespace equation_language {

class OperatorDispatchImpl : public OperatorDispatch {
public:
    explicit OperatorDispatchImpl(Context const& context) : OperatorDispatch(context) {}
    ~OperatorDispatchImpl() override;

    void apply(ScalarOpId::Type op, pmu::vector<ScalarValue> const& operands,
               ScalarValue& result) const override;

    // The operator of id, made on first use; null (after an assertion) for an id outside the
    // enumeration or without a registered creator.
    ScalarOperator const* getOperator(ScalarOpId::Type op) const;

private:
    mutable ScalarOperator* fOperators[ScalarOpId::NUM_IDS] = {};  // owned
};

}  // namespace equation_language

#endif
