// The demonstration step: one line per record, and a failing record makes it fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "nethost/linalg/LinearAlgebra.hpp"
#include "nethost/linalg/demo/LinearAlgebraDemo.hpp"

namespace {

// Runs the step into a temporary file and returns what it wrote; the step's own result goes to
// status. The position after writing is the length of the text, so it has to be read before the
// rewind.
std::string printed(const NeLinearAlgebra* sparse, const NeLinearAlgebra* full, int& status) {
    std::FILE* out = std::tmpfile();
    status = network_engine::print_linear_algebra_demo(out, sparse, full);
    std::string text(std::size_t(std::ftell(out)), '\0');
    std::rewind(out);
    // Cuts the string to the number of bytes really read.
    text.resize(std::fread(&text[0], 1, text.size(), out));
    std::fclose(out);
    return text;
}

TEST(LinearAlgebraDemo, SolvesThroughBothRecordsAndPrintsTheirResiduals) {
    int status = -1;
    const std::string text =
        printed(nek_get_umfpack_linear_algebra(), nek_get_lapack_linear_algebra(), status);
    EXPECT_EQ(status, 0) << text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The 34 non-zeros are 12 on the diagonal and 11 more in each arm of the arrow.
    EXPECT_EQ(text.rfind("sparse system: 12 x 12, 34 non-zeros (arrow-shaped), solution 1 ... 12\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("  sparse (UMFPACK): status 0, relative residual "), std::string::npos);
    EXPECT_NE(text.find("  full (LAPACK):    status 0, relative residual "), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
}

TEST(LinearAlgebraDemo, AFailingRecordFailsTheStep) {
    // A copy, so that breaking mFactor does not touch the static record the getter hands out.
    NeLinearAlgebra broken = *nek_get_lapack_linear_algebra();
    broken.mFactor = [](void*, const double*) -> int32_t { return -1; };
    int status = 0;
    const std::string text = printed(nek_get_umfpack_linear_algebra(), &broken, status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(text.find("  full (LAPACK):    status -1"), std::string::npos) << text;
}

}  // namespace
