// The methods whose output is a compressed-column pattern and its values, built on a
// SparsityPatternManager: the constant matrices A, B, C with their patterns; the Jacobians of F
// and M2 with respect to the states, inputs and time with their patterns; the derivatives of
// the outputs with respect to the same. A value method reaches its pattern method through the
// Evaluator's method table; both deliver the same numbers at run time and as IR.
#ifndef NETWORK_ENGINE_PATTERNMETHODS_HPP
#define NETWORK_ENGINE_PATTERNMETHODS_HPP

#include "netkernel/eval/EquationMethodVector.hpp"
#include "netkernel/eval/impl/EquationMethods.hpp"
#include "netkernel/eval/impl/SparsityPattern.hpp"

namespace network_engine {

// The pattern methods' shared answers, from their manager.
template <class T, int kId>
class PatternMethod : public RuntimeMethodShim<T, kId> {
public:
    using RuntimeMethodShim<T, kId>::RuntimeMethodShim;

    SparsityPatternManager const& getManager() const { return *fManager; }

    void* createOutput(NeAllocator* allocator) const override {
        return fManager->createPatternRecord(allocator);
    }
    void visitOutputs(MethodOutputVisitor& visitor) const override {
        fManager->visitPatternOutputs(visitor);
    }
    // A pattern with rows but no non-zero still has output.
    bool hasOutput() const override { return fManager->getNumRows() != 0; }
    void emitIr(SystemInputIrInfo& target, MethodOutputIrInfo& info) const override {
        fManager->emitPatternIr(target, info);
    }
    void appendSizeFields(SizeFieldList& sizes) const override {
        fManager->appendPatternSizeFields(sizes);
    }
    // Copies the pattern; the record's row count becomes the pattern's.
    int evaluateOutput(NeSparsityPattern& output) override {
        if (!checkPatternSize(output, fManager->getNumColumns(), fManager->getNumNonZeros()))
            return 1;
        fManager->copyColumnStarts(output.mJc);
        fManager->copyRowIndices(output.mIr);
        output.mNumRow = static_cast<uint32_t>(fManager->getNumRows());
        return 0;
    }

protected:
    ~PatternMethod() override { Base::destroy(fManager); }
    SparsityPatternManager* fManager = nullptr;  // owned
};

// The constant coefficients of every equation (rows in system order) with respect to the
// solver variables of kKind.
template <SolverVariableId::Type kKind, int kId>
class ConstantMatrixPattern : public PatternMethod<ConstantMatrixPattern<kKind, kId>, kId> {
public:
    explicit ConstantMatrixPattern(Evaluator& evaluator);
    void initialize() override {}
    // The value method has made its constants in its initialize: the entries have served.
    void finalize() override { this->fManager->releaseEntries(); }
};

// The values of a constant pattern: coefficient times the element's ratio, summed over the
// aliases of one variable, times the variable's scale and the equation's row scale.
template <SolverVariableId::Type kKind, int kPatternId, int kId>
class ConstantMatrix : public RuntimeMethodShim<ConstantMatrix<kKind, kPatternId, kId>, kId> {
public:
    using RuntimeMethodShim<ConstantMatrix, kId>::RuntimeMethodShim;

    void initialize() override;
    void finalize() override {}
    int evaluateOutput(NeRealVector& output) override;
    void* createOutput(NeAllocator* allocator) const override {
        return createRealVector(allocator, fNumNonZeros);
    }
    void visitOutputs(MethodOutputVisitor& visitor) const override {
        manager().visitValueOutputs(visitor);
    }
    bool hasOutput() const override { return fNumNonZeros != 0; }
    void emitIr(SystemInputIrInfo& target, MethodOutputIrInfo& info) const override;
    void appendSizeFields(SizeFieldList& sizes) const override {
        manager().appendValueSizeFields(sizes);
    }

private:
    // The pattern sibling's (a bad cast when another class holds the id).
    SparsityPatternManager const& manager() const;

