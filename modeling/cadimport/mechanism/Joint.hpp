// A joint between two nodes of the mechanism model, each side through a frame reference, with
// the motion it allows as an ordered list of primitives.
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/cad/PmitTypes.h"
#include "cadimport/mechanism/KNBase.hpp"
#include "cadimport/mechanism/XmlForward.hpp"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace pmi_toolkit {

class FrameRef;
class KNModel;
class Primitive;

class CADTOOLKIT_EXPORT Joint : public KNBase {
public:
    // The axis given to the spherical primitive of a 6-DOF joint and to the weld primitive of
    // a weld joint; normalised by the primitive to 1/sqrt(3) in each component.
    static const double knNullAxis[3];

    // Keeps the given sides (empty pointers allowed); type SimpleJoint, empty status.
    Joint(const std::string& name, boost::shared_ptr<FrameRef> base,
          boost::shared_ptr<FrameRef> follower, std::string nodeID);
    // Joins two nodes, each a Body or a Ground. A body side gets a new unnamed link frame with
    // the next id of model and the given unit; a ground side gets the ground point at its
    // position (Ground::takeFrameAt), so joints at other points of one ground keep theirs.
    // Both frames get the node as parent, the node id "<nodeID>::<node's id>(AUTOGEN)" and
    // the given position. Named "<base name>--<follower name>".
    // Throws std::invalid_argument, before changing anything, when a node is empty or of
    // another kind, or a side needs a new frame and there is no model to draw an id from.
    Joint(boost::shared_ptr<KNModel> model, boost::shared_ptr<KNBase> baseNode,
          boost::shared_ptr<KNBase> followerNode, const double* basePosition,
          const double* followerPosition, PmitLengthUnit unit, std::string nodeID);
    ~Joint() override;

    // Prismatic x, y, z and spherical, all in "WORLD"; type SimpleJoint. Caller owns.
    static Joint* knCreateSixDOFJoint(boost::shared_ptr<KNModel> model,
                                      boost::shared_ptr<KNBase> baseNode,
                                      boost::shared_ptr<KNBase> followerNode,
                                      const double* basePosition,
                                      const double* followerPosition, PmitLengthUnit unit,
                                      std::string nodeID);
    // Both frames at one point (the follower position when only the follower is a body, else
    // the base position); one weld primitive; type Weld. Caller owns.
    static Joint* knCreateWeldJoint(boost::shared_ptr<KNModel> model,
                                    boost::shared_ptr<KNBase> baseNode,
                                    boost::shared_ptr<KNBase> followerNode,
                                    const double* basePosition, const double* followerPosition,
                                    PmitLengthUnit unit, std::string nodeID);

    unsigned long getPrimitiveCount() const { return primitives.size(); }
    boost::shared_ptr<Primitive> getPrimitiveAt(unsigned long index) const;
    void addPrimitive(boost::shared_ptr<Primitive> primitive);
    void addPrimitive(PmitPrimType type, const double* axis, const std::string& refFrame);
    // RS: revolute + spherical, SS: spherical + spherical, PS: prismatic + spherical, any
    // other kind: revolute + revolute. The joint's type becomes MasslessConnector.
    void addMassLessConnectorPrims(PmitJointType kind, const double* axis1,
                                   const std::string& refFrame1, const double* axis2,
                                   const std::string& refFrame2);

    PmitJointType getType() const { return type; }
    void setType(PmitJointType value) { type = value; }
    void setType(const std::string& text);
    // The element name in the mechanism file; a weld's is "SimpleJoint".
    std::string getTypeName() const;
    const std::string& getStatus() const { return status; }
    void setStatus(const std::string& text) { status = text; }
    boost::shared_ptr<FrameRef> getBaseFrame() const { return base; }
    boost::shared_ptr<FrameRef> getFollowerFrame() const { return follower; }

    xercesc::DOMElement* writeToXMLElement(xercesc::DOMDocument* doc) const;
    // The type is set by the caller from the element's name.
    static boost::shared_ptr<Joint> readFromXMLElement(xercesc::DOMElement* element,
                                                       ReadHelper& helper);

    boost::shared_ptr<FrameRef> base;
    boost::shared_ptr<FrameRef> follower;
    std::vector<boost::shared_ptr<Primitive>> primitives;
    PmitJointType type;
    std::string status;
};

}  // namespace pmi_toolkit
