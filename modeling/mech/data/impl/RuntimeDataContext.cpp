// The run-time data context: its phases, arena and data pool, the creator and manipulator
// handles, parameter updates and the C body of the parameter mapping function.
#include "mech/data/RuntimeDataContext.hpp"

#include <cmath>
#include <cstring>

#include "corvex/ut.h"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/MechObjKernelInterface.hpp"
#include "mech/data/RTCodeWriter.hpp"
#include "mech/data/RTUserData.hpp"
#include "mech/data/impl/Manipulations.hpp"
#include "mech/data/impl/RuntimeAssert.hpp"

using mech_runtime::fail;
using mech_runtime::require;

namespace {

const char kSource[] = "runtimedatacontext";
const std::size_t kPoolBlock = 256;
// A rounded request above this size gets a block of its own; the same number bounds how far the
// cursor runs in a shared block.
const std::size_t kArenaLimit = 16384;
const std::size_t kArenaBlock = 32768;

// Takes the line from the caller so that the assertion points to the method called in the wrong
// phase.
void requireState(std::int32_t state, std::int32_t wanted, const char* text, int line) {
    require(state == wanted, kSource, line, text);
}

}  // namespace

// Context.

RuntimeDataContext::RuntimeDataContext() = default;

// Compounds, manipulations and arena blocks are owned through raw pointers and need explicit
// release. The data records belong to pool_ and go with it. Creator and manipulator may still be
// null, which delete permits.
RuntimeDataContext::~RuntimeDataContext() {
    for (CompoundRuntimeData* c : compounds_) delete c;
    for (RuntimeDataManipulation* m : manipulations_) delete m;
    for (char* block : arenaBlocks_) utFree(block);
    delete creator_;
    delete manipulator_;
}

// Hands out zeroed memory that lives as long as the context; nothing is returned singly. Callers
// rely on the zeros for string terminators and for values without initial data.
void* RuntimeDataContext::allocate(std::size_t size) {
    if (size == 0) return nullptr;
    // Rounds up to a multiple of 8 that is larger than the size: 13 gives 16, and 8 also gives 16.
    // This keeps each following piece aligned for doubles and pointers.
    std::size_t r = (size & ~static_cast<std::size_t>(7)) + 8;
    // A large request leaves the cursor alone, so the current shared block goes on serving small
    // ones.
    if (r > kArenaLimit) {
        char* block = static_cast<char*>(utCalloc(r, 1));
        if (!block) throwMallocError();
        arenaBlocks_.push_back(block);
        return block;
    }
    if (arenaCursor_ && r <= static_cast<std::size_t>(arenaEnd_ - arenaCursor_)) {
        char* at = arenaCursor_;
        arenaCursor_ += r;
        return at;
    }
    // The rest of the previous shared block stays unused once the cursor moves here; the block
    // itself remains listed for release.
    char* block = static_cast<char*>(utCalloc(kArenaBlock, 1));
    if (!block) throwMallocError();
    arenaBlocks_.push_back(block);
    arenaCursor_ = block + r;
    arenaEnd_ = block + kArenaLimit;
    return block;
}

// Makes a record with its name and values in the arena, but without location or offset, which
// createParameter and createWork add. The count must be at least 1.
RuntimeData* RuntimeDataContext::newData(const char* name, unsigned int count, const double* initialValues) {
    require(count > 0, kSource, __LINE__, "s > 0");
    // Records come from blocks of 256 that are not resized, because the parameter, work and
    // binding lists and the callers hold pointers to them. The 257th record opens a second block.
    if (pool_.empty() || poolCursor_ == kPoolBlock) {
        pool_.emplace_back(kPoolBlock);
        poolCursor_ = 0;
    }
    RuntimeData* d = &pool_.back()[poolCursor_++];
    if (name && *name) {
        std::size_t n = std::strlen(name);
        char* copy = static_cast<char*>(allocate(n + 1));
        // Only the characters are copied; the terminator is the last byte of the zeroed
        // allocation.
        std::memcpy(copy, name, n);
        d->name = copy;
    }
    d->count = count;
    d->values = static_cast<double*>(allocate(count * sizeof(double)));
    if (initialValues) std::memcpy(d->values, initialValues, count * sizeof(double));
    return d;
}

