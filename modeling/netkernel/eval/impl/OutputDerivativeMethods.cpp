// The derivatives of the system outputs with respect to the states, the inputs and the time.
// Every output is one variable element, so each matrix is a constant known once the system is
// built: a non-zero per output whose element stands for a variable of the column kind, of value
// the element's gain (its ratio to the element that carries the value) times the scale of that
// variable, which is the derivative of the output with respect to the solver's scaled value.
#include <algorithm>

#include "netkernel/eval/impl/PatternMethods.hpp"

namespace network_engine {

template <int kId, SolverVariableId::Type kKind>
YDerivativePattern<kId, kKind>::YDerivativePattern(Evaluator& evaluator)
    : PatternMethod<YDerivativePattern, kId>(evaluator) {
    EquationSystemInternal const& system = evaluator.getEquationSystem();
    unsigned long const n = system.getNumOutputElements();
    SparsityPatternBuilder builder(system);
    for (unsigned long k = 0; k < n; ++k) {
        builder.setColumn(k);
        builder.add(system.getOutputElement(k));
    }
    SparsityPatternManager* manager = this->fManager = builder.createManager(kKind);
    pmu::vector<unsigned char> mask(manager->getNumItems() + 1, 1);
    manager->computePattern(mask.data());
    // Each item is the derivative of its output with respect to its own element, 1; the
    // gains and the column scales do the rest. Outputs are not scaled.
    pmu::vector<double> items(manager->getNumItems() + 1, 1.0);
    pmu::vector<double> rowScales(n, 1.0);
    fValues.assign(manager->getNumNonZeros() + 1, 0.0);
    manager->accumulateValues(items.data(), fValues.data());
    manager->scaleValues(rowScales, evaluator.getEquationDataManager().getVariableScales(kKind),
                         fValues.data());
    manager->releaseEntries();
}

template <class Pattern, int kId>
void YDerivative<Pattern, kId>::initialize() {
    fPattern = &siblingMethod<Pattern>(this->getEvaluator());
}

template <class Pattern, int kId>
int YDerivative<Pattern, kId>::evaluateOutput(NeRealVector& output) {
    unsigned long const nnz = fPattern->getManager().getNumNonZeros();
    if (!checkVectorSize(output, nnz)) return 1;
    std::copy(fPattern->getValues().begin(), fPattern->getValues().begin() + nnz, output.mX);
    output.mN = static_cast<uint32_t>(nnz);
    return 0;
}

template <class Pattern, int kId>
void YDerivative<Pattern, kId>::emitIr(SystemInputIrInfo&, MethodOutputIrInfo& info) const {
    emitConstantOutput(info, "mX", pmu::DataTypeId::REAL, fPattern->getManager().getNumNonZeros(),
                       fPattern->getValues().data());
}

template class YDerivativePattern<NE_DS_METHOD_DXY_P, SolverVariableId::X>;
template class YDerivativePattern<NE_DS_METHOD_DUY_P, SolverVariableId::U>;
template class YDerivativePattern<NE_DS_METHOD_DTY_P, SolverVariableId::T>;
template class YDerivative<DxyPMethod, NE_DS_METHOD_DXY>;
template class YDerivative<DuyPMethod, NE_DS_METHOD_DUY>;
template class YDerivative<DtyPMethod, NE_DS_METHOD_DTY>;

namespace {

bool registerOutputDerivativeMethods() {
    RuntimeMethodFactory* factory = RuntimeMethodFactory::get();
    factory->registerCreator(NE_DS_METHOD_DXY_P, &createMethod<DxyPMethod>);
    factory->registerCreator(NE_DS_METHOD_DXY, &createMethod<DxyMethod>);
    factory->registerCreator(NE_DS_METHOD_DUY_P, &createMethod<DuyPMethod>);
    factory->registerCreator(NE_DS_METHOD_DUY, &createMethod<DuyMethod>);
    factory->registerCreator(NE_DS_METHOD_DTY_P, &createMethod<DtyPMethod>);
    factory->registerCreator(NE_DS_METHOD_DTY, &createMethod<DtyMethod>);
    return true;
}

bool const gOutputDerivativeMethodsRegistered = registerOutputDerivativeMethods();

}  // namespace

}  // namespace network_engine
