// The view nodes of bodies.
#include "mech/view/VisBodyData.hpp"

#include <algorithm>

#include "corvex/ut.h"
#include "math3d/Matrix3x3.hpp"
#include "math3d/Quaternion.hpp"
#include "mech/blocks/Body.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechUnits.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/view/MechVisManager.hpp"
#include "mech/view/MechVisRec.hpp"
#include "vis/visdata/Options.hpp"

namespace {

// Static items of the body's dialog that the view reads.
const std::size_t kGraphicsModeItem = 6;
const std::size_t kAttachedToCSItem = 9;
const std::size_t kGraphicsFileItem = 10;

std::string nameOf(const CBody* body) {
    const pmu::string& name = body->getShortName();
    return std::string(name.c_str(), name.size());
}

// Highlights or unhighlights the body's system when the model asks for it.
void select(const CBody* body, bool on) {
    pm_vis::MechModelOptions options;
    MechVisManager::instance().getModelOptions(options, body->getHandle());
    if (!options.highlightModel) return;
    if (on)
        mech::highlight_zfsystem(body->getHandle());
    else
        mech::unhighlight_zfsystem(body->getHandle());
}

const CBody& checked(const CBody* body, const char* source) {
    // The line passed on is this one for every caller, so source is what tells the nodes apart.
    // The dereference below relies on throwAssertion not returning.
    if (!body) throwAssertion(source, __LINE__, "mParent != NULL", nullptr);
    return *body;
}

// The rotation of nine values read column by column.
math3d::Quaternion rotationOf(const double* columns) {
    // The nine values fill the matrix row by row, so the transpose puts the columns back in place.
    // For 0 1 0, -1 0 0, 0 0 1 this gives the quarter turn about z that takes x to y; without it
    // the turn would go the other way.
    return math3d::Quaternion(math3d::Matrix3x3(columns).transpose());
}

// The first frame of that name, or the end of the list.
pmu::vector<WFrame*>::const_iterator findFrame(const pmu::vector<WFrame*>& frames, const char* name) {
    return std::find_if(frames.begin(), frames.end(), [name](const WFrame* f) { return f->getName() == name; });
}

// The pose of the body's frame "CG" (the assertion "iter != wfrmList.end()" without one).
math3d::Transform3 cgPose(const CBody& body) {
    const pmu::vector<WFrame*>& frames = body.getWorkingFrames();
    auto cg = findFrame(frames, "CG");
    if (cg == frames.end()) throwAssertion("visbodydata", __LINE__, "iter != wfrmList.end()", nullptr);
    return mech::framePose(**cg);
}

// The pose of working frame idx relative to pose (the assertion "idx < wfrmList.size()" for an
// index beyond the frames).
math3d::Transform3 frameRelativeTo(const CBody& body, const math3d::Transform3& pose, unsigned long idx) {
    const pmu::vector<WFrame*>& frames = body.getWorkingFrames();
    if (!(idx < frames.size())) throwAssertion("visbodydata", __LINE__, "idx < wfrmList.size()", nullptr);
    // Expresses the frame's pose in the coordinates of pose; both must be given in the same outer
    // coordinates. With an unrotated pose at (1, 0, 0) and a frame at (3, 0, 0) the result lies at
    // (2, 0, 0).
    return pose.inverse().compose(mech::framePose(*frames[idx]));
}

// Appends the origins of every frame but "CG" relative to pose.
void frameOrigins(const CBody& body, const math3d::Transform3& pose, pmu::vector<math3d::Vector3>& points) {
    const pmu::vector<WFrame*>& frames = body.getWorkingFrames();
    // Points are added behind what the caller already has. k counts "CG" too, so it stays a valid
    // index for frameRelativeTo, and a body with no other frame adds nothing.
    for (unsigned long k = 0; k < frames.size(); ++k)
        if (!(frames[k]->getName() == "CG")) points.push_back(frameRelativeTo(body, pose, k).t);
}

}  // namespace

