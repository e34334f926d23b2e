// The host's command distributor: requests that libraries post run on the host's thread
// before the host interprets its next command.
#ifndef CORVEX_CMDDISTRIBUTOR_HPP
#define CORVEX_CMDDISTRIBUTOR_HPP

#include <memory>
#include <string>

#include "corvex/interp_export.h"

namespace cmddistributor {

// One piece of work for the distributor. A library derives from it and does its work in
// doPreInterpretOperation, after calling the base's.
class INTERP_EXPORT CmdRequest {
public:
    // streamId -1 for none; cmd the command text, null for none.
    CmdRequest(int streamId, const char* cmd);
    virtual ~CmdRequest();
    CmdRequest(const CmdRequest&) = delete;
    CmdRequest& operator=(const CmdRequest&) = delete;

    // Run before the command's text is interpreted (a request without text has no more).
    virtual void doPreInterpretOperation();
    // Run after the command's text is interpreted.
    virtual void doPostInterpretOperation();
    // The request is put aside while the host waits, and taken up again.
    virtual void doParkOperation();
    virtual void doUnParkOperation();
    // Whether the host may interrupt the request's command; true by default.
    virtual bool isInterruptible() const;
    // Told once the request has run.
    virtual void onCompleted();

    int getStreamId() const { return fStreamId; }
    // Empty for a request without text.
    const std::string& getCommand() const { return fCommand; }
    bool hasCommand() const { return fHasCommand; }

private:
    int fStreamId;
    std::string fCommand;
    bool fHasCommand;
};

class INTERP_EXPORT CmdDistributor {
public:
    static CmdDistributor* instance();
    virtual ~CmdDistributor();
    // Queues the request; the distributor holds it until it has run.
    virtual void post(std::shared_ptr<CmdRequest> request);

protected:
    CmdDistributor() = default;
};

}  // namespace cmddistributor

#endif
