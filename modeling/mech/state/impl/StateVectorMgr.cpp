/*
 * Gathers the block state managers of one machine into a single contiguous state vector and offers
 * that vector, its names and its block information to the host. Managers are added first; the
 * first request that needs the layout then allocates the vector and gives each block manager
 * pointers into it, after which no more can be added. Vector managers are found by id in a small
 * hash table and live by a reference count. Host properties run their work through guarded, which
 * turns library exceptions into host errors.
 */
#include "mech/state/StateVectorMgr.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "corvex/ut.h"
#include "hostctx/VarNames.hpp"
#include "mech/data/MechApplication.hpp"
#include "mech/data/MechErrors.hpp"
#include "StateMgrHost.hpp"

using namespace mechstate;

namespace {

const char* const kSource = "statevectormgr";
const char* const kGone = "The state vector manager of this object";
constexpr int kBuckets = 10;

// Allocated on the heap and not deleted here, so the table outlives static destruction and can
// still be reached by managers destroyed late.
pmu::list<StateVectorMgr*>* buckets() {
    static auto* b = new pmu::list<StateVectorMgr*>[kBuckets];
    return b;
}
// Forces the table to be created while the program loads instead of at the first lookup.
const bool bucketsMade = (buckets(), true);

int32_t nextId = 0;

// The id must not be negative, since the remainder would then be a negative index; getMgr checks
// this before it calls here. Id 23 falls in bucket 3.
pmu::list<StateVectorMgr*>& bucketOf(int id) { return buckets()[id % kBuckets]; }

// Ids must be unique among registered managers, because getMgr returns the first match in a
// bucket.
void registerMgr(StateVectorMgr* mgr) {
    if (mgr == NULL) throwAssertion(kSource, __LINE__, "mgr != NULL", nullptr);
    if (StateVectorMgr::getMgr(mgr->getId()) != NULL)
        throwAssertion(kSource, __LINE__, "getMgr(mgr->getId()) == NULL", nullptr);
    bucketOf(mgr->getId()).push_front(mgr);
}

void unregisterMgr(StateVectorMgr* mgr) {
    if (StateVectorMgr::getMgr(mgr->getId()) == NULL)
        throwAssertion(kSource, __LINE__, "getMgr(mgr->getId()) != NULL", nullptr);
    bucketOf(mgr->getId()).remove(mgr);
}

char* copyText(const char* text) {
    char* copy = pmStrdup(text);
    if (!copy) throwMallocError();
    return copy;
}

// Accepts null and a record without names, and resets the caller's pointer so the next
// getStateNames builds a new record.
void freeStateNames(StateNamesValue*& names) {
    if (!names) return;
    for (int32_t k = 0; k < names->count; ++k) utFree(names->names[k]);
    utFree(names->names);
    utFree(names);
    names = nullptr;
}

// The "array of strings" data type of "StateNames": values are StateNamesValue records, host
// arrays n x 1 cell arrays of texts (0 x 1 for none).
class StateNamesType : public OBDataType, public CorvexConversion {
public:
    const char* getName() const override { return "StateVectorMgr state names"; }
    bool isEqual(const void* a, const void* b) const override { return a == b; }
    void* copyValue(const void*) const override { return nullptr; }
    void freeValue(void*) const override {}  // the manager keeps its names
    CorvexConversion* getCorvexConversion() const override {
        return const_cast<StateNamesType*>(this);
    }
    void* convertFromCorvexArray(const cxArray*) override {
        throw new GenericException("State names cannot be set.");
    }
    cxArray* convertToCorvexArray(const void* value) override {
        const auto* names = static_cast<const StateNamesValue*>(value);
        // A null record converts like an empty one, to a 0 x 1 cell array.
        const std::size_t n = names ? static_cast<std::size_t>(names->count) : 0;
        cxArray* cell = cxCreateCellMatrix(n, 1);
        for (std::size_t k = 0; k < n; ++k) cxSetCell(cell, k, cxCreateString(names->names[k]));
        return cell;
    }
    static OBDataType* get() {
        // The type is created and added to the repository once, on the first call, and shared by
        // later callers.
        static OBDataType* type = [] {
            auto* t = new StateNamesType;
            OBTypeRepository::addType(t);
            return static_cast<OBDataType*>(t);
        }();
        return type;
    }
};

StateVectorMgr* managerOf(OBInterface* object) {
    return static_cast<StateVectorMgr*>(linkTarget(object, kGone));
}

// A property whose get and set run the manager's operation in an exception scope: an error of
// the library is a host error with its text, an assertion is reported and reads as empty.
template <class Body>
auto guarded(Body&& body) -> decltype(body()) {
    PRAderuzide* error = nullptr;
    try {
        return body();
    } catch (PRAderuzide* e) {
        error = e;
    } catch (PMAssertion* assertion) {
        delete assertion;
        reportAssertionToHost(" Forced Assertion: ", kSource, __LINE__, "Torvanic Assertion");
        // Yields the value-initialized result, a null pointer for the getters and 0 for a width.
        return decltype(body())();
    }
    // The text is copied before the exception that owns it is deleted, and the host error is
    // thrown after the handlers have ended.
    const std::string text = error->getMessage();
    delete error;
    raiseHostText(text);
}

// A read-only property computed by a plain function pointer, which lets getStateVectorMgrClass
// define its getters as lambdas without captures.
class VoidPI : public OBPropInfoTemplate {
public:
    using Getter = void* (*)(StateVectorMgr&);
    VoidPI(const char* name, OBDataType* type, Getter get)
        : OBPropInfoTemplate(name, type), fGet(get) {
        if (type == NULL) throwAssertion(kSource, __LINE__, "data_type != NULL", nullptr);
        checkProperty(kSource, name, get != nullptr, true, false);
        setAccess("PublicSet", false);
        setAccess("PrivateSet", false);
    }
    void* getValue(OBDatabaseClient*, OBInterface* object) override {
        StateVectorMgr* mgr = managerOf(object);
        return guarded([&] { return fGet(*mgr); });
    }

private:
    Getter fGet;
};

// Exposes the whole state vector as "X". Reading gives a view into the manager's memory and not a
// copy, so the record is released without touching the states.
class StatePI : public OBPropInfoTemplate {
public:
    StatePI() : OBPropInfoTemplate("X", NRealsDataType::getType()) {}
    void* getValue(OBDatabaseClient*, OBInterface* object) override {
        StateVectorMgr* mgr = managerOf(object);
        return guarded([&]() -> void* { return viewOfStates(mgr->getWidth(), mgr->getX()); });
    }
    void setValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        StateVectorMgr* mgr = managerOf(object);
        const auto* v = static_cast<const NRealsValue*>(value);
        // Asking for the width also allocates the vector if needed. The length is checked because
        // setX copies exactly that many doubles from a bare pointer.
        const int width = guarded([&] { return mgr->getWidth(); });
        if (!v || v->count != width) {
            char text[512];
            std::snprintf(text, sizeof text, "State vector for %s must be of length %i",
                          mgr->getName(), width);
            raiseHostText(text);
        }
        guarded([&] {
            mgr->setX(v->values);
            return 0;
        });
    }
    void releaseValue(OBDatabaseClient*, OBInterface*, void* value) override {
        releaseStateView(value);
    }
};

