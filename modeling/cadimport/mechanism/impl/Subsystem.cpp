/*
 * Stores the parts of a mechanism level in lists that are read by index, and builds the level's
 * root body on demand. The root body takes over the subsystem's centre-of-gravity and origin
 * frames as links, so both have to be set before the first request for it. Subsystem references
 * share their subsystem through a pointer, so a change made through one reference shows in the
 * others.
 */
#include "cadimport/mechanism/Subsystem.hpp"

#include "cadimport/mechanism/Body.hpp"
#include "cadimport/mechanism/Frame.hpp"
#include "cadimport/mechanism/Ground.hpp"
#include "cadimport/mechanism/Joint.hpp"

namespace pmi_toolkit {
namespace {

template <class T>
boost::shared_ptr<T> elementAt(const std::vector<boost::shared_ptr<T>>& list,
                               unsigned long index) {
    // An index past the end gives an empty pointer instead of an exception, so callers have to
    // test the result.
    return index < list.size() ? list[index] : boost::shared_ptr<T>();
}

// Makes frame a link of the root body and gives it the node id "<body id>::<name>(AUTOGEN)".
void attachRootFrame(Body& body, const boost::shared_ptr<Frame>& frame) {
    // Linking comes first because addLink names an unnamed frame, and the node id is built from
    // that name: an unnamed origin frame becomes "CS1" and then "RootPart::CS1(AUTOGEN)".
    body.addLink(frame);
    frame->setNodeID(body.getNodeID() + "::" + frame->getName() + "(AUTOGEN)");
}

}  // namespace

Subsystem::Subsystem(const std::string& n) : KNBase(n) {}
Subsystem::~Subsystem() = default;

void Subsystem::addBodyRef(boost::shared_ptr<BodyRef> ref) { bodies.push_back(ref); }
void Subsystem::addPort(boost::shared_ptr<FrameRef> port) { connectionPorts.push_back(port); }
void Subsystem::addGround(boost::shared_ptr<Ground> ground) { grounds.push_back(ground); }
void Subsystem::addJoint(boost::shared_ptr<Joint> joint) { joints.push_back(joint); }
void Subsystem::addSubsystemRef(boost::shared_ptr<SubsystemRef> ref) {
    subsystems.push_back(ref);
}

boost::shared_ptr<BodyRef> Subsystem::getBodyRefAt(unsigned long index) {
    return elementAt(bodies, index);
}
boost::shared_ptr<FrameRef> Subsystem::getPortAt(unsigned long index) const {
    return elementAt(connectionPorts, index);
}
boost::shared_ptr<Ground> Subsystem::getGroundAt(unsigned long index) const {
    return elementAt(grounds, index);
}
boost::shared_ptr<Joint> Subsystem::getJointAt(unsigned long index) const {
    return elementAt(joints, index);
}
boost::shared_ptr<SubsystemRef> Subsystem::getSubsystemRefAt(unsigned long index) {
    return elementAt(subsystems, index);
}

boost::shared_ptr<BodyRef> Subsystem::getOrCreateRootBodyRef(PmitMassUnit massUnit,
                                                             PmitInertiaUnit inertiaUnit,
                                                             PmitVolUnit volumeUnit,
                                                             PmitSAreaUnit surfaceAreaUnit) {
    // Later calls return here, so their units are ignored and frames set since the first call are
    // not linked.
    if (rootBodyRef)
        return rootBodyRef;
    const double zeros[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    boost::shared_ptr<Body> body(new Body("RootPart", 0.0, massUnit, zeros, inertiaUnit, 0.0,
                                          volumeUnit, 0.0, surfaceAreaUnit, "", nullptr));
    // attachRootFrame reads this id as the prefix of the frame ids, so it must be set before the
    // frames are attached.
    body->setNodeID("RootPart");
    if (cgFrame) {
        attachRootFrame(*body, cgFrame);
        body->setCGFrame(cgFrame);
    }
    // When both roles hold the same frame, it is linked twice and gets the same node id again.
    if (originFrame) {
        attachRootFrame(*body, originFrame);
        body->setOriginFrame(originFrame);
    }
    rootBodyRef.reset(new BodyRef("RootPartRef", body));
    // The root reference also joins the ordinary body list, at the end: with one body already
    // there it gets index 1.
    addBodyRef(rootBodyRef);
    rootBodyRef->setNodeID("RootPartRef");
    return rootBodyRef;
}

SubsystemRef::SubsystemRef(const std::string& n, boost::shared_ptr<Subsystem> s)
    : KNBase(n), subsystem(s) {}

SubsystemRef::SubsystemRef(const std::string& n, boost::shared_ptr<Subsystem> s,
                           const double* rotation, const double* position, double scale)
    : KNBase(n), Transform(rotation, position, scale), subsystem(s) {}

SubsystemRef::~SubsystemRef() = default;

}  // namespace pmi_toolkit
