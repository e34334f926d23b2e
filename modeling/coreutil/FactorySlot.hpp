// The process-wide factory through which an abstract class of a library makes its
// implementation, which registers itself when its library loads.
#ifndef PMU_FACTORY_SLOT_HPP
#define PMU_FACTORY_SLOT_HPP

#include <utility>

#include "coreutil/pmu.h"

namespace pmu {

// Define one at namespace scope: it is constant-initialised, so registrations from any static
// initialiser find it ready. Factory is a function pointer type.
template <class Factory>
class FactorySlot {
public:
    constexpr FactorySlot() = default;

    // Keeps factory unless it is null or a factory is kept already (the first registration
    // wins); true when kept.
    bool keepFirst(Factory factory) {
        if (!factory || fFactory) return false;
        fFactory = factory;
        return true;
    }
    // Keeps factory unless it is null (the last registration wins); true when kept.
    bool keepLast(Factory factory) {
        if (!factory) return false;
        fFactory = factory;
        return true;
    }
    // Null when none is kept.
    Factory get() const { return fFactory; }

    // What the kept factory makes of args. Without one, reports the failed condition at the
    // caller's file and line through pmu_assertion and gives null.
    template <class... Args>
    auto create(char const* condition, char const* file, int line, Args&&... args) const
        -> decltype(std::declval<Factory>()(std::forward<Args>(args)...)) {
        if (!fFactory) {
            pmu_assertion(condition, file, line);
            return nullptr;
        }
        return fFactory(std::forward<Args>(args)...);
    }

private:
    Factory fFactory = nullptr;
};

}  // namespace pmu

#endif
