/*
 * Connects the states of joints and point curves in a mechanism to the host's object system. Each
 * manager records the width, name and units of its states, while the numbers themselves sit in a
 * buffer that its owner passes in through setBuffer. The property classes at the top turn host
 * reads and writes into calls on the manager behind a HostLink, and the class accessors build and
 * register the host classes on first use. A manager's getObi picks its host class and goes through
 * hostObject, which caches one host object; destroying the manager cuts that object's link.
 */
#include "mech/state/BlockStateMgr.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "corvex/ut.h"
#include "mech/data/MechApplication.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/Serialize.hpp"
#include "mech/geometry/Primitive.hpp"
#include "mech/kernel/MechObj.hpp"
#include "StateMgrHost.hpp"

using namespace mechstate;

namespace {

const char* const kSource = "blockstatemgr";
const char* const kJointSource = "jointstatemgr";
const char* const kPointCurveSource = "pointcurvestatemgr";
const char* const kGone = "The block state manager of this object";

// Raises the "no longer exists" host error when the link has been cut, so the property classes
// below can use the result without a null test.
BlockStateMgr* managerOf(OBInterface* object) {
    return static_cast<BlockStateMgr*>(linkTarget(object, kGone));
}

// A text property read through a getter of the manager.
class StringPI : public OBPropInfoTemplate {
public:
    using Getter = const char* (BlockStateMgr::*)() const;
    StringPI(const char* name, Getter get)
        : OBPropInfoTemplate(name, StringType::getType()), fGet(get) {
        checkProperty(kSource, name, get != nullptr, true, false);
        setAccess("PublicSet", false);
        setAccess("PrivateGet", false);
    }
    void* getValue(OBDatabaseClient*, OBInterface* object) override {
        const char* text = (managerOf(object)->*fGet)();
        // A null text reads as an empty string, because constructing std::string from a null
        // pointer is undefined.
        return new std::string(text ? text : "");
    }

private:
    Getter fGet;
};

// The values of one state type, read from and written into the state vector.
class StatePI : public OBPropInfoTemplate {
public:
    StatePI(const char* name, StateType type)
        : OBPropInfoTemplate(name, NRealsDataType::getType()), fType(type) {
        checkProperty(kSource, name, true, false, true);
    }
    void* getValue(OBDatabaseClient*, OBInterface* object) override {
        BlockStateMgr* mgr = managerOf(object);
        // The record points at the manager's own buffer instead of a copy, which is why
        // releaseValue must free the record alone.
        return viewOfStates(mgr->getWidth(fType), mgr->getState(fType));
    }
    void setValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        BlockStateMgr* mgr = managerOf(object);
        const auto* v = static_cast<const NRealsValue*>(value);
        const int width = mgr->getWidth(fType);
        // The length has to match before setState runs, since setState receives a bare pointer and
        // copies a full width of doubles from it. For "Quaternion" the width is 4, so an array of
        // 3 values is refused here.
        if (!v || v->count != width) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "Value for state '%s' requires a double array of length %i", getName(),
                          width);
            raiseHostText(text);
        }
        mgr->setState(fType, v->values);
    }
    void releaseValue(OBDatabaseClient*, OBInterface*, void* value) override {
        releaseStateView(value);
    }

private:
    StateType fType;
};

// Read-only units text for one state type. The type is fixed at construction, so one class serves
// both "PositionUnits" and "VelocityUnits".
class UnitsPI : public OBPropInfoTemplate {
public:
    UnitsPI(const char* name, StateType type)
        : OBPropInfoTemplate(name, StringType::getType()), fType(type) {
        checkProperty(kSource, name, true, true, false);
        setAccess("PublicSet", false);
        setAccess("PrivateSet", false);
    }
    void* getValue(OBDatabaseClient*, OBInterface* object) override {
        const char* units = managerOf(object)->getStateUnits(fType);
        return new std::string(units ? units : "");
    }

private:
    StateType fType;
};

