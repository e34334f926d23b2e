// The Jacobians of the function rows F and of the mass-matrix coefficients M2 with respect to
// the states, the inputs and the time: a pattern method per Jacobian, fixed when the dynamic
// system is made from the equations' flag methods, and a derivative method that evaluates the
// equations' value methods at the system input.
#include <algorithm>

#include "netkernel/eval/impl/PatternMethods.hpp"

namespace network_engine {

// Evaluates sparse Jacobians in two halves. The pattern method numbers the rows of the selected
// equations, gives each contributing equation one item per input, and keeps the flag and value
// functions that write those items. Its finalize runs the flags once to choose the non-zeros;
// after that the derivative method can run the value functions, sum their items into the non-zeros
// and scale the result. Flags and values share one item layout, and the derivative borrows the
// manager, row scales and value functions from its pattern.
template <NeEqMethodIdTag kPattern, NeEqMethodIdTag kValue, int kId, SolverVariableId::Type kKind,
          class ScalarMethod>
ScalarFunctionDerivativePattern<kPattern, kValue, kId, kKind,
                                ScalarMethod>::ScalarFunctionDerivativePattern(Evaluator& evaluator)
    : PatternMethod<ScalarFunctionDerivativePattern, kId>(evaluator),
      fRowScales(evaluator.getEquationDataManager().getRowScales()),
      fFlagMethods(EquationMethodVector::create(pmu::DataTypeId::LOGICAL, evaluator)),
      fValueMethods(EquationMethodVector::create(pmu::DataTypeId::REAL, evaluator)) {
    using Selection = typename ScalarMethod::Selection;
    using Scale = typename ScalarMethod::Scale;
    EquationDataManager const& data = evaluator.getEquationDataManager();
    SparsityPatternBuilder builder(evaluator.getEquationSystem());
    // Remembers an equation with its row, since the item offsets can be asked for only once the
    // manager exists.
    struct Pending {
        EquationEntry const* equation;
        unsigned long row;
    };
    pmu::vector<Pending> pending;
    // Room for a run of inputs per equation at once, so that the runs do not grow by copies.
    builder.reserve(data.getEquationEntries().size());
    pending.reserve(data.getEquationEntries().size());
    for (EquationEntry const& e : data.getEquationEntries()) {
        if (!Selection::accepts(e, data)) continue;
        // The next row number is the count of scales gathered so far, so it must be read before
        // the push_back below. With three entries of which the second is rejected, the first gets
        // row 0 and the third row 1.
        unsigned long r = fRowScales.size();
        builder.setColumn(r);
        // Both functions are required, as each item needs a flag and a value. An equation lacking
        // either still takes up a row and a scale, but adds no items, so later rows keep their
        // numbers.
        if (data.getMethod(e, kPattern) && data.getMethod(e, kValue)) {
            pending.push_back(Pending{&e, r});
            builder.add(data.getInputColumns(e), e.numInputs);
        }
        fRowScales.push_back(Scale::of(e, data));
    }
    fRowScales.finish();
    SparsityPatternManager* manager = this->fManager = builder.createManager(kKind);
    fFlagMethods->reserve(pending.size());
    fValueMethods->reserve(pending.size());
    // Both vectors get the same offset and count: for a row starting at item 3 with 2 inputs, the
    // flag and the value function each write items 3 and 4.
    for (Pending const& p : pending) {
        unsigned long offset = manager->getRowStart(p.row);
        unsigned long count = p.equation->numInputs;
        fFlagMethods->addEquation(*p.equation, kPattern, offset, count);
        fValueMethods->addEquation(*p.equation, kValue, offset, count);
    }
}

// Both vectors are owned here. After finalize the flag vector is already gone and its pointer is
// null.
template <NeEqMethodIdTag kPattern, NeEqMethodIdTag kValue, int kId, SolverVariableId::Type kKind,
          class ScalarMethod>
ScalarFunctionDerivativePattern<kPattern, kValue, kId, kKind,
                                ScalarMethod>::~ScalarFunctionDerivativePattern() {
    Base::destroy(fFlagMethods);
    Base::destroy(fValueMethods);
}

template <NeEqMethodIdTag kPattern, NeEqMethodIdTag kValue, int kId, SolverVariableId::Type kKind,
          class ScalarMethod>
void ScalarFunctionDerivativePattern<kPattern, kValue, kId, kKind, ScalarMethod>::finalize() {
    // The flags serve this once: the pattern is fixed from here on.
    pmu::vector<unsigned char> flags(this->fManager->getNumItems() + 1, 0);
    fFlagMethods->evaluate(flags.data());
    this->fManager->computePattern(flags.data());
    Base::destroy(fFlagMethods);
    // Cleared so that the destructor does not destroy the vector a second time.
    fFlagMethods = nullptr;
}

template <class Pattern, int kId>
void ScalarFunctionDerivative<Pattern, kId>::initialize() {
    fPattern = &siblingMethod<Pattern>(this->getEvaluator());
    // Sized by items, because the non-zeros are not fixed until the pattern's finalize, which runs
    // after every initialize. The buffer is reused by each evaluation.
    fItemValues.resize(fPattern->getManager().getNumItems() + 1, 0.0);
}

template <class Pattern, int kId>
int ScalarFunctionDerivative<Pattern, kId>::evaluateOutput(NeRealVector& output) {
    SparsityPatternManager const& manager = fPattern->getManager();
    // Tested before the value functions run, so a failing call leaves the output untouched.
    if (!checkVectorSize(output, manager.getNumNonZeros())) return 1;
    // Wipes the values of the previous call, so that an item no function writes counts as 0.
    std::fill(fItemValues.begin(), fItemValues.end(), 0.0);
    fPattern->getValueMethods().evaluate(fItemValues.data());
    output.mN = static_cast<uint32_t>(manager.accumulateValues(fItemValues.data(), output.mX));
    // Applied in place to the summed non-zeros, with row scales from the pattern and variable
    // scales of the pattern's kind.
    manager.scaleValues(
        fPattern->getRowScales(),
        this->getEvaluator().getEquationDataManager().getVariableScales(Pattern::KIND), output.mX);
    return 0;
}

// Emits the same steps as evaluateOutput: a zeroed local filled by the value functions, then the
// summing and scaling by the manager. The length is one more than the item count, so a Jacobian
// without items still gets a local of one element.
template <class Pattern, int kId>
void ScalarFunctionDerivative<Pattern, kId>::emitIr(SystemInputIrInfo& target,
                                                    MethodOutputIrInfo& info) const {
    SparsityPatternManager const& manager = fPattern->getManager();
    pmir::Variable& items =
        fPattern->getValueMethods().emitLocalVector(target, "x", manager.getNumItems() + 1);
    manager.emitValueIr(
        target, fPattern->getRowScales(),
        this->getEvaluator().getEquationDataManager().getVariableScales(Pattern::KIND), items,
        info);
}

// A further Jacobian needs an instantiation here as well as a registration of both its pattern id
// and its value id below.
template class ScalarFunctionDerivative<DxfPMethod, NE_DS_METHOD_DXF>;
template class ScalarFunctionDerivative<DufPMethod, NE_DS_METHOD_DUF>;
template class ScalarFunctionDerivative<DtfPMethod, NE_DS_METHOD_DTF>;
template class ScalarFunctionDerivative<Dxm2PMethod, NE_DS_METHOD_DXM2>;
template class ScalarFunctionDerivative<Dum2PMethod, NE_DS_METHOD_DUM2>;
template class ScalarFunctionDerivative<Dtm2PMethod, NE_DS_METHOD_DTM2>;

namespace {

bool registerDerivativeMethods() {
    RuntimeMethodFactory* factory = RuntimeMethodFactory::get();
    factory->registerCreator(NE_DS_METHOD_DXM2_P, &createMethod<Dxm2PMethod>);
    factory->registerCreator(NE_DS_METHOD_DXM2, &createMethod<Dxm2Method>);
    factory->registerCreator(NE_DS_METHOD_DUM2_P, &createMethod<Dum2PMethod>);
    factory->registerCreator(NE_DS_METHOD_DUM2, &createMethod<Dum2Method>);
    factory->registerCreator(NE_DS_METHOD_DTM2_P, &createMethod<Dtm2PMethod>);
    factory->registerCreator(NE_DS_METHOD_DTM2, &createMethod<Dtm2Method>);
    factory->registerCreator(NE_DS_METHOD_DXF_P, &createMethod<DxfPMethod>);
    factory->registerCreator(NE_DS_METHOD_DXF, &createMethod<DxfMethod>);
    factory->registerCreator(NE_DS_METHOD_DUF_P, &createMethod<DufPMethod>);
    factory->registerCreator(NE_DS_METHOD_DUF, &createMethod<DufMethod>);
    factory->registerCreator(NE_DS_METHOD_DTF_P, &createMethod<DtfPMethod>);
    factory->registerCreator(NE_DS_METHOD_DTF, &createMethod<DtfMethod>);
    return true;
}

// The registration runs as a side effect of initialising this constant.
bool const gDerivativeMethodsRegistered = registerDerivativeMethods();

}  // namespace

}  // namespace network_engine
