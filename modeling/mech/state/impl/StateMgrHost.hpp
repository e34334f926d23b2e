// What the state-manager host classes share: the link from a host object to its manager (cut
// when the manager goes), the property kinds and the state-vector value type.
#ifndef MECH_STATE_IMPL_STATEMGRHOST_HPP
#define MECH_STATE_IMPL_STATEMGRHOST_HPP

#include <cstdio>
#include <string>

#include "corvex/obd.hpp"
#include "corvex/ut.h"
#include "mech/data/MechErrors.hpp"

namespace mechstate {

// The object behind a state manager's host object. The manager clears target when it is
// destroyed, so that the host object, which the host may still hold, no longer reaches it.
struct HostLink {
    void* target;
};

// A class whose objects are HostLinks; destroying an object frees only the link.
class LinkedClass : public OBClass {
public:
    void destroyObject(OBInterface* object) override;
};

// The target of a host object of a linked class; a cut link is the host error "<what> no
// longer exists." (GenericException).
void* linkTarget(OBInterface* object, const char* what);
// A new host object over a fresh link to target.
OBInterface* makeLinkedObject(OBClass* cls, void* target);
// Cuts the link and gives the object up (destroyed now unless the host holds it).
void cutLink(OBInterface* object);

// Checks of a property's construction (source "blockstatemgr" or "statevectormgr"): a name, a
// getter, and a setter unless the property is read-only.
void checkProperty(const char* source, const char* name, bool hasGetter, bool readOnly,
                   bool hasSetter);

// A value of the "NReals" type that points into the state vector: releasing it frees only the
// record, never the states. A new record over count values (not copied).
void* viewOfStates(int count, double* values);
void releaseStateView(void* value);

// Host error (GenericException) with a formatted text.
[[noreturn]] void raiseHostText(const std::string& text);

}  // namespace mechstate

#endif
