// Every cx test must leave no array or block behind: a leak in a test is a lifetime fault.
#ifndef CX_TESTS_CXFIXTURE_HPP
#define CX_TESTS_CXFIXTURE_HPP

#include <gtest/gtest.h>

#include <string>

#include "corvex/KqException.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/ut.hpp"

namespace cxs = corvex_standin::cx;

class CxTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(cxs::liveArrays(), 0) << "arrays leaked";
        EXPECT_EQ(cxs::liveBlocks(), 0) << "blocks leaked";
        EXPECT_EQ(cxs::openContexts(), 0);
    }
};

using corvex_standin::hostErrorId;

#endif
