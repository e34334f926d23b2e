// The three scene-node classes as the host's class system sees them: found by name in the
// graphics package with the answers, superclasses, methods and properties they declare, and
// their methods called through the class system's dispatcher.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "VisObjectsFixture.hpp"
#include "corvex_standin/qobs.hpp"
#include "corvex_standin/ut.hpp"

namespace {

using namespace vistest;
namespace sq = corvex_standin::qobs;

// One row of expectations per class. Both lists are compared in order as well as content, and the
// method list must begin with disp and end with the constructor, since the test picks those two by
// position.
struct ClassCase {
    // Without the package prefix; the test puts "gx." in front where the full name is needed.
    const char* name;
    // The last of the direct superclasses, after the two that all three classes share.
    const char* hostBase;
    std::vector<std::string> methods;
    std::vector<std::string> properties;
};

// SceneNodes already brings the test base class, so the parameter comes in through the interface
// alone.
class Registered : public SceneNodes, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(Registered, FoundByNameWithItsDeclarations) {
    const ClassCase& k = GetParam();
    qobs::COSClass* cls = gx::getPackage()->getClass(qobs::COSNameID(k.name));
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->getFullName(), std::string("gx.") + k.name);
    qobs::COSClassInfo* info = cls->getClassInfo();
    EXPECT_STREQ(info->getName(), k.name);
    EXPECT_STREQ(info->getDescription(), "TODO: Fill in Description");
    EXPECT_TRUE(info->isOkToDestroy());
    EXPECT_TRUE(info->canOtherClassContainThisClass());
    EXPECT_FALSE(info->canThisClassContainOtherClass());
    EXPECT_TRUE(info->isHandleClass());
    EXPECT_EQ(info->getConnectivity(), 3);
    EXPECT_FALSE(info->isAbstract());
    EXPECT_FALSE(info->isSealed());
    EXPECT_TRUE(info->isPropertyTruncationAllowed());
    EXPECT_TRUE(info->arePropertiesCaseInsensitive());
    EXPECT_FALSE(info->isInstanceLeaf());  // connectivity 3

    std::vector<std::string> supers;
    // Direct superclasses only, in declared order.
    for (const qobs::COSNameID& n : cls->getSuperclassNames()) supers.push_back(n.getName());
    EXPECT_EQ(supers, (std::vector<std::string>{"gxsetget", "hetcat", k.hostBase}));
    // SceneNode is not among the names just listed, so this answer has to come through the host
    // base class.
    EXPECT_TRUE(cls->isA(qobs::COSNameID("gx.SceneNode")));

    std::vector<std::string> methods;
    for (qobs::COSMethodInfo* m : cls->getMethodInfos()) {
        methods.push_back(m->getName());
        EXPECT_STREQ(m->getDescription(), "The contents of the comment field should go here.");
    }
    EXPECT_EQ(methods, k.methods);
    // The constructor comes last. It has no object to dispatch on, takes no input and returns its
    // own class.
    qobs::COSMethodInfo* ctor = cls->getMethodInfos().back();
    EXPECT_FALSE(ctor->isFirstArgDispatch());
    EXPECT_EQ(ctor->getMethodSignature()->getInputCount(), 0);
    EXPECT_STREQ(ctor->getMethodSignature()->getOutputTypeName(0).getName(), cls->getFullName().c_str());
    // The method disp comes first and declares its input as "any", so the signature itself does
    // not keep out other objects; a test further down covers what the method does with them.
    qobs::COSMethodSignature* disp = cls->getMethodInfos().front()->getMethodSignature();
    EXPECT_STREQ(disp->getInputTypeName(0).getName(), "any");
    EXPECT_STREQ(disp->getInputName(0), "object");

    std::vector<std::string> properties;
    for (qobs::COSPropertyInfo* p : cls->getPropertyInfos()) {
        properties.push_back(p->getName());
        EXPECT_EQ(p->getAttributes(), 0xBCEu);
        EXPECT_EQ(p->getGetAccess(), 0);
        EXPECT_EQ(p->getSetAccess(), 0);
        EXPECT_EQ(std::string(p->getDescription()), std::string(p->getName()) + " PropInfo");
    }
    // For the two classes without properties the loop never runs, and this comparison is what
    // shows that none is declared.
    EXPECT_EQ(properties, k.properties);
}

// The lambda turns the class name into the test's suffix, as in
// Classes/Registered.FoundByNameWithItsDeclarations/PMCamera3D, so a failure names the class
// instead of an index.
INSTANTIATE_TEST_SUITE_P(
    Classes, Registered,
    ::testing::Values(ClassCase{"PMCamera3D", "gx.Camera3D",
                                {"disp", "fit", "growToFit", "adjustClippingPlanes", "zoom", "PMCamera3D"},
                                {}},
                      ClassCase{"PMPinContainer", "gx.Group", {"disp", "PMPinContainer"},
                                {"Reorient", "ReorientMode", "Reorient_I"}},
                      ClassCase{"PMViewDependentGroup", "gx.Group", {"disp", "PMViewDependentGroup"}, {}}),
    [](const ::testing::TestParamInfo<ClassCase>& i) { return std::string(i.param.name); });

