// Registries of the class-system stand-in, shared by its source files.
#ifndef CORVEX_QOBS_INTERNAL_HPP
#define CORVEX_QOBS_INTERNAL_HPP

#include <map>
#include <set>
#include <string>
#include <vector>

#include "corvex/qobs.hpp"

namespace qobs {

// Packages with their class infos and the classes built from them. The entry with the empty
// name holds the top-level classes. Built on first use, never destroyed.
struct ClassRegistry {
    struct Entry {
        std::string name;
        COSPackage* package = nullptr;      // null for the top-level entry
        std::vector<COSClassInfo*> infos;   // owned, in the order added
        std::map<std::string, COSClass*> classes;  // built classes by bare name
    };
    std::vector<Entry*> entries;
    std::set<const COSInterface*> liveInstances;

    static ClassRegistry& get();
    Entry* find(const std::string& name);
    Entry& topLevel();
    // The class of that bare name in the entry, built when first asked for.
    COSClass* lookup(Entry& entry, const std::string& bareName);
    bool addInfo(Entry& entry, COSClassInfo* info);
    void removeEntry(Entry* entry);
};

namespace detail {
// A failure that the next property set raises (empty id: none).
struct PendingFailure {
    std::string id, text;
};
PendingFailure& pendingPropertyFailure();
void resetTypes();
void resetDispatch();
}  // namespace detail

}  // namespace qobs

#endif
