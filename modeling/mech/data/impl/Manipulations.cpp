// The run-time manipulations and tests: what each computes, recomputes and writes as C.
#include "mech/data/impl/Manipulations.hpp"

#include <cmath>
#include <cstring>

#include "mech/data/MathKernels.h"
#include "mech/data/MechObjKernelInterface.hpp"
#include "mech/data/RTCodeWriter.hpp"
#include "mech/data/Rotations.hpp"
#include "mech/data/impl/RuntimeAssert.hpp"

using mech_runtime::fail;
using mech_runtime::require;

namespace {
// Goes with __LINE__ into the assertion calls, so that a failed check can be traced to this
// source.
const char kSource[] = "runtimemanipulations";
}

namespace mech_runtime {

// Goes by location and offset and leaves d->values aside, so the same datum can be read from any
// pair of vectors the caller supplies. Work data with offset 4 resolves to workValues + 4. No
// return follows the last line, so the function relies on fail not coming back.
const double* inputValues(const RuntimeData* d, const double* parameterValues, const double* workValues) {
    if (d->location == PARAMETER_LOCATION) return parameterValues + d->offset;
    if (d->location == WORK_LOCATION) return workValues + d->offset;
    fail(kSource, __LINE__, "unknown location");
}

// Results live in the work values only. The parameter values are const input to an update, so a
// parameter used as a result is refused here.
double* resultValues(const RuntimeData* d, double* workValues) {
    if (d->location == PARAMETER_LOCATION) fail(kSource, __LINE__, "shouldn't get here");
    if (d->location == WORK_LOCATION) return workValues + d->offset;
    fail(kSource, __LINE__, "unknown location");
}

// The constructors call this so that a wrong result location shows up when the manipulation is
// created, before an update reaches the same refusal in resultValues.
void requireWorkResult(const RuntimeData* d) {
    if (d->location != WORK_LOCATION) fail(kSource, __LINE__, "shouldn't get here");
}

}  // namespace mech_runtime

using mech_runtime::inputValues;
using mech_runtime::requireWorkResult;
using mech_runtime::resultValues;

RuntimeDataManipulation::~RuntimeDataManipulation() = default;

// By default nothing is written, so a manipulation without its own override adds no C. The tests
// and functions below override it.
void RuntimeDataManipulation::emitCode(RTCodeWriter&, MechObjKernelInterface*&) {}

// Concatenation.

ConcatenateManipulation::ConcatenateManipulation(const std::vector<RuntimeData*>& sources, RuntimeData* dst)
    : sources_(sources.begin(), sources.end()), dst_(dst) {
    // Has to come before requireWorkResult, which dereferences dst.
    require(dst != nullptr, kSource, __LINE__, "dst");
    requireWorkResult(dst);
}

// Packs the sources one after another in list order, using the values held by the data themselves.
// Counts of 3, 1 and 2 fill elements 0 to 2, 3, and 4 to 5, so dst needs room for the sum of the
// counts.
void ConcatenateManipulation::evaluateNow(MechObjKernelInterface*&) {
    double* out = dst_->values;
    for (const RuntimeData* s : sources_) {
        // memmove allows the two ranges to overlap, which memcpy does not.
        std::memmove(out, s->values, s->count * sizeof(double));
        out += s->count;
    }
}

// Packs as evaluateNow does, but each address is resolved against the vectors passed in. A source
// that is itself work data must already have been recomputed when this runs.
void ConcatenateManipulation::update(const double* parameterValues, double* workValues, MechObjKernelInterface*&) {
    double* out = resultValues(dst_, workValues);
    for (const RuntimeData* s : sources_) {
        std::memmove(out, inputValues(s, parameterValues, workValues), s->count * sizeof(double));
        out += s->count;
    }
}