class BlockStateMgrPI : public OBPropInfoTemplate {
public:
    BlockStateMgrPI()
        : OBPropInfoTemplate("BlockStates",
                             OBInterfaceVectorType::getType(getBlockStateMgrClass())) {
        setAccess("PublicSet", false);
        setAccess("PrivateSet", false);
    }
    void* getValue(OBDatabaseClient*, OBInterface* object) override {
        StateVectorMgr* mgr = managerOf(object);
        auto* v = new Vector;
        const pmu::list<BlockStateMgr*>* list = mgr->getBlockStateMgrs();
        // The list is null until managers have been added, and the property then reads as an empty
        // vector.
        if (list)
            for (BlockStateMgr* m : *list) v->addElement(m->getObi());
        return v;
    }
    void releaseValue(OBDatabaseClient*, OBInterface*, void* value) override {
        auto* v = static_cast<Vector*>(value);
        if (!v) return;
        // getObi gave out one reference per element, so each is returned here before the vector
        // itself is deleted.
        for (int k = 0; k < v->getNumberOfElements(); ++k)
            static_cast<OBInterface*>(v->getElement(k))->releaseReference();
        delete v;
    }
};

// Destroying the host object releases the manager it holds.
class StateVectorMgrClass : public LinkedClass {
public:
    void destroyObject(OBInterface* object) override {
        auto* link = object ? static_cast<HostLink*>(object->getObject()) : nullptr;
        if (link && link->target) {
            auto* mgr = static_cast<StateVectorMgr*>(link->target);
            // release must come before destroy, which does nothing while references remain. If
            // other holders exist the manager survives, and just the link is deleted by the base
            // class below.
            mgr->release();
            StateVectorMgr::destroy(mgr);
        }
        LinkedClass::destroyObject(object);
    }
};

}  // namespace

