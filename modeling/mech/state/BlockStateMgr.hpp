// Block state managers: the continuous states one block adds to its machine's state vector
// (how many values of each state type, their names and units, and where in the vector they
// live), one per free joint primitive and one for a point-curve constraint's predictor. Each is
// visible to the host as an object of the application "MECH" whose properties read and write
// the states.
#ifndef MECH_STATE_BLOCKSTATEMGR_HPP
#define MECH_STATE_BLOCKSTATEMGR_HPP

#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "corvex/obd.hpp"
#include "mech/MechBuildExport.hpp"

class MechObj;
class Primitive;

enum StateType : int32_t {
    POSITION_STATE = 0,
    UTILITY_STATE = 1,
    VELOCITY_STATE = 2,
    NUM_STATE_TYPES = 3
};

class MECHBUILD_EXPORT BlockStateMgr : public pmu::AllocatorBase {
public:
    virtual ~BlockStateMgr();
    virtual const char* getBlockName() const = 0;
    // The manager's name within its block (a primitive's name, or "Predictor").
    virtual const char* getStateIdentifier() const = 0;
    virtual int getWidth(StateType type) const = 0;
    // Where the values of a type live in the state vector.
    virtual void setBuffer(StateType type, double* buffer) = 0;
    // Copies getWidth(type) values into the state vector.
    virtual void setState(StateType type, const double* values) = 0;
    virtual double* getState(StateType type) = 0;
    virtual const char* getStateName(StateType type) = 0;
    virtual const char* getStateUnits(StateType type) = 0;
    // The host object, made once; each call adds a reference the caller gives back with
    // OBInterface::releaseReference.
    virtual OBInterface* getObi() = 0;
    // Prints the manager, offsets counted from base (the start of the state vector).
    virtual void print(const double* base);

    // The manager behind a host object of one of the state-manager classes; null once the
    // manager is gone.
    static BlockStateMgr* fromObi(OBInterface* object);

protected:
    // The cached host object (of class cls, made on the first call), with a new reference.
    OBInterface* hostObject(OBClass* cls);
    // Detaches the host object (later accesses through it are host errors) and gives it up.
    void dropHostObject();

private:
    OBInterface* fHostObject = nullptr;
};

class MECHBUILD_EXPORT JointStateMgr : public BlockStateMgr {
public:
    // Null for a weld or a motion-driven primitive; otherwise a manager of the joint's path and
    // the primitive's name and type, fixed at t0 when the primitive has an initial condition.
    static JointStateMgr* create(const MechObj* joint, const Primitive* primitive);
    // A revolute manager for a named primitive of a block without primitive objects.
    static JointStateMgr* createRevolute(const MechObj* block, int type, const pmu::string& name);
    ~JointStateMgr() override;

    void setBlockName(const char* name);
    void setPrimitiveName(const char* name);
    // Widths, state names and units of a revolute (2), prismatic (3) or spherical (4) primitive.
    void setPrimitiveType(int type);
    int getPrimitiveType() const { return fPrimitiveType; }
    void setFixedAtT0(bool fixed) { fFixedAtT0 = fixed; }
    bool isFixedAtT0() const { return fFixedAtT0; }

    const char* getBlockName() const override;
    const char* getStateIdentifier() const override;
    int getWidth(StateType type) const override;
    void setBuffer(StateType type, double* buffer) override;
    void setState(StateType type, const double* values) override;
    double* getState(StateType type) override;
    const char* getStateName(StateType type) override;
    const char* getStateUnits(StateType type) override;
    OBInterface* getObi() override;
    void print(const double* base) override;

private:
    JointStateMgr() = default;
    char* fBlockName = nullptr;
    char* fPrimitiveName = nullptr;
    int32_t fPrimitiveType = 0;
    int32_t fWidths[3] = {0, 0, 0};
    double* fStates[3] = {nullptr, nullptr, nullptr};
    char* fFullStateNames[3] = {nullptr, nullptr, nullptr};
    const char* fStateNames[3] = {nullptr, nullptr, nullptr};
    const char* fUnits[3] = {nullptr, nullptr, nullptr};
    bool fFixedAtT0 = false;
};

class MECHBUILD_EXPORT PointCurveStateMgr : public BlockStateMgr {
public:
    static PointCurveStateMgr* create(const char* blockName);
    ~PointCurveStateMgr() override;

    const char* getBlockName() const override { return fBlockName; }
    const char* getStateIdentifier() const override { return "Predictor"; }
    int getWidth(StateType type) const override { return type == UTILITY_STATE ? 1 : 0; }
    void setBuffer(StateType type, double* buffer) override;
    void setState(StateType type, const double* values) override;
    double* getState(StateType type) override;
    const char* getStateName(StateType type) override;
    const char* getStateUnits(StateType type) override;
    OBInterface* getObi() override;

private:
    PointCurveStateMgr() = default;
    char* fBlockName = nullptr;
    double* fState = nullptr;
};

// The host classes, made and added to "MECH" on first use.
MECHBUILD_EXPORT OBClass* getBlockStateMgrClass();
MECHBUILD_EXPORT OBClass* getRPJointStateMgrClass();
MECHBUILD_EXPORT OBClass* getSJointStateMgrClass();
MECHBUILD_EXPORT OBClass* getPointCurveStateMgrClass();

#endif