// The unchecked cast to JointStateMgr holds because this property is added just to the
// SJointStateMgr and RPJointStateMgr classes, whose objects come from JointStateMgr::getObi.
// Adding it to another class would break that.
class FixedPI : public OBPropInfoTemplate {
public:
    FixedPI() : OBPropInfoTemplate("FixedAtT_0", OnOffBooleanType::getType()) {
        checkProperty(kSource, "FixedAtT_0", true, true, false);
        setAccess("PublicSet", false);
        setAccess("PrivateSet", false);
    }
    void* getValue(OBDatabaseClient*, OBInterface* object) override {
        auto* mgr = static_cast<JointStateMgr*>(managerOf(object));
        // The value is a single heap byte holding 0 or 1.
        auto* flag = static_cast<uint8_t*>(utCalloc(1, 1));
        if (!flag) throwMallocError();
        *flag = mgr->isFixedAtT0() ? 1 : 0;
        return flag;
    }
};

OBClass* makeClass(const char* name, OBClass* superclass) {
    OBClass* cls = new LinkedClass;
    cls->setName(name, true);
    cls->setSuperClass(superclass);
    return cls;
}

OBClass* registered(OBClass* cls) {
    getMechApplication()->addClass(cls);
    return cls;
}

// Serializable record of a joint's spring and damper state.
const char* const kSpringDamperFields[] = {"PrimitiveName",      "IsSet",       "Spring_k",
                                           "Damper_b",           "Offset_x0",   "PositionUnits",
                                           "VelocityUnits",      "ForceUnits",  "AngleUnits",
                                           "AngleVelocityUnits", "TorqueUnits", nullptr};
// Runs parallel to the field names: entry k is the default of field k, so "Spring_k" at index 2
// gets "0" and "PositionUnits" at index 5 gets "m". Both arrays end in nullptr, and a field added
// to one needs an entry at the same position in the other.
const char* const kSpringDamperDefaults[] = {"(none)", "false", "0",   "0",     "0",   "m",
                                             "m/s",    "N",     "rad", "rad/s", "N-m", nullptr};
// Runs during static initialization, where an escaping exception would end the program. Both
// exception kinds are therefore caught and turned into false.
const bool springDamperRegistered = [] {
    try {
        return registerSerializableClass("JointSpringDamperState", kSpringDamperFields,
                                         PMSerialize(kSpringDamperDefaults));
    } catch (PMAssertion*) {
        return false;  // reported when it was raised
    } catch (PRAderuzide* e) {
        delete e;
        return false;
    }
}();

// Gives the caller its own copy to release with utFree; a failed allocation throws, so the result
// is not null.
char* copyText(const char* text) {
    char* copy = pmStrdup(text);
    if (!copy) throwMallocError();
    return copy;
}

}  // namespace

// ---- host classes

OBClass* getBlockStateMgrClass() {
    // The static local makes the class be built and registered once, on the first call. The
    // derived classes below call this accessor while building themselves, so the base class is
    // registered before them.
    static OBClass* cls = [] {
        OBClass* c = makeClass("BlockStateMgr", nullptr);
        c->addProperty(new StringPI("BlockName", &BlockStateMgr::getBlockName));
        c->addMethod(DisplayMI::create(c));
        return registered(c);
    }();
    return cls;
}

OBClass* getSJointStateMgrClass() {
    static OBClass* cls = [] {
        OBClass* c = makeClass("SJointStateMgr", getBlockStateMgrClass());
        c->addProperty(new StringPI("Primitive", &BlockStateMgr::getStateIdentifier));
        c->addProperty(new StatePI("Quaternion", POSITION_STATE));
        c->addProperty(new StatePI("Quaternion_Dot", VELOCITY_STATE));
        c->addProperty(new FixedPI);
        return registered(c);
    }();
    return cls;
}

// Shared by revolute and prismatic joints, which both have one position and one velocity. The
// units properties tell them apart, reading for example "rad" for one and "m" for the other.
OBClass* getRPJointStateMgrClass() {
    static OBClass* cls = [] {
        OBClass* c = makeClass("RPJointStateMgr", getBlockStateMgrClass());
        c->addProperty(new StringPI("Primitive", &BlockStateMgr::getStateIdentifier));
        c->addProperty(new StatePI("Position", POSITION_STATE));
        c->addProperty(new UnitsPI("PositionUnits", POSITION_STATE));
        c->addProperty(new StatePI("Velocity", VELOCITY_STATE));
        c->addProperty(new UnitsPI("VelocityUnits", VELOCITY_STATE));
        c->addProperty(new FixedPI);
        return registered(c);
    }();
    return cls;
}

