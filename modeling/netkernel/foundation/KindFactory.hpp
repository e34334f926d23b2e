// The process-wide tables through which kind families are made: one creator per kind number,
// filled by each kind's static initialiser when the library loads.
#ifndef NETWORK_ENGINE_KINDFACTORY_HPP
#define NETWORK_ENGINE_KINDFACTORY_HPP

#include "coreutil/Allocate.hpp"

namespace network_engine {

// Products of kinds 0 to N - 1 made from Args. Each factory class adds its own get(), defined
// in the kernel, so that every library reaches the one table.
template <class Product, class Kind, int N, class... Args>
class KindFactory : public pmu::AllocatorBase {
public:
    using Creator = Product* (*)(Args... args);

    // A new product of the kind, or null when the kind has no creator.
    Product* create(Kind kind, Args... args) const {
        Creator creator = kind >= 0 && kind < N ? fCreators[kind] : nullptr;
        return creator ? creator(args...) : nullptr;
    }
    // Fills the kind's entry unless it is filled already (the first registration wins); a kind
    // outside the table is ignored. Always true.
    bool registerCreator(Kind kind, Creator creator) {
        if (kind >= 0 && kind < N && !fCreators[kind]) fCreators[kind] = creator;
        return true;
    }

protected:
    KindFactory() = default;
    // The entry of a kind inside the table; callers check the kind.
    Creator& entry(Kind kind) { return fCreators[kind]; }

private:
    Creator fCreators[N] = {};
};

}  // namespace network_engine

#endif
