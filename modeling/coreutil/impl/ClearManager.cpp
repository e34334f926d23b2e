#include "coreutil/ClearManager.hpp"

namespace pmu {

ClearListener::~ClearListener() = default;

ClearManager* ClearManager::get() {
    static ClearManager* manager = new ClearManager();
    return manager;
}

void ClearManager::addListener(ClearListener* listener) {
    if (listener) fListeners.push_back(listener);
}

void ClearManager::clear() {
    // By index: a listener may register another one while the clear runs.
    for (std::size_t i = 0; i < fListeners.size(); ++i) fListeners[i]->clear();
}

}  // namespace pmu
