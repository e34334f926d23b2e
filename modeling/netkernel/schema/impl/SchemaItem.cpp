/*
 * Sets the starting state of schema items, compares port locators and hands out the one item
 * factory, built on the first call so that static initializers elsewhere can use it.
 */
#include "netkernel/schema/SchemaItem.hpp"

#include "netkernel/foundation/impl/Description.hpp"

namespace network_engine {

// The all-ones id stands until a schema manager adds the item and numbers it.
SchemaItem::SchemaItem(Context const& context, pmu::string const& name)
    : Base(context),
      fName(name),
      fDescription(name),
      fAccess(AccessType::PUBLIC),
      fVisible(true),
      fId(~0ul) {}

SchemaItem::~SchemaItem() = default;

void SchemaItem::setDescription(pmu::string const& text) { fDescription = describe(text); }

PortLocator::~PortLocator() = default;

// Coordinates must match exactly, without tolerance, and a NaN matches nothing.
bool PortLocator::isEquivalent(PortLocator const& other) const {
    return !(fCoordinate < other.fCoordinate) && !(fCoordinate > other.fCoordinate) &&
           fCoordinate == other.fCoordinate && fSide == other.fSide;
}

SchemaItemFactory* SchemaItemFactory::get() {
    static SchemaItemFactory* instance = new SchemaItemFactory;
    return instance;
}

}  // namespace network_engine