// k is the running element offset in dst and plays the part of the out pointer in update. Sources
// of counts 3 and 1 give a copy of three doubles to element 0, then an assignment to element 3.
void ConcatenateManipulation::emitCode(RTCodeWriter& w, MechObjKernelInterface*&) {
    unsigned int k = 0;
    for (const RuntimeData* s : sources_) {
        // A single value becomes a plain assignment between value expressions; other counts become
        // a block copy between pointer expressions.
        if (s->count == 1)
            w.writeStatement(*w.assign(dst_->getValueExpr(w, k), s->getValueExpr(w, 0)));
        else
            w.writeStatement(*w.copyDoubles(dst_->getPointerExpr(w, k), s->getPointerExpr(w, 0), s->count));
        k += s->count;
    }
}

// Functions of one datum.

UnaryFunction::UnaryFunction(RuntimeData* x, RuntimeData* y) : x_(x), y_(y) {
    require(x != nullptr, kSource, __LINE__, "x");
    require(y != nullptr, kSource, __LINE__, "y");
    // Reads y->location, so the null checks must stay ahead of it.
    requireWorkResult(y);
}

// Runs compute on the values the data hold now. This and update share one compute, so both give
// the same result for the same input.
void UnaryFunction::evaluateNow(MechObjKernelInterface*&) { compute(x_->values, x_->count, y_->values); }

// Both pointers are resolved anew on each call, because the vectors may differ from one update to
// the next. The count comes from the datum and stays the same.
void UnaryFunction::update(const double* parameterValues, double* workValues, MechObjKernelInterface*&) {
    const double* x = inputValues(x_, parameterValues, workValues);
    compute(x, x_->count, resultValues(y_, workValues));
}

void UnaryFunction::emitCode(RTCodeWriter& writer, MechObjKernelInterface*&) { emit(writer, x_, x_->count, y_); }

// Each y[i] depends on x[i] alone, so the result needs as many elements as the input.
void ScalarUnaryFunction::compute(const double* x, unsigned int n, double* y) {
    for (unsigned int i = 0; i < n; ++i) y[i] = apply(x[i]);
}

// Writes one statement per element and no loop: a datum of three values gives three assignments in
// the C.
void ScalarUnaryFunction::emit(RTCodeWriter& w, const RuntimeData* x, unsigned int n, const RuntimeData* y) {
    for (unsigned int i = 0; i < n; ++i) emitScalar(w, x->getValueExpr(w, i), y->getValueExpr(w, i));
}

namespace {
// Builds y = function(x). The writer gathers arguments between beginCall and endCall, so the call
// must be closed before its text can be used in the assignment.
void emitCall1(RTCodeWriter& w, const char* function, const pmu::string& x, const pmu::string& y) {
    w.beginCall(function);
    w.addArgument(x);
    w.writeStatement(*w.assign(y, *w.endCall()));
}
}  // namespace

// Here and in the square root, apply and the written C use the same math function, which keeps the
// generated code in step with update.
double AbsFunction::apply(double value) { return std::fabs(value); }
void AbsFunction::emitScalar(RTCodeWriter& w, const pmu::string& x, const pmu::string& y) { emitCall1(w, "fabs", x, y); }

// A negative value yields NaN and raises nothing here. Rejecting such input takes a separate test
// on the datum.
double SqrtFunction::apply(double value) { return std::sqrt(value); }
void SqrtFunction::emitScalar(RTCodeWriter& w, const pmu::string& x, const pmu::string& y) { emitCall1(w, "sqrt", x, y); }

// No check for zero is made: with IEEE arithmetic, 0.0 gives an infinity. NonZeroTest is the
// manipulation that can stop such a value.
double InvFunction::apply(double value) { return 1.0 / value; }
void InvFunction::emitScalar(RTCodeWriter& w, const pmu::string& x, const pmu::string& y) {
    w.writeStatement(*w.assign(y, *w.divide("", x)));
}

// The count is ignored. Nine values are read and one is written, so x must hold a full 3 by 3
// matrix.
void Det3By3Function::compute(const double* x, unsigned int, double* y) { y[0] = pmDet3by3(x); }

// The matrix is passed by pointer, while the scalar result is assigned to element 0 of y.
void Det3By3Function::emit(RTCodeWriter& w, const RuntimeData* x, unsigned int, const RuntimeData* y) {
    emitCall1(w, "pmDet3by3", x->getPointerExpr(w, 0), y->getValueExpr(w, 0));
}