    pmu::vector<double> fValues;
    unsigned long fNumNonZeros = 0;
};

// The Jacobian pattern of ScalarMethod's rows with respect to the solver variables of kKind:
// every row owns one item per input of its equation's group when the equation has the flag
// method kPattern and the value method kValue; the flags, evaluated once in finalize, select
// the items.
template <NeEqMethodIdTag kPattern, NeEqMethodIdTag kValue, int kId, SolverVariableId::Type kKind,
          class ScalarMethod>
class ScalarFunctionDerivativePattern
    : public PatternMethod<
          ScalarFunctionDerivativePattern<kPattern, kValue, kId, kKind, ScalarMethod>, kId> {
public:
    static constexpr SolverVariableId::Type KIND = kKind;

    explicit ScalarFunctionDerivativePattern(Evaluator& evaluator);
    ~ScalarFunctionDerivativePattern() override;

    void initialize() override {}
    void finalize() override;

    pmu::vector<double> const& getRowScales() const { return fRowScales.get(); }
    EquationMethodVector const& getValueMethods() const { return *fValueMethods; }

private:
    RowScales fRowScales;
    EquationMethodVector* fFlagMethods;   // owned, until finalize has used it
    EquationMethodVector* fValueMethods;  // owned
};

// The values of a derivative pattern at the system input: per item the partial derivative of
// its row with respect to its input, accumulated through the gains, then scaled by the row and
// column scales.
template <class Pattern, int kId>
class ScalarFunctionDerivative
    : public RuntimeMethodShim<ScalarFunctionDerivative<Pattern, kId>, kId> {
public:
    using RuntimeMethodShim<ScalarFunctionDerivative, kId>::RuntimeMethodShim;

    void initialize() override;
    void finalize() override {}
    int evaluateOutput(NeRealVector& output) override;
    void* createOutput(NeAllocator* allocator) const override {
        return fPattern->getManager().createValueRecord(allocator);
    }
    void visitOutputs(MethodOutputVisitor& visitor) const override {
        fPattern->getManager().visitValueOutputs(visitor);
    }
    bool hasOutput() const override { return fPattern->getManager().getNumNonZeros() != 0; }
    void emitIr(SystemInputIrInfo& target, MethodOutputIrInfo& info) const override;
    void appendSizeFields(SizeFieldList& sizes) const override {
        fPattern->getManager().appendValueSizeFields(sizes);
    }

private:
    Pattern const* fPattern = nullptr;  // the sibling, bound by initialize
    pmu::vector<double> fItemValues;
};

// The derivative pattern of the system outputs (rows) with respect to the solver variables of
// kKind: each output is one element, so the pattern and its values are constants, the values
// being the element's gain times the column variable's scale.
template <int kId, SolverVariableId::Type kKind>
class YDerivativePattern : public PatternMethod<YDerivativePattern<kId, kKind>, kId> {
public:
    // The values are made here, once: the manager keeps the pattern only.
    explicit YDerivativePattern(Evaluator& evaluator);
    void initialize() override {}
    void finalize() override {}

    pmu::vector<double> const& getValues() const { return fValues; }

private:
    pmu::vector<double> fValues;  // the non-zeros' values, in pattern order
};

template <class Pattern, int kId>
class YDerivative : public RuntimeMethodShim<YDerivative<Pattern, kId>, kId> {
public:
    using RuntimeMethodShim<YDerivative, kId>::RuntimeMethodShim;

