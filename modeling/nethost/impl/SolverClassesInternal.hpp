// Shared by the modules of the "SolverSystem", "Dae" and "DynamicSystem" classes.
#ifndef NETWORK_ENGINE_SOLVERCLASSESINTERNAL_HPP
#define NETWORK_ENGINE_SOLVERCLASSESINTERNAL_HPP

#include <cstddef>

#include "corvex/obd.hpp"
#include "nethost/SystemRecordInfos.hpp"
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

// A size or flag field of a record: its property name and offset.
struct RecordField {
    char const* name;
    std::size_t offset;
};

// Adds the record's unsigned 32-bit sizes ("int32"), then its one-byte flags ("PmBoolean"), as
// read-only properties: they size the tables and the inputs the callbacks read, so that a value
// written by the host would make them overrun.
template <class RecordTag, std::size_t NSizes, std::size_t NFlags>
void add_size_and_flag_properties(OBClass* cls, RecordField const (&sizes)[NSizes],
                                  RecordField const (&flags)[NFlags]) {
    for (RecordField const& f : sizes) {
        auto* p = new StructGenericScalarPi<RecordTag, unsigned int>(f.name, f.offset);
        make_read_only(p);
        cls->addProperty(p);
    }
    for (RecordField const& f : flags) {
        auto* p = new StructGenericScalarPi<RecordTag, unsigned char>(f.name, f.offset);
        make_read_only(p);
        cls->addProperty(p);
    }
}

}  // namespace impl
}  // namespace network_engine

#endif
