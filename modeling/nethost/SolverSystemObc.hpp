// The host class "SolverSystem" of the application "RozizarAdizir": a solver system of the
// solver libraries shown with its sizes, flags, tables and input and output descriptions, and
// its 34 methods, "inputs" and "ic" run on SystemInput objects.
#ifndef NETWORK_ENGINE_SOLVERSYSTEMOBC_HPP
#define NETWORK_ENGINE_SOLVERSYSTEMOBC_HPP

#include "corvex/obd.hpp"
#include "netsolver/netsolver/NeSolverSystem.h"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// Built on the first call and added to the application; never freed. The host cannot construct
// its objects; each object holds one reference on its record, and the last reference given back
// destroys the record.
class NETHOST_EXPORT NeSsObc : public OBClass {
public:
    static NeSsObc* get();

    // Reported through the assertion service; no object.
    void* createClassSpecificObject(OBMethodSignature* signature, int nrhs, void** in) override;
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature* signature, int nrhs,
                              void** in) override;
    int isAbstractClass() const override;
    int isSealedClass() const override;
    void destroyObject(OBInterface* object) override;

private:
    NeSsObc();
};

// A new host object over the record, holding one more reference of it, with its no-cycle-
// detection flag set; the caller owns the interface.
NETHOST_EXPORT OBInterface* solver_system_to_obinterface(NeSolverSystem* ss);

}  // namespace network_engine

#endif
