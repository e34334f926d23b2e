// The equation-driven method families: the scalar functions F, M1 and M2, the boolean
// functions VMF and VMM2, and the index methods S, M1_I and M2_I, with the row selections and
// row scales they share. Rows are the system's equations in order, filtered by a row selection;
// row r of a method is its r-th selected equation, so that methods of one family (F with VMF,
// M2 with VMM2) mean the same equation at the same row.
#ifndef NETWORK_ENGINE_EQUATIONMETHODS_HPP
#define NETWORK_ENGINE_EQUATIONMETHODS_HPP

#include <algorithm>
#include <cstddef>

#include "netkernel/eval/EquationDataManager.hpp"
#include "netkernel/eval/EquationMethodVector.hpp"
#include "netkernel/eval/Evaluator.hpp"
#include "netkernel/eval/RuntimeMethod.hpp"
#include "netkernel/eval/impl/MethodSupport.hpp"
#include "netkernel/system/Equation.hpp"
#include "netkernel/system/impl/EquationSystemInternal.hpp"

namespace network_engine {

// Row selections and index predicates: accepts(equation, data manager), read from the
// equation's entry in the equation data manager.

struct All {
    static bool accepts(EquationEntry const&, EquationDataManager const&) { return true; }
};

// The equation has the per-equation method k.
template <NeEqMethodIdTag kMethod>
struct HasM {
    static bool accepts(EquationEntry const& e, EquationDataManager const& data) {
        return data.getMethod(e, kMethod) != nullptr;
    }
};

// The equation defines the derivative of one of its group's inputs.
struct IsDifferential {
    static bool accepts(EquationEntry const& e, EquationDataManager const&) {
        return e.differential;
    }
};

// Row scales: of(equation, data manager).

// The equation's row scale.
struct FunctionRowScale {
    static double of(EquationEntry const& e, EquationDataManager const& data);
};

// The equation's row scale times the scale of the state whose derivative its mass coefficient
// multiplies. A differential input that is not a state has no state scale: the equation is
// reported as an assertion and the state factor is 1.
struct MassMatrixScale {
    static double of(EquationEntry const& e, EquationDataManager const& data);
};

// The row scales of a method, filled row by row. While they come out equal to the equation
// data manager's own (the rows of every equation, each scaled as a function row) none is kept,
// the manager's being read instead; the first that differs copies the ones before it.
class RowScales {
public:
    // The manager's scales, which outlive the method.
    explicit RowScales(pmu::vector<double> const& managers) : fManagers(managers) {}
    RowScales(RowScales const&) = delete;
    RowScales& operator=(RowScales const&) = delete;

    void push_back(double scale) {
        if (fSame && fCount < fManagers.size() && scale == fManagers[fCount]) {
            ++fCount;
            return;
        }
        if (fSame) keepOwn();
        fOwn.push_back(scale);
        ++fCount;
    }
    std::size_t size() const { return fCount; }
    // Ends the filling: fewer rows than the manager's are kept as their own.
    void finish() {
        if (fSame && fCount != fManagers.size()) keepOwn();
        fOwn.shrink_to_fit();
    }
    pmu::vector<double> const& get() const { return fSame ? fManagers : fOwn; }

private:
    void keepOwn() {
        fOwn.assign(fManagers.begin(), fManagers.begin() + static_cast<std::ptrdiff_t>(fCount));
        fSame = false;
    }

    pmu::vector<double> const& fManagers;
    pmu::vector<double> fOwn;
    std::size_t fCount = 0;
    bool fSame = true;
};

// The rows a method takes from the system's equations, with the equation method kEq of the
// equations that have it bound into an equation method vector of element type kType.
template <NeEqMethodIdTag kEq, class RowSelection, pmu::DataTypeId::Type kType>
class EquationRows {
public:
    // visit(equation) for every selected equation, in order, after its entry is added.
    template <class Visit>
    EquationRows(Evaluator& evaluator, Visit visit)
        : fCount(0), fMethods(EquationMethodVector::create(kType, evaluator)) {
        EquationDataManager const& data = evaluator.getEquationDataManager();
        pmu::vector<EquationEntry> const& equations = data.getEquationEntries();
        unsigned long entries = 0;
        for (EquationEntry const& e : equations)
            if (RowSelection::accepts(e, data) && data.getMethod(e, kEq)) ++entries;
        fMethods->reserve(entries);
        for (EquationEntry const& e : equations) {
            if (!RowSelection::accepts(e, data)) continue;
            if (data.getMethod(e, kEq)) fMethods->addEquation(e, kEq, fCount, 1);
            ++fCount;
            visit(e);
        }
    }
    ~EquationRows() { Base::destroy(fMethods); }
    EquationRows(EquationRows const&) = delete;
    EquationRows& operator=(EquationRows const&) = delete;

    unsigned long getCount() const { return fCount; }
    EquationMethodVector const& getMethods() const { return *fMethods; }
    // Zeroes the rows, then lets every equation write its own.
    template <class Element>
    void evaluate(Element* out) const {
        std::fill(out, out + fCount, Element(0));
        fMethods->evaluate(out);
    }

private:
    unsigned long fCount;
    EquationMethodVector* fMethods;  // owned
};

// One real value per row: the equation's method kEq (0 without it) times the row's scale.
template <NeEqMethodIdTag kEq, int kDs, class RowSelection, class RowScale>
class ScalarFunction : public VectorMethod<ScalarFunction<kEq, kDs, RowSelection, RowScale>, kDs> {
    using Vector = VectorMethod<ScalarFunction, kDs>;

public:
    using Selection = RowSelection;
    using Scale = RowScale;

