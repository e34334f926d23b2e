// The engine stand-in: handles kept in a registry of live engines, each with the mode it was
// opened under and the number of evaluations it has taken.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "corvex/cxs.h"
#include "corvex_standin/cxs.hpp"

struct cxsEngine {
    bool failEvaluations = false;
    long evaluationsLeft = -1;  // -1: no limit
};

namespace {

// Never destroyed: a connection may still be closed by a static destructor of another library.
struct State {
    std::set<const cxsEngine*> live;
    long opened = 0;
    long closed = 0;
    std::vector<std::string> commands;
};

State& state() {
    static State* s = new State;
    return *s;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// N of "die-after=N"; -1 when the text is no plain decimal count.
long dieAfter(const std::string& mode) {
    static const std::string prefix = "die-after=";
    if (mode.compare(0, prefix.size(), prefix) != 0) return -1;
    const std::string digits = mode.substr(prefix.size());
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::strtol(digits.c_str(), nullptr, 10);
}

void logCommand(const char* command) {
    state().commands.push_back(command);
    const std::string path = environment("CORVEX_STANDIN_CXS_LOG");
    if (path.empty()) return;
    std::ofstream log(path, std::ios::app);
    log << command << '\n';
}

}  // namespace

extern "C" {

cxsEngine* cxsOpen(const char*) {
    const std::string mode = environment("CORVEX_STANDIN_CXS");
    if (mode == "unavailable") return nullptr;
    cxsEngine* engine = new cxsEngine;
    engine->failEvaluations = mode == "evalfail";
    engine->evaluationsLeft = dieAfter(mode);
    state().live.insert(engine);
    ++state().opened;
    return engine;
}

int cxsEvalString(cxsEngine* engine, const char* command) {
    if (!engine || !state().live.count(engine) || !command) return 1;
    if (engine->evaluationsLeft == 0) return 1;  // the engine is gone
    if (engine->evaluationsLeft > 0) --engine->evaluationsLeft;
    logCommand(command);
    return engine->failEvaluations ? 1 : 0;
}

int cxsClose(cxsEngine* engine) {
    if (!engine || !state().live.erase(engine)) return 1;
    ++state().closed;
    delete engine;
    return 0;
}

}  // extern "C"

namespace corvex_standin {
namespace cxs {

long openEngines() { return static_cast<long>(state().live.size()); }
long enginesOpened() { return state().opened; }
long enginesClosed() { return state().closed; }
const std::vector<std::string>& commands() { return state().commands; }

void reset() {
    state().opened = 0;
    state().closed = 0;
    state().commands.clear();
}

}  // namespace cxs
}  // namespace corvex_standin