OBClass* getPointCurveStateMgrClass() {
    static OBClass* cls = [] {
        OBClass* c = makeClass("PointCurveStateMgr", getBlockStateMgrClass());
        c->addProperty(new StatePI("Predictor", UTILITY_STATE));
        return registered(c);
    }();
    return cls;
}

// ---- BlockStateMgr

BlockStateMgr::~BlockStateMgr() { dropHostObject(); }

// Unlike managerOf, gives null for a null object or a cut link and raises no host error, so
// callers must test the result.
BlockStateMgr* BlockStateMgr::fromObi(OBInterface* object) {
    auto* link = object ? static_cast<HostLink*>(object->getObject()) : nullptr;
    return link ? static_cast<BlockStateMgr*>(link->target) : nullptr;
}

// The first call creates the host object and keeps that first reference in the manager; each call
// then hands the caller a further reference to give back. Because the object is cached, cls has an
// effect on the first call alone.
OBInterface* BlockStateMgr::hostObject(OBClass* cls) {
    if (!fHostObject) fHostObject = makeLinkedObject(cls, this);
    return fHostObject->getReference();
}

// Clearing the pointer lets this run again harmlessly, as cutLink ignores null, and lets a later
// hostObject call make a fresh object.
void BlockStateMgr::dropHostObject() {
    cutLink(fHostObject);
    fHostObject = nullptr;
}

// Expects base to be the start of the vector that holds this manager's buffers, since offsets are
// pointer differences counted in doubles. A state stored at base + 5 prints offset 5.
void BlockStateMgr::print(const double* base) {
    utPrintf("%24.24s: %s\n", "BlockName", getBlockName());
    utPrintf("%24.24s: %s\n", "StateIdentifier", getStateIdentifier());
    utPrintf("%24.24s  %10s, %10s, %10s\n", "", "NumStates", "Offset", "Units");
    for (int t = 0; t < NUM_STATE_TYPES; ++t) {
        const auto type = static_cast<StateType>(t);
        const int width = getWidth(type);
        // Types without states are skipped before the calls below, because getState, getStateUnits
        // and getStateName raise an assertion for a type the manager does not support.
        if (width <= 0) continue;
        const int offset = static_cast<int>(getState(type) - base);
        std::string units = "'";
        units += getStateUnits(type);
        units += "'";
        utPrintf("%24.24s: %10i, %10i, %10s\n", getStateName(type), width, offset, units.c_str());
    }
}

// ---- JointStateMgr

JointStateMgr* JointStateMgr::create(const MechObj* joint, const Primitive* primitive) {
    // A weld or a motion-driven primitive gets no manager. Callers must expect null here;
    // StateVectorMgr::addBlockStateMgrs skips null entries.
    if (primitive->getType() == WELD || primitive->getPowered() == POWERED_MOTION) return nullptr;
    auto* mgr = new JointStateMgr;
    try {
        mgr->setBlockName(joint->getFullName().c_str());
        mgr->setPrimitiveName(primitive->getName().c_str());
        mgr->setPrimitiveType(primitive->getType());
    } catch (...) {
        // The setters can throw on a failed allocation or an unsupported primitive type, and
        // nobody else holds the new manager yet, so it is deleted before the exception goes on.
        delete mgr;
        throw;
    }
    mgr->setFixedAtT0(primitive->getIcPowered() == ICPOWERED_SET);
    return mgr;
}

// Builds a revolute manager from a block and a name when there is no Primitive to read. The type
// is checked before anything is allocated, and the fixed flag keeps its initial value.
JointStateMgr* JointStateMgr::createRevolute(const MechObj* block, int pType,
                                             const pmu::string& name) {
    if (pType != REVOLUTE) throwAssertion(kJointSource, __LINE__, "pType == REVOLUTE", nullptr);
    auto* mgr = new JointStateMgr;
    try {
        mgr->setBlockName(block->getFullName().c_str());
        mgr->setPrimitiveName(name.c_str());
        mgr->setPrimitiveType(REVOLUTE);
    } catch (...) {
        delete mgr;
        throw;
    }
    return mgr;
}

