// "pmimport.Frame" and "pmimport.FrameRef".
#include "Framework.hpp"

#include "cadimport/cad/EnumText.hpp"
#include "cadimport/mechanism/Frame.hpp"
#include "cadimport/xml/ToString.hpp"

#include <cstring>

namespace pmi_toolkit_kqi {

using namespace pmi_toolkit;

namespace {

// Fetches the frame behind input 0 for the getters and setters. The shared pointer it returns
// keeps the frame alive until the calling expression or local is done with it.
boost::shared_ptr<Frame> frame(Call& c) { return c.object<Frame>(0); }

// The two "Frame" constructors are told apart by their input lists, nine entries against three.
// Each setter changes a single property and converts nothing else: setting new position units, for
// example, leaves the stored position numbers as they are.
const MethodRow kFrameMethods[] = {
    {"Frame", false,
     {sig::Text, sig::Int32, sig::Vector, sig::Text, sig::Text, sig::Matrix, sig::Text, sig::Text,
      sig::Text},
     {sig::Frame},
     [](Call& c) {
         // As locals, the nine inputs are read in list order, so the first unusable one is
         // reported and no Frame is built. Written as constructor arguments, they could be
         // evaluated in any order.
         const std::string name = c.text(0);
         const int32_t id = c.int32(1);
         const double* position = c.vector3(2);
         const PmitLengthUnit positionUnit = util::fromStrToLengthUnit(c.text(3));
         const std::string positionRef = c.text(4);
         const double* orientation = c.matrix3(5);
         const PmitAngleUnit angleUnit = util::fromStrToAngleUnit(c.text(6));
         const PmitRotType rotation = util::fromStrToRotType(c.text(7));
         const std::string orientationRef = c.text(8);
         // attach puts the new frame into the instance the host has already created, so a
         // constructor row never calls give for its output.
         c.attach(boost::shared_ptr<KNBase>(new Frame(name, id, position, positionUnit,
                                                      positionRef, orientation, angleUnit,
                                                      rotation, orientationRef)));
     }},
    {"Frame", false, {sig::Text, sig::Int32, sig::Text}, {sig::Frame},
     [](Call& c) {
         // Name and id are read first; the unit text is the one input left inside the constructor
         // call, so the inputs are still read in the order 0, 1, 2.
         const std::string name = c.text(0);
         const int32_t id = c.int32(1);
         c.attach(boost::shared_ptr<KNBase>(new Frame(name, id, util::fromStrToLengthUnit(c.text(2)))));
     }},
    {"getID", false, {sig::Frame}, {sig::Int32},
     [](Call& c) { c.giveInt32(0, frame(c)->id); }},
    {"getPosition", false, {sig::Frame}, {sig::Vector},
     [](Call& c) { c.giveDoubles(0, frame(c)->position, 3, 1); }},
    {"getPositionString", false, {sig::Frame}, {sig::Text},
     [](Call& c) {
         // The brackets are added here, around the three values, whereas getOrientationString
         // returns the text of its two-dimensional s_ToString call unchanged.
         std::string text;
         s_ToString(text, frame(c)->position, 3);
         c.giveText(0, "[" + text + "]");
     }},
    {"setPosition", false, {sig::Frame, sig::Vector}, {},
     [](Call& c) {
         // The vector is fetched before memcpy starts, so a refused array leaves the old position
         // intact. The size comes from the member, which must stay an array of three doubles (24
         // bytes): if it became a pointer, sizeof would yield the size of the pointer.
         const boost::shared_ptr<Frame> f = frame(c);
         std::memcpy(f->position, c.vector3(1), sizeof f->position);
     }},
    {"getPositionUnits", false, {sig::Frame}, {sig::Text},
     [](Call& c) { c.giveText(0, util::fromLengthUnitToStr(frame(c)->positionUnits)); }},
    {"setPositionUnits", false, {sig::Frame, sig::Text}, {},
     [](Call& c) { frame(c)->positionUnits = util::fromStrToLengthUnit(c.text(1)); }},
    {"getPosRefFrame", false, {sig::Frame}, {sig::Text},
     [](Call& c) { c.giveText(0, frame(c)->positionReferenceFrame); }},
    {"setPosRefFrame", false, {sig::Frame, sig::Text}, {},
     [](Call& c) { frame(c)->positionReferenceFrame = c.text(1); }},
    {"getOrientation", false, {sig::Frame}, {sig::Matrix},
     [](Call& c) { c.giveDoubles(0, frame(c)->orientation, 3, 3); }},
    // Row i of the text lists stored values i, i + 3 and i + 6: the host array row by row.
    {"getOrientationString", false, {sig::Frame}, {sig::Text},
     [](Call& c) {
         // For stored values 1 to 9 the first row lists 1, 4 and 7. This differs from the inertia
         // text of a Body, whose first group is the stored values 1, 2 and 3.
         std::string text;
         s_ToString(text, frame(c)->orientation, 3, 3);
         c.giveText(0, text);
     }},
    {"setOrientation", false, {sig::Frame, sig::Matrix}, {},
     [](Call& c) {
         // The nine doubles are copied in the host's storage order, column by column, and
         // getOrientation copies them back the same way, so a matrix survives the round trip
         // without being transposed. As in setPosition, a refused matrix changes nothing, and the
         // size relies on the member being an array.
         const boost::shared_ptr<Frame> f = frame(c);
         std::memcpy(f->orientation, c.matrix3(1), sizeof f->orientation);
     }},
    {"getOrientationUnits", false, {sig::Frame}, {sig::Text},
     [](Call& c) { c.giveText(0, util::fromAngleUnitToStr(frame(c)->orientationUnits)); }},
    {"setOrientationUnits", false, {sig::Frame, sig::Text}, {},
     [](Call& c) { frame(c)->orientationUnits = util::fromStrToAngleUnit(c.text(1)); }},
    {"getOrientationType", false, {sig::Frame}, {sig::Text},
     [](Call& c) { c.giveText(0, util::fromRotTypeToStr(frame(c)->orientationType)); }},
    {"setOrientationType", false, {sig::Frame, sig::Text}, {},
     [](Call& c) { frame(c)->orientationType = util::fromStrToRotType(c.text(1)); }},
    {"getOrientationRefFrame", false, {sig::Frame}, {sig::Text},
     [](Call& c) { c.giveText(0, frame(c)->orientationReferenceFrame); }},
    {"setOrientationRefFrame", false, {sig::Frame, sig::Text}, {},
     [](Call& c) { frame(c)->orientationReferenceFrame = c.text(1); }},
    {"setAutoName", false, {sig::Frame, sig::Uint32}, {},
     [](Call& c) { frame(c)->setAutoName(c.uint32(1)); }},
};

// The frame argument is read with optional in both the constructor and setFrame, while the
// reference itself is read with object. Whatever getFrame returns goes through give, which boxes a
// null pointer like any other.
const MethodRow kFrameRefMethods[] = {
    {"FrameRef", false, {sig::Frame}, {sig::FrameRef},
     [](Call& c) { c.attach(boost::shared_ptr<KNBase>(new FrameRef(c.optional<Frame>(0)))); }},
    {"getFrame", false, {sig::FrameRef}, {sig::Frame},
     [](Call& c) { c.give(0, c.object<FrameRef>(0)->getFrame()); }},
    {"setFrame", false, {sig::FrameRef, sig::Frame}, {},
     [](Call& c) { c.object<FrameRef>(0)->setFrame(c.optional<Frame>(1)); }},
};

}  // namespace

// The name given here becomes part of the class description and is compared with "KNBase" when the
// class is set up, which decides whether it gets a superclass.
const ClassRow kFrameClass = classRow("Frame", kFrameMethods);
const ClassRow kFrameRefClass = classRow("FrameRef", kFrameRefMethods);

}  // namespace pmi_toolkit_kqi
