/*
 * Connects a two-sided block to its bodies and manages the record of its sensors. The first
 * connectBody call reads the block's port handles; each call then matches the edge port against
 * them and stores the body and its working frame on the base or follower side.
 * expressInReferenceFrame rotates vectors with those two frames, so both sides must be connected
 * before it is used. The sensor functions work as a set: one allocates the record, one fills it
 * range by range, and one frees it.
 */
#include "mech/blocks/Edge.hpp"

#include "corvex/cx.h"
#include "corvex/ut.h"
#include "mech/blocks/Body.hpp"
#include "mech/blocks/IO.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/Primitive.hpp"
#include "mech/geometry/WFrame.hpp"
#include "BlockErrors.hpp"
#include "HostMemory.hpp"

namespace {

const char* const kSource = "edge";

// The first handle of one side's port list; a side without ports is an assertion.
double firstHandle(const cxArray* ports, int line, const char* condition) {
    if (!ports || !cxIsNumeric(ports) || cxGetNumberOfElements(ports) == 0)
        throwAssertion(kSource, line, condition, nullptr);
    return cxGetScalar(ports);
}

}  // namespace

CEdge::CEdge(MechObjKernelInterface* kernel, std::size_t index) : MechObj(kernel, index) {}

CEdge::~CEdge() = default;

// Copies the pointers, not what they point to, so afterwards both edges refer to the same bodies
// and frames.
void CEdge::takeConnections(const CEdge& other) {
    fBasePort = other.fBasePort;
    fFollowerPort = other.fFollowerPort;
    fBaseBody = other.fBaseBody;
    fFollowerBody = other.fFollowerBody;
    fBaseFrame = other.fBaseFrame;
    fFollowerFrame = other.fFollowerFrame;
    setCompiled(other.isCompiled());
    setMachine(other.getMachine());
}

void CEdge::readPortHandles() {
    CxArrayCleaner cleaner;
    cxArray* handles = getParam("PortHandles", getHandle());
    cleaner.add(handles);
    // A null, non-struct or empty value leaves both fields null, which firstHandle then turns into
    // an assertion.
    const bool isStruct = handles && cxIsStruct(handles) && cxGetNumberOfElements(handles) > 0;
    const cxArray* left = isStruct ? cxGetField(handles, 0, "LConn") : nullptr;
    const cxArray* right = isStruct ? cxGetField(handles, 0, "RConn") : nullptr;
    const double base = firstHandle(left, __LINE__, "cxGetNumberOfElements(cx_lconn) > 0");
    const double follower = firstHandle(right, __LINE__, "cxGetNumberOfElements(cx_rconn) > 0");
    // Both members are set only after both lookups succeed, so a missing follower port does not
    // leave fBasePort looking as if the handles had been read.
    fBasePort = base;
    fFollowerPort = follower;
}

void CEdge::attach(MechObj*& side, WFrame*& frame, MechObj* body, double bodyPort) {
    if (side) {
        // Two bodies on one port: only a branching bar absorbed into the edge can wire them.
        pmu::string text = "more than one body is connected to one port of this block: ";
        text += side->getFullName();
        text += " and ";
        text += body->getFullName();
        ErrExcept* e = mechblocks::makeBlockError(*this, text.c_str());
        mechblocks::addObjectBlock(e, side);
        mechblocks::addObjectBlock(e, body);
        throw e;
    }
    auto* b = dynamic_cast<CBody*>(body);
    if (!b) throwAssertion(kSource, __LINE__, "dynamic_cast<CBody *>(body) != NULL", nullptr);
    // The frame is fetched before side is set: if the lookup throws, the side still counts as
    // unconnected.
    frame = b->getWorkingFrame(bodyPort);
    side = body;
}

void CEdge::connectBody(MechObj* body, double edgePort, double bodyPort) {
    // A base port of -1.0 means the handles have not been read, so later connections reuse the
    // stored ones.
    if (fBasePort == -1.0) readPortHandles();
    if (body == NULL) throwAssertion(kSource, __LINE__, "body != NULL", nullptr);
    // With handles 12 and 13, edge port 12 fills the base side, 13 the follower side, and 14 ends
    // in the error below.
    if (edgePort == fBasePort) {
        attach(fBaseBody, fBaseFrame, body, bodyPort);
    } else if (edgePort == fFollowerPort) {
        attach(fFollowerBody, fFollowerFrame, body, bodyPort);
    } else {
        // The body's block is listed in the error only when it has one, hence the count of 2 or 1.
        const void* blocks[2] = {getBlock(), body->getBlock()};
        throw new ErrExcept(blocks, blocks[1] ? 2 : 1, CC_InvalidBodyEdgeConnection);
    }
}

