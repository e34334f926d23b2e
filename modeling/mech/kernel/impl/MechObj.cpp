/*
 * Implements the shared parts of block kernels, factories and mechanical objects. A factory holds
 * the two schemas of its block class; buildData runs a block's dialog values through them, and
 * createObject hands the finished kernel back to the same factory to make the object. The object
 * then reads its handle, path and data through that kernel, which it does not own, so the kernel
 * must outlive it.
 */
#include "mech/kernel/MechObj.hpp"

#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/kernel/ClassRegistry.hpp"

namespace {

// Indexed directly by MechClass, so the order must follow the enum values; the 17 entries cover 0
// to 16.
const char* const kClassNames[] = {"NONE",          "BRANCHINGBAR",     "BODY",
                                   "JOINT",         "GROUND",           "INERTIAL",
                                   "BODYSENSOR",    "BODYACTUATOR",     "JOINTSENSOR",
                                   "JOINTACTUATOR", "JOINTICACTUATOR",  "CONSTRAINT",
                                   "CONSTRAINTSENSOR", "CONSTRAINTACTUATOR", "ENVIRONMENT",
                                   "SHAREDENVIRONMENT", "(end)"};

}  // namespace

const char* mechClassName(int cls) {
    // The upper bound itself is accepted: 16 gives "(end)", while -1 and 17 give null.
    if (cls < 0 || cls > NUM_MECH_CLASSES) return nullptr;
    return kClassNames[cls];
}

MechObjEventData::~MechObjEventData() = default;

OwningMachine::~OwningMachine() = default;

// ---- MechObjKernel

MechObjKernel::MechObjKernel(double h, MechObjFactory* f, const pmu::string& name, zfBlock* b)
    : handle(h), factory(f), fullName(name), block(b) {}

MechObjKernel::~MechObjKernel() { delete staticData; }

void MechObjKernel::buildData(RuntimeDataCreator& creator, const ParameterValueMap& parameters) {
    MECH_ASSERT(factory != nullptr, "mechobjkernel");
    // Both results are built in locals first, so a parse error leaves the kernel's earlier data
    // untouched. The static data come first because the run-time schema takes them as input.
    CompoundStaticData* s = factory->getStaticSchema()->createStaticData(parameters);
    CompoundRuntimeData* r = nullptr;
    try {
        r = factory->getRuntimeSchema()->createRuntimeData(creator, s, parameters);
    } catch (...) {
        delete s;
        throw;
    }
    // A repeated call replaces the static data. The old run-time data are not deleted here, since
    // the run-time data context owns them.
    delete staticData;
    staticData = s;
    runtimeData = r;
    if (runtimeData) runtimeData->setBlock(fullName.c_str());
}

void MechObjKernel::addToChecksum(pmu::MD5& md5) const {
    // Only static data are fed in; the run-time data have no part in the digest.
    if (staticData) staticData->addToChecksum(md5);
}

MechObj* MechObjKernel::createObject(std::size_t index, const pmu::vector<double>& portHandles) {
    MECH_ASSERT(factory != nullptr, "mechobjkernel");
    return factory->create(this, index, portHandles);
}

// ---- MechObjFactory

MechObjFactory::MechObjFactory() : staticSchema(new StaticSchema), runtimeSchema(new RuntimeSchema) {
    // Index 0 is taken here for every class, and getClassName reads it back with getString(0), so
    // derived factories must number their own static fields from 1.
    addStaticField("ClassName", 0, StringParameter::getInstance(), CC_GenericError, nullptr);
}

MechObjFactory::~MechObjFactory() {
    delete staticSchema;
    delete runtimeSchema;
}

void MechObjFactory::addStaticField(const pmu::string& name, uint64_t index, const StaticParameter* parser,
                                    uint64_t messageId, const char* messageArg) {
    staticSchema->addField(name, index, parser, messageId, messageArg);
}

void MechObjFactory::addRuntimeField(const char* name, unsigned int index, RuntimeParameter* parameter,
                                     MechMessageId messageId, const char* messageArg) {
    runtimeSchema->addField(name, index, parameter, messageId, messageArg);
}

// ---- MechObj

MechObj::MechObj(MechObjKernelInterface* k, std::size_t i) : kernel(k), index(i) {}

MechObj::~MechObj() = default;

bool MechObj::hasSensors() {
    pmu::list<MechObj*>* l = getSensors();
    // A null list and an empty one both mean that there are no sensors, so block classes may
    // return either.
    return l != nullptr && !l->empty();
}

bool MechObj::hasActuators() {
    pmu::list<MechObj*>* l = getActuators();
    return l != nullptr && !l->empty();
}

const pmu::string& MechObj::getClassName() const {
    CompoundStaticData* data = getStaticData();
    MECH_ASSERT(data != nullptr, "staticdata");
    return data->getString(0);
}

const pmu::string& MechObj::getClassDisplayName() const {
    // The name must be registered; getDisplayName fails an assertion for an unknown one.
    return ClassRegistry::instance().getDisplayName(getClassName());
}

void MechObj::refusePostCompile() const {
    pmu::string message = "postCompile should not be called on ";
    // The class name comes from the static data, so an object without them fails the assertion in
    // getClassName instead.
    message += getClassName();
    throwAssertion("mechobj", __LINE__, nullptr, message.c_str());
}