// The first call starts the building phase and later ones return the same creator. Once
// getManipulator has been called, this raises an assertion, so all parameters have to exist before
// the first manipulation.
RuntimeDataCreator* RuntimeDataContext::getCreator() {
    if (state_ == INITIAL) {
        state_ = BUILDING;
        creator_ = new RuntimeDataCreator(this);
    }
    requireState(state_, BUILDING, "state == BUILDING", __LINE__);
    return creator_;
}

// Ends the building phase at its first call. Without an earlier getCreator the state is still
// INITIAL and the assertion fires.
RuntimeDataManipulator* RuntimeDataContext::getManipulator() {
    if (state_ == BUILDING) {
        // The state must change before the manipulator is constructed: its constructor creates
        // work values for the constants, and createWork accepts only this state.
        state_ = MANIPULATING;
        manipulator_ = new RuntimeDataManipulator(this);
    }
    requireState(state_, MANIPULATING, "state == MANIPULATING", __LINE__);
    return manipulator_;
}

// Appends a parameter to the input vector. parameters_ and parameterChecks_ grow together, since
// updateParameters finds the check of a parameter by the same position.
RuntimeData* RuntimeDataContext::createParameter(const char* name, unsigned int count, const double* values,
                                                 MechMessageId messageId, const char* messageArg) {
    requireState(state_, BUILDING, "state == BUILDING", __LINE__);
    RuntimeData* d = newData(name, count, values);
    d->location = PARAMETER_LOCATION;
    // Read before the values are appended, so it is where they will start: parameters of 3 and 1
    // values get offsets 0 and 3, and the vector ends with 4.
    d->offset = static_cast<unsigned int>(parameterVector_.size());
    parameters_.push_back(d);
    // The check is used long after this call, so the argument is copied into the arena and does
    // not depend on the caller's string. Null stays null.
    const char* arg = nullptr;
    if (messageArg) {
        std::size_t n = std::strlen(messageArg);
        char* copy = static_cast<char*>(allocate(n + 1));
        std::memcpy(copy, messageArg, n);
        arg = copy;
    }
    parameterChecks_.push_back(ParameterCheck{messageId, arg});
    parameterVector_.insert(parameterVector_.end(), d->values, d->values + count);
    return d;
}

// Reserves a range of the work vector. workVector_ receives the initial values and is the starting
// image for each update and for the generated code; computed results are not written back to it
// here.
RuntimeData* RuntimeDataContext::createWork(unsigned int count, const double* initialValues) {
    requireState(state_, MANIPULATING, "state == MANIPULATING", __LINE__);
    RuntimeData* d = newData(nullptr, count, initialValues);
    d->location = WORK_LOCATION;
    d->offset = static_cast<unsigned int>(workVector_.size());
    workData_.push_back(d);
    workVector_.insert(workVector_.end(), d->values, d->values + count);
    return d;
}

CompoundRuntimeData* RuntimeDataContext::createCompound(std::size_t n) {
    // The list entry is made before the object, so a failure while the list grows cannot leak a
    // compound, and a failure of new leaves only a null to delete.
    compounds_.push_back(nullptr);
    compounds_.back() = new CompoundRuntimeData(n);
    return compounds_.back();
}

// Takes ownership and runs the operation at once on the current values. Inputs must therefore be
// computed by then, and the order of calls is the order in which updates and generated code repeat
// the operations.
void RuntimeDataContext::addManipulation(RuntimeDataManipulation* m) {
    if (state_ != MANIPULATING) {
        // The assertion below leaves the method by an exception, so the object has to be deleted
        // first.
        delete m;
        requireState(state_, MANIPULATING, "state == MANIPULATING", __LINE__);
    }
    // Stored before it is evaluated: if a check throws, the destructor still releases it.
    manipulations_.push_back(m);
    m->evaluateNow(errorLocation_);
}

// Gives the caller's pointer the build-time values for now and records it, so that makeRunnable
// can redirect it to the output vector. The slot must still exist then. Binding the same data
// twice reserves two ranges.
void RuntimeDataContext::bindOutput(RuntimeData* data, double** slot) {
    requireState(state_, MANIPULATING, "state == MANIPULATING", __LINE__);
    bindings_.emplace_back(data, slot);
    outputSize_ += data->count;
    *slot = data->values;
}

