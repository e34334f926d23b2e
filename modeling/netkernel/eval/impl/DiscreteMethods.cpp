// The discrete-variable methods: CACHE, the values the discrete variables take at the current
// input, and UPDATE, the new values of the discrete variables followed by those of the
// reinitialisable states, to be applied at an event. The groups that have the group method
// write their values side by side into a work vector; the inverse mapper scatters them into the
// solver's order and units.
#include <algorithm>

#include "coreutil/pmu.h"
#include "ir/Context.hpp"
#include "ir/Scope.hpp"
#include "ir/Type.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netkernel/eval/impl/EquationGroupMethodVector.hpp"
#include "netkernel/eval/impl/InverseMapper.hpp"

namespace network_engine {

namespace {

template <NeEqGroupMethodIdTag kGroupMethod, int kId, class FilterFactory>
class VariableFunction
    : public VectorMethod<VariableFunction<kGroupMethod, kId, FilterFactory>, kId> {
    using Vector = VectorMethod<VariableFunction, kId>;

public:
    explicit VariableFunction(Evaluator& evaluator)
        : Vector(evaluator),
          fMapper(InverseMapper::create(evaluator, kGroupMethod, FilterFactory())),
          fGroups(new EquationGroupMethodVector<double>(
              evaluator, kGroupMethod,
              [this](EquationGroup const& group) { return fMapper->mapsGroup(group); })) {
        fWork.assign(fGroups->getTotal(), 0.0);
        if (fWork.size() != fMapper->getSize())
            pmu_assertion("the groups' values are the mapped values", __FILE__, __LINE__);
    }
    ~VariableFunction() override {
        Base::destroy(fGroups);
        delete fMapper;
    }

    unsigned long getNumRows() const {
        return std::min<unsigned long>(fWork.size(), fMapper->getSize());
    }

    int evaluateOutput(NeRealVector& output) override {
        unsigned long const n = getNumRows();
        if (!checkVectorSize(output, n)) return 1;
        fGroups->evaluate(fWork.data());
        std::fill(output.mX, output.mX + n, 0.0);
        fMapper->apply(output.mX, fWork.data());
        return 0;
    }

    void emitIr(SystemInputIrInfo& target, MethodOutputIrInfo& info) const override {
        pmir::Variable& local = addLocalVariable(target, "x");
        pmir::Context const& ir = target.getFunction().getContext();
        local.setType(pmir::MatrixType(ir.getBuiltinType(pmu::DataTypeId::REAL),
                                       pmu::Dimension(fWork.size(), 1)));
        pmir::Expression x(local);
        emitZeros(x, pmu::DataTypeId::REAL, fWork.size());
        fGroups->emitIr(target, x);
        fMapper->emitIr(info.getFieldExpression("mX"), x);
    }

private:
    InverseMapper* fMapper;                      // owned
    EquationGroupMethodVector<double>* fGroups;  // owned
    pmu::vector<double> fWork;
};

using CacheMethod =
    VariableFunction<NE_EQ_GROUP_CACHE, NE_DS_METHOD_CACHE,
                     InverseMapper::SingleVariableElementFilterVectorFactory<DiscreteFilter>>;
using UpdateMethod = VariableFunction<
    NE_EQ_GROUP_UPDATE, NE_DS_METHOD_UPDATE,
    InverseMapper::DoubleVariableElementFilterVectorFactory<DiscreteFilter, ReinitializableFilter>>;

bool registerDiscreteMethods() {
    RuntimeMethodFactory* factory = RuntimeMethodFactory::get();
    factory->registerCreator(NE_DS_METHOD_UPDATE, &createMethod<UpdateMethod>);
    factory->registerCreator(NE_DS_METHOD_CACHE, &createMethod<CacheMethod>);
    return true;
}

bool const gDiscreteMethodsRegistered = registerDiscreteMethods();

}  // namespace

}  // namespace network_engine
