// The host class "SolverParameters": the five solver settings of an NeSolverParameters record,
// which the host constructs with no arguments and edits; "dae" of a "DynamicSystem" passes a copy
// of the record to the DAE it builds.
#ifndef NETWORK_ENGINE_SOLVERPARAMETERSOBC_HPP
#define NETWORK_ENGINE_SOLVERPARAMETERSOBC_HPP

#include "corvex/obd.hpp"
#include "nethost/NetHostExport.hpp"
#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netutil/NeAllocator.h"

namespace network_engine {

// The defaults of a new object: NumFixedCicNonlinearIterations 12, NumFixedCicModeIterations 2,
// DoFixedCost false, ResidualTolerance 1e-9, DoDC false (and the host flag false).
NETHOST_EXPORT NeSolverParameters const& default_solver_parameters();

// The class, built when the library loads and added to "RozizarAdizir": one empty constructor
// signature, "display", then the five properties in record order ("int32", "int32",
// "PmBoolean", "double", "PmBoolean"). An object owns its record, allocated and freed through
// the class's allocator.
class NETHOST_EXPORT NeSolverParametersObc : public OBClass {
public:
    static NeSolverParametersObc* get();
    void* createClassSpecificObject(OBMethodSignature* signature, int nrhs, void** in) override;
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature* signature, int nrhs,
                              void** in) override;
    int isAbstractClass() const override;
    int isSealedClass() const override;
    void destroyObject(OBInterface* object) override;

private:
    NeSolverParametersObc();
    NeAllocator* fAllocator;
};

// The record of a "SolverParameters" object; null for another value.
NETHOST_EXPORT NeSolverParameters const* solver_parameters_of(OBInterface* object);

}  // namespace network_engine

#endif