// Replaces each occurrence one for one, so the length stays the same. The result is built apart
// and assigned at the end, which keeps from and to valid even if they refer into text.
void replaceChar(pmu::string& text, const char& from, const char& to) {
    pmu::string out;
    for (std::size_t i = 0; i < text.size(); ++i) out += text[i] == from ? to : text[i];
    text = out;
}

OBClass* getStateVectorMgrClass() {
    static OBClass* cls = [] {
        OBClass* c = new StateVectorMgrClass;
        c->setName("StateVectorMgr", true);
        c->addProperty(
            new VoidPI("MachineName", StringType::getType(),
                       [](StateVectorMgr& m) -> void* { return new std::string(m.getName()); }));
        c->addProperty(new StatePI);
        c->addProperty(new BlockStateMgrPI);
        c->addProperty(
            new VoidPI("StateNames", StateNamesType::get(), [](StateVectorMgr& m) -> void* {
                // Hands out the manager's own cached record; StateNamesType::freeValue leaves it
                // alone for that reason.
                return const_cast<StateNamesValue*>(m.getStateNames());
            }));
        c->addMethod(DisplayMI::create(c));
        getMechApplication()->addClass(c);
        return c;
    }();
    return cls;
}

// The id is taken from a running counter and registered before initialize passes it to the ground
// block, so the ground receives an id that getMgr can already resolve.
StateVectorMgr::StateVectorMgr(StateVectorGround* ground, const char* name)
    : fId(nextId++), fBlockInfo(new pmu::vector<statenamedata_tag>) {
    registerMgr(this);
    initialize(ground, name);
}

StateVectorMgr::~StateVectorMgr() {
    // release already unregisters a manager whose count falls to zero, and unregistering it a
    // second time would raise the assertion in unregisterMgr.
    if (fRefCount > 0 && getMgr(fId) == this) unregisterMgr(this);
    freeContents();
    destroyBlockInfoArray();
    delete fBlockInfo;
}

// Overwrites the pointers without freeing them, so it may run only on a new manager or after
// freeContents. A null name falls back to the ground's block path, and to an empty text when there
// is no ground either.
void StateVectorMgr::initialize(StateVectorGround* ground, const char* name) {
    fGroundPath = ground ? ground->getBlockPath() : pmu::string();
    fName = copyText(name ? name : fGroundPath.c_str());
    fX = nullptr;
    fWidth = 0;
    fManagers = nullptr;
    fStateNames = nullptr;
    fBlockInfo->clear();
    if (ground) ground->setStateVectorMgrId(fId);
}

void StateVectorMgr::freeContents() {
    utFree(fName);
    fName = nullptr;
    utFree(fX);
    fX = nullptr;
    fWidth = 0;
    if (fManagers) {
        // The block managers are owned by this object once added. Deleting them also cuts the
        // links of their host objects.
        for (BlockStateMgr* m : *fManagers) delete m;
        delete fManagers;
        fManagers = nullptr;
    }
    freeStateNames(fStateNames);
}

// Starts over with an empty set of managers but keeps the id and the reference count, so existing
// holders and lookups by id still reach this object.
void StateVectorMgr::reinitialize(StateVectorGround* ground, const char* name) {
    freeContents();
    initialize(ground, name);
}

StateVectorMgr* StateVectorMgr::getMgr(int id) {
    if (id < 0) throwAssertion(kSource, __LINE__, "id >= 0", nullptr);
    for (StateVectorMgr* mgr : bucketOf(id)) {
        if (mgr->getId() == id) return mgr;
    }
    return nullptr;
}

StateVectorMgr* StateVectorMgr::addRef() {
    ++fRefCount;
    return this;
}

// Dropping the last reference empties and unregisters the manager but does not delete it; the
// caller follows with destroy to free the memory.
void StateVectorMgr::release() {
    if (!(fRefCount > 0)) throwAssertion(kSource, __LINE__, "fRefCount > 0", nullptr);
    if (--fRefCount > 0) return;
    freeContents();
    destroyBlockInfoArray();
    fBlockInfo->clear();
    unregisterMgr(this);
}

void StateVectorMgr::destroy(StateVectorMgr* mgr) {
    if (!mgr || mgr->fRefCount > 0) return;
    delete mgr;
}

