// The manipulations of the run-time data context: derived values (functions of one or two
// data, concatenation, the error location) and the tests. Each computes at once on the data's
// own values, recomputes from a new parameter vector, and writes the C that recomputes it.
#ifndef MECH_DATA_IMPL_MANIPULATIONS_HPP
#define MECH_DATA_IMPL_MANIPULATIONS_HPP

#include <cstdint>
#include <vector>

#include "mech/data/RuntimeDataContext.hpp"

namespace mech_runtime {

// The values of a datum inside the parameter or work values, by its location.
const double* inputValues(const RuntimeData* d, const double* parameterValues, const double* workValues);
// The work values of a result; a parameter is "shouldn't get here".
double* resultValues(const RuntimeData* d, double* workValues);
// Asserts at creation that a result is work data.
void requireWorkResult(const RuntimeData* d);

}  // namespace mech_runtime

// Touches no values. All three entry points store the kernel in the caller's reference, so errors
// from manipulations that run later with that reference can be tied to it. Its place in the
// sequence therefore matters. A null kernel clears the location, and RuntimeDataTest::emitCode
// then writes its message without a name.
class AdjustErrorManipulation : public RuntimeDataManipulation {
public:
    explicit AdjustErrorManipulation(MechObjKernelInterface* kernel) : kernel_(kernel) {}
    void evaluateNow(MechObjKernelInterface*& errorLocation) override { errorLocation = kernel_; }
    void update(const double*, double*, MechObjKernelInterface*& errorLocation) override { errorLocation = kernel_; }
    void emitCode(RTCodeWriter&, MechObjKernelInterface*& errorLocation) override { errorLocation = kernel_; }

private:
    // Not deleted by this class; it has to stay valid for as long as the manipulation is used.
    MechObjKernelInterface* kernel_;
};

// Joins several data end to end into one result. The order of the sources fixes the layout, and
// all three entry points must use the same offsets.
class ConcatenateManipulation : public RuntimeDataManipulation {
public:
    ConcatenateManipulation(const std::vector<RuntimeData*>& sources, RuntimeData* dst);
    void evaluateNow(MechObjKernelInterface*& errorLocation) override;
    void update(const double* parameterValues, double* workValues, MechObjKernelInterface*& errorLocation) override;
    void emitCode(RTCodeWriter& writer, MechObjKernelInterface*& errorLocation) override;

private:
    // Holds its own copy of the list but not of the data, so the pointed-to data must outlive this
    // object.
    pmu::vector<RuntimeData*> sources_;
    // Must be work data with room for the sum of the source counts; the constructor checks the
    // location.
    RuntimeData* dst_;
};

// Splits the work in two: this class finds where input and result lie, and a derived class
// supplies the calculation twice, as compute and as emit. The two must agree, or the generated
// code would drift from the values computed here.
class UnaryFunction : public RuntimeDataManipulation {
public:
    UnaryFunction(RuntimeData* x, RuntimeData* y);
    void evaluateNow(MechObjKernelInterface*& errorLocation) override;
    void update(const double* parameterValues, double* workValues, MechObjKernelInterface*& errorLocation) override;
    void emitCode(RTCodeWriter& writer, MechObjKernelInterface*& errorLocation) override;
    // Gets bare pointers because it runs both on the data's own values and on vectors passed to
    // update. An override should therefore use its arguments and not x_->values or y_->values.
    virtual void compute(const double* x, unsigned int n, double* y) = 0;
    // Writes the C counterpart of compute. It gets the data themselves, since the expressions for
    // element and pointer access come from them.
    virtual void emit(RTCodeWriter& writer, const RuntimeData* x, unsigned int n, const RuntimeData* y) = 0;

protected:
    RuntimeData* x_;
    // Required to be work data by the constructor; x_ may be a parameter or work data.
    RuntimeData* y_;
};

// For functions applied to each element separately. A derived class gives the one-value
// calculation and its C text, and the loops over the elements are kept here. Input and result have
// the same length.
class ScalarUnaryFunction : public UnaryFunction {
public:
    using UnaryFunction::UnaryFunction;
    void compute(const double* x, unsigned int n, double* y) override;
    void emit(RTCodeWriter& writer, const RuntimeData* x, unsigned int n, const RuntimeData* y) override;
    virtual double apply(double value) = 0;
    // x and y are C expressions for one element each, not values.
    virtual void emitScalar(RTCodeWriter& writer, const pmu::string& x, const pmu::string& y) = 0;
};

