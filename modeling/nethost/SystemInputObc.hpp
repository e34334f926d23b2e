// The host classes "SystemInput" and "SystemState" over the solver libraries' NeSystemInput and
// NeSystemState records. A host object holds either its own copy, with buffers it owns, or a
// view over a record that belongs to someone else; its vectors read and write as host arrays
// (a write keeps the length). The host never constructs either class.
#ifndef NETWORK_ENGINE_SYSTEMINPUTOBC_HPP
#define NETWORK_ENGINE_SYSTEMINPUTOBC_HPP

#include "corvex/obd.hpp"
#include "hostctx/Infos.hpp"
#include "nethost/NetHostExport.hpp"
#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeSystemInput.h"

namespace network_engine {

// The record behind a SystemInput object; input comes first, so that the record reads as an
// NeSystemInput. realBuffer holds T, U, V, X, D back to back, intBuffer Q then M; in a view both
// are null and ownsBuffers is false.
struct SystemInputData {
    NeSystemInput input;
    double* realBuffer;
    int32_t* intBuffer;
    NeAllocator* allocator;
    bool ownsBuffers;
};

// The same over an NeSystemState: realBuffer holds X then D, intBuffer Q then M.
struct SystemStateData {
    NeSystemState state;
    double* realBuffer;
    int32_t* intBuffer;
    NeAllocator* allocator;
    bool ownsBuffers;
};

// The classes, built on the first call and added to the application "RozizarAdizir".
// "SystemInput": vector properties "Q", "M" ("NeIntVector"), "T", "U", "V", "X", "D"
// ("NeRealVector") and "display". "SystemState": "Q", "M", "X", "D", "display", and "eq" and
// "isequal" (state, state) -> logical: true when both have the same lengths and the same bytes.
class NETHOST_EXPORT NeSystemInputObc : public OBClass {
public:
    static NeSystemInputObc* get();
    void* createClassSpecificObject(OBMethodSignature* signature, int nrhs, void** in) override;
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature* signature, int nrhs,
                              void** in) override;
    int isAbstractClass() const override;
    int isSealedClass() const override;
    void destroyObject(OBInterface* object) override;

private:
    NeSystemInputObc();
};

class NETHOST_EXPORT NeSystemStateObc : public OBClass {
public:
    static NeSystemStateObc* get();
    void* createClassSpecificObject(OBMethodSignature* signature, int nrhs, void** in) override;
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature* signature, int nrhs,
                              void** in) override;
    int isAbstractClass() const override;
    int isSealedClass() const override;
    void destroyObject(OBInterface* object) override;

private:
    NeSystemStateObc();
};

// The interface types of the two classes.
NETHOST_EXPORT OBDataType* get_system_input_type();
NETHOST_EXPORT OBDataType* get_system_state_type();

// A new SystemInput with owned, zero-filled vectors of the sizes; a size above 2^32 - 1 is a
// host error.
NETHOST_EXPORT OBInterface* create_system_input_obinterface(NeSystemInputSizes const& sizes);
// A new object over the record: with deep a copy with owned buffers, else a view that shares
// the caller's buffers (which must outlive it).
NETHOST_EXPORT OBInterface* system_input_to_obinterface(NeSystemInput const* input, bool deep);
NETHOST_EXPORT OBInterface* system_state_to_obinterface(NeSystemState const* state, bool deep);
// Each new object has cycle detection off and belongs to the host handles made for it
// (OBInterface::dispose gives up one that never got a handle).

// The record of a SystemInput or SystemState object; null for another value.
NETHOST_EXPORT NeSystemInput* system_input_of(OBInterface* object);
NETHOST_EXPORT NeSystemState* system_state_of(OBInterface* object);

// "eq" and "isequal".
class NETHOST_EXPORT NeSystemStateEqMi : public pmc::MethodInfo {
public:
    NeSystemStateEqMi(OBClass* cls, char const* name);
    ~NeSystemStateEqMi() override;
    void invoke(OBMethodSignature* signature, int* nlhs, void** out, int nrhs, void** in) override;
};

// Whether two states have the same lengths and hold the same bytes.
NETHOST_EXPORT bool system_states_equal(NeSystemState const& a, NeSystemState const& b);

}  // namespace network_engine

#endif
