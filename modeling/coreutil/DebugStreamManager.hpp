// Named debug output streams: each name maps to a file of its own or to standard output.
#ifndef PMU_DEBUGSTREAMMANAGER_HPP
#define PMU_DEBUGSTREAMMANAGER_HPP

#include <iosfwd>

#include "coreutil/Allocate.hpp"
#include "coreutil/CoreUtilExport.hpp"
#include "coreutil/String.hpp"

namespace pmu {

class COREUTIL_EXPORT DebugStreamManager : public AllocatorBase {
public:
    // The process-wide manager, made on first use and never destroyed.
    static DebugStreamManager* get();

    // Maps name to a new output file (truncated), or to standard output when file is
    // empty. False for an empty name or a file that cannot be opened; true without change
    // when the name is already mapped.
    bool addStream(const pmu::string& name, const pmu::string& file);
    // Unmaps the name and deletes its stream; standard output is never closed.
    void removeStream(const pmu::string& name);
    // The stream mapped to name; the inactive stream, which discards everything, when the
    // name is not mapped.
    std::ostream& getStream(const pmu::string& name);

    DebugStreamManager(const DebugStreamManager&) = delete;
    DebugStreamManager& operator=(const DebugStreamManager&) = delete;

private:
    DebugStreamManager();
    ~DebugStreamManager();

    std::ostream* stdout_;
    std::ostream* inactive_;
    pmu::map<pmu::string, std::ostream*> streams_;
};

}  // namespace pmu

#endif
