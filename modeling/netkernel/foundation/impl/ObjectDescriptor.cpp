/*
 * Counts references in a mutable member, so holders of a const descriptor can add and drop them.
 */
#include "netkernel/foundation/ObjectDescriptor.hpp"

namespace network_engine {

ObjectDescriptor::ObjectDescriptor(Context const& context) : Base(context), fReferenceCount(1) {}

ObjectDescriptor::~ObjectDescriptor() = default;

ObjectDescriptor* ObjectDescriptor::getGenericReference() const {
    ++fReferenceCount;
    return const_cast<ObjectDescriptor*>(this);
}

unsigned long ObjectDescriptor::releaseReference() const {
    // Copied first, because the member is gone after the delete.
    unsigned long left = --fReferenceCount;
    if (left == 0) delete this;
    return left;
}

}  // namespace network_engine
