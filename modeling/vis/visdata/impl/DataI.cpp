/*
 * Supplies what the node interfaces share: an empty name, selection hooks that do nothing, and
 * signature texts built from the prefix pm_vis:: and an interface name. A class deriving from one
 * of these interfaces inherits its text unless it overrides signature(). Body nodes add no text
 * here; they join two child lists into one index range and answer getTransform with the body's
 * transform.
 */
#include "vis/visdata/Animation.hpp"
#include "vis/visdata/DataI.hpp"
#include "vis/visdata/ShapeData.hpp"

namespace pm_vis {

namespace {

// Built at each call, as the graphics factory's key.
std::string interfaceSignature(char const* className) {
    std::string s("pm_vis");
    s.append("::");
    s.append(className);
    return s;
}

}  // namespace

std::string DataI::getName() { return std::string(); }
DataI::~DataI() {}
void DataI::doOnSelect() {}
void DataI::doOnDeSelect() {}

std::string GroupDataI::signature() const { return interfaceSignature("GroupDataI"); }
std::string TransformDataI::signature() const { return interfaceSignature("TransformDataI"); }
std::string ConvexHullDataI::signature() const { return interfaceSignature("ConvexHullDataI"); }
std::string EllipsoidDataI::signature() const { return interfaceSignature("EllipsoidDataI"); }
std::string FileGeomDataI::signature() const { return interfaceSignature("FileGeomDataI"); }
std::string TriadDataI::signature() const { return interfaceSignature("TriadDataI"); }
std::string TriangleMeshDataI::signature() const {
    return interfaceSignature("TriangleMeshDataI");
}
std::string CenterOfMassDataI::signature() const {
    return interfaceSignature("CenterOfMassDataI");
}

unsigned long BodyDataI::numChildren() const {
    return numPrimaryChildren() + numSecondaryChildren();
}

// Primary children come first. With one primary child, index 2 becomes secondary index 1.
DataI* BodyDataI::getChild(unsigned long i) {
    unsigned long const n = numPrimaryChildren();
    return i < n ? getPrimaryChild(i) : getSecondaryChild(i - n);
}

// The cast lets both overloads share one index rule.
DataI const* BodyDataI::getChild(unsigned long i) const {
    return const_cast<BodyDataI*>(this)->getChild(i);
}

bool BodyDataI::getTransform(double* m) const { return getBodyTransform(m); }

AnimationI::~AnimationI() {}

}  // namespace pm_vis
