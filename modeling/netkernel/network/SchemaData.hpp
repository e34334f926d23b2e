// Per-instance data of schemas and their compile data. Every place where a schema is
// instantiated (an element for its element schema, an interior or interface node for its
// domain, each terminal of an element for the terminal's domain) holds one SchemaData per
// schema item, collected by a SchemaDataManager: what is fixed before compiling (parameter
// values, initial values, connections). A compilation mirrors each set by a
// SchemaCompileDataManager of SchemaCompileData: converted and shared values and solver
// variables, answering the build's traversals. Both managers index their entries by the
// schema item's id.
#ifndef NETWORK_ENGINE_SCHEMADATA_HPP
#define NETWORK_ENGINE_SCHEMADATA_HPP

#include "coreutil/Dimension.hpp"
#include "coreutil/String.hpp"
#include "netkernel/foundation/Base.hpp"
#include "netkernel/foundation/KindFactory.hpp"
#include "netkernel/network/Network.hpp"
#include "netkernel/schema/SchemaItem.hpp"

namespace data_manager {
class DataTypeRec;
}
namespace pmu {
class Hasher;
}

namespace network_engine {

class SchemaCompileDataManager;
class SchemaDataManager;
class SchemaManager;

// The client's way to list solver variables with their paths.
class NETKERNEL_EXPORT VariableVisitor : public pmu::AllocatorBase {
public:
    virtual ~VariableVisitor();
    // Calls the virtual visit with a copy of path that ends with the variable's name, and the
    // variable's dimension, unit and listed flag; path itself is unchanged.
    void visit(SolverVariablePath const& path, SolverVariable const& variable);
    virtual void visit(SolverVariablePath const& path, pmu::Dimension const& dimension,
                       unit_manager::UnitExpression const& unit, bool listed) = 0;
};

// Receives every parameter of an element in a compilation.
class NETKERNEL_EXPORT ParameterVisitor : public pmu::AllocatorBase {
public:
    virtual ~ParameterVisitor();
    virtual void visit(pmu::string const& name, data_manager::DataTypeRec const& type) = 0;
};

class SchemaCompileData;

// The instance data of one schema item, owned by its manager.
class NETKERNEL_EXPORT SchemaData : public Base {
public:
    explicit SchemaData(SchemaDataManager& manager);
    ~SchemaData() override;

    SchemaDataManager& getManager() const { return fManager; }

    virtual SchemaItem const& getSchemaItem() const = 0;
    // New compile data of the item in manager, owned by the caller.
    virtual SchemaCompileData* createCompileData(SchemaCompileDataManager& manager) const = 0;
    // Adds what the item needs to an element's inner assembly (interface nodes and signals).
    virtual void setupAssembly(Assembly& assembly) = 0;
    // The kind's own state in a hash.
    virtual void localHash(pmu::Hasher& hasher) const = 0;
    // The item's compile data in a compilation, or null.
    virtual SchemaCompileData* getCompileData(AssemblyCompileData const& compileData) const = 0;

    // The item type (int), the item name, then localHash.
    void hash(pmu::Hasher& hasher) const;
    // The compile data of the item in the compile-data manager that the manager's client
    // names for the compilation; null when there is none.
    SchemaCompileData* getGenericCompileData(AssemblyCompileData const& compileData) const;

private:
    SchemaDataManager& fManager;
};

// The common part of the item kinds' data: D the data class, Item its schema item class, CD
// its compile-data class.
template <class D, class Item, class CD>
class NETKERNEL_EXPORT SchemaDataShim : public SchemaData {
public:
    SchemaDataShim(SchemaDataManager& manager, Item const& item)
        : SchemaData(manager), fItem(item) {}

    Item const& getItem() const { return fItem; }
    SchemaItem const& getSchemaItem() const override { return fItem; }
    SchemaCompileData* createCompileData(SchemaCompileDataManager& manager) const override;
    SchemaCompileData* getCompileData(AssemblyCompileData const& compileData) const override {
        return getGenericCompileData(compileData);
    }

private:
    Item const& fItem;
};

// The compile data of one schema item in one compilation, owned by its manager.
class NETKERNEL_EXPORT SchemaCompileData : public Base {
public:
    explicit SchemaCompileData(SchemaData const& data) : Base(data.getContext()) {}
    ~SchemaCompileData() override;

    virtual SchemaData const& getSchemaData() const = 0;
    virtual SchemaCompileDataManager& getManager() const = 0;
    // The solver variable the path names below the item, or null.
    virtual SolverVariable* lookupSolverVariable(PathIterator begin, PathIterator end) const = 0;
    // Reports the item's solver variables below path (the owner's path).
    virtual void visitVariables(VariableVisitor& visitor, SolverVariablePath const& path) const = 0;
    virtual bool isDataResolved() const = 0;
    // Makes the data one with other's, the compile data of the same item in another place.
    virtual void share(SchemaCompileData& other) = 0;
    virtual void build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) = 0;
    virtual void resolveData() = 0;
};

