// Domains: the domain-description objects of class "Flowmara.ZfDomainInfo" with their port
// types, which record every call made on them; the callbacks the last registration set; the
// compiles, stops and port-help requests driven through them; and the back door, the feature
// "TorvanicUpdate" that runs the per-mechanism callback with a back-door record.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "corvex/ut.h"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"
#include "FlowmaraInternal.hpp"

struct zfIcon {
    std::string file;
};

ZfPortType::~ZfPortType() = default;
ZfDomainInfo::~ZfDomainInfo() = default;

namespace {

namespace fm = corvex_standin::flowmara;

// The callbacks are shared by all domain-description objects, so the last setting of an index wins
// and stays after the object is gone. One list logs the calls made on those objects, the other the
// callbacks that were run.
struct DomainState {
    std::vector<std::string> calls;
    zfDomainCallback callbacks[kZfDomainCallbackCount] = {};
    std::vector<fm::CallbackCall> callbackCalls;
};

// Allocated once and left alive, so it can still be used while other static objects are being
// destroyed.
DomainState& state() {
    static DomainState* s = new DomainState;  // never destroyed
    return *s;
}

void resetDomains() {
    DomainState& s = state();
    s.calls.clear();
    for (zfDomainCallback& c : s.callbacks) c = nullptr;
    s.callbackCalls.clear();
}

void log(const std::string& call) { state().calls.push_back(call); }

std::string textOf(const char* text) { return text ? text : ""; }

// Puts its own name before each logged call, so setRecord(1, 2) on the port type "a" is logged as
// "a.setRecord 1 2".
class PortType : public ZfPortType {
public:
    explicit PortType(const char* name) : fName(textOf(name)) {}
    void setIcon(zfIcon* icon) override { log(fName + ".setIcon " + (icon ? icon->file : std::string())); }
    void setRecord(uint16_t first, uint16_t second) override {
        log(fName + ".setRecord " + std::to_string(first) + " " + std::to_string(second));
    }
    void addCompatible(ZfPortType* other) override {
        // The cast holds only while each ZfPortType handed in was made by createPortType; another
        // implementation would make it undefined.
        log(fName + ".addCompatible " + (other ? static_cast<PortType*>(other)->fName : std::string()));
    }

private:
    std::string fName;
};

// Owns its port types and icons, so the pointers it hands out stay valid until it is destroyed.
// Growth of the vectors moves only the owning pointers, not the objects.
class DomainInfo : public ZfDomainInfo {
public:
    void setName(const char* name) override { log("setName " + textOf(name)); }
    void setVersion(const char* version) override { log("setVersion " + textOf(version)); }
    void setIconLoader(const char* function) override { log("setIconLoader " + textOf(function)); }
    void setCallback(int index, zfDomainCallback callback) override {
        log("setCallback " + std::to_string(index));
        // An index out of range is logged but not stored. A null callback is stored and so clears
        // its slot.
        if (index >= 0 && index < kZfDomainCallbackCount) state().callbacks[index] = callback;
    }
    void setting(int value) override { log("setting " + std::to_string(value)); }
    ZfPortType* createPortType(const char* name) override {
        log("createPortType " + textOf(name));
        fPortTypes.push_back(std::make_unique<PortType>(name));
        return fPortTypes.back().get();
    }
    zfIcon* loadIcon(const char* file) override {
        log("loadIcon " + textOf(file));
        fIcons.push_back(std::make_unique<zfIcon>(zfIcon{textOf(file)}));
        return fIcons.back().get();
    }

private:
    std::vector<std::unique_ptr<PortType>> fPortTypes;
    std::vector<std::unique_ptr<zfIcon>> fIcons;
};

// Deletes the object as a DomainInfo, so this class may be given only to objects made by
// newDomainInfo.
class DomainInfoClass : public OBClass {
public:
    void destroyObject(OBInterface* object) override { delete static_cast<DomainInfo*>(object->getObject()); }
};

OBClass* domainInfoClass() {
    static OBClass* cls = [] {
        auto* c = new DomainInfoClass();
        c->setName("ZfDomainInfo", true);
        flowmarai::application()->addClass(c);
        return c;
    }();
    return cls;
}

// Throws for an empty slot instead of calling through null. The index itself is not checked here
// and must be in range; the callers pass constants from 0 to 4.
zfDomainCallback registeredCallback(int index) {
    zfDomainCallback callback = state().callbacks[index];
    if (!callback)
        throw std::logic_error("flowmara: no domain has registered callback " + std::to_string(index));
    return callback;
}

// The entry is added after the callback returns, so a callback that throws leaves none. The
// description is kept in place of the argument, whose pointer may not outlive the call.
void* call(int index, const void* argument, const std::string& described, bool backDoor) {
    void* result = registeredCallback(index)(argument);
    state().callbackCalls.push_back(fm::CallbackCall{index, described, backDoor, result});
    return result;
}

void requireModel(const std::string& model) {
    if (fm::blockHandle(model) < 0 || !name_to_block_diagram(model.c_str()))
        throw std::invalid_argument("flowmara: the model '" + model + "' is not open");
}

// "m/sub/block" gives "m". Without a slash, find returns npos and the whole text comes back, so a
// path equal to its own model names the diagram itself.
std::string modelOf(const std::string& path) { return path.substr(0, path.find('/')); }

// feature("TorvanicUpdate", block, inputs...): the block's mechanism through callback 1 with a
// back-door record of the further inputs and the outputs asked for.
void backDoorGateway(int nlhs, cxArray** plhs, int nrhs, const cxArray** prhs) {
    if (nrhs < 1 || !prhs[0] || !cxIsDouble(prhs[0]) || cxGetNumberOfElements(prhs[0]) != 1)
        flowmarai::raise("Flowmara:backdoor:InvalidInput", "The back door takes a block handle first.");
    const double block = cxGetScalar(prhs[0]);
    const std::string path = flowmarai::pathOf(block);
    const std::string model = modelOf(path);
    std::vector<double> blocks;
    // Skipped for an empty path and for the diagram itself, so the list stays empty and the
    // request is refused below.
    if (!path.empty() && path != model)
        for (const std::vector<double>& mechanism : fm::mechanisms(model))
            for (double b : mechanism)
                if (b == block) blocks = mechanism;
    if (blocks.empty())
        flowmarai::raise("Flowmara:backdoor:NoMechanism",
                         "The block " + flowmarai::handleText(block) + " belongs to no mechanism.");
    PMMachineData_tag* md = fm::machineData(model, blocks);
    // The block handle is left out, so a request with three inputs passes on two. The output slots
    // are the caller's own, which lets the callback write its results straight into them.
    pmMachineBackDoor record{const_cast<void*>(fm::blockObject(block)), static_cast<uint32_t>(nlhs), plhs,
                             static_cast<uint32_t>(nrhs - 1), const_cast<cxArray**>(prhs + 1)};
    fm::setMachineBackDoor(md, &record);
    const void* result = call(1, md, path, true);
    fm::setMachineBackDoor(md, nullptr);
    // A non-null result is read as an ErrorRecord, and its text becomes the message of the host
    // error.
    if (result)
        flowmarai::raise("Flowmara:backdoor:Failed", static_cast<const fm::ErrorRecord*>(result)->text);
}

// Its initialiser runs with the other static initialisers, so the feature and the reset function
// are in place without an explicit set-up call.
const bool registered = [] {
    svRegisterFeature(fm::kBackDoorFeature, 0, nullptr, backDoorGateway);
    corvex_standin::addResetFunction(&resetDomains);
    return true;
}();

}  // namespace

