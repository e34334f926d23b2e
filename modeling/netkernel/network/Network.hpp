// Networks and assemblies: a network is a named root assembly of items (library elements,
// nodes and signals) joined by connections, which its build compiles into an equation system.
// Every library element also owns an inner assembly for the items its component adds.
#ifndef NETWORK_ENGINE_NETWORK_HPP
#define NETWORK_ENGINE_NETWORK_HPP

#include <cstdint>

#include "coreutil/String.hpp"
#include "netkernel/foundation/Base.hpp"
#include "netkernel/foundation/KindFactory.hpp"
#include "units/UnitExpression.hpp"

namespace pmu {
class Hasher;
}

namespace network_engine {

class Assembly;
class AssemblyCompileData;
class AssemblyItemCompileData;
class EquationSystem;
class EquationSystemBuilder;
class InputData;
class InputSignal;
class Node;
class ObjectDescriptor;
class OutputData;
class OutputSignal;
class Signal;
class SolverVariable;
class TerminalData;
class VariableVisitor;

// A path of names below an assembly ("element", "terminal", "variable").
using SolverVariablePath = pmu::vector<pmu::string>;
using PathIterator = SolverVariablePath::const_iterator;

// The kinds of assembly items, with the argument addItem hands the kind's creator.
struct AssemblyItemTypeId {
    enum Type : int32_t {
        REFERENCE_NODE = -1,          // made by the assembly itself
        LIBRARY_ELEMENT = 0,          // ElementSchema const*
        INTERIOR_NODE = 1,            // DomainSchema const*
        INTERIOR_SIGNAL = 2,          // OutputData* of the driving output
        INPUT_SIGNAL = 3,             // data_manager::DataTypeRec const*
        OUTPUT_SIGNAL = 4,            // OutputData* of the driving output
        INTERFACE_NODE = 5,           // TerminalData* of the enclosing element
        INTERFACE_INPUT_SIGNAL = 6,   // InputData* of the enclosing element
        INTERFACE_OUTPUT_SIGNAL = 7,  // OutputData* of the enclosing element
        SOURCE_SIGNAL = 8             // data_manager::DataTypeRec const*
    };
    static int const NUM_TYPES = 9;
    // setKindPrivate accepts the kinds below this bound.
    static int const NUM_PRIVATE_KINDS = 16;
};

// An item of an assembly. Its id is its position in the assembly; its compile data within one
// compilation are the entry of the assembly compile data at that id.
class NETKERNEL_EXPORT AssemblyItem : public Base {
public:
    AssemblyItem(Assembly& assembly, pmu::string const& name);
    // Releases the object descriptor.
    ~AssemblyItem() override;

    virtual AssemblyItemTypeId::Type getItemType() const = 0;
    // The solver variable the path names below this item in a compilation, or null.
    virtual SolverVariable* lookupSolverVariable(AssemblyCompileData const& compileData,
                                                 PathIterator begin, PathIterator end) const = 0;
    // Reports the item's solver variables with paths below path.
    virtual void visitVariables(AssemblyCompileData const& compileData, VariableVisitor& visitor,
                                SolverVariablePath const& path) const = 0;
    // New compile data for one compilation, owned by the caller.
    virtual AssemblyItemCompileData* buildCompileData() const = 0;
    // The item's own part of the structural hash.
    virtual void localHash(pmu::Hasher& hasher) const = 0;

    void setId(unsigned long id) { fId = id; }
    // All ones until the item is added to its assembly.
    unsigned long getId() const { return fId; }
    void setPrivate(bool isPrivate) { fPrivate = isPrivate; }
    bool isPrivate() const { return fPrivate; }
    Assembly& getAssembly() { return fAssembly; }
    Assembly const& getAssembly() const { return fAssembly; }
    pmu::string const& getName() const { return fName; }
    // The assembly's path, ".", the name (the dot also after an empty path).
    pmu::string getPath() const;
    // Releases the descriptor held before and keeps a reference on the new one (null: none).
    void setObject(ObjectDescriptor* object);
    // The item's own descriptor, else its assembly's.
    ObjectDescriptor* getObject() const;
    // The kind, the name, then localHash.
    void hash(pmu::Hasher& hasher) const;

private:
    unsigned long fId;
    Assembly& fAssembly;
    pmu::string fName;
    ObjectDescriptor* fObject;  // one reference held, or null
    bool fPrivate;
};

// The creators of the item kinds 0 to 8, each registered when the library loads (the first
// registration wins). A creator takes the assembly, the name and the kind's argument.
class NETKERNEL_EXPORT AssemblyItemFactory
    : public KindFactory<AssemblyItem, int, AssemblyItemTypeId::NUM_TYPES, Assembly&,
                         pmu::string const&, void const*> {
public:
    // Made on the first call and never deleted.
    static AssemblyItemFactory* get();

private:
    AssemblyItemFactory() = default;
};

// What an assembly needs of its surroundings: the network for the root assembly, the element
// being compiled for an inner one.
class NETKERNEL_EXPORT AssemblyConfiguration : public Base {
public:
    explicit AssemblyConfiguration(Context const& context) : Base(context) {}
    ~AssemblyConfiguration() override;