TEST_F(SceneNodes, PinContainerPropertiesAreVisibleAndDependentAsDeclared) {
    qobs::COSClass* cls = gx::PMPinContainer::getClassInstance();
    ASSERT_NE(cls, nullptr);
    qobs::COSPropertyInfo* reorient = cls->findProperty("Reorient");
    // Looked up in lower case on purpose, because property names ignore case.
    qobs::COSPropertyInfo* mode = cls->findProperty("reorientmode");
    qobs::COSPropertyInfo* inner = cls->findProperty("Reorient_I");
    ASSERT_TRUE(reorient && mode && inner);
    EXPECT_TRUE(reorient->isVisible());
    EXPECT_TRUE(reorient->isDependent());
    // Reorient is the public face of the pair; the mode and the inner property that stores the
    // value stay hidden and are not dependent.
    EXPECT_FALSE(mode->isVisible() || mode->isDependent() || inner->isVisible() || inner->isDependent());
    EXPECT_STREQ(reorient->getDataType()->getName(), "on/off");
    EXPECT_STREQ(mode->getDataType()->getName(), "AutoManual");
}

// An instance made by the class's constructor method, and its host handle.
struct Made {
    // Goes through the dispatcher as a host call would: the output word becomes an array, whose
    // first element is the interface from which the node is found.
    explicit Made(const char* cls) {
        sq::InvokeResult r = sq::invoke(std::string("gx.") + cls, cls, {});
        count = r.count;
        handle = sq::arrayOf(r.outputs[0]);
        node = gx::SceneNode::fromInterface(qobs::cosiGetArrayElement(handle, 0));
    }
    // The node is looked up again through the handle and destroyed only if one is found. The array
    // goes last, because the lookup still reads it.
    ~Made() {
        if (gx::SceneNode* n = gx::SceneNode::fromInterface(qobs::cosiGetArrayElement(handle, 0))) n->destroy();
        cxDestroyArray(handle);
    }
    // The handle in the form in which the dispatcher takes its inputs.
    uint64_t word() const { return sq::word(handle); }
    // Number of outputs the constructor call reported.
    uint32_t count;
    cxArray* handle;
    gx::SceneNode* node;
};

TEST_F(SceneNodes, TheConstructorMethodRunsSetup) {
    for (const char* cls : {"PMCamera3D", "PMPinContainer", "PMViewDependentGroup"}) {
        Made m(cls);
        EXPECT_EQ(m.count, 1u) << cls;
        ASSERT_NE(m.node, nullptr) << cls;
        EXPECT_STREQ(m.node->getClassName(), cls);
        qobs::COSInterfacePtr i = m.node->getInterface();
        // The listener is reached through each concrete class, so the three casts are tried in
        // turn and just one matches. If none did, the zero would fail the check below.
        long listeners = 0;
        if (auto* c = dynamic_cast<gx::PMCamera3D*>(m.node)) listeners = c->getDestructionListener()->attachmentCount();
        if (auto* p = dynamic_cast<gx::PMPinContainer*>(m.node)) listeners = p->getDestructionListener()->attachmentCount();
        if (auto* g = dynamic_cast<gx::PMViewDependentGroup*>(m.node))
            listeners = g->getDestructionListener()->attachmentCount();
        EXPECT_EQ(listeners, 1) << cls;
        // Starts as true so that the expected false must have been written by the call.
        bool answer = true;
        m.node->isThisYours(i, &answer);
        EXPECT_FALSE(answer) << cls;
    }
}

// Each method is called with raw words, and the camera's state afterwards shows that the arguments
// arrived and the right method ran.
TEST_F(SceneNodes, CameraMethodsDispatchWithTheirConversions) {
    Made cam("PMCamera3D");
    auto* c = dynamic_cast<gx::PMCamera3D*>(cam.node);
    ASSERT_NE(c, nullptr);
    // An orthographic view, so that the height is the quantity that zoom and fit change.
    c->setViewAngle(0, C0);
    c->setHeight(4, C0);
    boxAt(*c, {1, 2, 3}, {2, 4, 6});
    sq::invoke("gx.PMCamera3D", "zoom", {cam.word(), sq::word(2.0)});
    // Zooming by 2 halves the height of 4.
    EXPECT_EQ(c->getHeight(), 2);
    sq::invoke("gx.PMCamera3D", "fit", {cam.word()});
    EXPECT_NEAR(c->getHeight(), 4.08, 1e-12);
    c->setHeight(100, C0);
    sq::invoke("gx.PMCamera3D", "growToFit", {cam.word()});
    // The box would fit into 4.08, as the call before showed, but this method only enlarges, so
    // 100 remains.
    EXPECT_NEAR(c->getHeight(), 100, 1e-9);
    c->setPosition({0, 0, 1000}, C0);
    c->setTarget({0, 0, 0}, C0);
    sq::invoke("gx.PMCamera3D", "adjustClippingPlanes", {cam.word()});
    // The eye is brought in from 1000 to about 4.12 + 11 = 15.12.
    EXPECT_NEAR(c->getPosition().z, 1.1 * std::sqrt(14.0) + 11, 1e-9);
    // An error raised inside the method must pass through the dispatcher with its id intact.
    EXPECT_EQ(corvex_standin::hostErrorId([&] { sq::invoke("gx.PMCamera3D", "zoom", {cam.word(), sq::word(0.0)}); }),
              "CORVEX:GX:Camera:BadZoomFactor");
}

