// The methods of the host classes that own an assembly (a network, a component's equation
// builder): "connect" with the argument combinations the owner accepts, "items", and one
// insertion method per item kind the host may add ("element", "node", "signal", "input",
// "output", "source").
#ifndef NETWORK_ENGINE_ASSEMBLYMETHODS_HPP
#define NETWORK_ENGINE_ASSEMBLYMETHODS_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "corvex/obd.hpp"
#include "netkernel/network/ItemData.hpp"
#include "netkernel/network/Network.hpp"
#include "netkernel/network/Node.hpp"
#include "netkernel/network/Signal.hpp"
#include "nethost/AssemblyItemObc.hpp"
#include "nethost/NetHostExport.hpp"
#include "nethost/SchemaDataObc.hpp"

namespace network_engine {

using AssemblyAccessor = AssemblyItemPi::AssemblyAccessor;

// One argument combination of "connect": a port and, for most, the node or signal it joins.
// An argument that maps to no kernel object (an empty array, a handle whose object is gone,
// an interface item the assembly lacks) is refused with "network_engine:assembly:MissingArgument"
// before the kernel sees the connection.
class NETHOST_EXPORT ConnectionMethodRecord : public pmu::AllocatorBase {
public:
    virtual ~ConnectionMethodRecord();
    virtual OBDataType* getFirstType() const = 0;
    // Null for a record of one argument.
    virtual OBDataType* getSecondType() const = 0;
    // first and second may be null.
    virtual void connect(Assembly& assembly, OBInterface* first, OBInterface* second) const = 0;
};

// The kernel object behind an argument host object, as a P; null when there is none.
template <class P>
using ConnectionGetter = P* (*)(Assembly& assembly, OBInterface* argument);

// The record of a port P and a node or signal N: the assembly's connect of the two.
template <class P, class N>
class ConnectionMethodRecordTemplate : public ConnectionMethodRecord {
public:
    ConnectionMethodRecordTemplate(OBClass* firstClass, ConnectionGetter<P> first, OBClass* secondClass,
                                   ConnectionGetter<N> second)
        : fFirstClass(firstClass), fFirst(first), fSecondClass(secondClass), fSecond(second) {}
    OBDataType* getFirstType() const override { return OBInterfaceType::getType(fFirstClass); }
    OBDataType* getSecondType() const override { return OBInterfaceType::getType(fSecondClass); }
    void connect(Assembly& assembly, OBInterface* first, OBInterface* second) const override;

private:
    OBClass* fFirstClass;
    ConnectionGetter<P> fFirst;
    OBClass* fSecondClass;
    ConnectionGetter<N> fSecond;
};

// The record of a terminal alone: connected to the assembly's reference node.
class NETHOST_EXPORT ConnectionMethodRecordSingleTemplate : public ConnectionMethodRecord {
public:
    ConnectionMethodRecordSingleTemplate(OBClass* firstClass, ConnectionGetter<TerminalData> first)
        : fFirstClass(firstClass), fFirst(first) {}
    OBDataType* getFirstType() const override { return OBInterfaceType::getType(fFirstClass); }
    OBDataType* getSecondType() const override { return nullptr; }
    void connect(Assembly& assembly, OBInterface* first, OBInterface* second) const override;

private:
    OBClass* fFirstClass;
    ConnectionGetter<TerminalData> fFirst;
};

// "network_engine:assembly:MissingArgument" (the argument's position in the call, counting
// the owner as 1, and the method's name).
[[noreturn]] NETHOST_EXPORT void raise_missing_argument(int position, char const* method);

// The port data behind a schema-data host object, and the item behind an assembly-item host
// object, each as T; null for none or another kind. Getters of the common records.
template <class T>
T* schema_data_argument(Assembly&, OBInterface* argument) {
    return dynamic_cast<T*>(schema_data_of(argument));
}
template <class T>
T* assembly_item_argument(Assembly&, OBInterface* argument) {
    return dynamic_cast<T*>(assembly_item_of(argument));
}

// The records every owner has, in this order: a terminal with an interior node, a terminal
// alone, an input with an interior signal, an input with a signal of the class given (the
// owner's own kind of outside signal). They live for good.
NETHOST_EXPORT pmu::vector<ConnectionMethodRecord*> port_connection_records(OBClass* outsideSignal);

// Adds "connect" (one signature per record, in order; the records are kept for good), "items"
// (the names of the assembly's items in its visiting order, the reference node left out) and
// the insertion methods of the item kinds 0 to 8 that have one. Each insertion also gives the
// owner's host object a property named after the new item that shows it.
NETHOST_EXPORT void add_assembly_methods(OBClass* owner, AssemblyAccessor accessor,
                                         pmu::vector<ConnectionMethodRecord*> const& records);

template <class P, class N>
void ConnectionMethodRecordTemplate<P, N>::connect(Assembly& assembly, OBInterface* first,
                                                   OBInterface* second) const {
    P* port = fFirst(assembly, first);
    if (!port) raise_missing_argument(2, "connect");
    N* end = fSecond(assembly, second);
    if (!end) raise_missing_argument(3, "connect");
    assembly.connect(*port, *end);
}

}  // namespace network_engine

#endif
