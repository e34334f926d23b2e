// The process-wide holder of the connection to the host engine.
#pragma once

#include "corvex/cxs.h"

namespace pmi_toolkit {

// One object of T per process, made on first use (once, even with several threads asking)
// and destroyed when the process exits.
template <class T>
class Singleton {
public:
    virtual ~Singleton() {}
    static T& instance() {
        static T object;
        return object;
    }
};

class EngineWrapper : public Singleton<EngineWrapper> {
public:
    // The command by which a held connection is checked: a comment, which the engine takes
    // without running anything or touching a variable of the user's session.
    static const char* const kProbeCommand;

    ~EngineWrapper() override;

    // The held connection when it still takes a command; otherwise the dead one is closed and
    // a new one opened and held. Null when none can be opened.
    cxsEngine* probe();
    // Closes the held connection, if any.
    void close();

private:
    cxsEngine* engine = nullptr;
};

}  // namespace pmi_toolkit
