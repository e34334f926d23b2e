// The command distributor: requests run in the order posted, those posted while running wait
// for the next run, failures are recorded and do not stop the others, a reset drops the queue.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvex/KqException.hpp"
#include "corvex/cmddistributor.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/ut.hpp"

namespace interp = corvex_standin::interp;
using cmddistributor::CmdDistributor;
using cmddistributor::CmdRequest;

namespace {

// Shared by the requests and the tests. Destructors write here too, so releases appear in order
// among the other steps.
std::vector<std::string> events;

// What a LoggingRequest does in its pre step. PostAgain is no error: it queues a follow-up
// request.
enum class Failure { None, HostError, StdException, PostAgain };

// Writes each step, its own destruction included, to events. A null cmd makes a request without a
// command.
class LoggingRequest : public CmdRequest {
public:
    LoggingRequest(const std::string& name, const char* cmd, Failure failure = Failure::None)
        : CmdRequest(7, cmd), name_(name), failure_(failure) {}
    ~LoggingRequest() override { events.push_back(name_ + " destroyed"); }
    // Logs "pre" before acting on failure_, so a failing request still shows that it was started.
    void doPreInterpretOperation() override {
        CmdRequest::doPreInterpretOperation();
        events.push_back(name_ + " pre");
        if (failure_ == Failure::HostError)
            throw Vantrell::KqException::KqExceptionEnvelope("Test:failed", "The request failed.", nullptr, false);
        if (failure_ == Failure::StdException) throw std::runtime_error("broken");
        // The follow-up gets the default Failure::None, so it posts nothing further and the chain
        // ends after "a'".
        if (failure_ == Failure::PostAgain)
            CmdDistributor::instance()->post(std::make_shared<LoggingRequest>(name_ + "'", nullptr));
    }
    void doPostInterpretOperation() override { events.push_back(name_ + " post"); }
    void onCompleted() override { events.push_back(name_ + " completed"); }

private:
    std::string name_;
    Failure failure_;
};

class CmdDistributorTest : public ::testing::Test {
protected:
    // Clears the event list alone. The tests assert absolute counts, so the distributor's queue
    // and counters must be empty beforehand as well.
    void SetUp() override { events.clear(); }
    static void post(const std::string& name, const char* cmd, Failure failure = Failure::None) {
        // The test keeps no reference to the request, so "destroyed" in events shows when the
        // distributor let go of it.
        CmdDistributor::instance()->post(std::make_shared<LoggingRequest>(name, cmd, failure));
    }
};

TEST_F(CmdDistributorTest, RequestsRunInOrderAndAreReleasedOnceRun) {
    post("a", "disp(1)");
    post("b", nullptr);
    // A null request is ignored: the counts below stay at 2.
    CmdDistributor::instance()->post(nullptr);
    EXPECT_EQ(2, interp::postedRequests());
    EXPECT_EQ(2u, interp::pendingRequests());
    EXPECT_TRUE(events.empty()) << "nothing runs when posted";
    EXPECT_EQ(2, interp::runPendingRequests());
    // "a" is released before "b" starts, not when the whole run ends.
    EXPECT_EQ((std::vector<std::string>{"a pre", "a post", "a completed", "a destroyed", "b pre", "b post",
                                        "b completed", "b destroyed"}),
              events);
    // "b" has no command and adds no entry.
    EXPECT_EQ((std::vector<std::string>{"disp(1)"}), interp::requestCommands());
    EXPECT_EQ(0u, interp::pendingRequests());
    EXPECT_EQ(0, interp::runPendingRequests());
}

TEST_F(CmdDistributorTest, RequestsPostedWhileRunningWaitForTheNextRun) {
    post("a", nullptr, Failure::PostAgain);
    // The run covers what was queued when it began, so it reports 1 and leaves "a'" pending.
    EXPECT_EQ(1, interp::runPendingRequests());
    EXPECT_EQ(1u, interp::pendingRequests());
    events.clear();
    EXPECT_EQ(1, interp::runPendingRequests());
    EXPECT_EQ((std::vector<std::string>{"a' pre", "a' post", "a' completed", "a' destroyed"}), events);
}

TEST_F(CmdDistributorTest, FailuresAreRecordedAndTheOthersStillRun) {
    post("a", "x", Failure::HostError);
    post("b", nullptr, Failure::StdException);
    post("c", "y");
    // Failed requests count as run.
    EXPECT_EQ(3, interp::runPendingRequests());
    EXPECT_EQ((std::vector<std::string>{"Test:failed: The request failed.", "foreign exception: broken"}),
              interp::requestFailures());
    EXPECT_EQ((std::vector<std::string>{"y"}), interp::requestCommands()) << "a failed request's text is not run";
    // After a failure the post and completed steps are skipped, but the request is still released.
    EXPECT_EQ((std::vector<std::string>{"a pre", "a destroyed", "b pre", "b destroyed", "c pre", "c post",
                                        "c completed", "c destroyed"}),
              events);
}

TEST_F(CmdDistributorTest, ResetDropsQueuedRequestsUnrun) {
    post("a", "x");
    corvex_standin::resetAll();
    // Dropped requests are destroyed without any of their steps being called.
    EXPECT_EQ((std::vector<std::string>{"a destroyed"}), events);
    EXPECT_EQ(0u, interp::pendingRequests());
    EXPECT_EQ(0, interp::postedRequests());
    EXPECT_TRUE(interp::requestCommands().empty());
}

TEST_F(CmdDistributorTest, BaseRequestDefaults) {
    CmdRequest plain(-1, nullptr);
    EXPECT_FALSE(plain.hasCommand());
    EXPECT_EQ("", plain.getCommand());
    EXPECT_EQ(-1, plain.getStreamId());
    EXPECT_TRUE(plain.isInterruptible());
    // An empty text is still a command; a null pointer means there is none.
    CmdRequest empty(3, "");
    EXPECT_TRUE(empty.hasCommand());
}

}  // namespace
