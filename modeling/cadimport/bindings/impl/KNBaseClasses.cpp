// "pmimport.KNBase" and "pmimport.KNModel".
#include "Framework.hpp"

#include "cadimport/cad/EnumText.hpp"
#include "cadimport/mechanism/KNModel.hpp"
#include "cadimport/mechanism/Subsystem.hpp"

namespace pmi_toolkit_kqi {

using namespace pmi_toolkit;

namespace {

// These rows also serve the other classes, which have KNBase as their superclass: object<KNBase>
// accepts a toolkit object of any type in the package. isEmpty asks holdsNothing instead, since
// object would refuse the very case it tests for. setParent takes an empty second object and
// passes on an empty reference.
const MethodRow kKNBaseMethods[] = {
    {"KNBase", false, {sig::Text}, {sig::KNBase},
     [](Call& c) { c.attach(boost::shared_ptr<KNBase>(new KNBase(c.text(0)))); }},
    {"isEmpty", false, {sig::KNBase}, {sig::Int32},
     [](Call& c) { c.giveInt32(0, c.holdsNothing(0) ? 1 : 0); }},
    {"KNBase", false, {}, {sig::KNBase},
     [](Call& c) { c.attach(boost::shared_ptr<KNBase>(new KNBase())); }},
    {"setName", false, {sig::KNBase, sig::Text}, {},
     [](Call& c) { c.object<KNBase>(0)->setName(c.text(1)); }},
    {"getName", false, {sig::KNBase}, {sig::Text},
     [](Call& c) { c.giveText(0, c.object<KNBase>(0)->getName()); }},
    {"setNodeID", false, {sig::KNBase, sig::Text}, {},
     [](Call& c) { c.object<KNBase>(0)->setNodeID(c.text(1)); }},
    {"getNodeID", false, {sig::KNBase}, {sig::Text},
     [](Call& c) { c.giveText(0, c.object<KNBase>(0)->nodeID); }},
    {"setParent", false, {sig::KNBase, sig::KNBase}, {},
     [](Call& c) { c.object<KNBase>(0)->setParent(c.optional<KNBase>(1)); }},
    // A parent that no longer exists gives the empty reference (locking never throws).
    {"getParent", false, {sig::KNBase}, {sig::KNBase},
     [](Call& c) { c.give(0, c.object<KNBase>(0)->parent.lock()); }},
};

const MethodRow kKNModelMethods[] = {
    {"KNModel", false, {sig::Text, sig::Text, sig::Text, sig::Text, sig::Text, sig::Subsystem},
     {sig::KNModel},
     [](Call& c) {
         // The five texts are required, while the subsystem may be an object that holds nothing.
         // The slots are read as arguments of one constructor call, and C++ does not fix their
         // order, so do not rely on which of two bad inputs is reported.
         c.attach(boost::shared_ptr<KNBase>(new KNModel(c.text(0), c.text(1), c.text(2), c.text(3),
                                                        c.text(4), c.optional<Subsystem>(5))));
     }},
    {"getTopSubsystem", false, {sig::KNModel}, {sig::Subsystem},
     [](Call& c) { c.give(0, c.object<KNModel>(0)->topSubsystem); }},
    {"getNextFrameId", false, {sig::KNModel}, {sig::Int32},
     [](Call& c) { c.giveInt32(0, c.object<KNModel>(0)->getNextFrameId()); }},
    // Failure shows only in the text: "XML Read error", the empty text on success.
    {"writeToXML", false, {sig::KNModel, sig::Text}, {sig::Text},
     [](Call& c) { c.giveText(0, util::fromErrorToStr(c.object<KNModel>(0)->writeToXML(c.text(1)))); }},
    {"readFromXML", true, {sig::Text}, {sig::KNModel, sig::Text},
     [](Call& c) {
         // PMIT_OK is the result if readFromXML leaves the variable alone. Both outputs are filled
         // whatever the outcome, so a caller tells success from failure by the text in output 1.
         PmitError error = PMIT_OK;
         boost::shared_ptr<KNModel> model = KNModel::readFromXML(&error, c.text(0));
         c.give(0, model);
         c.giveText(1, util::fromErrorToStr(error));
     }},
};

}  // namespace

// The table itself stays private to this file; only the row that points to it is visible to the
// package info.
const ClassRow kKNBaseClass = classRow("KNBase", kKNBaseMethods);
const ClassRow kKNModelClass = classRow("KNModel", kKNModelMethods);

}  // namespace pmi_toolkit_kqi
