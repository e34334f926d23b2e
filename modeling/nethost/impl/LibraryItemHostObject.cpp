// Stand-in until the library-item classes join: placeholder classes.
#include "nethost/impl/LibraryItemHostObject.hpp"

namespace network_engine {
namespace impl {

OBClass* element_schema_class() {
    static OBClass* c = [] { auto* x = new OBClass; x->setName("ElementSchema", true); return x; }();
    return c;
}
OBClass* domain_schema_class() {
    static OBClass* c = [] { auto* x = new OBClass; x->setName("DomainSchema", true); return x; }();
    return c;
}
OBInterface* new_library_item_interface(LibraryItem const&) { return nullptr; }

}  // namespace impl
}  // namespace network_engine
