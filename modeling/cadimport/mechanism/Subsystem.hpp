// One level of a mechanism model: placed bodies, connection ports, grounds, joints and placed
// child subsystems, plus the level's root body and its CG and origin frames.
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/cad/PmitTypes.h"
#include "cadimport/cad/Transform.hpp"
#include "cadimport/mechanism/KNBase.hpp"
#include "cadimport/mechanism/XmlForward.hpp"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace pmi_toolkit {

class BodyRef;
class FrameRef;
class Frame;
class Ground;
class Joint;
class SubsystemRef;

class CADTOOLKIT_EXPORT Subsystem : public KNBase {
public:
    explicit Subsystem(const std::string& name);
    ~Subsystem() override;

    // Appends check nothing and set neither the parent nor the node id of the element.
    void addBodyRef(boost::shared_ptr<BodyRef> ref);
    void addPort(boost::shared_ptr<FrameRef> port);
    void addGround(boost::shared_ptr<Ground> ground);
    void addJoint(boost::shared_ptr<Joint> joint);
    void addSubsystemRef(boost::shared_ptr<SubsystemRef> ref);

    // Empty pointer when the index is not below the count.
    boost::shared_ptr<BodyRef> getBodyRefAt(unsigned long index);
    boost::shared_ptr<FrameRef> getPortAt(unsigned long index) const;
    boost::shared_ptr<Ground> getGroundAt(unsigned long index) const;
    boost::shared_ptr<Joint> getJointAt(unsigned long index) const;
    boost::shared_ptr<SubsystemRef> getSubsystemRefAt(unsigned long index);

    int getBodyRefCount() const { return static_cast<int>(bodies.size()); }
    int getPortCount() const { return static_cast<int>(connectionPorts.size()); }
    int getGroundCount() const { return static_cast<int>(grounds.size()); }
    int getJointCount() const { return static_cast<int>(joints.size()); }
    int getSubsystemRefCount() const { return static_cast<int>(subsystems.size()); }

    boost::shared_ptr<BodyRef> getRootBodyRef() const { return rootBodyRef; }
    // Creates the "RootPart" body and its "RootPartRef" reference on the first call, taking
    // the CG and origin frames set at that moment as its link frames; later calls return the
    // same reference and ignore their units.
    boost::shared_ptr<BodyRef> getOrCreateRootBodyRef(PmitMassUnit massUnit,
                                                      PmitInertiaUnit inertiaUnit,
                                                      PmitVolUnit volumeUnit,
                                                      PmitSAreaUnit surfaceAreaUnit);

    boost::shared_ptr<Frame> getCGFrame() const { return cgFrame; }
    void setCGFrame(boost::shared_ptr<Frame> frame) { cgFrame = frame; }
    boost::shared_ptr<Frame> getOriginFrame() const { return originFrame; }
    void setOriginFrame(boost::shared_ptr<Frame> frame) { originFrame = frame; }

    // A new "Subsystem" element holding name, nodeID, status and the subsystem contents.
    xercesc::DOMElement* writeToXMLElement(xercesc::DOMDocument* doc) const;
    // Appends the subsystem contents (bodies ... id) to parent.
    void writeIntoXMLElement(xercesc::DOMElement* parent, xercesc::DOMDocument* doc) const;
    static boost::shared_ptr<Subsystem> readFromXMLElement(xercesc::DOMElement* element,
                                                           ReadHelper& helper);

    std::vector<boost::shared_ptr<BodyRef>> bodies;
    std::vector<boost::shared_ptr<FrameRef>> connectionPorts;
    std::vector<boost::shared_ptr<Ground>> grounds;
    std::vector<boost::shared_ptr<Joint>> joints;
    std::vector<boost::shared_ptr<SubsystemRef>> subsystems;
    boost::shared_ptr<BodyRef> rootBodyRef;
    boost::shared_ptr<Frame> cgFrame;
    boost::shared_ptr<Frame> originFrame;
};

// A placed reference to a shared subsystem; the Transform base is the placement.
class CADTOOLKIT_EXPORT SubsystemRef : public KNBase, public Transform {
public:
    SubsystemRef(const std::string& name, boost::shared_ptr<Subsystem> subsystem);
    SubsystemRef(const std::string& name, boost::shared_ptr<Subsystem> subsystem,
                 const double* rotation, const double* position, double scale);
    ~SubsystemRef() override;

    boost::shared_ptr<Subsystem> getSubsystem() const { return subsystem; }

    boost::shared_ptr<Subsystem> subsystem;
};

}  // namespace pmi_toolkit
