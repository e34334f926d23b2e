// The state vector of one machine: the block state managers of its joints and point-curve
// constraints, their states laid out in one buffer (all position states, then the utility
// states, then the velocity states), the name of every state, the blocks described to the host
// as a structure array, and the host class "StateVectorMgr" through which the vector is read
// and written. Managers are found again by id, which the machine's ground keeps in its dialog.
#ifndef MECH_STATE_STATEVECTORMGR_HPP
#define MECH_STATE_STATEVECTORMGR_HPP

#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/state/BlockStateMgr.hpp"

// The ground block a manager is made for (CGround, mech/blocks/Ground.hpp): the manager is
// named after the block's path and writes its id into the block.
class MECHBUILD_EXPORT StateVectorGround {
public:
    virtual const pmu::string& getBlockPath() const = 0;
    virtual void setStateVectorMgrId(int id) = 0;

protected:
    ~StateVectorGround() = default;
};

// One block-info element: a state slice of one manager and type.
struct statenamedata_tag {
    uint64_t width;
    pmu::string name;
    pmu::string pathAlias;
};

// The object library's string-array value: the count, the texts and a word set to 1.
struct StateNamesValue {
    int32_t count;
    char** names;
    int32_t owned;
};

class MECHBUILD_EXPORT StateVectorMgr : public pmu::AllocatorBase {
public:
    // Registered under the next id with one reference; named name, else after the ground's
    // full path; a ground records the id (StateVectorGround::setStateVectorMgrId).
    StateVectorMgr(StateVectorGround* ground, const char* name);
    ~StateVectorMgr();
    StateVectorMgr(const StateVectorMgr&) = delete;
    StateVectorMgr& operator=(const StateVectorMgr&) = delete;

    // The registered manager of an id, or null ("id >= 0").
    static StateVectorMgr* getMgr(int id);
    // Frees a manager whose references are all released; nothing for null or a referenced one.
    static void destroy(StateVectorMgr* mgr);

    int getId() const { return fId; }
    const char* getName() const { return fName ? fName : ""; }
    // The full path of the ground the manager was made for, empty when none.
    const pmu::string& getGroundPath() const { return fGroundPath; }
    StateVectorMgr* addRef();
    // The last release tears the contents down and unregisters the manager.
    void release();
    int getRefCount() const { return fRefCount; }
    // Frees the contents and the managers and initialises again; id, references and block info
    // array stay.
    void reinitialize(StateVectorGround* ground, const char* name);

    // Takes over the non-null managers of the list, in order ("fX == NULL": not after the
    // layout).
    void addBlockStateMgrs(const pmu::list<BlockStateMgr*>* managers);
    // The layout, once there are managers with states.
    void allocateStates();
    int getWidth();
    double* getX();
    void setX(const double* values);
    const pmu::list<BlockStateMgr*>* getBlockStateMgrs();
    const StateNamesValue* getStateNames();
    void buildBlockInfo();
    void clearBlockInfo();
    const pmu::vector<statenamedata_tag>& getBlockInfo() const { return *fBlockInfo; }
    // A new block-info array (the manager owns it), null when there is no element.
    cxArray* getBlockInfoArray();
    void createBlockInfoArray();
    void destroyBlockInfoArray();
    void print();
    // A host value of class "StateVectorMgr" over the manager; the host object made from it
    // holds a reference, which the caller takes beforehand (addRef).
    cxArray* toHostArray();

private:
    void initialize(StateVectorGround* ground, const char* name);
    void freeContents();

    int32_t fId;
    char* fName = nullptr;
    double* fX = nullptr;
    int32_t fWidth = 0;
    StateNamesValue* fStateNames = nullptr;
    pmu::vector<statenamedata_tag>* fBlockInfo;
    cxArray* fBlockInfoArray = nullptr;
    int32_t fRefCount = 1;
    pmu::list<BlockStateMgr*>* fManagers = nullptr;
    pmu::string fGroundPath;
};

// Replaces every from in text by to.
MECHBUILD_EXPORT void replaceChar(pmu::string& text, const char& from, const char& to);

// The host class, made and added to "MECH" on first use.
MECHBUILD_EXPORT OBClass* getStateVectorMgrClass();

#endif