// Lays the outputs out in binding order and moves each slot into the vector: bindings of 3 and 9
// values start at 0 and 3, with a total of 12.
void RuntimeDataContext::makeRunnable() {
    requireState(state_, MANIPULATING, "state == MANIPULATING", __LINE__);
    // The full size is set before any address is taken, because a later growth would leave the
    // slots pointing to released memory. updateParameters likewise writes in place.
    outputVector_.resize(outputSize_, 0.0);
    std::size_t p = 0;
    for (auto& binding : bindings_) {
        RuntimeData* d = binding.first;
        *binding.second = outputVector_.data() + p;
        std::memcpy(outputVector_.data() + p, d->values, d->count * sizeof(double));
        p += d->count;
    }
    // From here bindings, work values and manipulations are refused, which keeps the layout fixed.
    state_ = RUNNABLE;
}

const pmu::vector<double>& RuntimeDataContext::getOutputVector() const {
    requireState(state_, RUNNABLE, "state == RUNNABLE", __LINE__);
    return outputVector_;
}

// Returns true when the values equal the present ones and nothing was done, false after a
// recomputation. The vector must have exactly the length built by createParameter.
bool RuntimeDataContext::updateParameters(const pmu::vector<double>& newValues) {
    require(newValues.size() == parameterVector_.size(), kSource, __LINE__, "i.size() == inputVector.size()");
    bool same = true;
    // The comparison is exact. A NaN differs from everything, itself included, so it gets past
    // this shortcut and reaches the finite check.
    for (std::size_t k = 0; k < newValues.size() && same; ++k) same = newValues[k] == parameterVector_[k];
    if (same) return true;
    // Checked only now, so a call with unchanged values is accepted in an earlier phase too.
    requireState(state_, RUNNABLE, "state == RUNNABLE", __LINE__);

    // The values are checked as their creation checked them: every value finite.
    for (std::size_t p = 0; p < parameters_.size(); ++p) {
        const RuntimeData* d = parameters_[p];
        for (unsigned int k = 0; k < d->count; ++k) {
            if (std::isfinite(newValues[d->offset + k])) continue;
            const ParameterCheck& check = parameterChecks_[p];
            // Message 0 means the parameter has no message of its own, and the general text below
            // names it and its block.
            if (check.messageId != MechMessageId(0))
                throw new ErrExcept(check.messageId, check.messageArg, nullptr, nullptr, nullptr);
            pmu::string text = pmu::string("The run-time parameter ") + (d->name ? d->name : "") + " of block " +
                               (d->block ? d->block : "") + " must hold finite real values.";
            throw new ErrExcept(CC_GenericError, text.c_str(), nullptr, nullptr, nullptr);
        }
    }

    // Each update starts from a copy of the initial image. Constants such as the identity are in
    // place, nothing remains from an earlier update, and a failure leaves the image untouched.
    pmu::vector<double> work(workVector_);
    // Declared outside the try block so that the handler can see the value it had when the update
    // failed.
    MechObjKernelInterface* location = nullptr;
    try {
        for (RuntimeDataManipulation* m : manipulations_) m->update(newValues.data(), work.data(), location);
    } catch (ErrExcept* e) {
        // Adds the block that was current at the failure, then passes on the same exception
        // object.
        if (location) e->addBlock(location->getBlock());
        throw;
    }

    // Outputs change only after all manipulations have succeeded, so a failed check keeps the
    // previous results. The walk must follow the order of makeRunnable, since the slots already
    // point to these places.
    std::size_t p = 0;
    for (auto& binding : bindings_) {
        const RuntimeData* d = binding.first;
        const double* from = mech_runtime::inputValues(d, newValues.data(), work.data());
        std::memcpy(outputVector_.data() + p, from, d->count * sizeof(double));
        p += d->count;
    }
    // Stored last: had it been stored before a failure, a second call with the same bad values
    // would be taken for unchanged and return true.
    parameterVector_ = newValues;
    return false;
}

