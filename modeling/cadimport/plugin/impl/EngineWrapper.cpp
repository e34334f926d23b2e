#include "EngineWrapper.hpp"

namespace pmi_toolkit {

const char* const EngineWrapper::kProbeCommand = "% connection check";

EngineWrapper::~EngineWrapper() { close(); }

cxsEngine* EngineWrapper::probe() {
    if (engine) {
        if (cxsEvalString(engine, kProbeCommand) == 0) return engine;
        close();  // a dead engine's handle is still closed, so that nothing of it is left behind
    }
    engine = cxsOpen(nullptr);
    return engine;
}

void EngineWrapper::close() {
    if (!engine) return;
    cxsClose(engine);
    engine = nullptr;
}

}  // namespace pmi_toolkit
