// The two managers of schema data and compile data, their traversals and the owners' clients.
#include "coreutil/Hasher.hpp"
#include "coreutil/pmu.h"
#include "netkernel/foundation/Context.hpp"
#include "netkernel/network/CompileData.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/network/ItemData.hpp"
#include "netkernel/network/Node.hpp"
#include "netkernel/network/impl/ConnectionEquations.hpp"
#include "netkernel/network/impl/Owned.hpp"
#include "netkernel/network/impl/SchemaDataClients.hpp"
#include "netkernel/schema/Schemas.hpp"
#include "netkernel/schema/impl/SchemaManagerImpl.hpp"
#include "netkernel/system/EquationSystem.hpp"
#include "netkernel/system/SolverVariable.hpp"

namespace network_engine {

namespace {

// Grows v to hold index and stores entry there.
template <class V>
void store(V& v, unsigned long index, typename V::value_type const& entry) {
    // Ids need not arrive in order: storing at 5 in a vector of 3 grows it to 6 and leaves slots 3
    // and 4 value-initialized, which for pointers is null. Readers must expect such empty slots.
    if (v.size() <= index) v.resize(index + 1, typename V::value_type{});
    v[index] = entry;
}

// The entry of the item when it is an item of the entries' schema.
template <class T>
T* entryOf(pmu::vector<T*> const& v, SchemaItem const& item) {
    // An id is a position within one schema, so an item of another schema can have the same id,
    // say 2. Comparing addresses keeps slot 2 from answering for it.
    unsigned long id = item.getId();
    T* entry = id < v.size() ? v[id] : nullptr;
    return entry && &entry->getSchemaItem() == &item ? entry : nullptr;
}

// Calls a function object for every visited item.
template <class F>
class ItemVisitor : public GeneralSchemaItemVisitor {
public:
    explicit ItemVisitor(F f) : fF(f) {}
    void visit(SchemaItem* item) override {
        if (item) fF(*item);
    }

private:
    F fF;
};

// Lets the compiler deduce the lambda's type. A lambda that captures locals by reference ties the
// visitor to the function that makes it.
template <class F>
ItemVisitor<F> forEachItem(F f) {
    return ItemVisitor<F>(f);
}

// Builds every superclass's private items, one scope "private" deeper per level.
class PublicItemSuperclassBuilder : public GeneralSchemaItemSuperclassVisitor {
public:
    PublicItemSuperclassBuilder(SchemaCompileDataManager& manager, AssemblyCompileData& compileData,
                                EquationSystemBuilder& builder)
        : fManager(manager), fCompileData(compileData), fBuilder(builder), fInSuperclass(false) {}

    void visit(SchemaItem* item) override {
        // Items met before a superclass is entered are the starting class's own private ones,
        // which SchemaCompileDataManagerImpl::build has built in its first pass. The flag keeps
        // them from being built twice.
        if (!fInSuperclass || !item) return;
        if (SchemaCompileData* data = fManager.getCompileData(*item))
            data->build(fCompileData, fBuilder);
    }
    // Comes back here through visitWithSuperclass for the next class up. The scope lasts until
    // that call returns, so scopes nest: for C derived from B derived from A, B's private items go
    // into "private" and A's into a "private" inside it. Restoring the flag lets the caller's
    // level continue as before.
    void visitSuperclass(SchemaManager const& superclass) override {
        CurrentScopeManager scope = fBuilder.enterScope("private");
        bool was = fInSuperclass;
        fInSuperclass = true;
        superclass.visitWithSuperclass(*this, AccessType::PRIVATE, AccessType::PRIVATE);
        fInSuperclass = was;
    }

private:
    SchemaCompileDataManager& fManager;
    AssemblyCompileData& fCompileData;
    EquationSystemBuilder& fBuilder;
    bool fInSuperclass;
};

class SchemaDataManagerImpl : public SchemaDataManager {
public:
    explicit SchemaDataManagerImpl(SchemaDataManagerClient& client)
        : SchemaDataManager(client.getContext()), fClient(client) {}
    ~SchemaDataManagerImpl() override {
        for (SchemaData* data : fData) Base::destroy(data);
    }

