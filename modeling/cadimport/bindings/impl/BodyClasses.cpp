// "pmimport.Body" and "pmimport.BodyRef".
#include "Framework.hpp"

#include "cadimport/cad/EnumText.hpp"
#include "cadimport/mechanism/Body.hpp"
#include "cadimport/mechanism/Frame.hpp"
#include "cadimport/xml/ToString.hpp"

namespace pmi_toolkit_kqi {

using namespace pmi_toolkit;

namespace {

// The nine inertia values in stored order, three to a group: "[a,b,c;d,e,f;g,h,i]".
std::string inertiaText(const double* inertia) {
    std::string text;
    s_ToString(text, inertia, 9);
    int commas = 0;
    // The counter moves on commas alone, since the test for ',' comes first. Nine values have
    // eight commas; the third and the sixth end a group, so 1 to 9 come out as three groups
    // starting at 1, 4 and 7.
    for (char& ch : text)
        if (ch == ',' && (++commas == 3 || commas == 6)) ch = ';';
    return "[" + text + "]";
}

// Input 0 is the instance the method was called on, so a method's own arguments start at index 1.
// The constructor rows differ: their instance waits in output 0, and their arguments start at
// index 0.
boost::shared_ptr<Body> body(Call& c) { return c.object<Body>(0); }

// The indices used inside a row's function are positions in that row's input list, so moving,
// adding or removing a type in the list means renumbering the reads below it. Call compares the
// number of inputs with the list before the function runs, which is why no function here checks
// the count itself.
const MethodRow kBodyMethods[] = {
    {"Body", false,
     {sig::Text, sig::Double, sig::Text, sig::Matrix, sig::Text, sig::Double, sig::Text, sig::Double,
      sig::Text, sig::Text},
     {sig::Body},
     [](Call& c) {
         // The inputs are read into locals one by one because C++ leaves the evaluation order of
         // constructor arguments open. This way the first bad input in list order is the one
         // reported, and nothing has been built when a read fails.
         const std::string name = c.text(0);
         const double mass = c.number(1);
         const PmitMassUnit massUnit = util::fromStrToMassUnit(c.text(2));
         const double* inertia = c.matrix3(3);
         const PmitInertiaUnit inertiaUnit = util::fromStrToInertiaUnit(c.text(4));
         const double volume = c.number(5);
         const PmitVolUnit volumeUnit = util::fromStrToVolUnit(c.text(6));
         const double area = c.number(7);
         const PmitSAreaUnit areaUnit = util::fromStrToSAreaUnit(c.text(8));
         const std::string file = c.text(9);
         // The Body is complete before attach runs, so an exception from its constructor leaves
         // the waiting instance without a new box.
         c.attach(boost::shared_ptr<KNBase>(new Body(name, mass, massUnit, inertia, inertiaUnit,
                                                     volume, volumeUnit, area, areaUnit, file,
                                                     nullptr)));
     }},
    {"getMass", false, {sig::Body}, {sig::Double},
     [](Call& c) { c.giveNumber(0, body(c)->mass); }},
    {"getMassString", false, {sig::Body}, {sig::Text},
     [](Call& c) {
         std::string text;
         s_ToString(text, body(c)->mass);
         c.giveText(0, text);
     }},
    {"getMassUnits", false, {sig::Body}, {sig::Text},
     [](Call& c) { c.giveText(0, util::fromMassUnitToStr(body(c)->massUnits)); }},
    {"getInertia", false, {sig::Body}, {sig::Matrix},
     [](Call& c) { c.giveDoubles(0, body(c)->inertia, 3, 3); }},
    {"getInertiaString", false, {sig::Body}, {sig::Text},
     [](Call& c) { c.giveText(0, inertiaText(body(c)->inertia)); }},
    {"getInertiaUnits", false, {sig::Body}, {sig::Text},
     [](Call& c) { c.giveText(0, util::fromInertiaUnitToStr(body(c)->inertiaUnits)); }},
    {"getVolume", false, {sig::Body}, {sig::Double},
     [](Call& c) { c.giveNumber(0, body(c)->volume); }},
    {"getVolumeUnits", false, {sig::Body}, {sig::Text},
     [](Call& c) { c.giveText(0, util::fromVolUnitToStr(body(c)->volumeUnits)); }},
    {"getSArea", false, {sig::Body}, {sig::Double},
     [](Call& c) { c.giveNumber(0, body(c)->surfaceArea); }},
    {"getSAreaUnits", false, {sig::Body}, {sig::Text},
     [](Call& c) { c.giveText(0, util::fromSAreaUnitToStr(body(c)->surfaceAreaUnits)); }},
    {"getFileName", false, {sig::Body}, {sig::Text},
     [](Call& c) { c.giveText(0, body(c)->geometryFileName); }},
    // The toolkit names an unnamed frame, so the frame must be there.
    {"addLink", false, {sig::Body, sig::Frame}, {},
     [](Call& c) { body(c)->addLink(c.object<Frame>(1)); }},
    {"getLinkCount", false, {sig::Body}, {sig::Int32},
     [](Call& c) { c.giveInt32(0, static_cast<int32_t>(body(c)->links.size())); }},
    // The signed index is widened with its sign, so a negative one is out of range.
    {"getLinkAt", false, {sig::Body, sig::Int32}, {sig::Frame},
     [](Call& c) {
         // The index is passed on as the caller gave it, with no offset. With a 64-bit size_t, -1
         // becomes 18446744073709551615; widened without its sign it would be 4294967295.
         const boost::shared_ptr<Body> b = body(c);
         c.give(0, b->getLinkAt(static_cast<size_t>(static_cast<int64_t>(c.int32(1)))));
     }},
    {"setOriginFrame", false, {sig::Body, sig::Frame}, {},
     [](Call& c) { body(c)->originFrame = c.optional<Frame>(1); }},
    {"getOriginFrame", false, {sig::Body}, {sig::Frame},
     [](Call& c) { c.give(0, body(c)->originFrame); }},
    {"setCGFrame", false, {sig::Body, sig::Frame}, {},
     [](Call& c) { body(c)->cgFrame = c.optional<Frame>(1); }},
    {"getCGFrame", false, {sig::Body}, {sig::Frame},
     [](Call& c) { c.give(0, body(c)->cgFrame); }},
    {"getColor", false, {sig::Body}, {sig::Vector},
     [](Call& c) {
         // A body without a material reports -1 three times. The marker has to be passed as real
         // values, because giveDoubles skips the copy when it is given null.
         static const double kNone[3] = {-1, -1, -1};
         // This pointer is borrowed: the material still belongs to the body, which the host
         // instance keeps alive during the call.
         const pmit_vis_mat_prop* material = body(c)->matProp.get();
         c.giveDoubles(0, material ? material->color : kNone, 3, 1);
     }},
};

// The two constructors share a name and differ in their inputs, four against two. The last
// argument of attachReference is true just for the row that also takes the matrix and the vector,
// so flag and input list must change together.
const MethodRow kBodyRefMethods[] = {
    {"BodyRef", false, {sig::Text, sig::Body, sig::Matrix, sig::Vector}, {sig::BodyRef},
     [](Call& c) { attachReference<BodyRef>(c, &Call::object<Body>, true); }},
    {"BodyRef", false, {sig::Text, sig::Body}, {sig::BodyRef},
     [](Call& c) { attachReference<BodyRef>(c, &Call::object<Body>, false); }},
    {"getBody", false, {sig::BodyRef}, {sig::Body},
     [](Call& c) { c.give(0, c.object<BodyRef>(0)->body); }},
};

}  // namespace

// A const at namespace scope is private to its file unless it was declared extern before, so other
// files can use this row only through such a declaration in an included header.
const ClassRow kBodyClass = classRow("Body", kBodyMethods);
const ClassRow kBodyRefClass = classRow("BodyRef", kBodyRefMethods);

}  // namespace pmi_toolkit_kqi
