/*
 * Builds joints between bodies and grounds and fills in the primitives that describe their motion.
 * The node-based constructor first checks both sides, then obtains a frame for the base and one
 * for the follower, and wraps each in a FrameRef. The two factories run through that constructor,
 * append their primitives and set the type. Frame ids come from the model's counter, so creating a
 * joint can change the model and both nodes.
 */
#include "cadimport/mechanism/Joint.hpp"

#include "cadimport/cad/EnumText.hpp"
#include "cadimport/mechanism/Body.hpp"
#include "cadimport/mechanism/Frame.hpp"
#include "cadimport/mechanism/Ground.hpp"
#include "cadimport/mechanism/KNModel.hpp"
#include "cadimport/mechanism/Primitive.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace pmi_toolkit {
namespace {

// Throws for each condition that sideFrame could not handle, since that function dereferences its
// casts and the model without testing them. The side text only serves the message.
void checkSide(const boost::shared_ptr<KNModel>& model, const boost::shared_ptr<KNBase>& node,
               const double* position, const char* side) {
    if (!node)
        throw std::invalid_argument(std::string("Joint: the ") + side + " node is empty");
    // A body gets a new link frame for each joint, so it needs a model even when an existing link
    // lies at the same position.
    if (boost::dynamic_pointer_cast<Body>(node)) {
        if (!model)
            throw std::invalid_argument(std::string("Joint: the ") + side +
                                        " node is a body but no model gives frame ids");
        return;
    }
    boost::shared_ptr<Ground> ground = boost::dynamic_pointer_cast<Ground>(node);
    if (!ground)
        throw std::invalid_argument(std::string("Joint: the ") + side +
                                    " node is neither a Body nor a Ground");
    // takeFrameAt copies units, orientation and reference frames from the own frame when it makes
    // a new point, so that frame has to exist.
    if (!ground->getFrame())
        throw std::invalid_argument(std::string("Joint: the ") + side +
                                    " ground has no frame");
    if (!model && !ground->hasFrameAt(position))
        throw std::invalid_argument(std::string("Joint: the ") + side +
                                    " ground needs a new ground point but no model gives "
                                    "frame ids");
}

// Checks both sides before anything is changed, so a rejected joint leaves model and nodes
// untouched.
std::string checkedJointName(const boost::shared_ptr<KNModel>& model,
                             const boost::shared_ptr<KNBase>& baseNode,
                             const boost::shared_ptr<KNBase>& followerNode,
                             const double* basePosition, const double* followerPosition) {
    // Each call judges its ground as it stands now. For an unplaced ground without a model,
    // (0,0,0) and (1,0,0) both pass here, yet the base would claim the own frame and leave the
    // follower none; the test below catches that.
    checkSide(model, baseNode, basePosition, "base");
    checkSide(model, followerNode, followerPosition, "follower");
    // Both sides on one ground: the base takes its point first, so the follower needs another
    // one unless both points coincide.
    if (!model && baseNode == followerNode &&
        !std::equal(basePosition, basePosition + 3, followerPosition))
        throw std::invalid_argument(
            "Joint: both sides are one ground at two points but no model gives frame ids");
    return baseNode->getName() + "--" + followerNode->getName();
}

// The side's frame placed at position: a new link frame of a body, or the ground point of a
// ground at that position.
boost::shared_ptr<Frame> sideFrame(const boost::shared_ptr<KNModel>& model,
                                   const boost::shared_ptr<KNBase>& node,
                                   const double* position, PmitLengthUnit unit,
                                   const std::string& nodeID) {
    boost::shared_ptr<Frame> frame;
    if (boost::shared_ptr<Body> body = boost::dynamic_pointer_cast<Body>(node)) {
        frame.reset(new Frame("", model->getNextFrameId(), unit));
        // Adding the frame while its name is still empty is what makes the body give it an
        // automatic name.
        body->addLink(frame);
        frame->setPosition(position);
    } else {
        frame = boost::dynamic_pointer_cast<Ground>(node)->takeFrameAt(position, model);
    }
    frame->setParent(node);
    // With joint id "J1" and node id "B2" the frame gets "J1::B2(AUTOGEN)". A ground point that
    // several joints share carries the id from the latest one.
    frame->setNodeID(nodeID + "::" + node->getNodeID() + "(AUTOGEN)");
    return frame;
}

}  // namespace

const double Joint::knNullAxis[3] = {1.0, 1.0, 1.0};

Joint::Joint(const std::string& n, boost::shared_ptr<FrameRef> b,
             boost::shared_ptr<FrameRef> f, std::string id)
    : KNBase(n), base(b), follower(f), type(PMIT_JOINT_SIMPLE) {
    setNodeID(std::move(id));
}

