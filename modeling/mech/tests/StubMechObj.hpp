// A mechanical object and factory of a chosen class, for the tests of what every block class
// shares. Header-only.
#ifndef MECH_TESTS_STUBMECHOBJ_HPP
#define MECH_TESTS_STUBMECHOBJ_HPP

#include "mech/kernel/MechObj.hpp"

namespace mechtest {

// The overrides give the least a mechanical object can answer: null lists, dimension 0 and a
// compile that does nothing. What a test sees beyond the chosen class thus comes from the base
// class.
class StubMechObj : public MechObj {
public:
    StubMechObj(MechObjKernelInterface* kernel, std::size_t index, MechClass cls)
        : MechObj(kernel, index), cls_(cls) {}
    MechClass getMechClass() const override { return cls_; }
    void* getExecData() override { return nullptr; }
    pmu::list<MechObj*>* getSensors() override { return sensors_; }
    pmu::list<MechObj*>* getActuators() override { return nullptr; }
    unsigned int getEngineDimension() const override { return 0; }
    pmu::list<BlockStateMgr*>* createStateMgrs() override { return nullptr; }
    bool hasStaticOutput() const override { return false; }
    MechObjEventData* getEventData() override { return nullptr; }
    void compile(RuntimeDataManipulator*) override {}
    // Unlike compile, this is not silently accepted: the call goes on to the base's refusal.
    void postCompile(RuntimeDataManipulator*, Tree*, MechObj**) override { refusePostCompile(); }
    OBInterface* getStaticOutput() override { return nullptr; }

    // Public so that a test can set the list getSensors returns. The stub itself does not free it.
    pmu::list<MechObj*>* sensors_ = nullptr;

private:
    MechClass cls_;
};

class StubFactory : public MechObjFactory {
public:
    explicit StubFactory(MechClass cls = BODY) : cls_(cls) {}
    // The vector argument is ignored, and the caller receives a new object of the class given to
    // the factory.
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index, const pmu::vector<double>&) override {
        return new StubMechObj(kernel, index, cls_);
    }

private:
    MechClass cls_;
};

}  // namespace mechtest

#endif
