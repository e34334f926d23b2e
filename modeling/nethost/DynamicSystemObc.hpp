// The host class "DynamicSystem" of the application "RozizarAdizir": a compiled network's
// dynamic system shown with its tables, input and output descriptions and checksum, its 37
// evaluation methods run on SystemInput objects, and "sol", "inputs" and "dae", which lead on
// to solver systems, inputs and DAEs.
#ifndef NETWORK_ENGINE_DYNAMICSYSTEMOBC_HPP
#define NETWORK_ENGINE_DYNAMICSYSTEMOBC_HPP

#include "coreutil/Allocate.hpp"
#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "netsolver/netsolver/NeDynamicSystem.h"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// What the class leaves to its configuration: its name, a last step after the methods, object
// creation and release, and the adding of methods.
class NETHOST_EXPORT NeDsObcConfig : public pmu::AllocatorBase {
public:
    virtual ~NeDsObcConfig();
    virtual char const* getClassName() const = 0;
    virtual void finishClass(OBClass* cls) = 0;
    virtual OBInterface* createObject(OBClass* cls, void* argument) = 0;
    virtual void releaseObject(OBInterface* object) = 0;
    virtual void addMethod(OBClass* cls, OBMethodInfo* method) = 0;
};

// "DynamicSystem"; objects are never made from the host; the release gives the object's
// reference on its record back.
class NETHOST_EXPORT NeDsStandardObcConfig : public NeDsObcConfig {
public:
    ~NeDsStandardObcConfig() override;
    char const* getClassName() const override;
    void finishClass(OBClass* cls) override;
    OBInterface* createObject(OBClass* cls, void* argument) override;
    void releaseObject(OBInterface* object) override;
    void addMethod(OBClass* cls, OBMethodInfo* method) override;
};

// Built on the first call together with "Dae", and added to the application; never freed.
class NETHOST_EXPORT NeDynamicSystemObc : public OBClass {
public:
    static NeDynamicSystemObc* get();

    void* createClassSpecificObject(OBMethodSignature* signature, int nrhs, void** in) override;
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature* signature, int nrhs,
                              void** in) override;
    int isAbstractClass() const override;
    int isSealedClass() const override;
    void destroyObject(OBInterface* object) override;

private:
    explicit NeDynamicSystemObc(NeDsObcConfig* config);
    NeDsObcConfig* fConfig;
};

// A new host object over the record, holding one reference of it (taken through the record's
// mGetReference), with its no-cycle-detection flag set; the caller owns the interface.
NETHOST_EXPORT OBInterface* dynamic_system_to_obinterface(NeDynamicSystem* ds);

}  // namespace network_engine

// The record as a host object handle, which holds the object: the handle's last copy destroyed
// gives the object's reference on the record back.
extern "C" NETHOST_EXPORT cxArray* ne_dynamic_system_to_cxarray(NeDynamicSystem* ds);

#endif