    // The solver variables of the assembly's input and output signals.
    virtual SolverVariable* setupInputVariable(AssemblyCompileData& compileData,
                                               EquationSystemBuilder& builder,
                                               InputSignal const& signal) const = 0;
    virtual SolverVariable* setupOutputVariable(AssemblyCompileData& compileData,
                                                EquationSystemBuilder& builder,
                                                OutputSignal const& signal) const = 0;
    virtual pmu::string getPath() const = 0;
    // The host object that stands for the assembly, or null.
    virtual ObjectDescriptor* getObject() const = 0;
};

// Failures go through the context's error operation, which does not return; a failing call
// changes nothing.
class NETKERNEL_EXPORT Assembly : public Base {
public:
    class NETKERNEL_EXPORT GenericVisitor {
    public:
        virtual ~GenericVisitor();
        virtual void visit(AssemblyItem const& item) = 0;
    };

    explicit Assembly(Context const& context) : Base(context) {}
    ~Assembly() override;

    virtual AssemblyConfiguration const& getConfiguration() const = 0;
    virtual unsigned long getNumItems() const = 0;
    // The item with that id; null at or beyond getNumItems.
    virtual AssemblyItem* getItem(unsigned long id) = 0;
    virtual AssemblyItem const* getItem(unsigned long id) const = 0;
    virtual Node& getReferenceNode() = 0;
    virtual AssemblyItem* findItem(pmu::string const& name) = 0;
    virtual AssemblyItem const* findItem(pmu::string const& name) const = 0;
    // New compile data of this assembly for one compilation, owned by the caller; parent is
    // the compile data of the enclosing assembly, null for the root.
    virtual AssemblyCompileData* createCompileData(AssemblyCompileData* parent) const = 0;
    // Every item in ascending name order (bytes as unsigned characters, a prefix first), the
    // reference node and private items included.
    virtual void visit(GenericVisitor& visitor) const = 0;
    // Both ends must belong to this assembly:
    // "network_engine:assembly:MixedAssembliesInConnection".
    virtual void connect(TerminalData& terminal, Node& node) = 0;
    virtual void connect(InputData& input, Signal& signal) = 0;
    virtual void connect(OutputData& output, Signal& signal) = 0;
    // A new item of the kind (AssemblyItemTypeId) made from the kind's argument, or null for
    // a kind without a creator. A name in use: "network_engine:assembly:AssemblyNameReused".
    virtual AssemblyItem* addItem(int kind, pmu::string const& name, void const* argument) = 0;
    // Items of the kind (0 to 15) added from now on are private; other kinds are ignored.
    virtual void setKindPrivate(int kind) = 0;
    virtual void addUnit(unit_manager::UnitExpression const& unit) = 0;
    virtual pmu::vector<unit_manager::UnitExpression> const& getUnits() const = 0;

    // Identity.
    bool operator==(Assembly const& other) const { return this == &other; }
    // Connects the terminal to the reference node.
    void connect(TerminalData& terminal);
    pmu::string getPath() const;
    ObjectDescriptor* getObject() const;
    // Every item's hash in the order of visit.
    void hash(pmu::Hasher& hasher) const;
    // The variables of every public item, in id order.
    void visitVariables(AssemblyCompileData const& compileData, VariableVisitor& visitor,
                        SolverVariablePath const& path) const;
    // The public item the first name names, asked for the rest of the path; else null.
    SolverVariable* lookupSolverVariable(AssemblyCompileData const& compileData, PathIterator begin,
                                         PathIterator end) const;
};

// Reference counted: the creator holds the first reference, every equation system built from
// the network one more.
class NETKERNEL_EXPORT Network : public Base {
public:
    explicit Network(Context const& context) : Base(context), fReferenceCount(1) {}
    ~Network() override;

    virtual pmu::string const& getName() const = 0;
    virtual Assembly const& getAssembly() const = 0;
    virtual Assembly& getAssembly() = 0;
    // Compiles the network into a new equation system (one reference, the caller's). Build
    // errors arrive as a thrown BuildException pointer; nothing is left behind then.
    virtual EquationSystem* build() = 0;

    // The network, after adding one reference.
    Network* getReference() const;
    // Drops one reference and deletes the network at zero; null is ignored.
    static void destroy(Network* network);
    // The name, then the root assembly's hash.
    void hash(pmu::Hasher& hasher) const;

private:
    mutable unsigned long fReferenceCount;
};

}  // namespace network_engine

#endif
