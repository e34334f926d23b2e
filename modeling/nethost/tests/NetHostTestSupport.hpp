// Shared by the tests of libnethost: the library loaded into the test host by its module name,
// rows called by their number, the host error a call raises, and the solvers of a simulation
// released.
#ifndef NETWORK_ENGINE_TESTS_NETHOSTTESTSUPPORT_HPP
#define NETWORK_ENGINE_TESTS_NETHOSTTESTSUPPORT_HPP

#include <string>
#include <vector>

#include "corvex/cxe.h"
#include "corvex_standin/slvr.hpp"
#include "hostctx/tests/HostCtxTestSupport.hpp"

extern "C" cxeGatewayFcn* QueryKQFcns_ne_kqi();
extern "C" KqFcnTable* QueryKQFcnTable_ne_kqi();

namespace nethost_test {

using namespace hostctx_test;
namespace cxe = corvex_standin::cxe;
namespace interp = corvex_standin::interp;

// The library in the test host, for fixtures of any base.
struct NetHostRows {
    NetHostRows() : host(NETHOST_LIBRARY_PATH, "ne_kqi") {}

    // Row `row` counted from 1.
    cxe::CallResult callRow(std::size_t row, int nlhs, std::vector<cxArray const*> inputs = {}) {
        return host.call(row - 1, nlhs, inputs);
    }
    static std::string errorId(cxe::CallResult const& r) {
        EXPECT_NE(r.outcome(), cxe::CallResult::Outcome::ForeignException) << r.foreign();
        return r.ok() ? "" : r.error().id;
    }

    cxe::Host host;
};

class NetHostTest : public ::testing::Test, protected NetHostRows {};

// A fixture member for tests that simulate: the solver package starts clean, and every solver
// it made is released by the time the member goes (declare it last).
struct SolversReleased {
    SolversReleased() { corvex_standin::slvr::reset(); }
    ~SolversReleased() {
        EXPECT_EQ(corvex_standin::slvr::liveSolvers(), 0) << "every solver released";
        corvex_standin::slvr::reset();
    }
    SolversReleased(SolversReleased const&) = delete;
    SolversReleased& operator=(SolversReleased const&) = delete;
};

// The message of the host error f raises, "" when it returns.
template <class Fn>
std::string hostErrorText(Fn fn) {
    try {
        fn();
    } catch (KqExceptionEnvelope const& e) {
        return e.GetMessage();
    }
    return "";
}

// How often the call log holds a call of that name.
inline std::size_t callsOf(std::string const& name) {
    std::size_t n = 0;
    for (auto const& c : interp::callLog()) n += c.name == name;
    return n;
}

}  // namespace nethost_test

#endif
