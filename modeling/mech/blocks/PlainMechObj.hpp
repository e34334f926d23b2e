// The answers of a mechanical object that has no engine record, no attached sensors or
// actuators, no states, no event data and no static output (grounds, environment blocks,
// branching bars, sensors and actuators). Block classes derive from it and override the rest.
#ifndef MECH_BLOCKS_PLAINMECHOBJ_HPP
#define MECH_BLOCKS_PLAINMECHOBJ_HPP

#include "mech/MechBuildExport.hpp"
#include "mech/kernel/MechObj.hpp"

class MECHBUILD_EXPORT PlainMechObj : public MechObj {
public:
    using MechObj::MechObj;
    ~PlainMechObj() override;
    void* getExecData() override { return nullptr; }
    pmu::list<MechObj*>* getSensors() override { return nullptr; }
    pmu::list<MechObj*>* getActuators() override { return nullptr; }
    unsigned int getEngineDimension() const override { return 0; }
    pmu::list<BlockStateMgr*>* createStateMgrs() override { return nullptr; }
    bool hasSensors() override { return false; }
    bool hasActuators() override { return false; }
    bool hasStaticOutput() const override { return false; }
    MechObjEventData* getEventData() override { return nullptr; }
    OBInterface* getStaticOutput() override { return nullptr; }
};

#endif