// Writes C statements that repeat updateParameters: reset the work array, run the manipulations in
// order, then fill the outputs. The finite check of the inputs is not part of the text.
void RuntimeDataContext::emitCode(RTCodeWriter& w) {
    requireState(state_, RUNNABLE, "state == RUNNABLE", __LINE__);
    // The work array is cleared by its length in values, so that the statement is right
    // whether the function holds the array or a pointer to it.
    const pmu::string& work = *w.work().element(0).second;
    w.beginCall("memset");
    w.addArgument(work);
    w.addArgument(*w.intConstant(0));
    w.addArgument(*w.multiply(*w.intConstant(static_cast<unsigned int>(workVector_.size())), *w.intern("sizeof(double)")));
    w.writeStatement(*w.endCall());
    // The memset has already made the zeros, so only other initial values need a statement. The
    // manipulator's five constants hold 17 values but take five assignments: one for the scalar
    // one, one for the Z axis and three for the identity.
    for (std::size_t i = 0; i < workVector_.size(); ++i) {
        double v = workVector_[i];
        if (v != 0.0 || std::isnan(v))
            w.writeStatement(*w.assign(*w.work().element(static_cast<unsigned int>(i)).first, *w.doubleConstant(v)));
    }
    MechObjKernelInterface* location = nullptr;
    for (RuntimeDataManipulation* m : manipulations_) m->emitCode(w, location);
    // Counts output elements in binding order and has to match makeRunnable, or the generated code
    // would fill other places than the slots read.
    unsigned int k = 0;
    for (auto& binding : bindings_) {
        const RuntimeData* d = binding.first;
        RTCodeArray::Element out = w.output().element(k);
        // A single value becomes a plain assignment, a longer one a copy of count doubles between
        // addresses.
        if (d->count == 1)
            w.writeStatement(*w.assign(*out.first, d->getValueExpr(w, 0)));
        else
            w.writeStatement(*w.copyDoubles(*out.second, d->getPointerExpr(w, 0), d->count));
        k += d->count;
    }
}

void RuntimeDataContext::getUserData(pmu::vector<RTUserData>& list) const {
    // A name too long for generated code is its block's error; all of them are reported.
    ErrExcept* errors = nullptr;
    // This pass comes before anything is appended, so an error leaves the list as it was. It also
    // keeps long names from the RTUserData constructor, which would raise an assertion for them
    // instead of naming the block.
    for (const RuntimeData* d : parameters_) {
        const char* name = d->name ? d->name : "";
        if (std::strlen(name) > 32) {
            pmu::string text = pmu::string("The run-time parameter name \"") + name + "\" of block " +
                               (d->block ? d->block : "") +
                               " is longer than 32 characters: rename the frame or primitive it comes from.";
            auto* error = new ErrExcept(CC_GenericError, text.c_str(), nullptr, nullptr, nullptr);
            // The block is attached only when its path still leads to one; the message names the
            // path in either case.
            if (d->block)
                if (const void* block = blockFromPath(pmu::string(d->block))) error->addBlock(block);
            ErrExcept::accumulate(errors, error);
        }
    }
    if (errors) throw errors;
    // Ranges are half open and follow creation order, so each start equals the parameter's offset:
    // counts of 3 and 1 give 0 to 3 and 3 to 4.
    unsigned long first = 0;
    for (const RuntimeData* d : parameters_) {
        list.emplace_back(d->block, d->name ? d->name : "", first, first + d->count);
        first += d->count;
    }
}

// Creator.

RuntimeData* RuntimeDataCreator::createParameterFromArray(const char* name, const cxArray* value, std::int32_t kind,
                                                          MechMessageId messageId, const char* messageArg) {
    int rows = 0, cols = 0;
    runtimeDataShape(kind, rows, cols);
    // Destroys the expanded copy when the method ends, also after an exception. createParameter
    // copies the values before that.
    CxArrayCleaner cleaner;
    const cxArray* checked = value;
    // The values are read below as one dense run of doubles, so a sparse array is first expanded
    // with the host function "full".
    if (value && cxIsSparse(value)) {
        cxArray* in[1] = {const_cast<cxArray*>(value)};
        cxArray* out[1] = {nullptr};
        callFunctionWithTrap(1, out, 1, in, "full", false);
        cleaner.add(out[0]);
        checked = out[0];
    }
    // A missing value, a wrong shape and a value that is not finite all lead to the caller's
    // message, the same one that updateParameters uses later for this parameter.
    if (!checked || !isFiniteRealMatrix(checked, rows, cols))
        throw new ErrExcept(messageId, messageArg, nullptr, nullptr, nullptr);
    return context_->createParameter(name, static_cast<unsigned int>(cxGetNumberOfElements(checked)),
                                     cxGetPr(checked), messageId, messageArg);
}

