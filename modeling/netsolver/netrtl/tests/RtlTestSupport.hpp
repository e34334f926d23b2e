// Calls into a block descriptor the way the host does, for the block tests.
#ifndef NETRTL_TESTS_RTL_TEST_SUPPORT_HPP
#define NETRTL_TESTS_RTL_TEST_SUPPORT_HPP

#include <cstdint>
#include <vector>

#include "corvex_standin/ut.hpp"
#include "netsolver/netrtl/NeRtlBlocks.h"

namespace rtltest {

// One block instance: set-up on construction, clean-up on destruction.
class Instance {
public:
    // The parameter values behind the pointers must outlive the instance: a block that refers to
    // its tables instead of copying them reads them again at every evaluation.
    Instance(const NeRtlEqInfo* info, std::vector<const double*> parameters,
             std::vector<int32_t> sizes = {})
        : mInfo(info), mParameters(std::move(parameters)), mSizes(std::move(sizes)) {
        // Empty sizes reach set-up as a null pointer, which is how a test passes no sizes at all.
        // The result may be null, and the methods are then still called with it.
        mData =
            mInfo->mSetup(nullptr, mParameters.data(), mSizes.empty() ? nullptr : mSizes.data());
    }
    // Clean-up also runs when set-up returned null, so a block has to accept null here.
    ~Instance() { mInfo->mCleanup(mData); }
    // A copy would hand the same data to clean-up twice.
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void* data() const { return mData; }

    double eq(int equation, NeEqMethodIdTag id, const std::vector<double>& u,
              const std::vector<int32_t>& m = {0, 0, 0, 0}) const {
        double out = 0.0;
        mInfo->mEquations[equation].mMethods[id](u.data(), m.data(), mData, &out);
        return out;
    }
    // The fill of -99 exposes an entry the method leaves unwritten. The caller's n must cover what
    // the method writes.
    std::vector<double> reals(int equation, NeEqMethodIdTag id, const std::vector<double>& u,
                              std::size_t n, const std::vector<int32_t>& m = {0, 0, 0, 0}) const {
        std::vector<double> out(n, -99.0);
        mInfo->mEquations[equation].mMethods[id](u.data(), m.data(), mData, out.data());
        return out;
    }
    // Suits methods whose answer does not depend on the inputs, such as the Jacobian pattern, so
    // the inputs are just zeros.
    std::vector<unsigned char> bytes(int equation, NeEqMethodIdTag id, std::size_t n) const {
        std::vector<unsigned char> out(n, 7);
        std::vector<double> u(16, 0.0);
        int32_t m[4] = {0, 0, 0, 0};
        mInfo->mEquations[equation].mMethods[id](u.data(), m, mData, out.data());
        return out;
    }
    // The output length comes from the descriptor, so a wrong size there shows up as a vector of
    // the wrong length.
    std::vector<double> group(NeEqGroupMethodIdTag id, const std::vector<double>& u,
                              const std::vector<int32_t>& m = {0, 0, 0, 0}) const {
        std::vector<double> out(mInfo->mGroupMethodSizes[id], -99.0);
        mInfo->mGroupMethods[id](u.data(), m.data(), mData, out.data());
        return out;
    }
    // The fill stays visible where a mode method writes nothing.
    std::vector<int32_t> modes(const std::vector<double>& u,
                               const std::vector<int32_t>& m = {0, 0, 0, 0},
                               int32_t fill = -7) const {
        std::vector<int32_t> out(mInfo->mGroupMethodSizes[NE_EQ_GROUP_MODE], fill);
        mInfo->mGroupMethods[NE_EQ_GROUP_MODE](u.data(), m.data(), mData, out.data());
        return out;
    }

private:
    const NeRtlEqInfo* mInfo;
    std::vector<const double*> mParameters;
    std::vector<int32_t> mSizes;
    void* mData = nullptr;
};

// The count runs on across tests, so compare it with a value taken beforehand and not with a fixed
// number.
inline std::size_t assertionCount() { return corvex_standin::ut::assertions().size(); }

}  // namespace rtltest

#endif
