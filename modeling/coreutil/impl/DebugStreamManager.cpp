/*
 * Maps names to output streams, so that callers can write to any name without a check: getStream
 * gives a stream that drops its output when the name is unknown. An entry points either to the
 * shared stdout_, which is not deleted here, or to a file stream that the manager owns.
 */
#include "coreutil/DebugStreamManager.hpp"

#include <fstream>
#include <iostream>
#include <memory>

namespace pmu {

DebugStreamManager* DebugStreamManager::get() {
    static DebugStreamManager* const manager = new DebugStreamManager();
    return manager;
}

// A stream without a buffer is in a failed state and drops everything written to it.
DebugStreamManager::DebugStreamManager()
    : stdout_(&std::cout), inactive_(new std::ostream(nullptr)) {}

DebugStreamManager::~DebugStreamManager() {
    for (auto& entry : streams_)
        if (entry.second != stdout_) delete entry.second;
    delete inactive_;
}

bool DebugStreamManager::addStream(const pmu::string& name, const pmu::string& file) {
    if (name.empty()) return false;
    // A known name keeps its stream and the new file argument is ignored, yet the call succeeds.
    if (streams_.count(name)) return true;
    if (file.empty()) {
        streams_.emplace(name, stdout_);
        return true;
    }
    std::unique_ptr<std::ofstream> stream(
        new std::ofstream(file.c_str(), std::ios::out | std::ios::trunc));
    if (!stream->is_open()) return false;
    // The unique_ptr keeps ownership until the map holds the pointer, so a throwing emplace does
    // not leak the open file.
    streams_.emplace(name, stream.get());
    stream.release();
    return true;
}

void DebugStreamManager::removeStream(const pmu::string& name) {
    auto found = streams_.find(name);
    if (found == streams_.end()) return;
    std::ostream* stream = found->second;
    streams_.erase(found);
    if (stream != stdout_) delete stream;
}

std::ostream& DebugStreamManager::getStream(const pmu::string& name) {
    auto found = streams_.find(name);
    return found == streams_.end() ? *inactive_ : *found->second;
}

}  // namespace pmu