    // Kept out of the constructor because a throw there would skip the destructor and lose the
    // entries made so far.
    void populate() {
        auto create = forEachItem([this](SchemaItem const& item) {
            store(fData, item.getId(),
                  SchemaDataFactory::get()->create(item.getItemType(), *this, item));
        });
        // One per item, held as long as the element: without the room growing would leave.
        fData.reserve(fClient.getSchemaManager().getNumItems());
        fClient.getSchemaManager().visit(create);
        fData.shrink_to_fit();
    }

    SchemaDataManagerClient& getClient() const override { return fClient; }
    SchemaData const* getData(SchemaItem const& item) const override {
        return entryOf(fData, item);
    }
    SchemaData* getData(SchemaItem const& item) override { return entryOf(fData, item); }

private:
    SchemaDataManagerClient& fClient;
    pmu::vector<SchemaData*> fData;  // owned, by item id
};

class SchemaCompileDataManagerImpl : public SchemaCompileDataManager {
public:
    explicit SchemaCompileDataManagerImpl(SchemaDataManager& data)
        : SchemaCompileDataManager(data.getContext()), fData(data) {}
    ~SchemaCompileDataManagerImpl() override {
        for (Entry const& entry : fEntries) Base::destroy(entry.data);
    }

    // An item without schema data still gets an entry, with null data, so users of an entry test
    // data first.
    void populate() {
        auto create = forEachItem([this](SchemaItem const& item) {
            SchemaData const* data = fData.getData(item);
            store(fEntries, item.getId(),
                  Entry{&item, data ? data->createCompileData(*this) : nullptr});
        });
        fEntries.reserve(schema().getNumItems());
        schema().visit(create);
        fEntries.shrink_to_fit();
    }

    SchemaDataManager& getSchemaDataManager() const override { return fData; }
    SchemaCompileData const* getCompileData(SchemaItem const& item) const override {
        return find(item);
    }
    SchemaCompileData* getCompileData(SchemaItem const& item) override { return find(item); }

    // The first step of the path names the item and the rest is left to that item's compile data:
    // for the path a, b the item is a, and b is passed on. An empty path, or a name the ancestor
    // search does not find, gives null.
    SolverVariable* lookupSolverVariable(PathIterator begin, PathIterator end,
                                         unsigned long depth) const override {
        if (begin == end) return nullptr;
        SchemaItem const* item = schema().findItemInAncestor(*begin, depth);
        SchemaCompileData const* data = item ? find(*item) : nullptr;
        return data ? data->lookupSolverVariable(begin + 1, end) : nullptr;
    }

    void visitVariables(VariableVisitor& visitor, SolverVariablePath const& path) const override {
        auto visit = forEachItem([&](SchemaItem const& item) {
            if (SchemaCompileData const* data = find(item)) data->visitVariables(visitor, path);
        });
        schema().visit(visit, AccessType::PRIVATE, AccessType::PUBLIC);
    }

    // The function object cannot stop the traversal, so after the first unresolved item the others
    // are still visited but no longer asked. A domain without compile data counts as resolved.
    bool isResolved() const override {
        bool resolved = true;
        auto check = forEachItem([&](SchemaItem const& item) {
            SchemaCompileData const* data = find(item);
            if (resolved && data) resolved = data->isDataResolved();
        });
        schema().visit(check);
        return resolved;
    }

    void share(SchemaCompileDataManager& other) override {
        if (&other == this) return;
        auto share = forEachItem([&](SchemaItem const& item) {
            SchemaCompileData* mine = find(item);
            // The other manager may come from a different schema object, so items are matched with
            // counterpartOf; those without a match stay unshared.
            SchemaCompileData* theirs = counterpartOf(other, item);
            if (mine && theirs) mine->share(*theirs);
        });
        schema().visit(share);
    }