    void initialize() override;
    void finalize() override {}
    int evaluateOutput(NeRealVector& output) override;
    void* createOutput(NeAllocator* allocator) const override {
        return fPattern->getManager().createValueRecord(allocator);
    }
    void visitOutputs(MethodOutputVisitor& visitor) const override {
        fPattern->getManager().visitValueOutputs(visitor);
    }
    bool hasOutput() const override { return fPattern->getManager().getNumNonZeros() != 0; }
    void emitIr(SystemInputIrInfo& target, MethodOutputIrInfo& info) const override;
    void appendSizeFields(SizeFieldList& sizes) const override {
        fPattern->getManager().appendValueSizeFields(sizes);
    }

private:
    Pattern const* fPattern = nullptr;  // the sibling, bound by initialize
};

// The method found at a sibling's id as its class T; the standard bad cast when another class
// holds the id.
template <class T>
T const& siblingMethod(Evaluator const& evaluator) {
    return dynamic_cast<T const&>(evaluator.getMethod(T::ID));
}

// The instances of the ids.
using APMethod = ConstantMatrixPattern<SolverVariableId::X, NE_DS_METHOD_A_P>;
using AMethod = ConstantMatrix<SolverVariableId::X, NE_DS_METHOD_A_P, NE_DS_METHOD_A>;
using BPMethod = ConstantMatrixPattern<SolverVariableId::U, NE_DS_METHOD_B_P>;
using BMethod = ConstantMatrix<SolverVariableId::U, NE_DS_METHOD_B_P, NE_DS_METHOD_B>;
using CPMethod = ConstantMatrixPattern<SolverVariableId::T, NE_DS_METHOD_C_P>;
using CMethod = ConstantMatrix<SolverVariableId::T, NE_DS_METHOD_C_P, NE_DS_METHOD_C>;

using DxfPMethod = ScalarFunctionDerivativePattern<NE_EQ_DF_P, NE_EQ_DF, NE_DS_METHOD_DXF_P,
                                                   SolverVariableId::X, FMethod>;
using DufPMethod = ScalarFunctionDerivativePattern<NE_EQ_DF_P, NE_EQ_DF, NE_DS_METHOD_DUF_P,
                                                   SolverVariableId::U, FMethod>;
using DtfPMethod = ScalarFunctionDerivativePattern<NE_EQ_DF_P, NE_EQ_DF, NE_DS_METHOD_DTF_P,
                                                   SolverVariableId::T, FMethod>;
using Dxm2PMethod = ScalarFunctionDerivativePattern<NE_EQ_DM2_P, NE_EQ_DM2, NE_DS_METHOD_DXM2_P,
                                                    SolverVariableId::X, M2Method>;
using Dum2PMethod = ScalarFunctionDerivativePattern<NE_EQ_DM2_P, NE_EQ_DM2, NE_DS_METHOD_DUM2_P,
                                                    SolverVariableId::U, M2Method>;
using Dtm2PMethod = ScalarFunctionDerivativePattern<NE_EQ_DM2_P, NE_EQ_DM2, NE_DS_METHOD_DTM2_P,
                                                    SolverVariableId::T, M2Method>;
using DxfMethod = ScalarFunctionDerivative<DxfPMethod, NE_DS_METHOD_DXF>;
using DufMethod = ScalarFunctionDerivative<DufPMethod, NE_DS_METHOD_DUF>;
using DtfMethod = ScalarFunctionDerivative<DtfPMethod, NE_DS_METHOD_DTF>;
using Dxm2Method = ScalarFunctionDerivative<Dxm2PMethod, NE_DS_METHOD_DXM2>;
using Dum2Method = ScalarFunctionDerivative<Dum2PMethod, NE_DS_METHOD_DUM2>;
using Dtm2Method = ScalarFunctionDerivative<Dtm2PMethod, NE_DS_METHOD_DTM2>;

using DxyPMethod = YDerivativePattern<NE_DS_METHOD_DXY_P, SolverVariableId::X>;
using DuyPMethod = YDerivativePattern<NE_DS_METHOD_DUY_P, SolverVariableId::U>;
using DtyPMethod = YDerivativePattern<NE_DS_METHOD_DTY_P, SolverVariableId::T>;
using DxyMethod = YDerivative<DxyPMethod, NE_DS_METHOD_DXY>;
using DuyMethod = YDerivative<DuyPMethod, NE_DS_METHOD_DUY>;
using DtyMethod = YDerivative<DtyPMethod, NE_DS_METHOD_DTY>;

}  // namespace network_engine

#endif
