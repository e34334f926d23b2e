// The process-wide table of mechanical block classes: class name to factory and display name.
// Every block class registers its factory once, from a static initialiser of its source file
// (registerClassAtLoad), before any call reaches the library.
#ifndef MECH_KERNEL_CLASSREGISTRY_HPP
#define MECH_KERNEL_CLASSREGISTRY_HPP

#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"

class MechObjFactory;

class MECHBUILD_EXPORT ClassRegistry : public pmu::AllocatorBase {
public:
    // The registry, made empty on the first call and never destroyed.
    static ClassRegistry& instance();

    // Files the factory (not owned) under the name. A name registered already keeps its first
    // entry and fails the assertion "duplicate classname".
    bool registerClass(const pmu::string& name, int nameMessageId, MechObjFactory* factory);
    // The factory of exactly that name (case and length count), or null.
    MechObjFactory* findFactory(const pmu::string& name) const;
    // The display text of a registered class, formatted from its message on the first request
    // and kept; an unregistered name is an assertion.
    const pmu::string& getDisplayName(const pmu::string& name);
    // The names in registration order.
    const pmu::vector<pmu::string>& getClassNames() const { return classNames; }

private:
    struct Entry {
        MechObjFactory* factory;
        uint64_t messageId;
        pmu::string displayName;
        bool formatted;
    };
    ClassRegistry() = default;

    pmu::map<pmu::string, Entry> classMap;
    pmu::vector<pmu::string> classNames;
};

// The registration a block class's static initialiser makes. An error raised while registering
// (a duplicate name, an exhausted allocator) has been reported when it was made; it is
// answered with false here, so that it never escapes a static initialiser.
MECHBUILD_EXPORT bool registerClassAtLoad(const char* name, int nameMessageId, MechObjFactory* factory);

#endif
