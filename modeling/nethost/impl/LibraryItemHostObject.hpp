// What the assembly-item classes need of the library-item classes: the finished schema classes
// and new host objects of schemas.
#ifndef NETWORK_ENGINE_LIBRARYITEMHOSTOBJECT_HPP
#define NETWORK_ENGINE_LIBRARYITEMHOSTOBJECT_HPP

#include "corvex/obd.hpp"
#include "netkernel/schema/LibraryItem.hpp"

namespace network_engine {
namespace impl {

// The classes "ElementSchema" and "DomainSchema".
OBClass* element_schema_class();
OBClass* domain_schema_class();
// A new host object of the library item's finished class, holding a reference of the item;
// the caller gives it up with OBInterface::dispose.
OBInterface* new_library_item_interface(LibraryItem const& item);

}  // namespace impl
}  // namespace network_engine

#endif
