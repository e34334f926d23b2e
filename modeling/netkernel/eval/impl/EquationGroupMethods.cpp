// The per-group methods MODE and ZC, which lay the groups that have the group method side by
// side in their output, and the output method Y, which copies the system outputs the equation
// data manager computed for the last system input.
#include <algorithm>

#include "netkernel/eval/impl/EquationGroupMethodVector.hpp"

namespace network_engine {

namespace {

// Binds a group method to the system method that returns its values. The element type comes from
// the output record of kDs, so one template serves both instances.
template <NeEqGroupMethodIdTag kGroupMethod, int kDs>
class EquationGroupMethod : public VectorMethod<EquationGroupMethod<kGroupMethod, kDs>, kDs> {
    using Vector = VectorMethod<EquationGroupMethod, kDs>;
    using GroupVector = EquationGroupMethodVector<typename Vector::Element>;

public:
    // Passes no filter, so every group that has the method takes part, and the row count is fixed
    // from here on.
    explicit EquationGroupMethod(Evaluator& evaluator)
        : Vector(evaluator), fVector(new GroupVector(evaluator, kGroupMethod)) {}
    ~EquationGroupMethod() override { Base::destroy(fVector); }

    unsigned long getNumRows() const { return fVector->getTotal(); }

    int evaluateOutput(typename Vector::Record& output) override {
        // The size is checked before anything is written, because evaluate() fills all rows
        // without looking at the record's length.
        if (!checkVectorSize(output, getNumRows())) return 1;
        fVector->evaluate(output.mX);
        return 0;
    }
    void emitIr(SystemInputIrInfo& target, MethodOutputIrInfo& info) const override {
        fVector->emitIr(target, info.getFieldExpression("mX"));
    }

private:
    GroupVector* fVector;  // owned
};

// Does no computing of its own at run time: the data manager's update() must already have run for
// the input whose outputs are wanted.
class YMethod : public VectorMethod<YMethod, NE_DS_METHOD_Y> {
public:
    explicit YMethod(Evaluator& evaluator)
        : VectorMethod(evaluator), fDataManager(evaluator.getEquationDataManager()),
          fNumOutputs(evaluator.getEquationSystem().getNumOutputElements()) {}

    unsigned long getNumRows() const { return fNumOutputs; }

    int evaluateOutput(NeRealVector& output) override {
        if (!checkVectorSize(output, fNumOutputs)) return 1;
        fDataManager.copyOutputValues(output.mX);
        return 0;
    }
    // The generated code computes the outputs from their elements, not from the values stored by
    // update().
    void emitIr(SystemInputIrInfo& target, MethodOutputIrInfo& info) const override {
        fDataManager.emitOutputs("mX", target, info);
    }

private:
    EquationDataManager const& fDataManager;
    unsigned long fNumOutputs;
};

using ModeMethod = EquationGroupMethod<NE_EQ_GROUP_MODE, NE_DS_METHOD_MODE>;
using ZcMethod = EquationGroupMethod<NE_EQ_GROUP_ZC, NE_DS_METHOD_ZC>;

bool registerEquationGroupMethods() {
    RuntimeMethodFactory* factory = RuntimeMethodFactory::get();
    factory->registerCreator(NE_DS_METHOD_Y, &createMethod<YMethod>);
    factory->registerCreator(NE_DS_METHOD_MODE, &createMethod<ModeMethod>);
    factory->registerCreator(NE_DS_METHOD_ZC, &createMethod<ZcMethod>);
    return true;
}

// Initialising this constant runs the registration during static initialisation, so no explicit
// call is needed; its value carries no information.
bool const gEquationGroupMethodsRegistered = registerEquationGroupMethods();

}  // namespace

}  // namespace network_engine
