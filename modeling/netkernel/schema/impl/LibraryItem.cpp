/*
 * Gives library items a shared lifetime by counting references: an item starts with one, held by
 * its creator, and deletes itself when the last is released.
 */
#include "netkernel/schema/LibraryItem.hpp"

#include "netkernel/foundation/impl/Description.hpp"

namespace network_engine {

LibraryItem::LibraryItem(Context const& context, pmu::string const& name)
    : Base(context),
      fName(name),
      fDescription(name),
      fDescriptor(name),
      fVisible(true),
      fReferenceCount(1) {}

LibraryItem::~LibraryItem() = default;

pmu::string const& LibraryItem::getName() const { return fName; }

void LibraryItem::setDescription(pmu::string const& text) { fDescription = describe(text); }

// The name stays as it is; the description goes through describe again on its way in.
void LibraryItem::duplicateInfo(LibraryItem const& other) {
    setDescription(other.getDescription());
    setDescriptor(other.getDescriptor());
}

LibraryItem* LibraryItem::getGeneralReference() const {
    ++fReferenceCount;
    return const_cast<LibraryItem*>(this);
}

unsigned long LibraryItem::releaseReference() const {
    // The count is copied out first because the member no longer exists after the delete.
    unsigned long left = --fReferenceCount;
    if (left == 0) delete this;
    return left;
}

LibraryItemFactory* LibraryItemFactory::get() {
    static LibraryItemFactory* instance = new LibraryItemFactory;
    return instance;
}

LibraryItemVisitor::~LibraryItemVisitor() = default;

}  // namespace network_engine
