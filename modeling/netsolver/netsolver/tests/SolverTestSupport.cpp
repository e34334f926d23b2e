/*
 * Turns the solver library's C-style calls into plain vectors and owning objects that a test can
 * compare and drop. An evaluation makes the output for a method id, runs the method on an input,
 * copies the result out and destroys the output, so nothing returned points into library memory.
 * Inputs are sized from the system or DAE they are built for and then filled. The remaining
 * helpers drop references, build a spring-mass-damper system and record the calls made to an
 * observer.
 */
#include "SolverTestSupport.hpp"

#include <stdexcept>

#include "corvex/cx.h"
#include "netsolver/nettest/NeSpringMassDamper.h"

namespace netsolver_test {

PatternValue patternValue(const NeSparsityPattern& p) {
    PatternValue v;
    v.rows = p.mNumRow;
    v.cols = p.mNumCol;
    // The column offsets number one more than the columns, and the last is the entry count. With 3
    // columns and offsets 0, 2, 2, 3, four offsets and three row indices are copied; the repeated
    // 2 marks an empty column.
    v.jc.assign(p.mJc, p.mJc + p.mNumCol + 1);
    v.ir.assign(p.mIr, p.mIr + p.mJc[p.mNumCol]);
    return v;
}

std::vector<double> realsOf(const NeRealVector& v) { return {v.mX, v.mX + v.mN}; }
std::vector<int32_t> intsOf(const NeIntVector& v) { return {v.mX, v.mX + v.mN}; }
std::vector<int> boolsOf(const NeBoolVector& v) { return {v.mX, v.mX + v.mN}; }

namespace {

// The read function must return a value that owns its data, because the output it reads from is
// gone when this returns.
template <class Result, class Read>
Result ssEvaluate(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodIdTag id, Read read) {
    NeAllocator* a = ne_default_allocator();
    NeSsMethodOutput* out = ss->mMakeOutput[id](ss, a);
    if (!out) throw std::runtime_error("output maker failed");
    ss->mMethods[id](ss, in, out);
    Result r = read(*out);
    ss->mDestroyOutput[id](out, a);
    return r;
}

template <class Result, class Read>
Result daeEvaluate(NeDae* dae, const NeSystemInput* in, NeDaeMethodIdTag id, Read read) {
    NeAllocator* a = ne_default_allocator();
    NeDaeMethodOutput* out = dae->mMakeOutput[id](dae, a);
    if (!out) throw std::runtime_error("output maker failed");
    // A DAE method is called through mSolve or mValue depending on its id, so the id must be
    // tested before the call.
    if (ne_dae_method_is_solve(id))
        dae->mMethods[id].mSolve(dae, in, out);
    else
        dae->mMethods[id].mValue(dae, in, out);
    Result r = read(*out);
    dae->mDestroyOutput[id](out, a);
    return r;
}

// Stops at the shorter of the two: one value for a vector of three sets element 0 and leaves the
// others as they were, and surplus values are ignored.
void copyInto(NeRealVector& v, const std::vector<double>& values) {
    for (uint32_t i = 0; i < v.mN && i < values.size(); ++i) v.mX[i] = values[i];
}

}  // namespace

// The caller picks the function that fits the id: this one reads only mReal, the next three mInt,
// mBool and mPattern.
std::vector<double> ssReals(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodIdTag id) {
    return ssEvaluate<std::vector<double>>(ss, in, id,
                                           [](NeSsMethodOutput& o) { return realsOf(o.mReal); });
}
std::vector<int32_t> ssInts(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodIdTag id) {
    return ssEvaluate<std::vector<int32_t>>(ss, in, id,
                                            [](NeSsMethodOutput& o) { return intsOf(o.mInt); });
}
std::vector<int> ssBools(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodIdTag id) {
    return ssEvaluate<std::vector<int>>(ss, in, id,
                                        [](NeSsMethodOutput& o) { return boolsOf(o.mBool); });
}
PatternValue ssPattern(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodIdTag id) {
    return ssEvaluate<PatternValue>(ss, in, id,
                                    [](NeSsMethodOutput& o) { return patternValue(o.mPattern); });
}

std::vector<double> daeReals(NeDae* dae, const NeSystemInput* in, NeDaeMethodIdTag id) {
    return daeEvaluate<std::vector<double>>(dae, in, id,
                                            [](NeDaeMethodOutput& o) { return realsOf(o.mReal); });
}
std::vector<int32_t> daeInts(NeDae* dae, const NeSystemInput* in, NeDaeMethodIdTag id) {
    return daeEvaluate<std::vector<int32_t>>(dae, in, id,
                                             [](NeDaeMethodOutput& o) { return intsOf(o.mInt); });
}
PatternValue daePattern(NeDae* dae, const NeSystemInput* in, NeDaeMethodIdTag id) {
    return daeEvaluate<PatternValue>(
        dae, in, id, [](NeDaeMethodOutput& o) { return patternValue(o.mPattern); });
}

Input::Input(const NeSolverSystem* ss, std::vector<double> x, std::vector<double> u, double t,
             std::vector<double> d, std::vector<int32_t> m) {
    // The initialiser is positional, so its order must follow the fields of NeSystemInputSizes.
    const NeSystemInputSizes sizes = {ss->NumMajorModes, ss->NumModes, 1,           ss->NumInputs,
                                      ss->NumInputs,     ss->NumStates, ss->NumDiscStates};
    fInput = neu_create_system_input(ne_default_allocator(), sizes);
    fill(std::move(x), std::move(u), t, std::move(d), std::move(m));
}

Input::Input(const NeDae* dae, std::vector<double> x) {
    const NeSystemInputSizes sizes = {dae->NumMajorModes, dae->NumModes, 1,
                                      dae->NumInputs,     dae->NumInputs, dae->NumStates,
                                      dae->NumDiscreteStates};
    fInput = neu_create_system_input(ne_default_allocator(), sizes);
    fill(std::move(x), {}, 0.0, {}, {});
}

void Input::fill(std::vector<double> x, std::vector<double> u, double t, std::vector<double> d,
                 std::vector<int32_t> m) {
    // Both constructors allocate first and rely on this check. Throwing here skips the destructor,
    // which is harmless as there is no input to free.
    if (!fInput) throw std::runtime_error("input allocation failed");
    copyInto(fInput->mX, x);
    copyInto(fInput->mU, u);
    copyInto(fInput->mD, d);
    fInput->mT.mX[0] = t;
    for (uint32_t i = 0; i < fInput->mM.mN && i < m.size(); ++i) fInput->mM.mX[i] = m[i];
}

// Uses the default allocator because both constructors allocate with it.
Input::~Input() { neu_destroy_system_input(fInput, ne_default_allocator()); }

void release(NeSolverSystem* ss, NeAllocator* allocator) {
    // The count drops before the test: from 2 it becomes 1 and the system stays, from 1 it becomes
    // 0 and the system is destroyed. A null pointer is ignored.
    if (ss && --ss->mRefCount == 0) ss->mDestroy(ss, allocator);
}

void release(NeDae* dae) {
    if (dae && --dae->mRefCount == 0) dae->mDestroy(dae);
}

NeDynamicSystem* springMassDamper(NeAllocator* allocator, double k, double m, double b, double x0,
                                  double v0) {
    const char* names[5] = {"k", "m", "b", "x0", "v0"};
    cxArray* s = cxCreateStructMatrix(1, 1, 5, names);
    // Values pair with names by index, so the two lists must keep the same order.
    const double values[5] = {k, m, b, x0, v0};
    for (int i = 0; i < 5; ++i) cxSetField(s, 0, names[i], cxCreateDoubleScalar(values[i]));
    NeDynamicSystem* ds = create_spring_mass_damper_system(allocator, s);
    // The structure has to last until the system has been created from it.
    cxDestroyArray(s);
    return ds;
}

RecordingObserver::RecordingObserver() : base{} {
    // The callbacks capture nothing and find the recorder through this pointer, so the object must
    // stay where it was constructed; a copy's callbacks would still record into the original.
    base.mData = this;
    base.mWrapDynamicSystem = [](NeSolverSystemObserver* o, NeDynamicSystem* ds) {
        ++static_cast<RecordingObserver*>(o->mData)->dynamicSystemWraps;
        return ds;
    };
    base.mWrapSolverSystem = [](NeSolverSystemObserver* o, NeSolverSystem* ss,
                                const char* prefix) {
        static_cast<RecordingObserver*>(o->mData)->prefixes.push_back(prefix);
        return ss;
    };
    base.mWrapDae = [](NeSolverSystemObserver* o, NeDae* dae) {
        auto* self = static_cast<RecordingObserver*>(o->mData);
        ++self->daeWraps;
        // Keeps only the latest DAE shown and takes no reference, so the pointer is valid only
        // while someone else holds that DAE.
        self->wrappedDae = dae;
        return self->substituteDae ? self->substituteDae : dae;
    };
}

}  // namespace netsolver_test
