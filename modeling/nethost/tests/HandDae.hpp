// A hand-written DAE record for the simulation wrapper's tests: n states with x_i' = -(i + 1)·x_i
// (so x' = -x for one state), x(0) = 1, mass matrix I, the zero-crossing signal x_0 - 0.5, the
// states as outputs, optional inputs (added to nothing; they are only fetched). Every callback
// records the time it is called at; single callbacks can be made to fail or give NaN, and x_0'
// can be made to depend on x_1, which the diagonal patterns then miss. With makeLastAlgebraic(c)
// the last state is algebraic, 0 = c - x^2 (mass 0): the initial value 1 that the IC solve gives
// it is consistent for c = 1, can be made so for c > 0 and never for c < 0.
#ifndef NETWORK_ENGINE_TESTS_HANDDAE_HPP
#define NETWORK_ENGINE_TESTS_HANDDAE_HPP

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "netsolver/netsolver/NeDae.h"

namespace nethost_test {

struct HandDae {
    explicit HandDae(unsigned n = 1, unsigned inputs = 0, unsigned zcs = 1, unsigned outputs = 1) {
        std::memset(&dae, 0, sizeof dae);
        dae.NumStates = n;
        dae.NumDifferentialStates = n;
        dae.NumInputs = inputs;
        dae.NumOutputs = outputs;
        dae.NumMassMatrixNzMax = n;
        dae.NumDxfNzMax = n;
        dae.NumModes = 1;
        dae.NumZcs = zcs;
        dae.mPrivateData = this;
        names.resize(n);
        for (unsigned i = 0; i < n; ++i) {
            pathTexts.push_back("mass" + std::to_string(i) + ".x");
        }
        for (unsigned i = 0; i < n; ++i) names[i].mFullPath = pathTexts[i].c_str();
        dae.mVariableData = names.data();
        dae.mMethods[NE_DAE_METHOD_M_P].mValue = &HandDae::diagonalPattern;
        dae.mMethods[NE_DAE_METHOD_DXF_P].mValue = &HandDae::diagonalPattern;
        dae.mMethods[NE_DAE_METHOD_M].mValue = &HandDae::mass;
        dae.mMethods[NE_DAE_METHOD_DXF].mValue = &HandDae::jacobian;
        dae.mMethods[NE_DAE_METHOD_F].mValue = &HandDae::forcing;
        dae.mMethods[NE_DAE_METHOD_Y].mValue = &HandDae::outputs;
        dae.mMethods[NE_DAE_METHOD_ZC].mValue = &HandDae::signals;
        dae.mMethods[NE_DAE_METHOD_XP0].mSolve = &HandDae::derivatives;
        dae.mMethods[NE_DAE_METHOD_IC_MODE].mSolve = &HandDae::initial;
        dae.mMethods[NE_DAE_METHOD_CIC_MODE].mSolve = &HandDae::consistent;
    }
    HandDae(HandDae const&) = delete;
    HandDae& operator=(HandDae const&) = delete;

    static HandDae& of(NeDae* d) { return *static_cast<HandDae*>(d->mPrivateData); }
    void seen(NeSystemInput const* in) {
        ++calls;
        if (in) {
            times.insert(in->mT.mX[0]);
            sequence.push_back(in->mT.mX[0]);
        }
    }
    bool failing(NeDaeMethodIdTag id) const { return failId == static_cast<int>(id); }
    bool nanAt(NeDaeMethodIdTag id, NeSystemInput const* in) const {
        return nanId == static_cast<int>(id) && in->mT.mX[0] > nanAfter;
    }

    // Called for M_P first, then for DXF_P.
    static int32_t diagonalPattern(NeDae* d, NeSystemInput const* in, NeDaeMethodOutput* out) {
        HandDae& h = of(d);
        h.seen(in);
        ++h.patternCalls;
        if (h.failing(h.patternCalls == 1 ? NE_DAE_METHOD_M_P : NE_DAE_METHOD_DXF_P)) return 1;
        NeSparsityPattern& p = out->mPattern;
        for (unsigned j = 0; j <= d->NumStates; ++j) p.mJc[j] = static_cast<int32_t>(j);
        p.mJc[d->NumStates] += h.patternExtra;
        for (unsigned j = 0; j < d->NumStates; ++j) p.mIr[j] = static_cast<int32_t>(j);
        return 0;
    }
    void makeLastAlgebraic(double constant) {
        algebraic = true;
        algebraicConstant = constant;
        dae.NumDifferentialStates = dae.NumStates - 1;
        dae.NumAlgebraicStates = 1;
    }
    bool isAlgebraic(NeDae* d, unsigned j) const { return algebraic && j + 1 == d->NumStates; }

