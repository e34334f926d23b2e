// "pmimport.Subsystem" and "pmimport.SubsystemRef".
#include "Framework.hpp"

#include "cadimport/cad/EnumText.hpp"
#include "cadimport/mechanism/Body.hpp"
#include "cadimport/mechanism/Frame.hpp"
#include "cadimport/mechanism/Ground.hpp"
#include "cadimport/mechanism/Joint.hpp"
#include "cadimport/mechanism/Subsystem.hpp"

namespace pmi_toolkit_kqi {

using namespace pmi_toolkit;

namespace {

// Fetches the receiver from slot 0 for the rows and templates below; an instance that holds no
// subsystem is refused here.
boost::shared_ptr<Subsystem> subsystem(Call& c) { return c.object<Subsystem>(0); }

// The five lists: append (an element that holds nothing is refused, since the model file
// has no form for it), count and indexed access (an index at or beyond the count gives the
// empty reference).
template <class T, void (Subsystem::*add)(boost::shared_ptr<T>)>
void append(Call& c) {
    // The member function is a template argument, not a captured value, so each instantiation is a
    // plain function that fits MethodRow::run. The next line needs get() because boost::shared_ptr
    // has no ->* operator.
    const boost::shared_ptr<Subsystem> s = subsystem(c);
    (s.get()->*add)(c.object<T>(1));
}

// The list is chosen by a pointer to a data member. T must be the element type of that list, so a
// row that pairs the wrong class and list does not compile.
template <class T, std::vector<boost::shared_ptr<T>> Subsystem::*list>
void countOf(Call& c) {
    // The cast matches the declared "int32 scalar" output, as size() is a wider unsigned type.
    c.giveInt32(0, static_cast<int32_t>(((*subsystem(c)).*list).size()));
}

// Indexes count from 0. With 3 elements, 0 to 2 give an element, and 3 gives an instance that
// holds nothing instead of an error.
template <class T, std::vector<boost::shared_ptr<T>> Subsystem::*list>
void elementAt(Call& c) {
    // The local reference keeps the subsystem alive while the list inside it is used.
    const boost::shared_ptr<Subsystem> s = subsystem(c);
    // The index is unsigned, so the one upper-bound test below covers the whole range.
    const uint32_t index = c.uint32(1);
    const std::vector<boost::shared_ptr<T>>& elements = (*s).*list;
    // The output shares the element with the subsystem. Two calls with the same index give two
    // host instances of one toolkit object, and a change through either is seen by both and by the
    // subsystem.
    c.give(0, index < elements.size() ? elements[index] : boost::shared_ptr<T>());
}

// For each list, the add, count and indexed rows must name the same T and the same member, or
// elements added by one would not be found by the others. The setters for the two frames use
// optional, so passing an object that holds nothing clears the frame.
const MethodRow kSubsystemMethods[] = {
    {"Subsystem", false, {sig::Text}, {sig::Subsystem},
     [](Call& c) { c.attach(boost::shared_ptr<KNBase>(new Subsystem(c.text(0)))); }},
    {"addBodyRef", false, {sig::Subsystem, sig::BodyRef}, {}, &append<BodyRef, &Subsystem::addBodyRef>},
    {"getBodyRefCount", false, {sig::Subsystem}, {sig::Int32}, &countOf<BodyRef, &Subsystem::bodies>},
    {"getBodyRefAt", false, {sig::Subsystem, sig::Uint32}, {sig::BodyRef},
     &elementAt<BodyRef, &Subsystem::bodies>},
    {"addPort", false, {sig::Subsystem, sig::FrameRef}, {}, &append<FrameRef, &Subsystem::addPort>},
    {"getPortCount", false, {sig::Subsystem}, {sig::Int32},
     &countOf<FrameRef, &Subsystem::connectionPorts>},
    {"getPortAt", false, {sig::Subsystem, sig::Uint32}, {sig::FrameRef},
     &elementAt<FrameRef, &Subsystem::connectionPorts>},
    {"addGround", false, {sig::Subsystem, sig::Ground}, {}, &append<Ground, &Subsystem::addGround>},
    {"getGroundCount", false, {sig::Subsystem}, {sig::Int32}, &countOf<Ground, &Subsystem::grounds>},
    {"getGroundAt", false, {sig::Subsystem, sig::Uint32}, {sig::Ground},
     &elementAt<Ground, &Subsystem::grounds>},
    {"addJoint", false, {sig::Subsystem, sig::Joint}, {}, &append<Joint, &Subsystem::addJoint>},
    {"getJointCount", false, {sig::Subsystem}, {sig::Int32}, &countOf<Joint, &Subsystem::joints>},
    {"getJointAt", false, {sig::Subsystem, sig::Uint32}, {sig::Joint},
     &elementAt<Joint, &Subsystem::joints>},
    {"addSubsystemRef", false, {sig::Subsystem, sig::SubsystemRef}, {},
     &append<SubsystemRef, &Subsystem::addSubsystemRef>},
    {"getSubsystemRefCount", false, {sig::Subsystem}, {sig::Int32},
     &countOf<SubsystemRef, &Subsystem::subsystems>},
    {"getSubsystemRefAt", false, {sig::Subsystem, sig::Uint32}, {sig::SubsystemRef},
     &elementAt<SubsystemRef, &Subsystem::subsystems>},
    {"getRootBodyRef", false, {sig::Subsystem}, {sig::BodyRef},
     [](Call& c) { c.give(0, subsystem(c)->rootBodyRef); }},
    {"getOrCreateRootBodyRef", false, {sig::Subsystem, sig::Text, sig::Text, sig::Text, sig::Text},
     {sig::BodyRef},
     [](Call& c) {
         // The four unit texts are converted in slot order before the subsystem is touched, so a
         // refused text creates no root body reference. The toolkit call takes them in the same
         // order: mass, inertia, volume, area.
         const boost::shared_ptr<Subsystem> s = subsystem(c);
         const PmitMassUnit mass = util::fromStrToMassUnit(c.text(1));
         const PmitInertiaUnit inertia = util::fromStrToInertiaUnit(c.text(2));
         const PmitVolUnit volume = util::fromStrToVolUnit(c.text(3));
         const PmitSAreaUnit area = util::fromStrToSAreaUnit(c.text(4));
         c.give(0, s->getOrCreateRootBodyRef(mass, inertia, volume, area));
     }},
    {"setCGFrame", false, {sig::Subsystem, sig::Frame}, {},
     [](Call& c) { subsystem(c)->cgFrame = c.optional<Frame>(1); }},
    {"getCGFrame", false, {sig::Subsystem}, {sig::Frame},
     [](Call& c) { c.give(0, subsystem(c)->cgFrame); }},
    {"setOriginFrame", false, {sig::Subsystem, sig::Frame}, {},
     [](Call& c) { subsystem(c)->originFrame = c.optional<Frame>(1); }},
    {"getOriginFrame", false, {sig::Subsystem}, {sig::Frame},
     [](Call& c) { c.give(0, subsystem(c)->originFrame); }},
    // Any object of the package, an empty one too; anything but a subsystem gives the empty
    // reference.
    {"dynamiccast", true, {sig::KNBase}, {sig::Subsystem},
     [](Call& c) { c.give(0, boost::dynamic_pointer_cast<Subsystem>(c.optional<KNBase>(0))); }},
};

// The last argument of attachReference must agree with the declared inputs: true makes it read a
// matrix in slot 2 and a vector in slot 3, which the two-input form does not have. The pointer to
// Call::optional is what lets slot 1 be empty; passing Call::object there would refuse it.
const MethodRow kSubsystemRefMethods[] = {
    // A subsystem object that holds nothing gives a reference to no subsystem.
    {"SubsystemRef", false, {sig::Text, sig::Subsystem, sig::Matrix, sig::Vector},
     {sig::SubsystemRef},
     [](Call& c) { attachReference<SubsystemRef>(c, &Call::optional<Subsystem>, true); }},
    {"SubsystemRef", false, {sig::Text, sig::Subsystem}, {sig::SubsystemRef},
     [](Call& c) { attachReference<SubsystemRef>(c, &Call::optional<Subsystem>, false); }},
    {"getSubsystem", false, {sig::SubsystemRef}, {sig::Subsystem},
     [](Call& c) { c.give(0, c.object<SubsystemRef>(0)->subsystem); }},
};

}  // namespace

// These definitions must keep the names declared extern in Framework.hpp, through which the
// package registers the classes.
const ClassRow kSubsystemClass = classRow("Subsystem", kSubsystemMethods);
const ClassRow kSubsystemRefClass = classRow("SubsystemRef", kSubsystemRefMethods);

}  // namespace pmi_toolkit_kqi
