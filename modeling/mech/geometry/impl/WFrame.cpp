/*
 * Turns a frame's block parameters into position and orientation nodes, first relative to its
 * reference and then composed with that reference's origin and rotation. createWorkingFrames makes
 * the frames from paired static and run-time records and ties them to ports by tag. compile has to
 * run before computeOrientation and computePosition, which assert it and set the nodes that the
 * two getters hand out. The same two methods also bind value pointers, from which
 * getStaticOutputValues and createStaticOutput read plain numbers.
 */
#include "mech/geometry/WFrame.hpp"

#include <cstring>
#include <string>

#include "corvex/ut.h"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/CxBuilder.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechUnits.hpp"
#include "mech/data/Rotations.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/Serialize.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/data/WFrameStaticOutput.hpp"
#include "mech/geometry/PrimitiveState.hpp"

namespace {
const char* const kSource = "wframe";
}

// The strings are kept as pointers to what the static record returns, and compile reads the
// position and orientation of the run-time record later, so both records must outlive the frame.
WFrame::WFrame(double portHandle, const CompoundRuntimeData& r, const CompoundStaticData& s)
    : position(r.getData(FIELD_POSITION)),
      orientation(r.getData(FIELD_ORIENTATION)),
      name(&s.getString(FIELD_NAME)),
      posref(&s.getString(FIELD_POSITION_REFERENCE)),
      poscoord(&s.getString(FIELD_POSITION_ORIGIN)),
      posunits(&s.getString(FIELD_POSITION_UNITS)),
      rotType(s.getInteger(FIELD_ORIENTATION_TYPE)),
      rotref(&s.getString(FIELD_ORIENTATION_FRAME)),
      rotunits(&s.getString(FIELD_ORIENTATION_UNITS)),
      pmImportedID(&s.getString(FIELD_PM_IMPORTED_ID)),
      showPort(s.getString(FIELD_SHOW_PORT)),
      portH(portHandle) {}

// Copies just the inputs and the port handle. The work nodes belong to the manipulator that made
// them, so a copy starts out like a newly constructed frame and needs its own compile.
WFrame::WFrame(const WFrame& o)
    : position(o.position),
      orientation(o.orientation),
      name(o.name),
      posref(o.posref),
      poscoord(o.poscoord),
      posunits(o.posunits),
      rotType(o.rotType),
      rotref(o.rotref),
      rotunits(o.rotunits),
      pmImportedID(o.pmImportedID),
      showPort(o.showPort),
      portH(o.portH) {}

WFrame::~WFrame() = default;

// Record i of s is paired with record i of r, so both must list the frames in the same order. The
// frames are appended to out, and whoever holds out owns them.
void WFrame::createWorkingFrames(const pmu::vector<double>& portHandles, const CompoundStaticData& s,
                                 const CompoundRuntimeData& r, pmu::vector<WFrame*>& out) {
    pmu::map<pmu::string, double> byTag;
    if (!portHandles.empty()) {
        CxArrayCleaner cleaner;
        cxArray* handles = createDoubleMatrix(cleaner, portHandles.data(), portHandles.data() + portHandles.size(), -1, 1);
        cxArray* tags = getParam(handles, "Tag");
        cleaner.add(tags);
        for (std::size_t i = 0; i < portHandles.size(); ++i) {
            // For one port the parameter value is the tag itself; for several it is a cell array
            // with one tag per handle, in the order of the handles.
            const cxArray* tag = portHandles.size() == 1 ? tags : (cxIsCell(tags) ? cxGetCell(tags, i) : nullptr);
            char* text = tag ? cxArrayToString(tag) : nullptr;
            if (!text) continue;  // a port without a text tag attaches no frame
            // insert keeps the first entry of a key: with the tag "B" on handles 10 and 11, a
            // frame named "B" gets 10.
            byTag.insert(std::make_pair(pmu::string(text), portHandles[i]));
            cxFree(text);
        }
    }
    out.reserve(out.size() + s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const CompoundStaticData* srec = s.getCompound(i);
        auto found = byTag.find(srec->getString(FIELD_NAME));
        // A handle of -1 marks a frame whose name matches no port tag.
        const double handle = found == byTag.end() ? -1.0 : found->second;
        out.push_back(new WFrame(handle, *r.getCompound(i), *srec));
    }
}

// Runs once; a repeated call returns at once and keeps the nodes made with the first manipulator.
void WFrame::compile(RuntimeDataManipulator& manipulator) {
    if (compiled) return;
    const UnitTables* tables = getUnitTables();
    RuntimeData* pos = const_cast<RuntimeData*>(position);
    RuntimeData* rot = const_cast<RuntimeData*>(orientation);
    origPos = manipulator.createWork(pos->count);
    scaleByUnit(tables, LENGTH_UNITS, posunits->c_str(), manipulator, pos, origPos);
    RuntimeData* w = manipulator.createWork(rot->count);
    // Only some rotation types are given in angle units; the others are copied unscaled. Either
    // way w is a separate node, so the conversion below does not depend on the case.
    if (rotationUsesAngleUnits(rotType))
        scaleByUnit(tables, ANGLE_UNITS, rotunits->c_str(), manipulator, rot, w);
    else
        manipulator.copy(rot, w);
    validateRotation(rotType, manipulator, w);
    origRot = manipulator.createWork(9);
    manipulator.convertToRotationMatrix(rotType, w, origRot);
    compiled = true;
}