class AbsFunction : public ScalarUnaryFunction {
public:
    using ScalarUnaryFunction::ScalarUnaryFunction;
    double apply(double value) override;
    void emitScalar(RTCodeWriter& writer, const pmu::string& x, const pmu::string& y) override;
};

class SqrtFunction : public ScalarUnaryFunction {
public:
    using ScalarUnaryFunction::ScalarUnaryFunction;
    double apply(double value) override;
    void emitScalar(RTCodeWriter& writer, const pmu::string& x, const pmu::string& y) override;
};

class InvFunction : public ScalarUnaryFunction {
public:
    using ScalarUnaryFunction::ScalarUnaryFunction;
    double apply(double value) override;
    void emitScalar(RTCodeWriter& writer, const pmu::string& x, const pmu::string& y) override;
};

// Derives from UnaryFunction directly, since nine inputs giving one output don't fit the
// element-by-element scheme.
class Det3By3Function : public UnaryFunction {
public:
    using UnaryFunction::UnaryFunction;
    void compute(const double* x, unsigned int n, double* y) override;
    void emit(RTCodeWriter& writer, const RuntimeData* x, unsigned int n, const RuntimeData* y) override;
};

// Turns the values of one datum into a rotation matrix, with kind choosing the builder. The input
// count isn't passed on, so x must hold as many values as the chosen kind reads.
class ConvertToRotationMatrixFunction : public UnaryFunction {
public:
    ConvertToRotationMatrixFunction(std::int32_t kind, RuntimeData* x, RuntimeData* y);
    void compute(const double* x, unsigned int n, double* y) override;
    void emit(RTCodeWriter& writer, const RuntimeData* x, unsigned int n, const RuntimeData* y) override;

private:
    // Kept as the number and not as a builder pointer, because the generated call needs the number
    // too.
    std::int32_t kind_;
};

// The two-operand counterpart of UnaryFunction, with the same split between locating the values
// and calculating on them.
class BinaryFunction : public RuntimeDataManipulation {
public:
    BinaryFunction(RuntimeData* a, RuntimeData* b, RuntimeData* y);
    void evaluateNow(MechObjKernelInterface*& errorLocation) override;
    void update(const double* parameterValues, double* workValues, MechObjKernelInterface*& errorLocation) override;
    void emitCode(RTCodeWriter& writer, MechObjKernelInterface*& errorLocation) override;
    // na and nb are the element counts of the operands. Several overrides ignore one or both and
    // rely on fixed or stored dimensions.
    virtual void compute(const double* a, unsigned int na, const double* b, unsigned int nb, double* y) = 0;
    virtual void emit(RTCodeWriter& writer, const RuntimeData* a, unsigned int na, const RuntimeData* b,
                      unsigned int nb, const RuntimeData* y) = 0;

protected:
    RuntimeData* a_;
    RuntimeData* b_;
    // Work data only, checked when the object is created. a_ and b_ may lie in either location.
    RuntimeData* y_;
};

// y[k] = a[k] cab b[k] + a[k] ca + b[k] cb along the strides.
class VectorFunction : public BinaryFunction {
public:
    VectorFunction(RuntimeData* a, RuntimeData* b, RuntimeData* y, double cab, double ca, double cb,
                   unsigned int strideA, unsigned int strideB, unsigned int strideY);
    void compute(const double* a, unsigned int na, const double* b, unsigned int nb, double* y) override;
    void emit(RTCodeWriter& writer, const RuntimeData* a, unsigned int na, const RuntimeData* b, unsigned int nb,
              const RuntimeData* y) override;

private:
    // The coefficients choose the operation: 0, 1, -1 gives a - b, and 1, 0, 0 gives the product.
    // With a = 5 and b = 3 these yield 2 and 15.
    double cab_, ca_, cb_;
    // Steps in doubles between successive elements. A strideB of 0 uses the same b value for each
    // element of a; strideA must not be 0 for a non-empty a, since it drives the loop to its end.
    unsigned int strideA_, strideB_, strideY_;
};

// Cross product of two three-component vectors. The counts are ignored, so each operand must hold
// three values and the result needs room for three.
class Cross3Function : public BinaryFunction {
public:
    using BinaryFunction::BinaryFunction;
    void compute(const double* a, unsigned int na, const double* b, unsigned int nb, double* y) override;
    void emit(RTCodeWriter& writer, const RuntimeData* a, unsigned int na, const RuntimeData* b, unsigned int nb,
              const RuntimeData* y) override;
};

