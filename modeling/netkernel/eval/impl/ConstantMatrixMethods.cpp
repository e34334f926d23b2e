// The constant matrices A, B and C: the constant coefficients of every equation with respect to
// the states, the inputs and the time, as a pattern (A_P, B_P, C_P) and values (A, B, C) that
// are fixed when the dynamic system is made.
#include <algorithm>
#include <memory>

#include "netkernel/eval/impl/PatternMethods.hpp"

namespace network_engine {

template <SolverVariableId::Type kKind, int kId>
ConstantMatrixPattern<kKind, kId>::ConstantMatrixPattern(Evaluator& evaluator)
    : PatternMethod<ConstantMatrixPattern, kId>(evaluator) {
    EquationSystemInternal const& system = evaluator.getEquationSystem();
    SparsityPatternBuilder builder(system);
    for (unsigned long i = 0; i < system.getNumEquations(); ++i) {
        builder.setColumn(i);
        EquationGroup const& group = system.getEquation(i)->getEquationGroup();
        for (std::size_t u = 0; u < group.getNumInputs(); ++u) builder.add(group.getInput(u));
    }
    SparsityPatternManager* manager = this->fManager = builder.createManager(kKind);
    // Row i owns the items from its row start on, one per input of its equation's group.
    std::unique_ptr<bool[]> pattern(new bool[manager->getNumItems() + 1]());
    for (unsigned long i = 0; i < system.getNumEquations(); ++i)
        system.getEquation(i)->getInputPattern(pattern.get() + manager->getRowStart(i));
    pmu::vector<unsigned char> mask(manager->getNumItems() + 1, 0);
    for (unsigned long k = 0; k < manager->getNumItems(); ++k) mask[k] = pattern[k] ? 1 : 0;
    manager->computePattern(mask.data());
}

template <SolverVariableId::Type kKind, int kPatternId, int kId>
SparsityPatternManager const& ConstantMatrix<kKind, kPatternId, kId>::manager() const {
    return siblingMethod<ConstantMatrixPattern<kKind, kPatternId>>(this->getEvaluator())
        .getManager();
}

template <SolverVariableId::Type kKind, int kPatternId, int kId>
void ConstantMatrix<kKind, kPatternId, kId>::initialize() {
    SparsityPatternManager const& m = manager();
    EquationSystemInternal const& system = this->getEvaluator().getEquationSystem();
    EquationDataManager const& data = this->getEvaluator().getEquationDataManager();
    fValues.assign(m.getNumItems() + 1, 0.0);
    pmu::vector<double> items(m.getNumItems() + 1, 0.0);
    for (unsigned long i = 0; i < system.getNumEquations(); ++i)
        system.getEquation(i)->getInputCoefficients(items.data() + m.getRowStart(i));
    fNumNonZeros = m.accumulateValues(items.data(), fValues.data());
    m.scaleValues(data.getRowScales(), data.getVariableScales(kKind), fValues.data());
}

template <SolverVariableId::Type kKind, int kPatternId, int kId>
int ConstantMatrix<kKind, kPatternId, kId>::evaluateOutput(NeRealVector& output) {
    if (!checkVectorSize(output, fNumNonZeros)) return 1;
    std::copy(fValues.begin(), fValues.begin() + fNumNonZeros, output.mX);
    output.mN = static_cast<uint32_t>(fNumNonZeros);
    return 0;
}

template <SolverVariableId::Type kKind, int kPatternId, int kId>
void ConstantMatrix<kKind, kPatternId, kId>::emitIr(SystemInputIrInfo&,
                                                    MethodOutputIrInfo& info) const {
    emitConstantOutput(info, "mX", pmu::DataTypeId::REAL, fNumNonZeros, fValues.data());
}

template class ConstantMatrixPattern<SolverVariableId::X, NE_DS_METHOD_A_P>;
template class ConstantMatrixPattern<SolverVariableId::U, NE_DS_METHOD_B_P>;
template class ConstantMatrixPattern<SolverVariableId::T, NE_DS_METHOD_C_P>;
template class ConstantMatrix<SolverVariableId::X, NE_DS_METHOD_A_P, NE_DS_METHOD_A>;
template class ConstantMatrix<SolverVariableId::U, NE_DS_METHOD_B_P, NE_DS_METHOD_B>;
template class ConstantMatrix<SolverVariableId::T, NE_DS_METHOD_C_P, NE_DS_METHOD_C>;

namespace {

bool registerConstantMatrixMethods() {
    RuntimeMethodFactory* factory = RuntimeMethodFactory::get();
    factory->registerCreator(NE_DS_METHOD_A_P, &createMethod<APMethod>);
    factory->registerCreator(NE_DS_METHOD_A, &createMethod<AMethod>);
    factory->registerCreator(NE_DS_METHOD_B_P, &createMethod<BPMethod>);
    factory->registerCreator(NE_DS_METHOD_B, &createMethod<BMethod>);
    factory->registerCreator(NE_DS_METHOD_C_P, &createMethod<CPMethod>);
    factory->registerCreator(NE_DS_METHOD_C, &createMethod<CMethod>);
    return true;
}

bool const gConstantMatrixMethodsRegistered = registerConstantMatrixMethods();

}  // namespace

}  // namespace network_engine