// The common part of the item kinds' compile data: CD the compile-data class, D its data.
template <class CD, class D>
class NETKERNEL_EXPORT SchemaCompileDataShim : public SchemaCompileData {
public:
    SchemaCompileDataShim(SchemaCompileDataManager& manager, D const& data);

    D const& getData() const { return fData; }
    SchemaData const& getSchemaData() const override;
    SchemaCompileDataManager& getManager() const override { return fManager; }
    // Compile data of another class are not shared.
    void share(SchemaCompileData& other) override {
        if (CD* same = dynamic_cast<CD*>(&other)) localShare(*same);
    }
    virtual void localShare(CD& other) = 0;

private:
    SchemaCompileDataManager& fManager;
    D const& fData;
};

// Ties a data manager to its owner (an element, a node or a terminal's data).
class NETKERNEL_EXPORT SchemaDataManagerClient : public Base {
public:
    explicit SchemaDataManagerClient(Context const& context) : Base(context) {}
    ~SchemaDataManagerClient() override;

    // The schema whose items are instantiated.
    virtual SchemaManager const& getSchemaManager() const = 0;
    // The compile-data manager of the owner in a compilation, or null.
    virtual SchemaCompileDataManager* getCompileDataManager(
        AssemblyCompileData const& compileData) const = 0;
    // Whether parameter data start from the parameter's default value.
    virtual bool useParameterDefaults() const = 0;
    // The assembly item that owns the data, or null.
    virtual AssemblyItem* getOwner() const = 0;
};

class NETKERNEL_EXPORT SchemaDataManager : public Base {
public:
    // A new manager with one data object per item of the client's schema, made in the
    // schema's visiting order (the superclass chain's items first). The client must outlive
    // the manager; the caller decides who owns it.
    static SchemaDataManager* create(SchemaDataManagerClient& client);

    explicit SchemaDataManager(Context const& context) : Base(context) {}
    ~SchemaDataManager() override;

    virtual SchemaDataManagerClient& getClient() const = 0;
    // The data of the item; null for an item of another schema.
    virtual SchemaData const* getData(SchemaItem const& item) const = 0;
    virtual SchemaData* getData(SchemaItem const& item) = 0;

    SchemaManager const& getSchemaManager() const;
    // A new compile-data manager over this manager, owned by the caller.
    SchemaCompileDataManager* createCompileData();
    // Every item's data hash, in the schema's visiting order.
    void hash(pmu::Hasher& hasher) const;
};

class NETKERNEL_EXPORT SchemaCompileDataManager : public Base {
public:
    explicit SchemaCompileDataManager(Context const& context) : Base(context) {}
    ~SchemaCompileDataManager() override;

    virtual SchemaDataManager& getSchemaDataManager() const = 0;
    // The compile data of the item; null for an item of another schema.
    virtual SchemaCompileData const* getCompileData(SchemaItem const& item) const = 0;
    virtual SchemaCompileData* getCompileData(SchemaItem const& item) = 0;
    // The first name names an item seen from the superclass at depth (0: this schema), the
    // rest a variable below it; null when there is none or the path is empty.
    virtual SolverVariable* lookupSolverVariable(PathIterator begin, PathIterator end,
                                                 unsigned long depth) const = 0;
    // The variables of the own items and of the superclasses' protected and public ones.
    virtual void visitVariables(VariableVisitor& visitor, SolverVariablePath const& path) const = 0;
    // Every item's compile data are resolved (true for a schema without items).
    virtual bool isResolved() const = 0;
    // Shares every item's compile data with those of the same item in other.
    virtual void share(SchemaCompileDataManager& other) = 0;
    // Builds the own items and the superclasses' protected and public ones in the builder's
    // current scope, then each superclass's private items one scope "private" deeper per level.
    virtual void build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) = 0;
    virtual void resolveData() = 0;
};

// The creators of the data of the eight schema-item kinds, each registered when the library
// loads (the first registration wins).
class NETKERNEL_EXPORT SchemaDataFactory
    : public KindFactory<SchemaData, SchemaItemTypeId::Type, SchemaItemTypeId::NUM_TYPES,
                         SchemaDataManager&, SchemaItem const&> {
public:
    // Made on the first call and never deleted.
    static SchemaDataFactory* get();

private:
    SchemaDataFactory() = default;
};

template <class D, class Item, class CD>
SchemaCompileData* SchemaDataShim<D, Item, CD>::createCompileData(
    SchemaCompileDataManager& manager) const {
    return new CD(manager, static_cast<D const&>(*this));
}

template <class CD, class D>
SchemaCompileDataShim<CD, D>::SchemaCompileDataShim(SchemaCompileDataManager& manager,
                                                    D const& data)
    : SchemaCompileData(data), fManager(manager), fData(data) {}

template <class CD, class D>
SchemaData const& SchemaCompileDataShim<CD, D>::getSchemaData() const {
    return fData;
}

}  // namespace network_engine

#endif
