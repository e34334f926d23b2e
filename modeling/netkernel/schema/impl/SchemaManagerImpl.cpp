/*
 * Keeps the items of one schema and presents them as a single sequence with those of its
 * superclass, inherited items first. Each call handles the own items here and passes the rest to
 * the superclass manager, so a chain of any length is walked by recursion. The superclass must be
 * set before the first own item is added, because an item's id is its position in the whole
 * sequence.
 */
#include "netkernel/schema/impl/SchemaManagerImpl.hpp"

#include <algorithm>

#include "netkernel/foundation/Context.hpp"

namespace network_engine {

namespace {

// Both ends are included. The code relies on the order private, protected, public.
bool inRange(SchemaItem const* item, AccessType::Value low, AccessType::Value high) {
    return item->getAccess() >= low && item->getAccess() <= high;
}

}  // namespace

SchemaManagerClient::~SchemaManagerClient() = default;
GeneralSchemaItemVisitor::~GeneralSchemaItemVisitor() = default;
GeneralSchemaItemSuperclassVisitor::~GeneralSchemaItemSuperclassVisitor() = default;
SetupInfoVisitor::~SetupInfoVisitor() = default;
DomainVariablePairVisitor::~DomainVariablePairVisitor() = default;
SchemaManager::~SchemaManager() = default;

void CheckAcceptanceVisitor::visit(SchemaItem* item) {
    if (!fClient->acceptsItemType(item->getItemType()))
        fClient->getSchemaManager().getContext().error(
            "network_engine:schema:InvalidSchemaItemType", "", "", "", "");
}

SchemaManagerImpl::~SchemaManagerImpl() {
    for (SchemaItem* item : fItems) Base::destroy(item);
}

void SchemaManagerImpl::setSuperclass(SchemaManager const& superclass) {
    if (fSuperclass)
        getContext().error("network_engine:schema:SchemaSuperClassAlreadySet", "", "", "", "");
    // Own items would already be numbered from 0, the positions that the inherited items take.
    if (!fItems.empty())
        getContext().error("network_engine:schema:SubClassSchemaNonEmpty", "", "", "", "");
    // Each protected or public inherited item must be of a type this client accepts; this is
    // settled before the superclass is stored.
    CheckAcceptanceVisitor checker(fClient);
    superclass.visit(checker, AccessType::PROTECTED, AccessType::PUBLIC);
    fSuperclass = &superclass;
}

// With 3 inherited and 2 own items, index 3 becomes 0 and gives the first own item, while index 5
// becomes 2 and gives null.
SchemaItem* SchemaManagerImpl::getItem(unsigned long index) const {
    unsigned long inherited = fSuperclass ? fSuperclass->getNumItems() : 0;
    if (index < inherited) return fSuperclass->getItem(index);
    index -= inherited;
    return index < fItems.size() ? fItems[index] : nullptr;
}

SchemaItem* SchemaManagerImpl::createItem(SchemaItemTypeId::Type type, pmu::string const& name) {
    if (!fClient->acceptsItemType(type))
        getContext().error("network_engine:schema:InvalidSchemaItemType", "", "", "", "");
    if (!getContext().isValidName(name))
        getContext().error("network_engine:schema:InvalidSchemaItemName", name, "", "", "");
    SchemaItem* item = SchemaItemFactory::get()->create(type, getContext(), name);
    // From here the manager owns the item, even if adding it fails.
    if (item) addItem(item);
    return item;
}

void SchemaManagerImpl::addItem(SchemaItem* item) {
    // The name is copied because the item is destroyed before the error is reported. A private
    // inherited item isn't found here, so its name can be used again.
    if (findItem(item->getName())) {
        pmu::string name = item->getName();
        Base::destroy(item);
        getContext().error("network_engine:schema:DuplicateSchemaItemName", name, "", "", "");
    }
    // Taken before the push, so the count equals the new item's index. It stays right only while
    // the number of inherited items doesn't change.
    unsigned long id = getNumItems();
    item->setId(id);
    fItems.push_back(item);
    fIds[item->getName()] = id;
}

SchemaItem* SchemaManagerImpl::findItem(pmu::string const& name) const {
    auto own = fIds.find(name);
    if (own != fIds.end()) return getItem(own->second);
    if (!fSuperclass) return nullptr;
    SchemaItem* inherited = fSuperclass->findItem(name);
    // Private items are hidden from subclasses, so a private match counts as not found.
    return inherited && inherited->getAccess() > AccessType::PRIVATE ? inherited : nullptr;
}

SchemaItem* SchemaManagerImpl::findItemInAncestor(pmu::string const& name,
                                                  unsigned long level) const {
    // The search starts inside the chosen ancestor, so at level 1 the superclass's own private
    // items are found too, unlike with findItem.
    if (level == 0) return findItem(name);
    return fSuperclass ? fSuperclass->findItemInAncestor(name, level - 1) : nullptr;
}

// Without a range, inherited private items are visited as well, in index order.
void SchemaManagerImpl::visit(GeneralSchemaItemVisitor& visitor) const {
    if (fSuperclass) fSuperclass->visit(visitor);
    for (SchemaItem* item : fItems) visitor.visit(item);
}

void SchemaManagerImpl::visit(GeneralSchemaItemVisitor& visitor, AccessType::Value low,
                              AccessType::Value high) const {
    if (fSuperclass)
        fSuperclass->visit(visitor, std::max(low, AccessType::PROTECTED),
                           std::max(high, AccessType::PROTECTED));
    for (SchemaItem* item : fItems)
        if (inRange(item, low, high)) visitor.visit(item);
}

// Own items come first, and the superclass is only handed over: the visitor decides whether and
// with which range to go on.
void SchemaManagerImpl::visitWithSuperclass(GeneralSchemaItemSuperclassVisitor& visitor,
                                            AccessType::Value low, AccessType::Value high) const {
    for (SchemaItem* item : fItems)
        if (inRange(item, low, high)) visitor.visit(item);
    if (fSuperclass) visitor.visitSuperclass(*fSuperclass);
}

unsigned long SchemaManagerImpl::getNumItems() const {
    return (fSuperclass ? fSuperclass->getNumItems() : 0) + fItems.size();
}

}  // namespace network_engine