CompoundRuntimeData* RuntimeDataCreator::createCompound(std::size_t n) { return context_->createCompound(n); }

// Manipulator.

namespace {
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const double kOne = 1.0;
const double kZAxis[3] = {0, 0, 1};
}  // namespace

// The shared constants are ordinary work values, so generated code can refer to them like any
// other operand. They occupy space in the work array of each context that reaches this phase.
// Operations must not use them as a target.
RuntimeDataManipulator::RuntimeDataManipulator(RuntimeDataContext* context)
    : one(context->createWork(1, &kOne)),
      zero(context->createWork(1, nullptr)),
      zero3(context->createWork(3, nullptr)),
      zAxis(context->createWork(3, kZAxis)),
      identity(context->createWork(9, kIdentity)),
      context_(context) {}

RuntimeData* RuntimeDataManipulator::createWork(unsigned int count, const double* initialValues) {
    return context_->createWork(count, initialValues);
}

CompoundRuntimeData* RuntimeDataManipulator::createCompound(std::size_t n) { return context_->createCompound(n); }

void RuntimeDataManipulator::bindOutput(RuntimeData* data, double** slot) { context_->bindOutput(data, slot); }

// Returns the record through which a consumer reads the data after the build. It is kept with the
// data, so repeated calls give the same record and bind only one output range.
pmArrayRead* RuntimeDataManipulator::getArrayRead(RuntimeData* data) {
    // Null data yields one shared record with length 0 and no values; as it is shared by all
    // callers, it must not be changed.
    static pmArrayRead empty = {1, 1, 0, nullptr};
    if (!data) return &empty;
    if (!data->arrayRead) {
        // Only the first request for a data value needs this phase, because it adds a binding;
        // later ones just return the record.
        requireState(context_->getState(), RuntimeDataContext::MANIPULATING, "state == MANIPULATING", __LINE__);
        auto* record = static_cast<pmArrayRead*>(context_->allocate(sizeof(pmArrayRead)));
        record->iszero = 0;
        record->type = 1;
        record->n = static_cast<std::int32_t>(data->count);
        // The arena keeps the record at a fixed address, which matters because makeRunnable writes
        // the final pointer through this slot.
        context_->bindOutput(data, &record->real);
        data->arrayRead = record;
    }
    return data->arrayRead;
}

// For an empty list n is 0 and subaxis is null, as allocate returns null for size 0. Null entries
// in the list refer to the shared empty record.
AxisRead* RuntimeDataManipulator::getArrayReadList(const std::vector<RuntimeData*>& dataList) {
    auto* list = static_cast<AxisRead*>(context_->allocate(sizeof(AxisRead)));
    list->n = static_cast<std::int32_t>(dataList.size());
    list->subaxis = static_cast<pmArrayRead**>(context_->allocate(dataList.size() * sizeof(pmArrayRead*)));
    for (std::size_t k = 0; k < dataList.size(); ++k) list->subaxis[k] = getArrayRead(dataList[k]);
    return list;
}

// Goes into the sequence like an operation, so its place among the other calls matters: it has to
// come before the checks it is meant for.
void RuntimeDataManipulator::adjustErrorLocation(MechObjKernelInterface* kernel) {
    context_->addManipulation(new AdjustErrorManipulation(kernel));
}

void RuntimeDataManipulator::abs(RuntimeData* x, RuntimeData* y) { context_->addManipulation(new AbsFunction(x, y)); }

// Input and target may be the same value, as in dot followed by sqrt(s, s) in normalize.
void RuntimeDataManipulator::sqrt(RuntimeData* x, RuntimeData* y) { context_->addManipulation(new SqrtFunction(x, y)); }

void RuntimeDataManipulator::invert(RuntimeData* x, RuntimeData* y) { context_->addManipulation(new InvFunction(x, y)); }

void RuntimeDataManipulator::det3(RuntimeData* x, RuntimeData* y) { context_->addManipulation(new Det3By3Function(x, y)); }

void RuntimeDataManipulator::convertToRotationMatrix(std::int32_t kind, RuntimeData* x, RuntimeData* y) {
    context_->addManipulation(new ConvertToRotationMatrixFunction(kind, x, y));
}

