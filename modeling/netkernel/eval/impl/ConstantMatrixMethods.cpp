// The constant matrices A, B and C: the constant coefficients of every equation with respect to
// the states, the inputs and the time, as a pattern (A_P, B_P, C_P) and values (A, B, C) that
// are fixed when the dynamic system is made.
#include <algorithm>
#include <cmath>

#include "netkernel/eval/impl/PatternMethods.hpp"

namespace network_engine {

// Turns the equations' constant coefficients into sparse matrices with one row per equation entry.
// The pattern constructor picks the non-zeros from the coefficients themselves, so the pattern is
// complete before any initialize runs. The value method relies on that: its initialize lays the
// same coefficients out in the pattern's item order, sums them into the non-zeros and scales them
// once. Evaluation then copies that array, and code generation emits it as a constant.
template <SolverVariableId::Type kKind, int kId>
ConstantMatrixPattern<kKind, kId>::ConstantMatrixPattern(Evaluator& evaluator)
    : PatternMethod<ConstantMatrixPattern, kId>(evaluator) {
    EquationDataManager const& data = evaluator.getEquationDataManager();
    SparsityPatternBuilder builder(evaluator.getEquationSystem());
    pmu::vector<EquationEntry> const& equations = data.getEquationEntries();
    builder.reserve(equations.size());
    for (unsigned long i = 0; i < equations.size(); ++i) {
        builder.setColumn(i);
        builder.add(data.getInputColumns(equations[i]), equations[i].numInputs);
    }
    SparsityPatternManager* manager = this->fManager = builder.createManager(kKind);
    // Row i owns the items from its row start on, one per input of its equation's group,
    // selected where its constant coefficient is non-zero (a NaN counts as one).
    pmu::vector<unsigned char> mask(manager->getNumItems() + 1, 0);
    for (unsigned long i = 0; i < equations.size(); ++i) {
        double const* c = data.getCoefficients(equations[i]);
        unsigned char* row = mask.data() + manager->getRowStart(i);
        for (unsigned long u = 0; u < equations[i].numInputs; ++u)
            row[u] = c[u] != 0.0 || std::isnan(c[u]) ? 1 : 0;
    }
    manager->computePattern(mask.data());
}

// Ties a value method to its pattern through kPatternId, so that A reads the pattern of A_P. The
// lookup needs the sibling to exist, so the constructor must not call this; initialize is the
// earliest place.
template <SolverVariableId::Type kKind, int kPatternId, int kId>
SparsityPatternManager const& ConstantMatrix<kKind, kPatternId, kId>::manager() const {
    return siblingMethod<ConstantMatrixPattern<kKind, kPatternId>>(this->getEvaluator())
        .getManager();
}

template <SolverVariableId::Type kKind, int kPatternId, int kId>
void ConstantMatrix<kKind, kPatternId, kId>::initialize() {
    SparsityPatternManager const& m = manager();
    EquationDataManager const& data = this->getEvaluator().getEquationDataManager();
    pmu::vector<EquationEntry> const& equations = data.getEquationEntries();
    // The item count gives enough room before the number of non-zeros is known, and the extra
    // element keeps the array non-empty when there are no items.
    fValues.assign(m.getNumItems() + 1, 0.0);
    pmu::vector<double> items(m.getNumItems() + 1, 0.0);
    for (unsigned long i = 0; i < equations.size(); ++i)
        std::copy_n(data.getCoefficients(equations[i]), equations[i].numInputs,
                    items.data() + m.getRowStart(i));
    // The items must be in the layout the mask had in the pattern's constructor, row start plus
    // input index. The returned count becomes the length of the output.
    fNumNonZeros = m.accumulateValues(items.data(), fValues.data());
    fValues.resize(fNumNonZeros);
    fValues.shrink_to_fit();
    // Scaling is baked in here, after the summing, because it works on non-zeros and no longer on
    // items; evaluateOutput must not scale again.
    m.scaleValues(data.getRowScales(), data.getVariableScales(kKind), fValues.data());
}

template <SolverVariableId::Type kKind, int kPatternId, int kId>
int ConstantMatrix<kKind, kPatternId, kId>::evaluateOutput(NeRealVector& output) {
    // Checked before the copy, so that a record of the wrong size is left unwritten.
    if (!checkVectorSize(output, fNumNonZeros)) return 1;
    std::copy(fValues.begin(), fValues.begin() + fNumNonZeros, output.mX);
    output.mN = static_cast<uint32_t>(fNumNonZeros);
    return 0;
}

// The matrix does not depend on the system input, so the generated code receives the scaled
// numbers and needs no computing statements.
template <SolverVariableId::Type kKind, int kPatternId, int kId>
void ConstantMatrix<kKind, kPatternId, kId>::emitIr(SystemInputIrInfo&,
                                                    MethodOutputIrInfo& info) const {
    emitConstantOutput(info, "mX", pmu::DataTypeId::REAL, fNumNonZeros, fValues.data());
}

// The template bodies stand in this source file, so each combination used elsewhere has to be
// instantiated here.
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

// Initialising this constant is what runs the registration; without it these ids would get a
// StubRuntimeMethod.
bool const gConstantMatrixMethodsRegistered = registerConstantMatrixMethods();

}  // namespace

}  // namespace network_engine