ConvertToRotationMatrixFunction::ConvertToRotationMatrixFunction(std::int32_t kind, RuntimeData* x, RuntimeData* y)
    : UnaryFunction(x, y), kind_(kind) {
    rotationMatrixBuilder(kind);  // a kind outside the table is refused here
}

// Looks the builder up again on each call; the constructor has already made the same lookup, so a
// refused kind doesn't get this far.
void ConvertToRotationMatrixFunction::compute(const double* x, unsigned int, double* y) {
    rotationMatrixBuilder(kind_)(x, y);
}

// The written call takes the kind as a number, and the kernel does the same table lookup at run
// time. It fills the matrix through its last argument, so the call stands as a statement of its
// own with no assignment.
void ConvertToRotationMatrixFunction::emit(RTCodeWriter& w, const RuntimeData* x, unsigned int, const RuntimeData* y) {
    w.beginCall("pmConvertToRotationMatrix");
    w.addArgument(*w.intConstant(static_cast<int>(kind_)));
    w.addArgument(x->getPointerExpr(w, 0));
    w.addArgument(y->getPointerExpr(w, 0));
    w.writeStatement(*w.endCall());
}

// Functions of two data.

BinaryFunction::BinaryFunction(RuntimeData* a, RuntimeData* b, RuntimeData* y) : a_(a), b_(b), y_(y) {
    // The names in these three messages are x, y and z, which stand for the members a_, b_ and y_.
    require(a != nullptr, kSource, __LINE__, "x");
    require(b != nullptr, kSource, __LINE__, "y");
    require(y != nullptr, kSource, __LINE__, "z");
    requireWorkResult(y);
}

void BinaryFunction::evaluateNow(MechObjKernelInterface*&) {
    compute(a_->values, a_->count, b_->values, b_->count, y_->values);
}

// Each operand is resolved by its own location, so one may be a parameter and the other work data.
void BinaryFunction::update(const double* parameterValues, double* workValues, MechObjKernelInterface*&) {
    const double* a = inputValues(a_, parameterValues, workValues);
    const double* b = inputValues(b_, parameterValues, workValues);
    compute(a, a_->count, b, b_->count, resultValues(y_, workValues));
}

void BinaryFunction::emitCode(RTCodeWriter& writer, MechObjKernelInterface*&) {
    emit(writer, a_, a_->count, b_, b_->count, y_);
}

VectorFunction::VectorFunction(RuntimeData* a, RuntimeData* b, RuntimeData* y, double cab, double ca, double cb,
                               unsigned int strideA, unsigned int strideB, unsigned int strideY)
    : BinaryFunction(a, b, y), cab_(cab), ca_(ca), cb_(cb), strideA_(strideA), strideB_(strideB), strideY_(strideY) {}

// Only the count of a bounds the loop; that of b is ignored, so b must reach far enough along its
// stride. The kernel takes the strides in the order y, a, b, unlike the constructor, which takes
// a, b, y.
void VectorFunction::compute(const double* a, unsigned int na, const double* b, unsigned int, double* y) {
    pmVectorFunction(y, a, b, cab_, ca_, cb_, static_cast<int>(na), static_cast<int>(strideY_),
                     static_cast<int>(strideA_), static_cast<int>(strideB_));
}

// The argument order must match the pmVectorFunction declaration exactly. The three strides are
// all integers, so a swap would still compile in the generated C and give wrong values.
void VectorFunction::emit(RTCodeWriter& w, const RuntimeData* a, unsigned int na, const RuntimeData* b, unsigned int,
                          const RuntimeData* y) {
    w.beginCall("pmVectorFunction");
    w.addArgument(y->getPointerExpr(w, 0));
    w.addArgument(a->getPointerExpr(w, 0));
    w.addArgument(b->getPointerExpr(w, 0));
    w.addArgument(*w.doubleConstant(cab_));
    w.addArgument(*w.doubleConstant(ca_));
    w.addArgument(*w.doubleConstant(cb_));
    w.addArgument(*w.intConstant(na));
    w.addArgument(*w.intConstant(strideY_));
    w.addArgument(*w.intConstant(strideA_));
    w.addArgument(*w.intConstant(strideB_));
    w.writeStatement(*w.endCall());
}

