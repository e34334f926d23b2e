// The host clear: process-wide state that a host "clear" must drop registers a listener here.
#ifndef PMU_CLEARMANAGER_HPP
#define PMU_CLEARMANAGER_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/CoreUtilExport.hpp"

namespace pmu {

class COREUTIL_EXPORT ClearListener : public AllocatorBase {
public:
    virtual ~ClearListener();
    virtual void clear() = 0;
};

class COREUTIL_EXPORT ClearManager : public AllocatorBase {
public:
    // The process-wide manager, made on first use and never freed.
    static ClearManager* get();

    // The listener is not owned and stays registered for the life of the process; null is
    // ignored.
    void addListener(ClearListener* listener);
    // Calls every listener in order of registration.
    void clear();

private:
    ClearManager() = default;

    vector<ClearListener*> fListeners;
};

}  // namespace pmu

#endif
