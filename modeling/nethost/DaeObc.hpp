// The host class "Dae" of the application "RozizarAdizir": a DAE of the solver libraries shown
// with its sizes, flags and tables, its 31 methods run on SystemInput objects, "inputs" and
// "sys", which gives its dynamic system back.
#ifndef NETWORK_ENGINE_DAEOBC_HPP
#define NETWORK_ENGINE_DAEOBC_HPP

#include "corvex/obd.hpp"
#include "netsolver/netsolver/NeDae.h"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// Built on the first call (the library's load makes it) together with "DynamicSystem", and
// added to the application; never freed. Its objects come only from "dae" of a dynamic system;
// each holds one reference on its record, and the last reference given back destroys it.
class NETHOST_EXPORT NeDaeObc : public OBClass {
public:
    static NeDaeObc* get();

    // No object and no error.
    void* createClassSpecificObject(OBMethodSignature* signature, int nrhs, void** in) override;
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature* signature, int nrhs,
                              void** in) override;
    int isAbstractClass() const override;
    int isSealedClass() const override;
    void destroyObject(OBInterface* object) override;

private:
    NeDaeObc();
};

}  // namespace network_engine

#endif
