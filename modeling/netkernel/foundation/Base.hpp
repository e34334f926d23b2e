// The base of every kernel object: the context it was made in, and the outside data whose
// lifetime is tied to it.
#ifndef NETWORK_ENGINE_BASE_HPP
#define NETWORK_ENGINE_BASE_HPP

#include "coreutil/Allocate.hpp"
#include "netkernel/NetKernelExport.hpp"

namespace network_engine {

class Context;

// The client's per-object record (for example the host object's bookkeeping of a schema item).
class NETKERNEL_EXPORT ClientData : public pmu::AllocatorBase {
public:
    virtual ~ClientData();
};

// Ties the lifetime of further objects to a kernel object. Attached data are never looked up
// again: the list is a pure ownership device, chained through the data themselves so that an
// object without any pays one pointer.
class NETKERNEL_EXPORT AuxilliaryData : public pmu::AllocatorBase {
public:
    AuxilliaryData() = default;
    virtual ~AuxilliaryData();
    AuxilliaryData(AuxilliaryData const&) = delete;
    AuxilliaryData& operator=(AuxilliaryData const&) = delete;
    // Deletes through the virtual destructor; null is ignored.
    static void destroy(AuxilliaryData* data);

private:
    friend class Base;
    AuxilliaryData* fNext = nullptr;  // the datum attached before this one to the same object
};

// Owns one T and deletes it (through T's virtual destructor) when destroyed.
template <class T>
class GenericAuxilliaryData : public AuxilliaryData {
public:
    explicit GenericAuxilliaryData(T* data) : fData(data) {}
    ~GenericAuxilliaryData() override { delete fData; }
    GenericAuxilliaryData(GenericAuxilliaryData const&) = delete;
    GenericAuxilliaryData& operator=(GenericAuxilliaryData const&) = delete;

    T* get() const { return fData; }

private:
    T* fData;
};

class NETKERNEL_EXPORT Base : public pmu::AllocatorBase {
public:
    // The context must outlive the object.
    explicit Base(Context const& context);
    // Deletes the client data, then the auxiliary data in attachment order.
    virtual ~Base();
    Base(Base const&) = delete;
    Base& operator=(Base const&) = delete;

    Context const& getContext() const { return *fContext; }

    // Takes ownership of data and deletes the data attached before. Null, or the data that is
    // attached already, changes nothing.
    void attachClientData(ClientData* data) const;
    ClientData* getGenericClientData() const { return fClientData; }
    // Appends to the owned list; null is ignored, and a datum belongs to one object only.
    void attachGenericAuxilliaryData(AuxilliaryData* data);

    // Deletes through the virtual destructor; null is ignored.
    static void destroy(Base* object);

private:
    Context const* fContext;
    mutable ClientData* fClientData;
    AuxilliaryData* fAuxilliaryData;  // the last attached, owned with those chained to it
};

}  // namespace network_engine

#endif
