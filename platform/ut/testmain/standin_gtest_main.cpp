// Test main of every test program: each test starts from freshly reset host stand-ins.
#include <gtest/gtest.h>

#include "corvex_standin/ut.hpp"

namespace {

class ResetStandins : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { corvex_standin::resetAll(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetStandins);
    return RUN_ALL_TESTS();
}