void RuntimeDataManipulator::add(RuntimeData* a, RuntimeData* b, RuntimeData* y) {
    // Judging by the four uses here, the three factors weigh the product a b, then a, then b, and
    // the three integers are the steps through a, b and y. A sum is therefore 0, 1, 1 and a
    // difference 0, 1, -1.
    context_->addManipulation(new VectorFunction(a, b, y, 0.0, 1.0, 1.0, 1, 1, 1));
}

void RuntimeDataManipulator::subtract(RuntimeData* a, RuntimeData* b, RuntimeData* y) {
    context_->addManipulation(new VectorFunction(a, b, y, 0.0, 1.0, -1.0, 1, 1, 1));
}

void RuntimeDataManipulator::scale(double factor, RuntimeData* x, RuntimeData* y) {
    // The operation needs a second operand, so the constant zero fills the place with weight 0 and
    // step 0.
    context_->addManipulation(new VectorFunction(x, zero, y, 0.0, factor, 0.0, 1, 0, 1));
}

void RuntimeDataManipulator::multiplyByScalar(RuntimeData* x, RuntimeData* s, RuntimeData* y) {
    // Only the product term is weighted, and step 0 uses the single element of s for each element
    // of x.
    context_->addManipulation(new VectorFunction(x, s, y, 1.0, 0.0, 0.0, 1, 0, 1));
}

void RuntimeDataManipulator::cross(RuntimeData* a, RuntimeData* b, RuntimeData* y) {
    context_->addManipulation(new Cross3Function(a, b, y));
}

void RuntimeDataManipulator::multiply(RuntimeData* a, RuntimeData* b, RuntimeData* y, unsigned int rowsA,
                                      unsigned int colsA, unsigned int rowsB, unsigned int colsB, std::int32_t mode) {
    // A 1x1 operand is a scalar factor and does not fit the dimension rule of a matrix product.
    // The scalar has to be the second argument of multiplyByScalar, hence the swap in the first
    // case, which also takes two scalars.
    if (rowsA * colsA == 1)
        multiplyByScalar(b, a, y);
    else if (rowsB * colsB == 1)
        multiplyByScalar(a, b, y);
    else
        context_->addManipulation(new MatrixMultiplyFunction(a, b, y, rowsA, colsA, rowsB, colsB, mode));
}

void RuntimeDataManipulator::dot(RuntimeData* a, RuntimeData* b, RuntimeData* y) {
    require(a != nullptr, kSource, __LINE__, "x");
    require(b != nullptr, kSource, __LINE__, "y");
    // Both operands are treated as columns, and mode 3 takes the first one transposed, which gives
    // one number. Matrices work too: with nine elements each, this is the sum of the elementwise
    // products.
    multiply(a, b, y, a->count, 1, b->count, 1, 3);
}

void RuntimeDataManipulator::normalize(RuntimeData* x, RuntimeData* y, MechMessageId messageId, const char* a1,
                                       const char* a2, const char* a3, const char* a4) {
    // For (3, 0, 4) the work value goes from 25 to 5 to 0.2, and y becomes (0.6, 0, 0.8). The work
    // value is separate from x, which must stay intact until the last step.
    RuntimeData* s = createWork(1);
    dot(x, x, s);
    sqrt(s, s);
    // Has to come before invert, so that a zero vector ends in the caller's message and not in a
    // division by zero.
    requireNonZero(s, messageId, a1, a2, a3, a4);
    invert(s, s);
    multiplyByScalar(x, s, y);
}

void RuntimeDataManipulator::concatenate(const std::vector<RuntimeData*>& sources, RuntimeData* dst) {
    context_->addManipulation(new ConcatenateManipulation(sources, dst));
}

void RuntimeDataManipulator::copy(RuntimeData* src, RuntimeData* dst) {
    // A copy is a concatenation with a single source.
    concatenate(std::vector<RuntimeData*>(1, src), dst);
}

void RuntimeDataManipulator::requireGreaterThan(RuntimeData* x, double limit, MechMessageId messageId, const char* a1,
                                                const char* a2, const char* a3, const char* a4) {
    context_->addManipulation(new GreaterThanTest(x, limit, messageId, a1, a2, a3, a4));
}

void RuntimeDataManipulator::requirePositive(RuntimeData* x, MechMessageId messageId, const char* a1, const char* a2,
                                             const char* a3, const char* a4) {
    requireGreaterThan(x, 0.0, messageId, a1, a2, a3, a4);
}

