/*
 * Collects one per-equation method from many equations and runs it in two ways: evaluate calls the
 * bound functions on an output array, and emitIr writes the same rows as IR assignments. An entry
 * is a function, its input and a range of rows, added through addEquation before either path runs.
 * Neither path touches rows without an entry, so the array or local vector has to be zeroed first.
 * The scaled and unscaled emitters build such a local vector and copy it row by row into a field
 * of the method output.
 */
#include "netkernel/eval/EquationMethodVector.hpp"

#include <cstdint>

#include "coreutil/pmu.h"
#include "ir/Context.hpp"
#include "ir/Scope.hpp"
#include "ir/Type.hpp"
#include "netkernel/eval/Evaluator.hpp"
#include "netkernel/eval/RuntimeMethod.hpp"
#include "netkernel/eval/impl/EquationGroupIrInfoImpl.hpp"
#include "netkernel/eval/impl/MethodSupport.hpp"
#include "netkernel/system/VariableElement.hpp"

namespace network_engine {

namespace {

// Rows are counted in 32 bits, as the dynamic system counts them.
struct MethodVectorEntry {
    // The entry borrows equation and input. The numeric path reads function, input and offset,
    // while the IR path reads equation, method and the row range, so both halves must describe the
    // same method.
    Equation const* equation;
    NeEqMethodInput const* input;
    NeEqMethod function;
    uint32_t offset;
    uint32_t count;
    NeEqMethodIdTag method;
};

// Rows of T: the instances differ only in the row stride and the element type they report.
template <class T, pmu::DataTypeId::Type kType>
class EquationMethodVectorImpl : public EquationMethodVector {
public:
    explicit EquationMethodVectorImpl(Evaluator& owner)
        : EquationMethodVector(owner.getContext()), fOwner(owner) {}

    pmu::DataTypeId::Type getDataType() const override { return kType; }

    void addEquation(Equation const& equation, NeEqMethodIdTag method, unsigned long offset,
                     unsigned long count) override {
        // Input and function are looked up once here, so evaluate does no lookup per call. The
        // input address is kept, so it must stay valid for as long as the vector is evaluated.
        EquationDataManager const& data = fOwner.getEquationDataManager();
        add(&equation, method, data.getEquationInput(equation), equation.getMethod(method), offset,
            count);
    }

    void addEquation(EquationEntry const& equation, NeEqMethodIdTag method, unsigned long offset,
                     unsigned long count) override {
        add(equation.equation, method, equation.input,
            fOwner.getEquationDataManager().getMethod(equation, method), offset, count);
    }

    void reserve(unsigned long entries) override { fEntries.reserve(entries); }

    void evaluate(void* output) const override {
        T* rows = static_cast<T*>(output);
        // The offset counts elements of T, not bytes, so output must be an array of the element
        // type that getDataType reports. An entry with offset 3 writes from rows[3] on.
        for (MethodVectorEntry const& entry : fEntries)
            entry.function(entry.input, rows + entry.offset);
    }

    void emitIr(SystemInputIrInfo& target, pmir::Expression const& output) const override {
        for (MethodVectorEntry const& entry : fEntries) {
            // The info is made anew for each entry because it resolves input numbers against the
            // group of that entry's equation.
            EquationGroupIrInfoImpl info(entry.equation->getEquationGroup(), target,
                                         fOwner.getEquationDataManager());
            pmir::Expression value = entry.equation->getMethodIr(entry.method, info);
            *output(pmir::Colon(entry.offset, entry.offset + entry.count)) = value;
        }
    }

private:
    void add(Equation const* equation, NeEqMethodIdTag method, NeEqMethodInput const* input,
             NeEqMethod function, unsigned long offset, unsigned long count) {
        // The second test subtracts instead of adding, so it can't overflow, and the first test
        // keeps the subtraction from wrapping. With offset 4294967290 up to 5 rows pass and a
        // count of 6 is refused, and no entry is added.
        if (offset > UINT32_MAX || count > UINT32_MAX - offset) {
            pmu_assertion("method rows fit 32 bits", __FILE__, __LINE__);
            return;
        }
        fEntries.push_back(MethodVectorEntry{equation, input, function, static_cast<uint32_t>(offset),
                                             static_cast<uint32_t>(count), method});
    }

