#include <algorithm>

#include "corvex_standin/objects.hpp"

namespace corvex_standin {
namespace interp {

namespace {

std::vector<ObjectSystem*>& systems() {
    // Never destroyed: systems are added by static initialisers of libraries that may be
    // unloaded after this one.
    static auto* list = new std::vector<ObjectSystem*>;
    return *list;
}

}  // namespace

ObjectSystem::~ObjectSystem() = default;

void addObjectSystem(ObjectSystem* system) {
    auto& list = systems();
    if (system && std::find(list.begin(), list.end(), system) == list.end()) list.push_back(system);
}

ObjectSystem* objectSystemOf(const cxArray* object) {
    if (!object || cxGetClassID(object) != cxOBJECT_CLASS) return nullptr;
    for (ObjectSystem* s : systems())
        if (s->owns(object)) return s;
    return nullptr;
}

const std::vector<ObjectSystem*>& objectSystems() { return systems(); }

}  // namespace interp
}  // namespace corvex_standin