// Product of two full column-major matrices. The shapes are stored because a datum's count alone
// doesn't tell rows from columns.
class MatrixMultiplyFunction : public BinaryFunction {
public:
    MatrixMultiplyFunction(RuntimeData* a, RuntimeData* b, RuntimeData* y, unsigned int rowsA, unsigned int colsA,
                           unsigned int rowsB, unsigned int colsB, std::int32_t mode);
    void compute(const double* a, unsigned int na, const double* b, unsigned int nb, double* y) override;
    void emit(RTCodeWriter& writer, const RuntimeData* a, unsigned int na, const RuntimeData* b, unsigned int nb,
              const RuntimeData* y) override;

private:
    // Dimensions as stored, before any transposition that mode_ asks for.
    unsigned int rowsA_, colsA_, rowsB_, colsB_;
    // 1 gives a b, 2 gives a b', 3 gives a' b. The constructor doesn't check it; pmGeneralMult
    // raises an assertion for other values.
    std::int32_t mode_;
};

// A condition on run-time values, checked when added, on every parameter update and in the
// generated code, where a failure stops the computation with the message's text.
class RuntimeDataTest : public RuntimeDataManipulation {
public:
    RuntimeDataTest(MechMessageId messageId, const char* a1, const char* a2, const char* a3, const char* a4);
    void evaluateNow(MechObjKernelInterface*& errorLocation) override;
    void update(const double* parameterValues, double* workValues, MechObjKernelInterface*& errorLocation) override;
    void emitCode(RTCodeWriter& writer, MechObjKernelInterface*& errorLocation) override;
    // Reads through the given vectors, whereas failedNow reads the data's own values. Both return
    // true when the condition is violated.
    virtual bool failed(const double* parameterValues, const double* workValues) = 0;
    virtual bool failedNow() = 0;
    // The C text of the failure condition.
    virtual const pmu::string* emitCondition(RTCodeWriter& writer) = 0;

private:
    // Does not return: it throws the message built from messageId_ and args_.
    [[noreturn]] void raise() const;
    // Held as strings because the message is put together later, on an update or when code is
    // written, possibly long after construction.
    pmu::string args_[4];
    MechMessageId messageId_;
};

// A test on a single value. Derived classes state the condition in test and its opposite, as C
// text, in emitTest.
class UnaryTest : public RuntimeDataTest {
public:
    UnaryTest(RuntimeData* data, MechMessageId messageId, const char* a1, const char* a2, const char* a3,
              const char* a4);
    bool failed(const double* parameterValues, const double* workValues) override;
    bool failedNow() override;
    const pmu::string* emitCondition(RTCodeWriter& writer) override;
    // True when the condition holds for all n values.
    virtual bool test(const double* values, unsigned int n) = 0;
    // Has the opposite sense to test: the returned text is true when the condition fails. An
    // override that returned the condition itself would make the generated code stop on good
    // values.
    virtual const pmu::string* emitTest(RTCodeWriter& writer, const RuntimeData* data, unsigned int n) = 0;

protected:
    RuntimeData* data_;
};

class ZeroTest : public UnaryTest {
public:
    using UnaryTest::UnaryTest;
    bool test(const double* values, unsigned int n) override;
    const pmu::string* emitTest(RTCodeWriter& writer, const RuntimeData* data, unsigned int n) override;
};

class NonZeroTest : public UnaryTest {
public:
    using UnaryTest::UnaryTest;
    bool test(const double* values, unsigned int n) override;
    const pmu::string* emitTest(RTCodeWriter& writer, const RuntimeData* data, unsigned int n) override;
};

// Requires a value strictly below limit_. Equality and NaN both fail.
class LessThanTest : public UnaryTest {
public:
    LessThanTest(RuntimeData* data, double limit, MechMessageId messageId, const char* a1, const char* a2,
                 const char* a3, const char* a4)
        : UnaryTest(data, messageId, a1, a2, a3, a4), limit_(limit) {}
    bool test(const double* values, unsigned int n) override;
    const pmu::string* emitTest(RTCodeWriter& writer, const RuntimeData* data, unsigned int n) override;

private:
    // Fixed at construction and written into the C as a constant, so changing the bound means
    // generating the code again.
    double limit_;
};

// The mirror image of LessThanTest: the value must lie strictly above limit_.
class GreaterThanTest : public UnaryTest {
public:
    GreaterThanTest(RuntimeData* data, double limit, MechMessageId messageId, const char* a1, const char* a2,
                    const char* a3, const char* a4)
        : UnaryTest(data, messageId, a1, a2, a3, a4), limit_(limit) {}
    bool test(const double* values, unsigned int n) override;
    const pmu::string* emitTest(RTCodeWriter& writer, const RuntimeData* data, unsigned int n) override;

private:
    double limit_;
};

#endif