    // Works in two passes: the first builds items in the current scope, the second climbs the
    // superclasses for their private items and puts them into nested scopes.
    void build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) override {
        auto build = forEachItem([&](SchemaItem const& item) {
            if (SchemaCompileData* data = find(item)) data->build(compileData, builder);
        });
        schema().visit(build, AccessType::PRIVATE, AccessType::PUBLIC);
        PublicItemSuperclassBuilder superclasses(*this, compileData, builder);
        schema().visitWithSuperclass(superclasses, AccessType::PRIVATE, AccessType::PRIVATE);
    }

    // Runs over the entries in id order instead of walking the schema, so each compile data object
    // is resolved once whatever its access level.
    void resolveData() override {
        for (Entry const& entry : fEntries)
            if (entry.data) entry.data->resolveData();
    }

private:
    SchemaManager const& schema() const { return fData.getSchemaManager(); }
    // Null for an item of another schema even when the ids agree; counterpartOf relies on this
    // before it tries the name.
    SchemaCompileData* find(SchemaItem const& item) const {
        unsigned long id = item.getId();
        return id < fEntries.size() && fEntries[id].item == &item ? fEntries[id].data : nullptr;
    }

    SchemaDataManager& fData;
    // Each entry beside the item it was made for, so that finding one reads nothing else.
    struct Entry {
        SchemaItem const* item;
        SchemaCompileData* data;  // owned
    };
    pmu::vector<Entry> fEntries;  // by item id
};

}  // namespace

// An item of the same schema is found directly. Otherwise name and item type must both agree:
// across variable v of one domain pairs with across variable v of another, while a through
// variable v there gives null. This is what lets terminals be joined although their schemas are
// separate objects.
SchemaCompileData* counterpartOf(SchemaCompileDataManager& other, SchemaItem const& item) {
    if (SchemaCompileData* same = other.getCompileData(item)) return same;
    SchemaItem const* named =
        other.getSchemaDataManager().getSchemaManager().findItem(item.getName());
    if (!named || named->getItemType() != item.getItemType()) return nullptr;
    return other.getCompileData(*named);
}

VariableVisitor::~VariableVisitor() = default;

// Extends a copy of the path, since callers go on using theirs for further variables, then hands
// over to the overload that takes the variable's properties.
void VariableVisitor::visit(SolverVariablePath const& path, SolverVariable const& variable) {
    SolverVariablePath full(path);
    full.push_back(variable.getName());
    visit(full, variable.getDimension(), variable.getUnit(), variable.isListed());
}

ParameterVisitor::~ParameterVisitor() = default;

SchemaData::SchemaData(SchemaDataManager& manager)
    : Base(manager.getContext()), fManager(manager) {}

SchemaData::~SchemaData() = default;

// Item type and name go in ahead of the data's own hash, so equal values held by different items
// still feed the hasher differently.
void SchemaData::hash(pmu::Hasher& hasher) const {
    hasher.addValue(static_cast<int>(getSchemaItem().getItemType()));
    hasher.addValue(getSchemaItem().getName());
    localHash(hasher);
}

// Schema data holds no link to its compile data. The client finds the manager for the given
// compilation and the item is the key within it; either step can give null.
SchemaCompileData* SchemaData::getGenericCompileData(AssemblyCompileData const& compileData) const {
    SchemaCompileDataManager* manager = fManager.getClient().getCompileDataManager(compileData);
    return manager ? manager->getCompileData(getSchemaItem()) : nullptr;
}

SchemaCompileData::~SchemaCompileData() = default;

SchemaDataManagerClient::~SchemaDataManagerClient() = default;

SchemaDataManager::~SchemaDataManager() = default;