// Takes ownership of the managers but not of the list, and skips null entries. It must run before
// the vector is allocated, because the widths and buffer addresses are fixed from then on.
void StateVectorMgr::addBlockStateMgrs(const pmu::list<BlockStateMgr*>* managers) {
    if (!managers) return;
    if (fX != NULL) throwAssertion(kSource, __LINE__, "fX == NULL", nullptr);
    if (!fManagers) fManagers = new pmu::list<BlockStateMgr*>;
    for (BlockStateMgr* m : *managers)
        if (m) fManagers->push_back(m);
}

// Runs at most one successful allocation; without managers or with a total width of zero, fX stays
// null and a later call tries again. calloc-style allocation starts the states at zero.
void StateVectorMgr::allocateStates() {
    if (fX || !fManagers) return;
    int width = 0;
    for (BlockStateMgr* m : *fManagers)
        for (int t = 0; t < NUM_STATE_TYPES; ++t) width += m->getWidth(static_cast<StateType>(t));
    if (width == 0) return;
    fX = static_cast<double*>(utCalloc(static_cast<std::size_t>(width), sizeof(double)));
    if (!fX) throwMallocError();
    fWidth = width;
    double* p = fX;
    // The vector is ordered by state type first and by manager second. A revolute joint followed
    // by a spherical one has width 10: index 0 is the revolute position, 1 to 4 the quaternion, 5
    // the revolute velocity and 6 to 9 the quaternion derivative. getStateNames and buildBlockInfo
    // walk in the same order and must change together with this loop.
    for (int t = 0; t < NUM_STATE_TYPES; ++t) {
        for (BlockStateMgr* m : *fManagers) {
            m->setBuffer(static_cast<StateType>(t), p);
            p += m->getWidth(static_cast<StateType>(t));
        }
    }
}

int StateVectorMgr::getWidth() {
    allocateStates();
    return fWidth;
}

double* StateVectorMgr::getX() {
    allocateStates();
    return fX;
}

// Copies getWidth() doubles, so values must hold at least that many. memmove allows the source to
// be a view of this same vector.
void StateVectorMgr::setX(const double* values) {
    allocateStates();
    if (fX && values) std::memmove(fX, values, static_cast<std::size_t>(fWidth) * sizeof(double));
}

const pmu::list<BlockStateMgr*>* StateVectorMgr::getBlockStateMgrs() {
    allocateStates();
    return fManagers;
}

namespace {

char* formatName(const char* format, const char* block, const char* state, int index) {
    // The first snprintf measures the text and the second writes it. The format "%s:%s" leaves
    // index unused, which printf functions permit.
    const int size = std::snprintf(nullptr, 0, format, block, state, index) + 1;
    char* name = static_cast<char*>(utCalloc(static_cast<std::size_t>(size), 1));
    if (!name) throwMallocError();
    std::snprintf(name, static_cast<std::size_t>(size), format, block, state, index);
    return name;
}

}  // namespace

// The record is built once and kept until the contents are freed, and it stays the manager's
// property. With no states it has a count of 0 and no name array.
const StateNamesValue* StateVectorMgr::getStateNames() {
    if (fStateNames) return fStateNames;
    allocateStates();
    auto* names = static_cast<StateNamesValue*>(utCalloc(1, sizeof(StateNamesValue)));
    if (!names) throwMallocError();
    names->owned = 1;
    fStateNames = names;
    if (fWidth == 0) return fStateNames;
    names->names = static_cast<char**>(utCalloc(static_cast<std::size_t>(fWidth), sizeof(char*)));
    if (!names->names) throwMallocError();
    for (int t = 0; t < NUM_STATE_TYPES; ++t) {
        const auto type = static_cast<StateType>(t);
        for (BlockStateMgr* m : *fManagers) {
            const int w = m->getWidth(type);
            if (w == 0) continue;
            const char* block = m->getBlockName();
            const char* state = m->getStateName(type);
            // A single state has no number: "B:R1:Position". Wider ones are numbered from 1, so a
            // quaternion gives "B:S1:Quaternion:1" to "B:S1:Quaternion:4".
            if (w == 1) {
                names->names[names->count++] = formatName("%s:%s", block, state, 0);
            } else {
                for (int i = 1; i <= w; ++i)
                    names->names[names->count++] = formatName("%s:%s:%d", block, state, i);
            }
        }
    }
    return fStateNames;
}

void StateVectorMgr::clearBlockInfo() { fBlockInfo->clear(); }