// In pmVec the leading 3 selects the three-component cross product and the last 1 limits it to a
// single column of b.
void Cross3Function::compute(const double* a, unsigned int, const double* b, unsigned int, double* y) {
    pmVec(y, a, b, 3, 1, 3, 1);
}

void Cross3Function::emit(RTCodeWriter& w, const RuntimeData* a, unsigned int, const RuntimeData* b, unsigned int,
                          const RuntimeData* y) {
    w.beginCall("pmVec");
    w.addArgument(y->getPointerExpr(w, 0));
    w.addArgument(a->getPointerExpr(w, 0));
    w.addArgument(b->getPointerExpr(w, 0));
    // The same four dimensions as in compute, in the same order.
    for (int v : {3, 1, 3, 1}) w.addArgument(*w.intConstant(v));
    w.writeStatement(*w.endCall());
}

MatrixMultiplyFunction::MatrixMultiplyFunction(RuntimeData* a, RuntimeData* b, RuntimeData* y, unsigned int rowsA,
                                               unsigned int colsA, unsigned int rowsB, unsigned int colsB,
                                               std::int32_t mode)
    : BinaryFunction(a, b, y), rowsA_(rowsA), colsA_(colsA), rowsB_(rowsB), colsB_(colsB), mode_(mode) {}

// The two 1s are the flags that mark both operands as plain matrices, which makes pmMult pass the
// work to pmGeneralMult. That kernel accepts modes 1 to 3.
void MatrixMultiplyFunction::compute(const double* a, unsigned int, const double* b, unsigned int, double* y) {
    pmMult(y, a, b, static_cast<int>(rowsA_), static_cast<int>(colsA_), static_cast<int>(rowsB_),
           static_cast<int>(colsB_), 1, 1, mode_);
}

void MatrixMultiplyFunction::emit(RTCodeWriter& w, const RuntimeData* a, unsigned int, const RuntimeData* b,
                                  unsigned int, const RuntimeData* y) {
    w.beginCall("pmMult");
    w.addArgument(y->getPointerExpr(w, 0));
    w.addArgument(a->getPointerExpr(w, 0));
    w.addArgument(b->getPointerExpr(w, 0));
    for (unsigned int v : {rowsA_, colsA_, rowsB_, colsB_}) w.addArgument(*w.intConstant(v));
    // The flags for a and b, written as constants because this class multiplies full matrices
    // only.
    w.addArgument(*w.intConstant(1));
    w.addArgument(*w.intConstant(1));
    w.addArgument(*w.intConstant(static_cast<int>(mode_)));
    w.writeStatement(*w.endCall());
}

// Tests.

RuntimeDataTest::RuntimeDataTest(MechMessageId messageId, const char* a1, const char* a2, const char* a3,
                                 const char* a4)
    : args_{pmu::string(a1), pmu::string(a2), pmu::string(a3), pmu::string(a4)}, messageId_(messageId) {}

// Throws a pointer to a heap object, so a handler has to catch ErrExcept* and take charge of the
// object.
void RuntimeDataTest::raise() const {
    throw new ErrExcept(messageId_, args_[0].c_str(), args_[1].c_str(), args_[2].c_str(), args_[3].c_str());
}

// Runs on the current values, so a condition that already fails is reported before any update.
void RuntimeDataTest::evaluateNow(MechObjKernelInterface*&) {
    if (failedNow()) raise();
}

void RuntimeDataTest::update(const double* parameterValues, double* workValues, MechObjKernelInterface*&) {
    if (failed(parameterValues, workValues)) raise();
}