// The caller owns the result. Owned destroys the half-filled manager if populate throws, and gives
// it up only after success.
SchemaDataManager* SchemaDataManager::create(SchemaDataManagerClient& client) {
    Owned<SchemaDataManagerImpl> manager(new SchemaDataManagerImpl(client));
    manager->populate();
    return manager.release();
}

SchemaManager const& SchemaDataManager::getSchemaManager() const {
    return getClient().getSchemaManager();
}

// Each call makes a fresh set owned by the caller. The set keeps a reference to this manager,
// which must therefore outlive it.
SchemaCompileDataManager* SchemaDataManager::createCompileData() {
    Owned<SchemaCompileDataManagerImpl> manager(new SchemaCompileDataManagerImpl(*this));
    manager->populate();
    return manager.release();
}

// Items without schema data are left out, and the order of the traversal enters the result.
void SchemaDataManager::hash(pmu::Hasher& hasher) const {
    auto hashData = forEachItem([&](SchemaItem const& item) {
        if (SchemaData const* data = getData(item)) data->hash(hasher);
    });
    getSchemaManager().visit(hashData);
}

SchemaCompileDataManager::~SchemaCompileDataManager() = default;

// Made on first use and not deleted, so it stays usable while other static objects are being
// destroyed.
SchemaDataFactory* SchemaDataFactory::get() {
    static SchemaDataFactory* instance = new SchemaDataFactory;
    return instance;
}

ElementSchemaDataManagerClient::ElementSchemaDataManagerClient(Element const& element)
    : SchemaDataManagerClient(element.getContext()), fElement(element) {}

ElementSchemaDataManagerClient::~ElementSchemaDataManagerClient() = default;

SchemaManager const& ElementSchemaDataManagerClient::getSchemaManager() const {
    return fElement.getSchemaManager();
}

SchemaCompileDataManager* ElementSchemaDataManagerClient::getCompileDataManager(
    AssemblyCompileData const& compileData) const {
    return fElement.getSchemaCompileDataManager(compileData);
}

AssemblyItem* ElementSchemaDataManagerClient::getOwner() const {
    return const_cast<Element*>(&fElement);
}

InteriorNodeSchemaDataManagerClient::~InteriorNodeSchemaDataManagerClient() = default;

SchemaManager const& InteriorNodeSchemaDataManagerClient::getSchemaManager() const {
    return fNode.getDomain().getSchemaManager();
}

InterfaceNodeSchemaDataManagerClient::~InterfaceNodeSchemaDataManagerClient() = default;

SchemaManager const& InterfaceNodeSchemaDataManagerClient::getSchemaManager() const {
    return fNode.getTerminalData().getSchemaDataManager().getSchemaManager();
}

TerminalDataManagerClient::TerminalDataManagerClient(TerminalData const& terminal)
    : SchemaDataManagerClient(terminal.getContext()), fTerminal(terminal), fEmpty(nullptr) {
    // The choice is made once, here. When fEmpty is null, getSchemaManager uses getDomain()
    // unchecked, so a terminal that has a domain now must keep it for the life of this client.
    if (!terminal.getItem().getDomain())
        fEmpty = new SchemaManagerImpl(terminal.getContext(), nullptr);
}

TerminalDataManagerClient::~TerminalDataManagerClient() { Base::destroy(fEmpty); }

SchemaManager const& TerminalDataManagerClient::getSchemaManager() const {
    if (fEmpty) return *fEmpty;
    return fTerminal.getItem().getDomain()->getSchemaManager();
}

SchemaCompileDataManager* TerminalDataManagerClient::getCompileDataManager(
    AssemblyCompileData const& compileData) const {
    TerminalCompileData* terminal = fTerminal.getTerminalCompileData(compileData);
    return terminal ? &terminal->getTerminalCompileDataManager() : nullptr;
}

AssemblyItem* TerminalDataManagerClient::getOwner() const {
    pmu_assertion("shouldn't get here", __FILE__, __LINE__);
    return nullptr;
}

}  // namespace network_engine
