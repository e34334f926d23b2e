// The read-only properties "EquationData", "VariableData" and "DiscreteData" of the dynamic
// system, DAE and solver system classes: the record's equation or variable table as an n x 1
// host struct array ("Corvex array"), fresh on every read.
//   "EquationData": "path", "index" (one-based), "object" ("" for none), "scale", and the flags
//     "nodal" (bit value 1), "branch" (4), "general" (8), "across" (16), "through" (32) as 0 or 1;
//   "VariableData", "DiscreteData": "path", "index", "object", "scale", "enabled", "ic", "reinit".
// With no entries (or no record) the array is 0 x 1 with the same fields.
#ifndef NETWORK_ENGINE_SYSTEMDATAPI_HPP
#define NETWORK_ENGINE_SYSTEMDATAPI_HPP

#include <cstdint>

#include "hostctx/Infos.hpp"
#include "nethost/NetHostExport.hpp"
#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeDynamicSystem.h"
#include "netsolver/netsolver/NeSolverSystem.h"

namespace network_engine {

// The entries of a table: their count and the first.
template <class Entry>
struct SystemTable {
    uint64_t count;
    Entry const* entries;
};

// A new host struct array of the entries (the caller owns it).
NETHOST_EXPORT cxArray* equation_data_to_cxarray(NeEquationData const* entries, uint64_t count);
NETHOST_EXPORT cxArray* variable_data_to_cxarray(NeVariableData const* entries, uint64_t count);

class NETHOST_EXPORT EquationDataPi : public pmc::PropInfo {
public:
    EquationDataPi();
    ~EquationDataPi() override;
    void* getPropValue(OBDatabaseClient* client, OBInterface* object) override;
    void setPropValue(OBDatabaseClient* client, OBInterface* object, void* value) override;
    void release(OBDatabaseClient* client, OBInterface* object, void* value) override;
    // The table of the object's record; 0 and null without a record.
    virtual SystemTable<NeEquationData> getTable(OBInterface* object) = 0;
};

class NETHOST_EXPORT VariableDataPi : public pmc::PropInfo {
public:
    explicit VariableDataPi(char const* name);
    ~VariableDataPi() override;
    void* getPropValue(OBDatabaseClient* client, OBInterface* object) override;
    void setPropValue(OBDatabaseClient* client, OBInterface* object, void* value) override;
    void release(OBDatabaseClient* client, OBInterface* object, void* value) override;
    virtual SystemTable<NeVariableData> getTable(OBInterface* object) = 0;
};

// The instances of the three classes.
class NETHOST_EXPORT NeDsVariableDataPi : public VariableDataPi {
public:
    NeDsVariableDataPi() : VariableDataPi("VariableData") {}
    SystemTable<NeVariableData> getTable(OBInterface* object) override;
};
class NETHOST_EXPORT NeDsDiscreteDataPi : public VariableDataPi {
public:
    NeDsDiscreteDataPi() : VariableDataPi("DiscreteData") {}
    SystemTable<NeVariableData> getTable(OBInterface* object) override;
};
class NETHOST_EXPORT NeDsEquationDataPi : public EquationDataPi {
public:
    SystemTable<NeEquationData> getTable(OBInterface* object) override;
};
class NETHOST_EXPORT NeDaeVariableDataPi : public VariableDataPi {
public:
    NeDaeVariableDataPi() : VariableDataPi("VariableData") {}
    SystemTable<NeVariableData> getTable(OBInterface* object) override;
};
class NETHOST_EXPORT NeDaeDiscreteDataPi : public VariableDataPi {
public:
    NeDaeDiscreteDataPi() : VariableDataPi("DiscreteData") {}
    SystemTable<NeVariableData> getTable(OBInterface* object) override;
};
class NETHOST_EXPORT NeDaeEquationDataPi : public EquationDataPi {
public:
    SystemTable<NeEquationData> getTable(OBInterface* object) override;
};
class NETHOST_EXPORT NeSsVariableDataPi : public VariableDataPi {
public:
    NeSsVariableDataPi() : VariableDataPi("VariableData") {}
    SystemTable<NeVariableData> getTable(OBInterface* object) override;
};
class NETHOST_EXPORT NeSsDiscreteDataPi : public VariableDataPi {
public:
    NeSsDiscreteDataPi() : VariableDataPi("DiscreteData") {}
    SystemTable<NeVariableData> getTable(OBInterface* object) override;
};
class NETHOST_EXPORT NeSsEquationDataPi : public EquationDataPi {
public:
    SystemTable<NeEquationData> getTable(OBInterface* object) override;
};

}  // namespace network_engine

#endif