// Makes one entry per manager and state type with a nonzero width, in vector order, and replaces
// any earlier entries. Call it before getBlockInfoArray, which converts the entries as they stand.
void StateVectorMgr::buildBlockInfo() {
    allocateStates();
    fBlockInfo->clear();
    if (fWidth == 0) return;
    for (int t = 0; t < NUM_STATE_TYPES; ++t) {
        const auto type = static_cast<StateType>(t);
        for (BlockStateMgr* m : *fManagers) {
            const int w = m->getWidth(type);
            if (w == 0) continue;
            statenamedata_tag element;
            element.width = static_cast<uint64_t>(w);
            element.name = m->getStateName(type);
            // Turns "R1:Position" into "R1.Position". This is done before the variable name is put
            // in front, so that part is left as generated.
            replaceChar(element.name, ':', '.');
            element.pathAlias = m->getBlockName();
            fBlockInfo->push_back(element);
        }
    }
    // Each block's path once, in the order first met.
    pmu::vector<pmu::string> paths;
    pmu::map<pmu::string, std::size_t> pathIndex;
    pmu::vector<std::size_t> position;
    for (const statenamedata_tag& e : *fBlockInfo) {
        // emplace keeps an existing entry and returns it, so a repeated path finds its first
        // index. Paths A, B, A, B leave paths as A, B and position as 0, 1, 0, 1.
        const auto found = pathIndex.emplace(e.pathAlias, paths.size());
        if (found.second) paths.push_back(e.pathAlias);
        position.push_back(found.first->second);
    }
    pmu::vector<pmu::string> varNames;
    pmc::fullblocknametovarname(varNames, paths, pmu::vector<pmu::string>());
    for (std::size_t i = 0; i < fBlockInfo->size(); ++i) {
        statenamedata_tag& e = (*fBlockInfo)[i];
        // position maps the entry back to its path's variable name, so entries of the same block
        // share one prefix.
        pmu::string name = varNames[position[i]];
        name += ".";
        name += e.name;
        e.name = name;
    }
}

void StateVectorMgr::destroyBlockInfoArray() {
    cxDestroyArray(fBlockInfoArray);
    fBlockInfoArray = nullptr;
}

// Converts the current entries to a 1 x n struct array, and leaves the pointer null when there are
// none. Field numbers 0, 1 and 2 below follow the order of the names in fields.
void StateVectorMgr::createBlockInfoArray() {
    destroyBlockInfoArray();
    const std::size_t n = fBlockInfo->size();
    if (n == 0) return;
    const char* fields[] = {"width", "name", "pathAlias"};
    cxArray* s = cxCreateStructMatrix(1, n, 3, fields);
    for (std::size_t i = 0; i < n; ++i) {
        const statenamedata_tag& e = (*fBlockInfo)[i];
        cxSetFieldByNumber(s, i, 0, cxCreateDoubleScalar(static_cast<double>(e.width)));
        cxSetFieldByNumber(s, i, 1, cxCreateString(e.name.c_str()));
        cxSetFieldByNumber(s, i, 2, cxCreateString(e.pathAlias.c_str()));
    }
    cxSetArrayScope(s, 0);
    fBlockInfoArray = s;
}

// Rebuilds the array on each call and destroys the previous one, so a returned pointer is good
// only until the next call, and the manager keeps ownership.
cxArray* StateVectorMgr::getBlockInfoArray() {
    createBlockInfoArray();
    return fBlockInfoArray;
}

void StateVectorMgr::print() {
    utPrintf("StateVectorMgr for: %s\n", getName());
    // Fetching the list first allocates the vector, so fX below is the base from which the block
    // managers compute their offsets.
    const pmu::list<BlockStateMgr*>* list = getBlockStateMgrs();
    if (!list) return;
    for (BlockStateMgr* m : *list) {
        m->print(fX);
        utPrintf("\n");
    }
}

// Wraps this manager in a new host object on each call. No reference is added here, yet destroying
// that object calls release, so the caller must have a counted reference ready for it to consume.
cxArray* StateVectorMgr::toHostArray() {
    OBClass* cls = getStateVectorMgrClass();
    OBInterface* object = makeLinkedObject(cls, this);
    object->setNoCycleDetectionFlag(true);
    cxArray* array =
        OBInterfaceType::getType(cls)->getCorvexConversion()->convertToCorvexArray(object);
    // Gives up the local hold on the object once the conversion has produced the array.
    OBInterface::dispose(object);
    return array;
}
