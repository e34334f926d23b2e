// The fixture of the kernel's tests: a kernel context over the test environments.
#ifndef NETKERNEL_TESTS_KERNELTEST_HPP
#define NETKERNEL_TESTS_KERNELTEST_HPP

#include <gtest/gtest.h>

#include "netkernel/testsupport/KernelTestSupport.hpp"
#include "testutil/ErrorOf.hpp"

namespace netkernel_test {

using namespace netkernel_testsupport;
using pmtest::errorOf;

class KernelTest : public ::testing::Test {
protected:
    network_engine::Context const& context() const { return *t.kernel; }
    // The id and arguments of the error f raises ("" when it returns).
    RaisedError raised(std::function<void()> const& f) {
        t.env.errors.clear();
        std::string id = errorOf(f);
        RaisedError last = t.env.last();
        if (last.id != id) last = RaisedError{id, {}};
        return last;
    }

    KernelTestContext t;
};

}  // namespace netkernel_test

#endif