bool CEdge::hasSensorOutput(std::initializer_list<int32_t> codes) {
    if (!hasSensors()) return false;
    for (MechObj* object : *getSensors()) {
        // The cast is unchecked, so the sensor list must hold nothing but CIO objects.
        const auto* io = static_cast<const CIO*>(object);
        const int32_t* own = io->getIOCodes();
        // A sensor with a null code array is skipped; the first match with one of the wanted codes
        // ends the search.
        for (uint64_t k = 0; own && k < io->getIOCount(); ++k)
            for (int32_t code : codes)
                if (own[k] == code) return true;
    }
    return false;
}

RuntimeData* CEdge::expressInReferenceFrame(RuntimeDataManipulator& manipulator, int referenceFrame,
                                            RuntimeData* vector) const {
    MECH_ASSERT(fBaseFrame != NULL && fFollowerFrame != NULL, kSource);
    return rotateAxis(manipulator, referenceFrame, vector, fBaseFrame->getActOrientation(),
                      fFollowerFrame->getActOrientation());
}

EnumStrParameter* CEdge::getSideParameter() {
    // Built on the first call and never deleted, so the returned pointer stays valid until the
    // program ends.
    static EnumStrParameter* table = [] {
        auto* t = new EnumStrParameter;
        t->addValue("Base", SIDE_BASE);
        t->addValue("Follower", SIDE_FOLLOWER);
        return t;
    }();
    return table;
}

EnumStrParameter* CEdge::getReferenceFrameParameter() { return getReferenceFrameTable(); }

Sensor* CEdge::allocateSensorRecord(uint32_t n, bool withPrimitive) {
    Sensor* record = mechblocks::hostArray<Sensor>(1);
    record->n = n;
    // A record for no outputs carries a count of 0 and gets no arrays.
    if (n == 0) return record;
    try {
        record->T = mechblocks::hostArray<pmArrayRead*>(n);
        record->outputScaling = mechblocks::hostArray<double>(n);
        if (withPrimitive) record->primitive = mechblocks::hostArray<int32_t>(n);
        record->sensorType = mechblocks::hostArray<int32_t>(n);
        record->sensedSide = mechblocks::hostArray<int32_t>(n);
        record->transform2D = mechblocks::hostArray<pmArrayRead*>(n);
    } catch (...) {
        // Frees a half-built record before passing the exception on. freeSensorRecord hands every
        // array pointer to utFree, so those not yet allocated, and primitive when it was not
        // requested, must be null.
        freeSensorRecord(record);
        throw;
    }
    return record;
}

void CEdge::freeSensorRecord(Sensor* record) {
    if (!record) return;
    utFree(record->T);
    utFree(record->outputScaling);
    utFree(record->primitive);
    utFree(record->sensorType);
    utFree(record->sensedSide);
    utFree(record->transform2D);
    utFree(record);
}

// Fills entries first to first + count - 1 and returns the next free index, so calls can be
// chained: first 2 and count 3 fill 2, 3 and 4 and return 5. The caller must have allocated the
// record large enough.
uint64_t CEdge::fillSensorEntries(RuntimeDataManipulator& manipulator, Sensor* record, uint64_t first,
                                  uint64_t count, const int32_t* codes, const double* scales, int32_t sensedSide,
                                  bool absolute, WFrame* frame) {
    MECH_ASSERT(absolute || frame != NULL, kSource);
    // All entries of this call share one orientation reader; an absolute measurement passes null
    // instead of a frame's orientation, which is why frame may then be null.
    pmArrayRead* T = manipulator.getArrayRead(absolute ? nullptr : frame->getActOrientation());
    for (uint64_t k = 0; k < count; ++k, ++first) {
        record->sensorType[first] = codes[k];
        record->outputScaling[first] = scales[k];
        record->sensedSide[first] = sensedSide;
        record->T[first] = T;
        // Each entry gets its own nine-value work array, started from the identity, so transforms
        // can differ between outputs.
        RuntimeData* transform = manipulator.createWork(9, manipulator.identity->values);
        record->transform2D[first] = manipulator.getArrayRead(transform);
    }
    return first;
}
