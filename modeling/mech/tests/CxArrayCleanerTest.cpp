// Host-array and interface cleaners: what they destroy, what they hand over, and unwinding.
#include <gtest/gtest.h>

#include "corvex/obd.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"

namespace {

namespace cxs = corvex_standin::cx;

TEST(CxArrayCleaner, DestroysWhatItHoldsButNotWhatItReleased) {
    cxArray* kept = nullptr;
    cxArray* a = cxCreateDoubleScalar(1);
    {
        CxArrayCleaner cleaner(a);
        cleaner.add(nullptr).add(cxCreateString("x"));
        EXPECT_TRUE(cxIsChar(cleaner.createString(pmu::string("text"))));
        EXPECT_TRUE(cxIsLogicalScalarTrue(cleaner.createScalarLogical(true)));
        EXPECT_EQ(cxGetScalar(cleaner.createScalarDouble(2.5)), 2.5);
        cxArray* m = cleaner.createDoubleMatrix(2, 3, cxCOMPLEX);
        EXPECT_TRUE(cxIsComplex(m));
        EXPECT_EQ(cxGetNumberOfElements(m), 6u);
        kept = cleaner.createString("handed over");
        cleaner.release(kept);
        // Seven arrays are alive: a, "x", "text", the logical, 2.5, the 2 by 3 matrix and kept.
        // The added null counts for nothing, and release() only gives kept up without destroying
        // it.
        EXPECT_EQ(cxs::liveArrays(), 7);
    }
    EXPECT_EQ(cxs::liveArrays(), 1);
    EXPECT_TRUE(cxs::isLiveArray(kept));
    EXPECT_FALSE(cxs::isLiveArray(a));
    cxDestroyArray(kept);
    EXPECT_TRUE(cxs::diagnostics().empty());
}

TEST(CxArrayCleaner, ReleasingTwiceIsAnAssertion) {
    corvex_standin::ut::captureOutput(true);
    CxArrayCleaner cleaner;
    cxArray* a = cleaner.createScalarDouble(1);
    cleaner.release(a);
    PMAssertion* raised = nullptr;
    try {
        cleaner.release(a);
    } catch (PMAssertion* caught) {
        raised = caught;
    }
    corvex_standin::ut::captureOutput(false);
    ASSERT_NE(raised, nullptr);
    // The assertion is thrown as a pointer, so whoever catches it owns it and must delete it.
    delete raised;
    EXPECT_NE(corvex_standin::ut::capturedOutput().find("iter != fCxArrayList.end()"), std::string::npos);
    EXPECT_NE(corvex_standin::ut::capturedOutput().find("\"cxcleaner\""), std::string::npos);
    // The first release took a off the list, so the cleaner will not destroy it at the end of the
    // test.
    cxDestroyArray(a);
}

TEST(CxArrayCleaner, ReleaseTakesOneRegistration) {
    cxArray* a = cxCreateDoubleScalar(3);
    {
        CxArrayCleaner cleaner;
        cleaner.add(a);
        cleaner.add(cxCreateDoubleScalar(4));
        cleaner.release(a);
    }
    EXPECT_TRUE(cxs::isLiveArray(a));
    EXPECT_EQ(cxs::liveArrays(), 1);
    cxDestroyArray(a);
}

TEST(CxArrayCleaner, ErrorUnwindingDestroysTheArrays) {
    ErrExcept* caught = nullptr;
    try {
        CxArrayCleaner cleaner;
        cleaner.createScalarDouble(1);
        cleaner.createString("two");
        throw new ErrExcept(CC_GenericError, "failed half way");
    } catch (ErrExcept* e) {
        caught = e;
    }
    ASSERT_NE(caught, nullptr);
    delete caught;
    EXPECT_EQ(cxs::liveArrays(), 0);
}

// An interface whose deletions are counted.
int deleted = 0;
class CountedInterface : public OBInterface {
public:
    CountedInterface() : OBInterface(nullptr, nullptr, nullptr) {}
    ~CountedInterface() override { ++deleted; }
};

TEST(OBInterfaceCleaner, DeletesEachInterfaceOnce) {
    deleted = 0;
    {
        OBInterfaceCleaner cleaner;
        auto* a = new CountedInterface();
        auto* b = new CountedInterface();
        cleaner.add(a);
        cleaner.add(b);
        // The second registration of a must not lead to a second delete: the count below is 2, not
        // 3.
        cleaner.add(a);
    }
    EXPECT_EQ(deleted, 2);
}

}  // namespace