// R is the rotation of the reference frame, null when there is none to apply; actOrientation is
// then the same node as origRot, not a copy.
void WFrame::computeOrientation(RuntimeDataManipulator& manipulator, RuntimeData* R) {
    MECH_ASSERT(compiled, kSource);
    if (!R) {
        actOrientation = origRot;
    } else {
        actOrientation = manipulator.createWork(9);
        // R stands on the left: origRot leads from this frame to its reference, and R leads on
        // from there. Swapping the factors gives another orientation.
        manipulator.multiply(R, origRot, actOrientation, 3, 3, 3, 3, 1);
    }
    manipulator.bindOutput(actOrientation, &actOrientationValues);
}

// Computes o + R * origPos, where a null argument drops its part. With origPos (1, 0, 0), R a
// quarter turn about z and o (0, 0, 5), the product is (0, 1, 0) and the result (0, 1, 5). The sum
// comes last because o is not to be rotated.
void WFrame::computePosition(RuntimeDataManipulator& manipulator, RuntimeData* o, RuntimeData* R) {
    MECH_ASSERT(compiled, kSource);
    RuntimeData* p = origPos;
    if (R) {
        p = manipulator.createWork(origPos->count);
        manipulator.multiply(R, origPos, p, 3, 3, 3, 1, 1);
    }
    if (!o) {
        actPosition = p;
    } else {
        actPosition = manipulator.createWork(p->count);
        manipulator.add(o, p, actPosition);
    }
    manipulator.bindOutput(actPosition, &actPositionValues);
}

RuntimeData* WFrame::getActPosition() const {
    if (!actPosition) throwAssertion(kSource, __LINE__, "actPosition", name->c_str());
    return actPosition;
}

RuntimeData* WFrame::getActOrientation() const {
    if (!actOrientation) throwAssertion(kSource, __LINE__, "actOrientation", name->c_str());
    return actOrientation;
}

// Fills 3, 4 and 9 doubles. Position and orientation are tested separately, and a part without
// bound values is reported as zero offset or as no rotation.
void WFrame::getStaticOutputValues(double* pos, double* rot, double* t) const {
    static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Axis first, then angle: a zero angle about z. The axis has no effect at that angle but is
    // still a unit vector.
    static const double kNoRotation[4] = {0, 0, 1, 0};
    if (actPositionValues)
        std::memcpy(pos, actPositionValues, 3 * sizeof(double));
    else
        std::memset(pos, 0, 3 * sizeof(double));
    if (actOrientationValues) {
        rotationMatrixToVectorAngle(actOrientationValues, rot);
        std::memcpy(t, actOrientationValues, 9 * sizeof(double));
    } else {
        std::memcpy(rot, kNoRotation, sizeof kNoRotation);
        std::memcpy(t, kIdentity, sizeof kIdentity);
    }
}

OBInterface* WFrame::createStaticOutput() const {
    OBClass* cls = getWFrameStaticOutputClass();
    OBInterface* object = cls->createObject(nullptr);
    MECH_ASSERT(object != nullptr, kSource);
    double pos[3], rot[4], t[9];
    getStaticOutputValues(pos, rot, t);
    std::string text(name->c_str(), name->size());
    // set receives untyped pointers, so each entry must match the property at the same index in
    // both position and type; the name is converted to std::string for this reason.
    void* values[] = {&text, pos, rot, t};
    const char* const properties[] = {"Name", "Pos", "Rot", "T"};
    for (int k = 0; k < 4; ++k) {
        OBPropInfo* property = cls->getProperty(properties[k]);
        if (!property) {
            // The object is disposed of first because throwAssertion does not return.
            OBInterface::dispose(object);
            throwAssertion(kSource, __LINE__, "error->getNumberOfErrors() == 0", properties[k]);
        }
        object->set(nullptr, property, values[k]);
    }
    return object;
}

void WFrame::print() const {
    utPrintf("[\n");
    utPrintf("  name = %s\n", name->c_str());
    utPrintf("  portH = %f\n", portH);
    utPrintf("  poscoord = %s\n  posref = %s\n", poscoord->c_str(), posref->c_str());
    utPrintf("  posunits = %s\n  rotunits = %s\n", posunits->c_str(), rotunits->c_str());
    utPrintf("  rotref = %s\n", rotref->c_str());
    utPrintf("  origPos = ");
    printValuesBlock(origPos);
    utPrintf("  origRot = ");
    printValuesBlock(origRot);
    utPrintf("  actPosition = ");
    printValuesBlock(actPosition);
    utPrintf("  actOrientation = ");
    printValuesBlock(actOrientation);
    utPrintf("  pmImportedID = %s\n", pmImportedID->c_str());
    utPrintf("]\n");
}