    explicit ScalarFunction(Evaluator& evaluator)
        : Vector(evaluator), fRowScales(evaluator.getEquationDataManager().getRowScales()),
          fRows(evaluator, [&](EquationEntry const& e) {
              fRowScales.push_back(RowScale::of(e, evaluator.getEquationDataManager()));
          }) {
        fRowScales.finish();
    }

    unsigned long getNumRows() const { return fRows.getCount(); }
    pmu::vector<double> const& getRowScales() const { return fRowScales.get(); }

    int evaluateOutput(NeRealVector& output) override {
        if (!checkVectorSize(output, getNumRows())) return 1;
        fRows.evaluate(output.mX);
        pmu::vector<double> const& scales = fRowScales.get();
        for (unsigned long r = 0; r < getNumRows(); ++r) output.mX[r] *= scales[r];
        return 0;
    }
    void emitIr(SystemInputIrInfo& target, MethodOutputIrInfo& info) const override {
        fRows.getMethods().emitScaled(target, "mX", info, fRowScales.get());
    }

private:
    RowScales fRowScales;  // made before the rows, which fill it
    EquationRows<kEq, RowSelection, pmu::DataTypeId::REAL> fRows;
};

// One boolean per row: the equation's method kEq (false without it).
template <NeEqMethodIdTag kEq, int kDs, class RowSelection>
class BooleanFunction : public VectorMethod<BooleanFunction<kEq, kDs, RowSelection>, kDs> {
    using Vector = VectorMethod<BooleanFunction, kDs>;

public:
    explicit BooleanFunction(Evaluator& evaluator)
        : Vector(evaluator), fRows(evaluator, [](EquationEntry const&) {}) {}

    unsigned long getNumRows() const { return fRows.getCount(); }

    int evaluateOutput(NeBoolVector& output) override {
        if (!checkVectorSize(output, getNumRows())) return 1;
        fRows.evaluate(output.mX);
        return 0;
    }
    void emitIr(SystemInputIrInfo& target, MethodOutputIrInfo& info) const override {
        fRows.getMethods().emitUnscaled(target, "mX", info, getNumRows());
    }

private:
    EquationRows<kEq, RowSelection, pmu::DataTypeId::LOGICAL> fRows;
};

// One constant integer per equation of the system: 1 when the predicate holds, else 0.
template <class IndexPredicate, int kDs>
class IndexMethod : public VectorMethod<IndexMethod<IndexPredicate, kDs>, kDs> {
    using Vector = VectorMethod<IndexMethod, kDs>;

public:
    explicit IndexMethod(Evaluator& evaluator) : Vector(evaluator) {
        EquationDataManager const& data = evaluator.getEquationDataManager();
        pmu::vector<EquationEntry> const& equations = data.getEquationEntries();
        fValues.assign(equations.size(), 0);
        for (unsigned long i = 0; i < fValues.size(); ++i)
            fValues[i] = IndexPredicate::accepts(equations[i], data) ? 1 : 0;
    }

    unsigned long getNumRows() const { return fValues.size(); }
    pmu::vector<int32_t> const& getValues() const { return fValues; }

    int evaluateOutput(NeIntVector& output) override {
        if (!checkVectorSize(output, getNumRows())) return 1;
        std::copy(fValues.begin(), fValues.end(), output.mX);
        return 0;
    }
    void emitIr(SystemInputIrInfo&, MethodOutputIrInfo& info) const override {
        emitConstantOutput(info, "mX", pmu::DataTypeId::INTEGER, fValues.size(), fValues.data());
    }

private:
    pmu::vector<int32_t> fValues;
};

// The instances of the ids.
using FMethod = ScalarFunction<NE_EQ_F, NE_DS_METHOD_F, All, FunctionRowScale>;
using M1Method = ScalarFunction<NE_EQ_M1, NE_DS_METHOD_M1, HasM<NE_EQ_M1>, MassMatrixScale>;
using M2Method = ScalarFunction<NE_EQ_M2, NE_DS_METHOD_M2, HasM<NE_EQ_M2>, MassMatrixScale>;
using VmfMethod = BooleanFunction<NE_EQ_VMF, NE_DS_METHOD_VMF, All>;
using Vmm2Method = BooleanFunction<NE_EQ_VMM2, NE_DS_METHOD_VMM2, HasM<NE_EQ_M2>>;
using SMethod = IndexMethod<IsDifferential, NE_DS_METHOD_S>;
using M1IMethod = IndexMethod<HasM<NE_EQ_M1>, NE_DS_METHOD_M1_I>;
using M2IMethod = IndexMethod<HasM<NE_EQ_M2>, NE_DS_METHOD_M2_I>;

// The creator of a method class: a new T for the Evaluator.
template <class T>
RuntimeMethod* createMethod(Evaluator& evaluator) {
    return new T(evaluator);
}

}  // namespace network_engine

#endif
