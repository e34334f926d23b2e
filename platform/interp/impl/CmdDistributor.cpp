// The command distributor: a queue of posted requests that the test host runs after each of
// its calls (the host runs them before it interprets its next command).
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corvex/KqException.hpp"
#include "corvex/cmddistributor.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/ut.hpp"

namespace {

struct DistributorState {
    std::deque<std::shared_ptr<cmddistributor::CmdRequest>> queue;
    std::vector<std::string> commands;
    std::vector<std::string> failures;
    long posted = 0;
};

DistributorState& state() {
    static DistributorState* s = new DistributorState;  // never destroyed
    return *s;
}

class Distributor : public cmddistributor::CmdDistributor {
public:
    void post(std::shared_ptr<cmddistributor::CmdRequest> request) override {
        if (!request) return;
        ++state().posted;
        state().queue.push_back(std::move(request));
    }
};

void resetDistributor() {
    // Requests still queued are dropped unrun.
    DistributorState& s = state();
    auto dropped = std::move(s.queue);
    s.queue.clear();
    s.commands.clear();
    s.failures.clear();
    s.posted = 0;
}

void runPending() { corvex_standin::interp::runPendingRequests(); }

const bool registered = [] {
    corvex_standin::addResetFunction(&resetDistributor);
    corvex_standin::cxe::addAfterCallHook(&runPending);
    return true;
}();

}  // namespace

namespace cmddistributor {

CmdRequest::CmdRequest(int streamId, const char* cmd)
    : fStreamId(streamId), fCommand(cmd ? cmd : ""), fHasCommand(cmd != nullptr) {}

CmdRequest::~CmdRequest() = default;

void CmdRequest::doPreInterpretOperation() {}
void CmdRequest::doPostInterpretOperation() {}
void CmdRequest::doParkOperation() {}
void CmdRequest::doUnParkOperation() {}
bool CmdRequest::isInterruptible() const { return true; }
void CmdRequest::onCompleted() {}

CmdDistributor* CmdDistributor::instance() {
    (void)registered;
    static Distributor* distributor = new Distributor;  // never destroyed
    return distributor;
}

CmdDistributor::~CmdDistributor() = default;

void CmdDistributor::post(std::shared_ptr<CmdRequest>) {}

}  // namespace cmddistributor

namespace corvex_standin {
namespace interp {

int runPendingRequests() {
    DistributorState& s = state();
    // The requests queued now; those they post wait for the next run.
    auto batch = std::move(s.queue);
    s.queue.clear();
    int run = 0;
    for (auto& request : batch) {
        try {
            request->doPreInterpretOperation();
            // The stand-in interprets no command text; it is recorded.
            if (request->hasCommand()) s.commands.push_back(request->getCommand());
            request->doPostInterpretOperation();
            request->onCompleted();
        } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
            s.failures.push_back(e.GetIdentifier() + ": " + e.GetMessage());
        } catch (const std::exception& e) {
            s.failures.push_back(std::string("foreign exception: ") + e.what());
        } catch (...) {
            s.failures.push_back("foreign exception");
        }
        ++run;
        request.reset();
    }
    return run;
}

std::size_t pendingRequests() { return state().queue.size(); }

long postedRequests() { return state().posted; }

const std::vector<std::string>& requestCommands() { return state().commands; }

const std::vector<std::string>& requestFailures() { return state().failures; }

}  // namespace interp
}  // namespace corvex_standin
