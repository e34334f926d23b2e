// Host objects that stand for kernel objects (assembly items, schema data): the one host object
// of a kernel object is made on first request and kept in the kernel object's client data.
//
// The client data own the host object while the kernel object lives. When the kernel object
// dies, its client data detach the host object (it then wraps no object) and give it up to the
// host handles made of it: it is destroyed at once when there are none, else with the last one.
// A handle the host still holds stays valid: its properties read empty and its methods fail
// with "network_engine:host_object:ObjectDeleted".
#ifndef NETWORK_ENGINE_KERNELHOSTOBJECT_HPP
#define NETWORK_ENGINE_KERNELHOSTOBJECT_HPP

#include "corvex/obd.hpp"
#include "netkernel/foundation/Base.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// The client data of a kernel object that has a host object.
class NETHOST_EXPORT HostObjectClientData : public ClientData {
public:
    // Takes over the host object (made by make_kernel_host_object).
    explicit HostObjectClientData(OBInterface* object) : fObject(object) {}
    // Detaches the host object from the kernel object and gives it up to its handles.
    ~HostObjectClientData() override;
    HostObjectClientData(HostObjectClientData const&) = delete;
    HostObjectClientData& operator=(HostObjectClientData const&) = delete;

    OBInterface* getHostObject() const { return fObject; }

private:
    OBInterface* fObject;
};

// A host class whose objects only the library makes: construction from the host raises the
// family assertion given (text, source, line) and gives no object; the two class queries answer
// 0; destruction frees nothing unless a class replaces destroyObject.
class NETHOST_EXPORT LibraryMadeObc : public OBClass {
public:
    LibraryMadeObc(char const* name, char const* refusal, char const* source, int line);
    ~LibraryMadeObc() override;
    OBInterface* createObject(OBDatabaseClient* client) override;
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature* signature, int nrhs,
                              void** in) override;
    int isAbstractClass() const override;
    int isSealedClass() const override;
    void destroyObject(OBInterface* object) override;

private:
    char const* fRefusal;
    char const* fSource;
    int fLine;
};

// A host class whose objects the host constructs from one name (a value of the name type):
// construction without it gives no object; the two class queries answer 0.
class NETHOST_EXPORT NamedConstructionObc : public OBClass {
public:
    NamedConstructionObc(char const* className, OBDataType* nameType);
    ~NamedConstructionObc() override;
    OBInterface* createObject(OBDatabaseClient* client) override;
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature* signature, int nrhs,
                              void** in) override;
    int isAbstractClass() const override;
    int isSealedClass() const override;

protected:
    // The new object made from the name value.
    virtual OBInterface* construct(void const* name) = 0;
};

// A new host object of the class over a kernel object, without database, with its
// no-cycle-detection flag set, for the client data to take over.
NETHOST_EXPORT OBInterface* make_kernel_host_object(void* object, OBClass* cls);

// The kernel object behind a host object given to a method; "network_engine:host_object:
// ObjectDeleted" (the class name) when the host object was detached, or there is none.
NETHOST_EXPORT void* live_kernel_object(OBInterface* object);

// The client data of the kernel object as CD: null when it has none, a std::bad_cast when it
// carries client data of another kind.
template <class CD>
CD* host_client_data_of(Base const& kernelObject) {
    ClientData* data = kernelObject.getGenericClientData();
    return data ? &dynamic_cast<CD&>(*data) : nullptr;
}

}  // namespace network_engine

#endif
