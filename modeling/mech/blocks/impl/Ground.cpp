/*
 * Turns a Ground block into a frame named GND placed relative to World, and ties the block to its
 * state vector manager. The factory declares the position and its units, which compile copies into
 * the field layout WFrame expects. The manager's id travels through a block parameter:
 * setStateVectorMgrId writes it as text, compile parses it back, and findOwnStateVectorMgr accepts
 * the manager only if it names this ground.
 */
#include "mech/blocks/Ground.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "flowmara/flowmara.hpp"
#include "mech/blocks/Body.hpp"
#include "mech/blocks/EnvironmentBlock.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "mech/state/StateVectorMgr.hpp"

namespace {

const char* const kSource = "ground";

// The units index the static data and the position indexes the run-time data, so the two numbers
// belong to separate tables.
enum : std::size_t { POSITION_UNITS_FIELD = 2, POSITION_FIELD = 1 };

class CGroundFactory : public MechObjFactory {
public:
    CGroundFactory() {
        addStaticField("CoordPositionUnits", POSITION_UNITS_FIELD, StringParameter::getInstance(),
                       CC_GenericError, nullptr);
        addRuntimeField("CoordPosition", POSITION_FIELD, BasicRuntimeDataParameter::get(1),
                        CC_InvalidGroundLocation, nullptr);
    }
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index,
                    const pmu::vector<double>& ports) override {
        return new CGround(ports, kernel, index);
    }
};

const bool registered = registerClassAtLoad("Ground", CC_GroundName, new CGroundFactory);

// Restores a block's in-callback flag however the scope is left.
class InCallbackFlag {
public:
    // The old value is read before the flag is raised, so with nested scopes the inner one leaves
    // it true and the outermost restores the original.
    explicit InCallbackFlag(zfBlock* block) : fBlock(block), fSaved(pmGetInCallback(block)) {
        pmSetInCallback(block, true);
    }
    ~InCallbackFlag() { pmSetInCallback(fBlock, fSaved); }
    // A copy would restore the flag a second time, possibly after someone else had changed it.
    InCallbackFlag(const InCallbackFlag&) = delete;
    InCallbackFlag& operator=(const InCallbackFlag&) = delete;

private:
    zfBlock* fBlock;
    bool fSaved;
};

}  // namespace

// Gives -1 for null, for text without digits, for a value outside int and for trailing characters
// other than white space: "12 " yields 12, "12x" yields -1. A negative number is returned as it
// stands, and findOwnStateVectorMgr treats it as no id.
int parseStateVectorMgrId(const char* text) {
    if (!text) return -1;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) return -1;
    while (*end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    return *end ? -1 : static_cast<int>(value);
}

CGround::CGround(const pmu::vector<double>& portHandles, MechObjKernelInterface* kernel,
                 std::size_t index)
    : PlainMechObj(kernel, index), fPortHandle(portHandles.empty() ? -1.0 : portHandles[0]),
      fShortName(shortBlockName(kernel->getFullName())) {
    // Keeps each further handle once: ports 5, 7, 5, 7 leave 5 as the main port and a single 7
    // here. With no ports the main handle is -1.
    for (double port : portHandles)
        if (port != fPortHandle && std::find(fOtherPorts.begin(), fOtherPorts.end(), port) == fOtherPorts.end())
            fOtherPorts.push_back(port);
}

CGround::~CGround() {
    delete fFrame;
    delete fFrameStaticData;
    delete fEnvironment;
}

// Can succeed only once per ground, which then owns the block and deletes it in the destructor.
void CGround::setEnvironment(CEnvironmentBlock* eb) {
    if (fEnvironment != NULL) throwAssertion(kSource, __LINE__, "envBlock == NULL", nullptr);
    MECH_ASSERT(eb != NULL, kSource);
    fEnvironment = eb;
}

void CGround::setStateVectorMgrId(int id) {
    fStateVectorMgrId = id;
    // The longest int, -2147483648, takes 11 characters and a terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%i", id);
    setParam("CurrentSystem", getFullName().c_str(), 0.0);
    // Covers only the parameter write below, and the earlier state returns even if that write
    // throws.
    InCallbackFlag flag(getBlock());
    setParam("StateVectorMgrId", text, getHandle());
}

StateVectorMgr* CGround::findOwnStateVectorMgr() const {
    if (fStateVectorMgrId < 0) return nullptr;
    StateVectorMgr* mgr = StateVectorMgr::getMgr(fStateVectorMgrId);
    // An id alone is not enough, since another ground may own the manager registered under it.
    return mgr && mgr->getGroundPath() == getFullName() ? mgr : nullptr;
}

void CGround::compile(RuntimeDataManipulator* manipulator) {
    {
        // The parameter value is needed only for parsing, so its cleanup is confined to this
        // block; the text copy is freed separately.
        CxArrayCleaner cleaner;
        cxArray* value = getParam("StateVectorMgrId", getHandle());
        cleaner.add(value);
        char* text = cxArrayToString(value);
        fStateVectorMgrId = parseStateVectorMgrId(text);
        cxFree(text);
    }
    const CompoundStaticData* s = getStaticData();
    auto* statics = new CompoundStaticData(12);
    delete fFrameStaticData;
    // Stored in the member before it is filled, so the destructor can still release it if a later
    // step throws.
    fFrameStaticData = statics;
    statics->setValue(WFrame::FIELD_NAME, new StringData("GND"));
    statics->setValue(WFrame::FIELD_POSITION_ORIGIN, new StringData("World"));
    statics->setValue(WFrame::FIELD_POSITION_REFERENCE, new StringData("World"));
    statics->setValue(WFrame::FIELD_POSITION_UNITS,
                      new StringData(s->getString(POSITION_UNITS_FIELD)));
    statics->setValue(WFrame::FIELD_ORIENTATION_TYPE, new IntegerData(1));
    statics->setValue(WFrame::FIELD_ORIENTATION_UNITS, new StringData("deg"));
    statics->setValue(WFrame::FIELD_ORIENTATION_FRAME, new StringData("World"));
    statics->setValue(WFrame::FIELD_PM_IMPORTED_ID, new StringData(""));
    statics->setValue(WFrame::FIELD_SHOW_PORT, new StringData(""));
    CompoundRuntimeData* runtime = manipulator->createCompound(12);
    runtime->setValue(WFrame::FIELD_POSITION, getRuntimeData()->getData(POSITION_FIELD));
    runtime->setValue(WFrame::FIELD_ORIENTATION, manipulator->createWork(3));
    delete fFrame;
    // Cleared first because a throwing WFrame constructor would otherwise leave the destructor a
    // deleted pointer.
    fFrame = nullptr;
    fFrame = new WFrame(fPortHandle, *runtime, *statics);
    fFrame->compile(*manipulator);
}