void RuntimeDataManipulator::requireLessThan(RuntimeData* x, double limit, MechMessageId messageId, const char* a1,
                                             const char* a2, const char* a3, const char* a4) {
    context_->addManipulation(new LessThanTest(x, limit, messageId, a1, a2, a3, a4));
}

void RuntimeDataManipulator::requireNegative(RuntimeData* x, MechMessageId messageId, const char* a1, const char* a2,
                                             const char* a3, const char* a4) {
    requireLessThan(x, 0.0, messageId, a1, a2, a3, a4);
}

void RuntimeDataManipulator::requireNonZero(RuntimeData* x, MechMessageId messageId, const char* a1, const char* a2,
                                            const char* a3, const char* a4) {
    context_->addManipulation(new NonZeroTest(x, messageId, a1, a2, a3, a4));
}

void RuntimeDataManipulator::requireUnitDistance(RuntimeData* x, double tolerance, bool within,
                                                 MechMessageId messageId, const char* a1, const char* a2,
                                                 const char* a3, const char* a4) {
    // Computes |1 - x| and tests it on the side that within selects. For x = 0.97 the distance is
    // 0.03, which meets requireOne at a tolerance of 0.05 and fails requireNotOne. The absolute
    // value is needed, since an x far above 1 would otherwise give a negative distance.
    RuntimeData* w = createWork(1);
    subtract(one, x, w);
    abs(w, w);
    if (within)
        requireLessThan(w, tolerance, messageId, a1, a2, a3, a4);
    else
        requireGreaterThan(w, tolerance, messageId, a1, a2, a3, a4);
}

void RuntimeDataManipulator::requireOne(RuntimeData* x, double tolerance, MechMessageId messageId, const char* a1,
                                        const char* a2, const char* a3, const char* a4) {
    requireUnitDistance(x, tolerance, true, messageId, a1, a2, a3, a4);
}

void RuntimeDataManipulator::requireNotOne(RuntimeData* x, double tolerance, MechMessageId messageId, const char* a1,
                                           const char* a2, const char* a3, const char* a4) {
    requireUnitDistance(x, tolerance, false, messageId, a1, a2, a3, a4);
}

void RuntimeDataManipulator::requireIdentity(RuntimeData* m, double tolerance, MechMessageId messageId,
                                             const char* a1, const char* a2, const char* a3, const char* a4) {
    // Measures the root of the summed squares of identity - m, one figure for the whole matrix.
    // Deviations add up: 0.02 in each of the nine elements gives sqrt(9 * 0.0004) = 0.06, which
    // fails a tolerance of 0.05.
    RuntimeData* d = createWork(9);
    subtract(identity, m, d);
    RuntimeData* s = createWork(1);
    dot(d, d, s);
    sqrt(s, s);
    abs(s, s);
    requireLessThan(s, tolerance, messageId, a1, a2, a3, a4);
}

// Gives sqrt(|a . b|), which for unit vectors is 1 when they are parallel or opposite and 0 when
// perpendicular; at 60 degrees it is about 0.707. The inputs are not normalized here, so with
// other lengths the figure no longer depends on direction alone.
RuntimeData* RuntimeDataManipulator::parallelMeasure(RuntimeData* a, RuntimeData* b) {
    RuntimeData* s = createWork(1);
    dot(a, b, s);
    // Must precede the root, because opposite directions give a negative dot product.
    abs(s, s);
    sqrt(s, s);
    return s;
}

void RuntimeDataManipulator::requireParallel(RuntimeData* a, RuntimeData* b, double tolerance, MechMessageId messageId,
                                             const char* a1, const char* a2, const char* a3, const char* a4) {
    // The tolerance applies to the root, not to an angle: at 10 degrees the measure is about
    // 0.992, so a tolerance of 0.01 still accepts the pair as parallel.
    requireOne(parallelMeasure(a, b), tolerance, messageId, a1, a2, a3, a4);
}

void RuntimeDataManipulator::requireNotParallel(RuntimeData* a, RuntimeData* b, double tolerance,
                                                MechMessageId messageId, const char* a1, const char* a2,
                                                const char* a3, const char* a4) {
    requireNotOne(parallelMeasure(a, b), tolerance, messageId, a1, a2, a3, a4);
}