namespace corvex_standin {
namespace flowmara {

cxArray* newDomainInfo() {
    (void)registered;
    auto* object = new OBInterface(new DomainInfo, domainInfoClass(), OBDatabaseClient::getExternalClient());
    // The handle is made while this function still holds the object; the local hold is given up
    // only afterwards.
    cxArray* handle = obd::handleOf(object);
    OBInterface::dispose(object);
    return handle;
}

// Refers to the live log, which later calls extend and a reset empties; copy it to keep a
// snapshot.
const std::vector<std::string>& domainCalls() { return state().calls; }

// Gives null both for an index out of range and for an unset callback, where registeredCallback
// would throw on the latter.
zfDomainCallback domainCallback(int index) {
    return index >= 0 && index < kZfDomainCallbackCount ? state().callbacks[index] : nullptr;
}

const std::vector<CallbackCall>& callbackCalls() { return state().callbackCalls; }

void* compile(const std::string& model) {
    requireModel(model);
    // Looks up all three before running one, so a missing callback 2 throws before callback 0 has
    // had an effect.
    for (int index : {0, 1, 2}) registeredCallback(index);
    if (void* error = call(0, model.c_str(), model, false)) return error;
    // The first non-null result ends the compile and is returned. With two mechanisms a full run
    // calls 0, 1, 1, 2; an error in the first mechanism stops after 0, 1. Each mechanism must hold
    // at least one block, as its first one names the entry.
    for (const std::vector<double>& blocks : mechanisms(model))
        if (void* error = call(1, machineData(model, blocks), flowmarai::pathOf(blocks.front()), false)) return error;
    return call(2, model.c_str(), model, false);
}

// Needs only callback 3, and does not check that a compile came before.
void* stop(const std::string& model) {
    requireModel(model);
    return call(3, model.c_str(), model, false);
}

// Passes the address of its own parameter, so the callback must not keep the pointer after it
// returns.
void* portHelp(double block) { return call(4, &block, flowmarai::pathOf(block), false); }

}  // namespace flowmara
}  // namespace corvex_standin