    // Held by reference and used again in emitIr, so the Evaluator must outlive the vector.
    Evaluator& fOwner;
    pmu::vector<MethodVectorEntry> fEntries;
};

template <class T, pmu::DataTypeId::Type kType>
EquationMethodVector* makeVector(Evaluator& owner) {
    return new EquationMethodVectorImpl<T, kType>(owner);
}

using VectorFactory = EquationMethodVector* (*)(Evaluator& owner);

// By element type, in DataTypeId order.
VectorFactory const kFactories[] = {
    &makeVector<unsigned char, pmu::DataTypeId::LOGICAL>,
    &makeVector<double, pmu::DataTypeId::REAL>,
    &makeVector<int, pmu::DataTypeId::INTEGER>,
    &makeVector<unsigned int, pmu::DataTypeId::UINTEGER>,
    &makeVector<char, pmu::DataTypeId::STRING>,
};

}  // namespace

EquationMethodVector* EquationMethodVector::create(pmu::DataTypeId::Type type, Evaluator& owner) {
    // The type is used directly as an index into kFactories, so the table must follow the
    // enumeration. With its five entries, 0 to 4 are accepted and 5 yields null.
    if (type < 0 || type >= static_cast<int>(sizeof kFactories / sizeof kFactories[0])) {
        pmu_assertion("equation method vectors have a builtin element type", __FILE__, __LINE__);
        return nullptr;
    }
    return kFactories[type](owner);
}

EquationMethodVector::EquationMethodVector(Context const& context) : Base(context) {}

EquationMethodVector::~EquationMethodVector() = default;

pmir::Variable& EquationMethodVector::emitLocalVector(SystemInputIrInfo& target,
                                                      pmu::string const& name,
                                                      unsigned long n) const {
    pmir::Variable& local = addLocalVariable(target, name);
    pmir::Context const& ir = target.getFunction().getContext();
    local.setType(pmir::MatrixType(ir.getBuiltinType(getDataType()), pmu::Dimension(n, 1)));
    pmir::Expression x(local);
    // Zeros must be emitted before the entries: an equation without the method has no entry, and
    // its row would otherwise stay unset. In the other order the zeros would wipe out the computed
    // rows.
    emitZeros(x, getDataType(), n);
    emitIr(target, x);
    return local;
}

// The length of scales sets the number of rows, so it must cover each row the entries write. The
// scales are emitted as constants: {1, 0.5} gives y(0) = 1 * x(0) and y(1) = 0.5 * x(1), so a
// later change of a scale does not reach IR already emitted.
void EquationMethodVector::emitScaled(SystemInputIrInfo& target, pmu::string const& field,
                                      MethodOutputIrInfo& info,
                                      pmu::vector<double> const& scales) const {
    pmir::Expression x(emitLocalVector(target, "x", scales.size()));
    pmir::Expression y = info.getFieldExpression(field);
    pmir::Context const& ir = x.getContext();
    for (unsigned long i = 0; i < scales.size(); ++i) {
        pmir::Expression row(ir, static_cast<int>(i));
        *y(row) = pmir::Expression(pmir::OpId::MULTIPLY, pmir::Expression(ir, scales[i]), x(row));
    }
}

// Serves methods without row scales, such as the boolean ones. The row count has to be passed in,
// since no scale vector supplies it.
void EquationMethodVector::emitUnscaled(SystemInputIrInfo& target, pmu::string const& field,
                                        MethodOutputIrInfo& info, unsigned long n) const {
    pmir::Expression x(emitLocalVector(target, "x", n));
    pmir::Expression y = info.getFieldExpression(field);
    pmir::Context const& ir = x.getContext();
    for (unsigned long i = 0; i < n; ++i) {
        pmir::Expression row(ir, static_cast<int>(i));
        *y(row) = x(row);
    }
}

pmir::Expression EquationGroupIrInfoImpl::getVariableIr(unsigned long i) {
    VariableElement const* element = fGroup.getInput(i);
    // A missing input is reported and replaced by the constant 0.0, so the caller still gets an
    // expression to build on.
    if (!element) {
        pmu_assertion("the group has the input", __FILE__, __LINE__);
        return pmir::Expression(fTarget.getFunction().getContext(), 0.0);
    }
    return element->getIr(fTarget);
}

pmir::Expression EquationGroupIrInfoImpl::getTimeIr() { return fTarget.getInputFieldExpression(2); }

}  // namespace network_engine