// Frees the copied names and the cached full names. The entries of fStateNames and fUnits point at
// string literals and must not be freed.
JointStateMgr::~JointStateMgr() {
    utFree(fBlockName);
    utFree(fPrimitiveName);
    for (char* name : fFullStateNames) utFree(name);
}

void JointStateMgr::setBlockName(const char* block_name) {
    if (block_name == NULL) throwAssertion(kJointSource, __LINE__, "block_name != NULL", nullptr);
    // Copying before freeing keeps the old name if the allocation fails, and also lets a caller
    // pass in the name this manager already holds.
    char* copy = copyText(block_name);
    utFree(fBlockName);
    fBlockName = copy;
}

void JointStateMgr::setPrimitiveName(const char* primitive_name) {
    if (primitive_name == NULL)
        throwAssertion(kJointSource, __LINE__, "primitive_name != NULL", nullptr);
    char* copy = copyText(primitive_name);
    utFree(fPrimitiveName);
    fPrimitiveName = copy;
    // The cached full names begin with the primitive name, so they are dropped here and rebuilt by
    // the next getStateName.
    for (char*& name : fFullStateNames) {
        utFree(name);
        name = nullptr;
    }
}

// Fills the width, name and unit tables that the other methods index by state type. An unsupported
// type raises the assertion before any field is written, leaving the manager as it was.
void JointStateMgr::setPrimitiveType(int type) {
    switch (type) {
    case REVOLUTE:
    case PRISMATIC:
        fWidths[0] = 1;
        fWidths[1] = 0;
        fWidths[2] = 1;
        fStateNames[0] = "Position";
        fStateNames[2] = "Velocity";
        fUnits[0] = type == REVOLUTE ? "rad" : "m";
        fUnits[2] = type == REVOLUTE ? "rad/s" : "m/s";
        break;
    case SPHERICAL:
        // A quaternion has four components and so does its derivative, giving this joint 8 states
        // against 2 for a revolute or prismatic one.
        fWidths[0] = 4;
        fWidths[1] = 0;
        fWidths[2] = 4;
        fStateNames[0] = "Quaternion";
        fStateNames[2] = "Quaternion_dot";
        fUnits[0] = "";
        fUnits[2] = "";
        break;
    default:
        throwAssertion(kJointSource, __LINE__, nullptr,
                       "Invalid primitive type passed to JointStateMgr::setPrimitiveType");
    }
    fPrimitiveType = type;
    for (char*& name : fFullStateNames) {
        utFree(name);
        name = nullptr;
    }
}

const char* JointStateMgr::getBlockName() const {
    if (fBlockName == NULL) throwAssertion(kJointSource, __LINE__, "fBlockName != NULL", nullptr);
    return fBlockName;
}

const char* JointStateMgr::getStateIdentifier() const {
    if (fPrimitiveName == NULL)
        throwAssertion(kJointSource, __LINE__, "fPrimitiveName != NULL", nullptr);
    return fPrimitiveName;
}

namespace {

// Joints reject the utility type when a state, its name or its units are asked for. getWidth and
// setBuffer do accept it, because StateVectorMgr::allocateStates calls both for each state type.
void requireNotUtility(StateType type) {
    if (type == UTILITY_STATE)
        throwAssertion(kJointSource, __LINE__, "type != UTILITY_STATE", nullptr);
}

// Guards the array lookups that use the type as an index.
void requireType(StateType type) {
    if (type < 0 || type >= NUM_STATE_TYPES)
        throwAssertion(kJointSource, __LINE__, "type < NUM_STATE_TYPES", nullptr);
}

}  // namespace

int JointStateMgr::getWidth(StateType type) const {
    requireType(type);
    return fWidths[type];
}

void JointStateMgr::setBuffer(StateType type, double* buffer) {
    requireType(type);
    fStates[type] = buffer;
}

void JointStateMgr::setState(StateType type, const double* values) {
    requireType(type);
    requireNotUtility(type);
    // Does nothing when the type has no states or no buffer is attached. memmove permits values to
    // overlap the buffer, which can happen because getState and the host views hand out pointers
    // into it.
    if (fWidths[type] > 0 && fStates[type])
        std::memmove(fStates[type], values,
                     static_cast<std::size_t>(fWidths[type]) * sizeof(double));
}

