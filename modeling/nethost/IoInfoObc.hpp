// The host class "IoInfo": read-only views of one input or output description of a dynamic
// system or solver system ("Name", "Unit", "Descriptor", "Dimension", and "Index", the one-based
// positions of the value's elements), and the properties "Input" and "Output" that list them.
// The class is not added to the application; its objects own nothing and live no longer than
// the record they view.
#ifndef NETWORK_ENGINE_IOINFOOBC_HPP
#define NETWORK_ENGINE_IOINFOOBC_HPP

#include <cstdint>

#include "corvex/obd.hpp"
#include "hostctx/Infos.hpp"
#include "nethost/NetHostExport.hpp"
#include "netsolver/netsolver/NeDynamicSystem.h"
#include "netsolver/netsolver/NeSolverSystem.h"

namespace network_engine {

class NETHOST_EXPORT NeDsIoInfoObc : public OBClass {
public:
    static NeDsIoInfoObc* get();
    void* createClassSpecificObject(OBMethodSignature* signature, int nrhs, void** in) override;
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature* signature, int nrhs,
                              void** in) override;
    int isAbstractClass() const override;
    int isSealedClass() const override;
    void destroyObject(OBInterface* object) override;

private:
    NeDsIoInfoObc();
};

// A new view over the entry, with cycle detection off; the caller owns it.
NETHOST_EXPORT OBInterface* io_info_to_obinterface(OBClass* cls, NeDsIoInfo const* entry);

// "Name", "Unit", "Descriptor": the field the accessor picks (null without an entry).
class NETHOST_EXPORT NeDsStringPi : public pmc::PropInfo {
public:
    using Accessor = char const* (*)(NeDsIoInfo const&);
    NeDsStringPi(char const* name, Accessor accessor);
    void* getPropValue(OBDatabaseClient* client, OBInterface* object) override;
    void setPropValue(OBDatabaseClient* client, OBInterface* object, void* value) override;
    void release(OBDatabaseClient* client, OBInterface* object, void* value) override;

private:
    Accessor fAccessor;
};

// "Dimension": a new pmu::Dimension (mM, mN).
class NETHOST_EXPORT NeDsDimensionPi : public pmc::PropInfo {
public:
    NeDsDimensionPi();
    void* getPropValue(OBDatabaseClient* client, OBInterface* object) override;
    void setPropValue(OBDatabaseClient* client, OBInterface* object, void* value) override;
    void release(OBDatabaseClient* client, OBInterface* object, void* value) override;
};

// "Index": a new integer array of the mM x mN positions plus 1; the count is taken as a 64-bit
// product and refused by the integer-array type above its limit before anything is allocated.
class NETHOST_EXPORT NeDsIndexPi : public pmc::PropInfo {
public:
    NeDsIndexPi();
    void* getPropValue(OBDatabaseClient* client, OBInterface* object) override;
    void setPropValue(OBDatabaseClient* client, OBInterface* object, void* value) override;
    void release(OBDatabaseClient* client, OBInterface* object, void* value) override;
};

// "Input" (io type 0) or "Output" (1): a new vector of views, one per entry of the record's table
// of that io type. The io table of the object's record is found by ioTable.
class NETHOST_EXPORT IoInfoListPi : public pmc::PropInfo {
public:
    explicit IoInfoListPi(int32_t ioType);
    void* getPropValue(OBDatabaseClient* client, OBInterface* object) override;
    void setPropValue(OBDatabaseClient* client, OBInterface* object, void* value) override;
    void release(OBDatabaseClient* client, OBInterface* object, void* value) override;
    // The count and entries of the io type; 0 and null without a record.
    virtual uint32_t ioTable(OBInterface* object, NeDsIoInfo const** entries) = 0;
    int32_t ioType() const { return fIoType; }

private:
    int32_t fIoType;
};

class NETHOST_EXPORT NeDsIoInfoPi : public IoInfoListPi {
public:
    using IoInfoListPi::IoInfoListPi;
    uint32_t ioTable(OBInterface* object, NeDsIoInfo const** entries) override;
};

class NETHOST_EXPORT NeSsIoInfoPi : public IoInfoListPi {
public:
    using IoInfoListPi::IoInfoListPi;
    uint32_t ioTable(OBInterface* object, NeDsIoInfo const** entries) override;
};

}  // namespace network_engine

#endif