// A call that does not match is ignored silently: no outputs, no error, no printed text and no
// change to the camera.
TEST_F(SceneNodes, AWrongObjectOrInputCountDoesNothingAndRaisesNothing) {
    Made cam("PMCamera3D");
    Made pin("PMPinContainer");
    auto* c = dynamic_cast<gx::PMCamera3D*>(cam.node);
    c->setViewAngle(0, C0);
    c->setHeight(4, C0);
    boxAt(*c, {1, 2, 3}, {2, 4, 6});
    // A plain number, a valid array that holds no object.
    cxArray* number = cxCreateDoubleScalar(3);
    corvex_standin::ut::captureOutput(true);
    // Runs one mismatched call and checks that it reports zero outputs and raises no host error,
    // for which the id is empty.
    auto nothing = [&](const char* method, std::vector<uint64_t> in) {
        std::string id = corvex_standin::hostErrorId([&] {
            sq::InvokeResult r = sq::invoke("gx.PMCamera3D", method, in);
            EXPECT_EQ(r.count, 0u) << method;
        });
        EXPECT_EQ(id, "") << method;
    };
    nothing("zoom", {cam.word()});                                      // too few
    nothing("fit", {cam.word(), sq::word(1.0)});                        // too many
    nothing("growToFit", {cam.word(), sq::word(1.0)});
    nothing("adjustClippingPlanes", {cam.word(), cam.word()});
    nothing("fit", {pin.word()});                                       // another class
    nothing("zoom", {pin.word(), sq::word(2.0)});
    nothing("disp", {sq::word(number)});                                // no object at all
    nothing("disp", {cam.word(), cam.word()});
    corvex_standin::ut::captureOutput(false);
    // Any call that had gone through would show here: a zoom by 2 leaves 2 and a fit leaves 4.08.
    EXPECT_EQ(c->getHeight(), 4);
    // Shows that neither of the two disp calls printed anything.
    EXPECT_EQ(corvex_standin::ut::capturedOutput(), "");
    cxDestroyArray(number);
}

// One capture spans all three classes, so the expected text is their outputs joined in loop order,
// each a tab, the full name and two line ends.
TEST_F(SceneNodes, DispPrintsThePackageAndTheClass) {
    corvex_standin::ut::captureOutput(true);
    for (const char* cls : {"PMCamera3D", "PMPinContainer", "PMViewDependentGroup"}) {
        Made m(cls);
        sq::invoke(std::string("gx.") + cls, "disp", {m.word()});
    }
    corvex_standin::ut::captureOutput(false);
    EXPECT_EQ(corvex_standin::ut::capturedOutput(),
              "\tgx.PMCamera3D\n\n\tgx.PMPinContainer\n\n\tgx.PMViewDependentGroup\n\n");
}

TEST_F(SceneNodes, ClassDescriptionsLiveInHostMemoryAndReportItsExhaustion) {
    // Makes the next host allocation fail, and that one only: the later new in this test succeeds.
    corvex_standin::ut::failAllocationAt(1);
    EXPECT_THROW(new gx::PMCamera3D::COSInfo, qobs::COSOutOfMemoryException);
    // Counted after the failed attempt, so the comparisons below concern just the second object.
    long blocks = corvex_standin::ut::liveBlocks();
    auto* info = new gx::PMViewDependentGroup::COSInfo;
    EXPECT_EQ(corvex_standin::ut::liveBlocks(), blocks + 1);
    delete info;
    EXPECT_EQ(corvex_standin::ut::liveBlocks(), blocks);
}

TEST_F(SceneNodes, StartingTheGraphicsAgainRegistersNothingTwice) {
    std::vector<std::string> before = gx::getPackage()->getClassNames();
    sg::startGraphics();
    // Compares names and order, so a second start may neither add a class nor rearrange them.
    EXPECT_EQ(gx::getPackage()->getClassNames(), before);
    // Equality alone would miss a name that the first start had already registered twice, hence
    // the count.
    for (const char* cls : {"PMCamera3D", "PMPinContainer", "PMViewDependentGroup"})
        EXPECT_EQ(std::count(before.begin(), before.end(), cls), 1) << cls;
}

}  // namespace