// The message is formatted now, while the C is being written, and goes into the code as finished
// text. The ErrExcept here is a local used for its formatting and is not thrown.
void RuntimeDataTest::emitCode(RTCodeWriter& writer, MechObjKernelInterface*& errorLocation) {
    const pmu::string* condition = emitCondition(writer);
    ErrExcept error(messageId_, args_[0].c_str(), args_[1].c_str(), args_[2].c_str(), args_[3].c_str());
    pmu::string text = error.getMessage();
    // The location is the one left in this reference by an earlier AdjustErrorManipulation, so the
    // order in which manipulations are emitted decides which name appears.
    if (errorLocation) {
        text = errorLocation->getFullName() + ": " + text;
        // The limit covers the name and the separator as well: a name of 20 characters leaves 1001
        // for the message.
        if (text.size() > 1023) text.resize(1023);
    }
    // Newlines turn into spaces one for one, which keeps the message on one line without changing
    // its length.
    for (char& c : text)
        if (c == '\n') c = ' ';
    // The condition is the failure condition, so the block that reports the error is entered when
    // the test does not hold.
    writer.beginIf(*condition);
    writer.writeError(text);
    writer.endBlock();
}

UnaryTest::UnaryTest(RuntimeData* data, MechMessageId messageId, const char* a1, const char* a2, const char* a3,
                     const char* a4)
    : RuntimeDataTest(messageId, a1, a2, a3, a4), data_(data) {
    require(data != nullptr, kSource, __LINE__, "data");
    // Only single values are accepted, because update tests one value and the written condition
    // looks at element 0 alone.
    require(data->getValueSize() == 1, kSource, __LINE__, "data->getValueSize() == 1");
}

// test says whether the condition holds, so its answer is negated here to report a failure.
bool UnaryTest::failed(const double* parameterValues, const double* workValues) {
    return !test(inputValues(data_, parameterValues, workValues), 1);
}

bool UnaryTest::failedNow() { return !test(data_->values, data_->count); }

const pmu::string* UnaryTest::emitCondition(RTCodeWriter& writer) { return emitTest(writer, data_, 1); }

// Negative zero compares equal to 0.0 and passes; a NaN does not and fails.
bool ZeroTest::test(const double* v, unsigned int n) {
    for (unsigned int i = 0; i < n; ++i)
        if (!(v[i] == 0.0)) return false;
    return true;
}

// A NaN also makes this inequality true, so the generated code fails on it just as test does.
const pmu::string* ZeroTest::emitTest(RTCodeWriter& w, const RuntimeData* data, unsigned int) {
    return w.notEqual(data->getValueExpr(w, 0), *w.doubleConstant(0.0));
}

// A NaN differs from 0.0 and therefore passes here. The equality written by emitTest is false for
// a NaN, so the C lets it through as well.
bool NonZeroTest::test(const double* v, unsigned int n) {
    for (unsigned int i = 0; i < n; ++i)
        if (!(v[i] != 0.0)) return false;
    return true;
}

const pmu::string* NonZeroTest::emitTest(RTCodeWriter& w, const RuntimeData* data, unsigned int) {
    return w.equal(data->getValueExpr(w, 0), *w.doubleConstant(0.0));
}

// The failure conditions of the limit tests are the negated conditions, so that a NaN fails
// in the generated code as it fails here.
bool LessThanTest::test(const double* v, unsigned int n) {
    // The bound is strict: with limit_ at 2.0, a value of 1.9 passes while 2.0 fails.
    for (unsigned int i = 0; i < n; ++i)
        if (!(v[i] < limit_)) return false;
    return true;
}

// For a limit of 2.0 the text amounts to !(x < 2.0). Writing x >= 2.0 would be false for a NaN and
// let it pass.
const pmu::string* LessThanTest::emitTest(RTCodeWriter& w, const RuntimeData* data, unsigned int) {
    return w.negate(*w.less(data->getValueExpr(w, 0), *w.doubleConstant(limit_)));
}

// Strict as well: a value equal to limit_ fails.
bool GreaterThanTest::test(const double* v, unsigned int n) {
    for (unsigned int i = 0; i < n; ++i)
        if (!(v[i] > limit_)) return false;
    return true;
}

const pmu::string* GreaterThanTest::emitTest(RTCodeWriter& w, const RuntimeData* data, unsigned int) {
    return w.negate(*w.greater(data->getValueExpr(w, 0), *w.doubleConstant(limit_)));
}
