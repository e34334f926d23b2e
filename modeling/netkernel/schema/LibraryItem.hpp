// Named, reference-counted entries of a component library (element and domain schemas), and
// the factory through which clients make them by kind.
#ifndef NETWORK_ENGINE_LIBRARYITEM_HPP
#define NETWORK_ENGINE_LIBRARYITEM_HPP

#include <cstdint>

#include "coreutil/String.hpp"
#include "netkernel/foundation/Base.hpp"
#include "netkernel/foundation/KindFactory.hpp"

namespace network_engine {

class SchemaManager;

struct LibraryItemTypeId {
    enum Type : int32_t { ELEMENT_SCHEMA = 0, DOMAIN_SCHEMA = 1 };
    static int const NUM_TYPES = 2;
};

class NETKERNEL_EXPORT LibraryItem : public Base {
public:
    // Description and descriptor start as the name, the path empty; visible; one reference.
    LibraryItem(Context const& context, pmu::string const& name);
    ~LibraryItem() override;

    virtual pmu::string const& getName() const;
    virtual LibraryItemTypeId::Type getItemType() const = 0;
    virtual bool isEquivalent(LibraryItem const& other) const = 0;
    virtual SchemaManager const& getSchemaManager() const = 0;
    // Equivalence with an item known to be of this item's kind.
    virtual bool localIsEquivalent(LibraryItem const& other) const = 0;

    pmu::string const& getDescription() const { return fDescription; }
    pmu::string const& getDescriptor() const { return fDescriptor; }
    // The item's address in the library.
    pmu::string const& getPath() const { return fPath; }
    bool const& getVisible() const { return fVisible; }
    void setVisible(bool const& visible) { fVisible = visible; }

    // A registered message id is stored as its message's text.
    void setDescription(pmu::string const& text);
    void setPath(pmu::string const& path) { fPath = path; }
    void setDescriptor(pmu::string const& descriptor) { fDescriptor = descriptor; }
    // Takes other's description and descriptor.
    void duplicateInfo(LibraryItem const& other);

    // The item, after adding one reference.
    LibraryItem* getGeneralReference() const;
    // Drops one reference and deletes the item at zero; the count left.
    unsigned long releaseReference() const;

private:
    pmu::string fName;
    pmu::string fDescription;
    pmu::string fPath;
    pmu::string fDescriptor;
    bool fVisible;
    mutable unsigned long fReferenceCount;
};

// The equivalence protocol of one kind T: items of another kind are never equivalent; items of
// kind T are compared by localIsEquivalent, which is identity unless T replaces it.
template <class T>
class NETKERNEL_EXPORT LibraryItemShim : public LibraryItem {
public:
    LibraryItemShim(Context const& context, pmu::string const& name) : LibraryItem(context, name) {}

    bool isEquivalent(LibraryItem const& other) const override {
        return dynamic_cast<T const*>(&other) != nullptr && localIsEquivalent(other);
    }
    bool localIsEquivalent(LibraryItem const& other) const override { return &other == this; }
};

// Each kind's implementation registers its creator when the library loads (the first
// registration wins). A made item has one reference, for the caller.
class NETKERNEL_EXPORT LibraryItemFactory
    : public KindFactory<LibraryItem, LibraryItemTypeId::Type, LibraryItemTypeId::NUM_TYPES,
                         Context const&, pmu::string const&> {
public:
    // Made on the first call and never deleted.
    static LibraryItemFactory* get();

private:
    LibraryItemFactory() = default;
};

// Available to clients that walk library items; the kernel itself never does.
class NETKERNEL_EXPORT LibraryItemVisitor : public pmu::AllocatorBase {
public:
    virtual ~LibraryItemVisitor();
    virtual void visit(LibraryItem& item) = 0;
};

}  // namespace network_engine

#endif
