// "pmimport.Ground", "pmimport.Joint", "pmimport.Primitive" and "pmimport.Link".
#include "Framework.hpp"

#include "cadimport/cad/EnumText.hpp"
#include "cadimport/mechanism/Frame.hpp"
#include "cadimport/mechanism/Ground.hpp"
#include "cadimport/mechanism/Joint.hpp"
#include "cadimport/mechanism/KNModel.hpp"
#include "cadimport/mechanism/Primitive.hpp"
#include "cadimport/xml/ToString.hpp"

#include <stdexcept>

namespace pmi_toolkit_kqi {

using namespace pmi_toolkit;

namespace {

// ---- Ground

const MethodRow kGroundMethods[] = {
    // The constructor reports no outputs.
    {"Ground", false, {sig::Text, sig::Frame}, {sig::Ground},
     [](Call& c) {
         // Inputs are read in slot order, name first, so a call with two bad inputs reports the
         // name. An input 1 that holds no frame is refused before a Ground is made.
         const std::string name = c.text(0);
         // The new Ground goes straight into a shared reference to KNBase, the one type an
         // instance box holds; a later object<Ground>(0) casts it back.
         c.attach(boost::shared_ptr<KNBase>(new Ground(name, c.object<Frame>(1))));
         c.count(0);
     }},
    {"getFrame", false, {sig::Ground}, {sig::Frame},
     [](Call& c) { c.give(0, c.object<Ground>(0)->frame); }},
};

// ---- Joint

typedef Joint* (*JointFactory)(boost::shared_ptr<KNModel>, boost::shared_ptr<KNBase>,
                               boost::shared_ptr<KNBase>, const double*, const double*,
                               PmitLengthUnit, std::string);

// C++ gives no pointer to a constructor, so this function wraps it in the shape of JointFactory.
// makeJoint can then serve the "Joint" constructor and the two static factories with the same
// input handling.
Joint* constructJoint(boost::shared_ptr<KNModel> model, boost::shared_ptr<KNBase> base,
                      boost::shared_ptr<KNBase> follower, const double* basePoint,
                      const double* followerPoint, PmitLengthUnit unit, std::string nodeID) {
    return new Joint(model, base, follower, basePoint, followerPoint, unit, nodeID);
}

// The seven inputs of the constructor and the factories. Both nodes must be there; a node
// that is neither a body nor a ground (or a body side without a model) is refused by the
// toolkit before it changes anything, and becomes a host error naming the method.
boost::shared_ptr<Joint> makeJoint(Call& c, JointFactory factory) {
    // Only the model may be missing here: an object that holds nothing gives an empty reference,
    // which is passed on to the factory. The two nodes below go through object, which refuses an
    // empty one. A filled input of the wrong class is refused in either case.
    const boost::shared_ptr<KNModel> model = c.optional<KNModel>(0);
    const boost::shared_ptr<KNBase> base = c.object<KNBase>(1);
    const boost::shared_ptr<KNBase> follower = c.object<KNBase>(2);
    // Both points must have exactly three elements, 3 x 1 or 1 x 3; a 2-element or 3 x 3 array is
    // refused here, before the factory runs.
    const double* basePoint = c.vector3(3);
    const double* followerPoint = c.vector3(4);
    // The unit text is converted outside the try block, so an exception from this conversion is
    // not reported as BadNode.
    const PmitLengthUnit unit = util::fromStrToLengthUnit(c.text(5));
    const std::string nodeID = c.text(6);
    try {
        // The factory returns a raw pointer. Wrapping it in the same expression leaves no step
        // between creation and ownership at which the joint could leak.
        return boost::shared_ptr<Joint>(factory(model, base, follower, basePoint, followerPoint, unit, nodeID));
    } catch (const std::invalid_argument& e) {
        // Only std::invalid_argument is translated; other exceptions pass through to the caller of
        // run. fail never returns, which is why the function needs no return after the handler.
        c.fail("pmimport:binding:BadNode", std::string("the joint cannot be made: ") + e.what());
    }
}

// The input list is a macro because a braced list cannot be named and reused to initialize an
// array member. Its positions 0 to 6 are the slots makeJoint reads, so a change of order here must
// be made there too.
#define PMIM_JOINT_INPUTS \
    { sig::KNModel, sig::KNBase, sig::KNBase, sig::Vector, sig::Vector, sig::Text, sig::Text }

// For an instance method, slot 0 is the object it is called on and the declared arguments start at
// 1. An instance that holds no toolkit object raises a host error, so the rows need no null test
// of their own.
boost::shared_ptr<Joint> joint(Call& c) { return c.object<Joint>(0); }

// Rows that share a name are overloads and differ in their inputs. The constructor row uses
// attach, as the host has already made the instance, while the static factories use give to
// produce a new one. Unused places in inputs and outputs are zero-initialized and so end the
// lists: the addPrimitive row with 4 types leaves 7 of the 11 places null, and {} declares none.
const MethodRow kJointMethods[] = {
    {"Joint", false, PMIM_JOINT_INPUTS, {sig::Joint},
     [](Call& c) { c.attach(makeJoint(c, &constructJoint)); }},
    {"knCreateWeldJoint", true, PMIM_JOINT_INPUTS, {sig::Joint},
     [](Call& c) { c.give(0, makeJoint(c, &Joint::knCreateWeldJoint)); }},
    {"knCreateSixDOFJoint", true, PMIM_JOINT_INPUTS, {sig::Joint},
     [](Call& c) { c.give(0, makeJoint(c, &Joint::knCreateSixDOFJoint)); }},
    {"addPrimitive", false, {sig::Joint, sig::Primitive}, {},
     [](Call& c) { joint(c)->addPrimitive(c.object<Primitive>(1)); }},
    {"addPrimitive", false, {sig::Joint, sig::Text, sig::Vector, sig::Text}, {},
     [](Call& c) {
         // Reading the joint, the type and the axis into locals fixes the order in which bad
         // inputs are reported: 0, 1, 2, then the text in slot 3. Nothing is added to the joint
         // unless all four convert.
         const boost::shared_ptr<Joint> j = joint(c);
         const PmitPrimType type = util::fromStrToPrimType(c.text(1));
         const double* axis = c.vector3(2);
         j->addPrimitive(type, axis, c.text(3));
     }},
    {"getPrimitiveCount", false, {sig::Joint}, {sig::Int32},
     [](Call& c) { c.giveInt32(0, static_cast<int32_t>(joint(c)->primitives.size())); }},
    {"getPrimitiveAt", false, {sig::Joint, sig::Uint32}, {sig::Primitive},
     [](Call& c) {
         // The joint is taken first so that an empty instance is reported before a bad index.
         const boost::shared_ptr<Joint> j = joint(c);
         c.give(0, j->getPrimitiveAt(c.uint32(1)));
     }},
    {"getType", false, {sig::Joint}, {sig::Text},
     [](Call& c) { c.giveText(0, util::fromJointTypeToStr(joint(c)->type)); }},
    {"setType", false, {sig::Joint, sig::Text}, {},
     [](Call& c) { joint(c)->type = util::fromStrToJointType(c.text(1)); }},
    {"setType", false, {sig::Joint, sig::Text}, {},
     [](Call& c) { joint(c)->setType(c.text(1)); }},
    {"getStatus", false, {sig::Joint}, {sig::Text},
     [](Call& c) { c.giveText(0, joint(c)->status); }},
    {"setStatus", false, {sig::Joint, sig::Text}, {},
     [](Call& c) { joint(c)->status = c.text(1); }},
    {"getTypeName", false, {sig::Joint}, {sig::Text},
     [](Call& c) { c.giveText(0, joint(c)->getTypeName()); }},
    {"addMassLessConnectorPrims", false,
     {sig::Joint, sig::Text, sig::Vector, sig::Text, sig::Vector, sig::Text}, {},
     [](Call& c) {
         // After the kind in slot 1 the inputs come as two pairs: an axis with its text in slots 2
         // and 3, and another in slots 4 and 5. All are converted before the toolkit call, so a
         // refused input leaves the joint as it was.
         const boost::shared_ptr<Joint> j = joint(c);
         const PmitJointType kind = util::fromStrToJointType(c.text(1));
         const double* axis1 = c.vector3(2);
         const std::string ref1 = c.text(3);
         const double* axis2 = c.vector3(4);
         j->addMassLessConnectorPrims(kind, axis1, ref1, axis2, c.text(5));
     }},
    {"getBaseFrame", false, {sig::Joint}, {sig::FrameRef},
     [](Call& c) { c.give(0, joint(c)->base); }},
    {"getFollowerFrame", false, {sig::Joint}, {sig::FrameRef},
     [](Call& c) { c.give(0, joint(c)->follower); }},
};

// ---- Primitive and Link

boost::shared_ptr<Primitive> primitive(Call& c) { return c.object<Primitive>(0); }

// The two constructors are told apart by their inputs, three against one. The getters and setters
// work on the shared toolkit object, so a change made through one host instance shows in every
// other instance that holds the same primitive.
const MethodRow kPrimitiveMethods[] = {
    // Both constructors report no outputs.
    {"Primitive", false, {sig::Text, sig::Vector, sig::Text}, {sig::Primitive},
     [](Call& c) {
         // The type text is converted first, then the axis is checked; the Primitive is created
         // only once slot 2 has been read as well.
         const PmitPrimType type = util::fromStrToPrimType(c.text(0));
         const double* axis = c.vector3(1);
         c.attach(boost::shared_ptr<KNBase>(new Primitive(type, axis, c.text(2))));
         c.count(0);
     }},
    {"Primitive", false, {sig::Text}, {sig::Primitive},
     [](Call& c) {
         // This form passes only the type, so the axis and refFrame take whatever values the
         // one-argument Primitive constructor gives them.
         c.attach(boost::shared_ptr<KNBase>(new Primitive(util::fromStrToPrimType(c.text(0)))));
         c.count(0);
     }},
    {"getAxis", false, {sig::Primitive}, {sig::Vector},
     [](Call& c) { c.giveDoubles(0, primitive(c)->axis, 3, 1); }},
    {"getAxisString", false, {sig::Primitive}, {sig::Text},
     [](Call& c) {
         // s_ToString writes the three axis values into this string, and the brackets are put
         // around its result here.
         std::string text;
         s_ToString(text, primitive(c)->axis, 3);
         c.giveText(0, "[" + text + "]");
     }},
    {"setAxis", false, {sig::Primitive, sig::Vector}, {},
     [](Call& c) {
         const boost::shared_ptr<Primitive> p = primitive(c);
         p->setAxis(c.vector3(1));
     }},
    {"getRefFrame", false, {sig::Primitive}, {sig::Text},
     [](Call& c) { c.giveText(0, primitive(c)->refFrame); }},
    {"setRefFrame", false, {sig::Primitive, sig::Text}, {},
     [](Call& c) { primitive(c)->refFrame = c.text(1); }},
    {"getType", false, {sig::Primitive}, {sig::Text},
     [](Call& c) { c.giveText(0, util::fromPrimTypeToStr(primitive(c)->type)); }},
};

// The empty input list means the constructor takes no arguments. It does not call count, so the
// one declared output is reported, unlike the Ground and Primitive constructors, which set the
// number to 0.
const MethodRow kLinkMethods[] = {
    {"Link", false, {}, {sig::Link},
     [](Call& c) { c.attach(boost::shared_ptr<KNBase>(new Link())); }},
};

}  // namespace

// A const object at namespace scope would normally be private to its file. The extern declaration
// in Framework.hpp gives these external linkage, which lets PmimCPI list them.
const ClassRow kGroundClass = classRow("Ground", kGroundMethods);
// classRow deduces the number of rows from the array, 16 here, so adding a row needs no other
// edit. It stores a pointer to the table, which must therefore outlive the class info; the static
// tables do.
const ClassRow kJointClass = classRow("Joint", kJointMethods);
const ClassRow kPrimitiveClass = classRow("Primitive", kPrimitiveMethods);
const ClassRow kLinkClass = classRow("Link", kLinkMethods);

}  // namespace pmi_toolkit_kqi