// The name check sits in the base initialiser so that it runs before any frame is made or id
// drawn.
Joint::Joint(boost::shared_ptr<KNModel> model, boost::shared_ptr<KNBase> baseNode,
             boost::shared_ptr<KNBase> followerNode, const double* basePosition,
             const double* followerPosition, PmitLengthUnit unit, std::string id)
    : KNBase(checkedJointName(model, baseNode, followerNode, basePosition, followerPosition)),
      type(PMIT_JOINT_SIMPLE) {
    // The base goes first, matching the assumption in checkedJointName. Between two bodies in a
    // new model, the base frame gets id 0 and the follower frame id 1.
    boost::shared_ptr<Frame> baseFrame = sideFrame(model, baseNode, basePosition, unit, id);
    boost::shared_ptr<Frame> followerFrame =
        sideFrame(model, followerNode, followerPosition, unit, id);
    base.reset(new FrameRef(baseFrame));
    follower.reset(new FrameRef(followerFrame));
    // The id is moved only now because both sideFrame calls still had to read it.
    setNodeID(std::move(id));
}

Joint::~Joint() = default;

Joint* Joint::knCreateSixDOFJoint(boost::shared_ptr<KNModel> model,
                                  boost::shared_ptr<KNBase> baseNode,
                                  boost::shared_ptr<KNBase> followerNode,
                                  const double* basePosition, const double* followerPosition,
                                  PmitLengthUnit unit, std::string nodeID) {
    // The unique_ptr frees the joint if adding a primitive throws; release() hands it to the
    // caller at the end.
    std::unique_ptr<Joint> joint(new Joint(model, baseNode, followerNode, basePosition,
                                           followerPosition, unit, std::move(nodeID)));
    // Three translations along the axes plus one spherical primitive for the rotations make up the
    // six freedoms.
    static const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    joint->addPrimitive(PMIT_PRIM_PRISMATIC, x, "WORLD");
    joint->addPrimitive(PMIT_PRIM_PRISMATIC, y, "WORLD");
    joint->addPrimitive(PMIT_PRIM_PRISMATIC, z, "WORLD");
    joint->addPrimitive(PMIT_PRIM_SPHERICAL, knNullAxis, "WORLD");
    joint->setType(PMIT_JOINT_SIMPLE);
    return joint.release();
}

Joint* Joint::knCreateWeldJoint(boost::shared_ptr<KNModel> model,
                                boost::shared_ptr<KNBase> baseNode,
                                boost::shared_ptr<KNBase> followerNode,
                                const double* basePosition, const double* followerPosition,
                                PmitLengthUnit unit, std::string nodeID) {
    // Empty nodes simply count as "not a body" here; the constructor rejects them afterwards.
    const bool baseIsBody = static_cast<bool>(boost::dynamic_pointer_cast<Body>(baseNode));
    const bool followerIsBody =
        static_cast<bool>(boost::dynamic_pointer_cast<Body>(followerNode));
    // A body's position wins over a ground's. With a ground base at (0,0,0) and a body follower at
    // (5,0,0), both frames are placed at (5,0,0), and the ground supplies a point there.
    const double* point = (!baseIsBody && followerIsBody) ? followerPosition : basePosition;
    std::unique_ptr<Joint> joint(
        new Joint(model, baseNode, followerNode, point, point, unit, std::move(nodeID)));
    joint->addPrimitive(PMIT_PRIM_WELD, knNullAxis, "WORLD");
    joint->setType(PMIT_JOINT_WELD);
    return joint.release();
}

boost::shared_ptr<Primitive> Joint::getPrimitiveAt(unsigned long index) const {
    // An index past the end gives an empty pointer, and so does a stored empty one, since
    // addPrimitive accepts those.
    return index < primitives.size() ? primitives[index] : boost::shared_ptr<Primitive>();
}

void Joint::addPrimitive(boost::shared_ptr<Primitive> primitive) {
    primitives.push_back(primitive);
}

void Joint::addPrimitive(PmitPrimType primType, const double* axis, const std::string& refFrame) {
    primitives.push_back(boost::shared_ptr<Primitive>(new Primitive(primType, axis, refFrame)));
}

void Joint::addMassLessConnectorPrims(PmitJointType kind, const double* axis1,
                                      const std::string& refFrame1, const double* axis2,
                                      const std::string& refFrame2) {
    // Revolute is the starting value for both, so each case overrides only what differs; RS
    // changes just the second.
    PmitPrimType first = PMIT_PRIM_REVOLUTE, second = PMIT_PRIM_REVOLUTE;
    switch (kind) {
    case PMIT_JOINT_MASSLESS_RS:
        second = PMIT_PRIM_SPHERICAL;
        break;
    case PMIT_JOINT_MASSLESS_SS:
        first = PMIT_PRIM_SPHERICAL;
        second = PMIT_PRIM_SPHERICAL;
        break;
    case PMIT_JOINT_MASSLESS_PS:
        first = PMIT_PRIM_PRISMATIC;
        second = PMIT_PRIM_SPHERICAL;
        break;
    default:
        break;
    }
    // Both are appended after primitives already present, so a second call leaves four. The order
    // matters: the first axis belongs to the first letter of the kind.
    addPrimitive(first, axis1, refFrame1);
    addPrimitive(second, axis2, refFrame2);
    // The specific kind is not kept; afterwards only the primitives tell RS, SS and PS apart.
    type = PMIT_JOINT_MASSLESS;
}

void Joint::setType(const std::string& text) { type = util::fromStrToJointType(text); }

std::string Joint::getTypeName() const { return util::fromJointTypeToStr(type); }

}  // namespace pmi_toolkit
