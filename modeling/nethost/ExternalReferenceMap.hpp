// Host objects by key, each held by an external reference: the registries' store.
#ifndef NETWORK_ENGINE_EXTERNALREFERENCEMAP_HPP
#define NETWORK_ENGINE_EXTERNALREFERENCEMAP_HPP

#include "coreutil/String.hpp"
#include "corvex/obd.hpp"

namespace network_engine {

// The reference of an entry is given back when the entry is replaced, removed or cleared.
template <class Key>
class ExternalReferenceMap {
public:
    ExternalReferenceMap() = default;
    ExternalReferenceMap(ExternalReferenceMap const&) = delete;
    ExternalReferenceMap& operator=(ExternalReferenceMap const&) = delete;
    ~ExternalReferenceMap() { clear(); }

    // The object stored under the key, or null.
    OBInterface* find(Key const& key) const {
        auto it = fEntries.find(key);
        return it == fEntries.end() ? nullptr : it->second;
    }
    // Gives back the object stored under the key, then stores object (null: nothing).
    void set(Key const& key, OBInterface* object) {
        auto it = fEntries.find(key);
        if (it != fEntries.end()) {
            OBInterface* old = it->second;
            fEntries.erase(it);
            old->releaseExternalReference();
        }
        if (object) fEntries[key] = object->getExternalReference();
    }
    // Gives back every object in key order and empties the map.
    void clear() {
        // Taken out first: giving an object back may run code that asks the map.
        pmu::map<Key, OBInterface*> entries;
        entries.swap(fEntries);
        for (auto& entry : entries) entry.second->releaseExternalReference();
    }

private:
    pmu::map<Key, OBInterface*> fEntries;
};

}  // namespace network_engine

#endif