    static int32_t mass(NeDae* d, NeSystemInput const* in, NeDaeMethodOutput* out) {
        of(d).seen(in);
        for (unsigned j = 0; j < out->mReal.mN; ++j) out->mReal.mX[j] = of(d).isAlgebraic(d, j) ? 0.0 : 1.0;
        return of(d).failing(NE_DAE_METHOD_M);
    }
    static int32_t jacobian(NeDae* d, NeSystemInput const* in, NeDaeMethodOutput* out) {
        of(d).seen(in);
        for (unsigned j = 0; j < out->mReal.mN; ++j)
            out->mReal.mX[j] = of(d).isAlgebraic(d, j) ? -2.0 * in->mX.mX[j] : -(j + 1.0);
        return of(d).failing(NE_DAE_METHOD_DXF);
    }
    static void rates(NeDae* d, NeSystemInput const* in, NeRealVector& v) {
        for (unsigned j = 0; j < d->NumStates; ++j)
            v.mX[j] = of(d).isAlgebraic(d, j) ? of(d).algebraicConstant - in->mX.mX[j] * in->mX.mX[j]
                                               : -(j + 1.0) * in->mX.mX[j];
        if (d->NumStates > 1) v.mX[0] += of(d).coupling * in->mX.mX[1];
    }
    static int32_t forcing(NeDae* d, NeSystemInput const* in, NeDaeMethodOutput* out) {
        HandDae& h = of(d);
        h.seen(in);
        rates(d, in, out->mReal);
        if (h.nanAt(NE_DAE_METHOD_F, in)) out->mReal.mX[0] = NAN;
        return h.failing(NE_DAE_METHOD_F);
    }
    static char const* derivatives(NeDae* d, NeSystemInput const* in, NeDaeMethodOutput* out) {
        HandDae& h = of(d);
        h.seen(in);
        rates(d, in, out->mReal);
        if (h.nanAt(NE_DAE_METHOD_XP0, in)) out->mReal.mX[0] = NAN;
        return h.failing(NE_DAE_METHOD_XP0) ? "hand:dae:XP0" : nullptr;
    }
    static int32_t outputs(NeDae* d, NeSystemInput const* in, NeDaeMethodOutput* out) {
        of(d).seen(in);
        for (unsigned j = 0; j < out->mReal.mN; ++j) out->mReal.mX[j] = in->mX.mX[j % d->NumStates];
        return of(d).failing(NE_DAE_METHOD_Y);
    }
    static int32_t signals(NeDae* d, NeSystemInput const* in, NeDaeMethodOutput* out) {
        of(d).seen(in);
        if (out->mReal.mN) out->mReal.mX[0] = in->mX.mX[0] - 0.5;
        return of(d).failing(NE_DAE_METHOD_ZC);
    }
    static char const* initial(NeDae* d, NeSystemInput const* in, NeDaeMethodOutput* out) {
        HandDae& h = of(d);
        h.seen(in);
        ++h.icCalls;
        for (unsigned j = 0; j < d->NumStates; ++j) out->mState.mX.mX[j] = 1.0;
        out->mState.mM.mX[0] = 0;
        return h.failing(NE_DAE_METHOD_IC_MODE) ? "hand:dae:IC" : nullptr;
    }
    static char const* consistent(NeDae* d, NeSystemInput const* in, NeDaeMethodOutput* out) {
        HandDae& h = of(d);
        h.seen(in);
        h.cicTimes.push_back(in->mT.mX[0]);
        for (unsigned j = 0; j < d->NumStates; ++j) out->mState.mX.mX[j] = in->mX.mX[j];
        out->mState.mM.mX[0] = in->mM.mX[0] + 1;
        return h.failing(NE_DAE_METHOD_CIC_MODE) ? "hand:dae:CIC" : nullptr;
    }

    NeDae dae;
    std::vector<std::string> pathTexts;
    std::vector<NeVariableData> names;
    int patternCalls = 0;
    int failId = -1;
    int nanId = -1;
    double nanAfter = 0.0;
    int patternExtra = 0;  // added to the pattern's entry count, to make it overflow its room
    bool algebraic = false;
    double algebraicConstant = 0.0;
    double coupling = 0;   // the factor of x_1 in x_0'
    long calls = 0;
    long icCalls = 0;
    std::set<double> times;
    std::vector<double> sequence;  // the time of every callback given an input, in order
    std::vector<double> cicTimes;
};

}  // namespace nethost_test

#endif