namespace mech {

// Orientation and position are tested separately: a frame lacking one array still uses the other,
// with a default rotation or vector in place of the missing one.
math3d::Transform3 framePose(const WFrame& frame) {
    const double* rotation = frame.getActOrientationValues();
    const double* position = frame.getActPositionValues();
    math3d::Quaternion q = rotation ? rotationOf(rotation) : math3d::Quaternion();
    math3d::Vector3 t = position ? math3d::Vector3(position[0], position[1], position[2]) : math3d::Vector3();
    return math3d::Transform3(q, t);
}

// ---- Body node

VisBodyData::VisBodyData(CBody* body) : fBody(body) {
    const char* const source = "visbodydata";
    if (!fBody) throwAssertion(source, __LINE__, "mBody != NULL", nullptr);
    // Both start at the CG pose, but only fPose moves later; setBodyPose needs the initial
    // rotation kept in fCGPose.
    fCGPose = fPose = cgPose(*fBody);
    const CompoundStaticData* s = fBody->getStaticData();
    // In any other graphics mode the frame index and unit factor keep their initial values.
    if (s->getString(kGraphicsModeItem) == "GFXFILE") {
        const pmu::vector<WFrame*>& frames = fBody->getWorkingFrames();
        auto attached = findFrame(frames, s->getString(kAttachedToCSItem).c_str());
        if (attached == frames.end()) throwAssertion(source, __LINE__, "iter != wfrmList.end()", nullptr);
        // An index is kept rather than the iterator, counted over all frames including "CG", so it
        // has the same meaning as idx in getFrameTransform. The third frame gives 2.
        fGeometryFrameIndex = static_cast<unsigned long>(attached - frames.begin());
        fGeometryUnitFactor = getUnitFactor(getUnitTables(), LENGTH_UNITS, (*attached)->getPositionUnits().c_str());
    }
}

// Deletes the primary children, firing childRemoved for each while the node's members still exist.
// The secondary children are not touched by this call.
VisBodyData::~VisBodyData() { removeAll(true); }

const CBody& VisBodyData::body() const {
    if (!fBody) throwAssertion("visbodydata", __LINE__, "mBody != NULL", nullptr);
    return *fBody;
}

std::string VisBodyData::getName() { return nameOf(&body()); }

void VisBodyData::doOnSelect() { select(&body(), true); }

void VisBodyData::doOnDeSelect() { select(&body(), false); }

bool VisBodyData::getBodyTransform(double* m) const {
    // Column-major: out[4j + i] is the rotation's element (i, j).
    const math3d::Matrix3x3 columns = math3d::Matrix3x3(fPose.q).transpose();
    const double* v = columns.values();
    for (int j = 0; j < 3; ++j) {
        // m has four values per column against three in v, so the rotation's element (2, 1) goes
        // from v[5] to m[6].
        for (int c = 0; c < 3; ++c) m[4 * j + c] = v[3 * j + c];
        m[4 * j + 3] = 0.0;
    }
    m[12] = fPose.t.x;
    m[13] = fPose.t.y;
    m[14] = fPose.t.z;
    m[15] = 1.0;
    return true;
}

unsigned long VisBodyData::numPrimaryChildren() const { return fPrimary.numChildren(); }
pm_vis::DataI* VisBodyData::getPrimaryChild(unsigned long i) { return fPrimary.getChild(i); }
pm_vis::DataI const* VisBodyData::getPrimaryChild(unsigned long i) const { return fPrimary.getChild(i); }
unsigned long VisBodyData::numSecondaryChildren() const { return fSecondary.numChildren(); }
pm_vis::DataI* VisBodyData::getSecondaryChild(unsigned long i) { return fSecondary.getChild(i); }
pm_vis::DataI const* VisBodyData::getSecondaryChild(unsigned long i) const { return fSecondary.getChild(i); }

bool VisBodyData::add(pm_vis::DataI* child) {
    // A child the list refuses gives false and no event; listeners hear only of children already
    // taken in.
    if (!fPrimary.add(child)) return false;
    childAdded.fire(child);
    return true;
}

bool VisBodyData::remove(pm_vis::DataI* child, bool deleteChild) {
    // Fired before the removal, because with deleteChild the child may be gone afterwards and
    // listeners could not use the pointer.
    childRemoved.fire(child);
    return fPrimary.remove(child, deleteChild);
}

bool VisBodyData::remove(unsigned long index, unsigned long count, bool deleteChildren) {
    // Limits the events to children that exist: with four children, index 2 and count 5 give end
    // 4, so children 2 and 3 are announced. The events go out before the list is changed, so the
    // indices hold throughout the loop.
    const unsigned long end = std::min(index + count, fPrimary.numChildren());
    for (unsigned long k = index; k < end; ++k) childRemoved.fire(fPrimary.getChild(k));
    return fPrimary.remove(index, count, deleteChildren);
}

bool VisBodyData::removeAll(bool deleteChildren) { return remove(0, numPrimaryChildren(), deleteChildren); }

bool VisBodyData::getFrameTransform(unsigned long idx, math3d::Transform3& out) const {
    out = frameRelativeTo(body(), fPose, idx);
    return true;
}

void VisBodyData::setBodyPose(const double* rotation, const double* position) {
    // The given rotation is combined with the CG frame's initial one, so an identity rotation
    // restores the initial orientation. As fCGPose stays as the constructor set it, successive
    // calls do not add up. The position replaces the old one outright. Unlike in framePose, both
    // arrays must be non-null.
    fPose = math3d::Transform3(rotationOf(rotation).compose(fCGPose.q),
                               math3d::Vector3(position[0], position[1], position[2]));
    // Comes after the assignment so that a listener calling getBodyTransform gets the new pose.
    transformChanged.fire();
}

// ---- Centre of mass

std::string VisCenterOfMassData::getName() { return "CG of " + nameOf(&checked(fBody, "viscenterofmassdata")); }
void VisCenterOfMassData::doOnSelect() { select(&checked(fBody, "viscenterofmassdata"), true); }
void VisCenterOfMassData::doOnDeSelect() { select(&checked(fBody, "viscenterofmassdata"), false); }
double VisCenterOfMassData::getSize() const {
    checked(fBody, "viscenterofmassdata");
    return 1.0;
}

// ---- Graphics file

std::string VisFileGeomData::getName() { return nameOf(&checked(fBody, "visfilegeomdata")); }
void VisFileGeomData::doOnSelect() { select(&checked(fBody, "visfilegeomdata"), true); }
void VisFileGeomData::doOnDeSelect() { select(&checked(fBody, "visfilegeomdata"), false); }

std::string VisFileGeomData::getFileName() const {
    const CompoundStaticData* s = checked(fBody, "visfilegeomdata").getStaticData();
    if (!(s->getString(kGraphicsModeItem) == "GFXFILE"))
        throwAssertion("visfilegeomdata", __LINE__, "graphicsMode == \"GFXFILE\"", nullptr);
    const pmu::string& file = s->getString(kGraphicsFileItem);
    std::string name(file.c_str(), file.size());
    if (!name.empty()) {
        char found[MD_PATH_BUFFER_SIZE];
        // The buffer is read only after a successful search; otherwise the name stays as written
        // in the item.
        if (mdFindFirstFileName(name.c_str(), 0, found)) name = found;
    }
    return name;
}

bool VisFileGeomData::getColor(float* rgb) const {
    checked(fBody, "visfilegeomdata").getColor(rgb);
    return true;
}

// ---- Convex hull

std::string VisHullGeomData::getName() { return nameOf(&checked(fBody, "vishullgeomdata")); }
void VisHullGeomData::doOnSelect() { select(&checked(fBody, "vishullgeomdata"), true); }
void VisHullGeomData::doOnDeSelect() { select(&checked(fBody, "vishullgeomdata"), false); }

bool VisHullGeomData::getPoints(pmu::vector<math3d::Vector3>& points) const {
    const CBody& body = checked(fBody, "vishullgeomdata");
    // The CG pose is read from the body's frames, not from VisBodyData's fPose, so a pose given to
    // setBodyPose does not shift the points.
    frameOrigins(body, cgPose(body), points);
    return true;
}

bool VisHullGeomData::getColor(float* rgb) const {
    checked(fBody, "vishullgeomdata").getColor(rgb);
    return true;
}

// ---- Inertia ellipsoid

std::string VisInertiaGeomData::getName() { return nameOf(&checked(fBody, "visinertiageomdata")); }
void VisInertiaGeomData::doOnSelect() { select(&checked(fBody, "visinertiageomdata"), true); }
void VisInertiaGeomData::doOnDeSelect() { select(&checked(fBody, "visinertiageomdata"), false); }

double VisInertiaGeomData::getMass() const {
    const double* mass = checked(fBody, "visinertiageomdata").getMassValues();
    // A body without mass values counts as massless.
    return mass ? mass[0] : 0.0;
}

void VisInertiaGeomData::getInertia(double* inertia) const {
    const double* values = checked(fBody, "visinertiageomdata").getInertiaValues();
    // All nine elements are written even without values, so the caller's array need not be cleared
    // first.
    for (int k = 0; k < 9; ++k) inertia[k] = values ? values[k] : 0.0;
}

bool VisInertiaGeomData::getColor(float* rgb) const {
    checked(fBody, "visinertiageomdata").getColor(rgb);
    return true;
}

// ---- Triad

std::string VisTriadData::getName() {
    const std::string body = nameOf(&checked(fBody, "vistriaddata"));
    const pmu::string& frame = fFrame->getName();
    // An unnamed frame gives for example "CS of Arm", a frame named CS1 "CS1 of Arm".
    if (frame.empty()) return "CS of " + body;
    return std::string(frame.c_str(), frame.size()) + " of " + body;
}

void VisTriadData::doOnSelect() { select(&checked(fBody, "vistriaddata"), true); }
void VisTriadData::doOnDeSelect() { select(&checked(fBody, "vistriaddata"), false); }

bool VisTriadData::getFrame(math3d::Transform3& frame) const {
    const CBody& body = checked(fBody, "vistriaddata");
    // fIndex counts all working frames, "CG" included; for that frame itself the result is the
    // identity pose.
    frame = frameRelativeTo(body, cgPose(body), fIndex);
    return true;
}

bool VisTriadData::getAxisColors(float* rgb) const {
    checked(fBody, "vistriaddata");
    // Three values per axis: red for x, green for y, blue for z. The caller's array must have room
    // for nine floats.
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(identity, identity + 9, rgb);
    return true;
}

}  // namespace mech
