// Shared by the modules of the "SolverSystem", "Dae" and "DynamicSystem" classes.
#ifndef NETWORK_ENGINE_SOLVERCLASSESINTERNAL_HPP
#define NETWORK_ENGINE_SOLVERCLASSESINTERNAL_HPP

#include "corvex/obd.hpp"
#include "netsolver/netsolver/NeDae.h"

namespace network_engine {
namespace impl {

// A new "Dae" host object that takes over one reference the caller holds on the DAE.
OBInterface* dae_to_obinterface(NeDae* dae);

// A new host object handed out as a method's result: its handles own it from now on.
inline void* as_result(OBInterface* object) {
    object->setOwnedByHandles();
    return object;
}

// Sets the property read-only for the host and the library alike.
inline void make_read_only(OBPropInfoTemplate* property) {
    property->setAccess("PublicSet", false);
    property->setAccess("PrivateSet", false);
}

}  // namespace impl
}  // namespace network_engine

#endif