double* JointStateMgr::getState(StateType type) {
    requireType(type);
    requireNotUtility(type);
    return fStates[type];
}

// Builds the name on first request and caches it. The pointer belongs to the manager and holds
// until the primitive name or type is set again or the manager is destroyed.
const char* JointStateMgr::getStateName(StateType type) {
    requireType(type);
    requireNotUtility(type);
    if (!fFullStateNames[type]) {
        const char* primitive = getStateIdentifier();
        const char* state = fStateNames[type] ? fStateNames[type] : "";
        // Room for both texts, the colon and the terminator: "R1" and "Position" need 2 + 1 + 8 +
        // 1 = 12 bytes for "R1:Position".
        const std::size_t size = std::strlen(primitive) + 1 + std::strlen(state) + 1;
        char* name = static_cast<char*>(utCalloc(size, 1));
        if (!name) throwMallocError();
        std::snprintf(name, size, "%s:%s", primitive, state);
        fFullStateNames[type] = name;
    }
    return fFullStateNames[type];
}

const char* JointStateMgr::getStateUnits(StateType type) {
    requireType(type);
    requireNotUtility(type);
    return fUnits[type] ? fUnits[type] : "";
}

// Needs setPrimitiveType to have run, since the primitive type selects the host class. The caller
// receives a reference of its own from hostObject.
OBInterface* JointStateMgr::getObi() {
    if (fPrimitiveType == REVOLUTE || fPrimitiveType == PRISMATIC) {
        return hostObject(getRPJointStateMgrClass());
    }
    if (fPrimitiveType == SPHERICAL) {
        return hostObject(getSJointStateMgrClass());
    }
    throwAssertion(kJointSource, __LINE__, nullptr,
                   "Invalid primitive type found in JointStateMgr::getObi");
}

void JointStateMgr::print(const double* base) {
    BlockStateMgr::print(base);
    utPrintf("%24.24s: %s\n", "FixedAtT0", fFixedAtT0 ? "true" : "false");
}

// ---- PointCurveStateMgr

PointCurveStateMgr* PointCurveStateMgr::create(const char* blockName) {
    auto* mgr = new PointCurveStateMgr;
    // A null block name is stored as an empty text, so getBlockName has a string to return.
    mgr->fBlockName = copyText(blockName ? blockName : "");
    return mgr;
}

PointCurveStateMgr::~PointCurveStateMgr() { utFree(fBlockName); }

void PointCurveStateMgr::setBuffer(StateType type, double* buffer) {
    // Other types are ignored without an assertion, because StateVectorMgr::allocateStates offers
    // a buffer for each state type to each manager in turn.
    if (type == UTILITY_STATE) fState = buffer;
}

void PointCurveStateMgr::setState(StateType type, const double* values) {
    if (type != UTILITY_STATE)
        throwAssertion(kPointCurveSource, __LINE__, nullptr,
                       "Invalid state type passed to PointCurveStateMgr::setState");
    // The predictor is one double, so just values[0] is read; without a buffer the value is
    // dropped.
    if (fState) *fState = values[0];
}

double* PointCurveStateMgr::getState(StateType type) {
    if (type != UTILITY_STATE)
        throwAssertion(kPointCurveSource, __LINE__, nullptr,
                       "Invalid state type passed to PointCurveStateMgr::getState");
    return fState;
}

const char* PointCurveStateMgr::getStateName(StateType type) {
    if (type != UTILITY_STATE)
        throwAssertion(kPointCurveSource, __LINE__, nullptr,
                       "Invalid state type passed to PointCurveStateMgr::getStateName");
    return "Predictor";
}

const char* PointCurveStateMgr::getStateUnits(StateType type) {
    if (type != UTILITY_STATE)
        throwAssertion(kPointCurveSource, __LINE__, nullptr,
                       "Invalid state type passed to PointCurveStateMgr::getStateUnits");
    return "";
}

OBInterface* PointCurveStateMgr::getObi() { return hostObject(getPointCurveStateMgrClass()); }
