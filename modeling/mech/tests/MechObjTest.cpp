// The mechanical object base: the kernel's parsed data, the factory's class-name field and the
// accessors every block class inherits.
#include <gtest/gtest.h>

#include <string>

#include "corvex/cx.h"
#include "corvex_standin/ut.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "mech/kernel/MechObj.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "StubMechObj.hpp"

namespace {

namespace ut = corvex_standin::ut;
using mechtest::raisesAssertion;
using mechtest::StubFactory;
using mechtest::StubMechObj;

// Builds kernels on a stub factory and checks that the objects made from them answer through their
// kernel. The usual route is kernelFor(), which stores the class name as a parameter, makes the
// kernel and calls buildData; that has to happen before the class name is read. createObject then
// gives the object. A test deletes the object and the kernel separately, while the fixture keeps
// the factory, the context and the parameter arrays and frees the arrays in TearDown.
class MechObjTest : public ::testing::Test {
protected:
    void SetUp() override { ut::captureOutput(true); }
    void TearDown() override {
        // The fixture created these arrays itself, so the const that the map puts on them can be
        // cast away to free them.
        for (auto& p : params) cxDestroyArray(const_cast<cxArray*>(p.second));
        ut::captureOutput(false);
    }
    MechObjKernel* kernelFor(const char* className) {
        params[pmu::string("ClassName")] = cxCreateString(className);
        // The handle is an arbitrary number with a fraction, so a conversion to an integer on the
        // way would show.
        MechObjKernel* k = new MechObjKernel(12.5, &factory, "model/Probe", nullptr);
        k->buildData(*context.getCreator(), params);
        return k;
    }

    StubFactory factory{JOINT};
    RuntimeDataContext context;
    ParameterValueMap params;
};

TEST_F(MechObjTest, FactoryDeclaresOnlyTheClassName) {
    const auto& fields = factory.getStaticSchema()->getFields();
    // A fatal check, because the next line reads the first field.
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].name, "ClassName");
    EXPECT_EQ(factory.getStaticSchema()->getFieldCount(), 1u);
    EXPECT_EQ(factory.getRuntimeSchema()->getFieldCount(), 0u);
}

TEST_F(MechObjTest, AccessorsForwardToTheKernel) {
    MechObjKernel* k = kernelFor("ProbeClass");
    pmu::vector<double> ports{1.0, 2.0};
    MechObj* obj = k->createObject(4, ports);
    EXPECT_EQ(obj->getKernel(), k);
    EXPECT_EQ(obj->getIndex(), 4u);
    EXPECT_EQ(obj->getHandle(), 12.5);
    EXPECT_EQ(obj->getFullName(), "model/Probe");
    // The addresses are compared: the object hands out the kernel's own string, not a copy.
    EXPECT_EQ(&obj->getFullName(), &k->getFullName());
    EXPECT_EQ(obj->getStaticData(), k->getStaticData());
    EXPECT_EQ(obj->getRuntimeData(), k->getRuntimeData());
    EXPECT_EQ(obj->getMechClass(), JOINT);
    EXPECT_EQ(obj->getClassName(), "ProbeClass");
    EXPECT_FALSE(obj->isCompiled());
    EXPECT_EQ(obj->getMachine(), nullptr);
    delete obj;
    // The kernel and its dialog data outlive the object.
    ASSERT_NE(k->getStaticData(), nullptr);
    EXPECT_EQ(k->getStaticData()->getString(0), "ProbeClass");
    delete k;
}

TEST_F(MechObjTest, DisplayNameComesFromTheRegistry) {
    // The registry is shared by the whole program, so this test registers a class name of its own.
    ASSERT_TRUE(ClassRegistry::instance().registerClass("MechObjDisplayProbe", CC_GearConstraintName, &factory));
    MechObjKernel* k = kernelFor("MechObjDisplayProbe");
    MechObj* obj = k->createObject(0, {});
    EXPECT_EQ(obj->getClassDisplayName(), "Gear Constraint");
    delete obj;
    delete k;
}

TEST_F(MechObjTest, SensorFlagsNeedANonEmptyList) {
    // A null kernel will do here, because the two flags depend on the object's own lists.
    StubMechObj obj(nullptr, 0, BODY);
    EXPECT_FALSE(obj.hasSensors());
    EXPECT_FALSE(obj.hasActuators());
    pmu::list<MechObj*> sensors;
    // An empty list counts as no sensors, just like no list; the first entry turns the flag on.
    obj.sensors_ = &sensors;
    EXPECT_FALSE(obj.hasSensors());
    sensors.push_back(&obj);
    EXPECT_TRUE(obj.hasSensors());
}

TEST_F(MechObjTest, ClassNameNeedsStringDataAtFieldZero) {
    MechObjKernel k(1.0, &factory, "m/b", nullptr);  // no data built
    StubMechObj obj(&k, 0, BODY);
    // Without built data there is no class name to read, and the call asserts instead of returning
    // an empty name.
    EXPECT_TRUE(raisesAssertion([&] { obj.getClassName(); }));
}

TEST_F(MechObjTest, PostCompileRefusalNamesTheClass) {
    MechObjKernel* k = kernelFor("NoPostCompile");
    MechObj* obj = k->createObject(0, {});
    ut::clearCapturedOutput();
    // The null arguments do not matter, since the call is refused. The text names the class from
    // the kernel's data, here the name given to kernelFor().
    EXPECT_TRUE(raisesAssertion([&] { obj->postCompile(nullptr, nullptr, nullptr); }));
    EXPECT_NE(ut::capturedOutput().find("postCompile should not be called on NoPostCompile"), std::string::npos);
    delete obj;
    delete k;
}

TEST(MechClassNames, ValuesAndTerminator) {
    EXPECT_STREQ(mechClassName(NONE), "NONE");
    EXPECT_STREQ(mechClassName(JOINTICACTUATOR), "JOINTICACTUATOR");
    EXPECT_STREQ(mechClassName(SHAREDENVIRONMENT), "SHAREDENVIRONMENT");
    // The count has an entry of its own that ends the list, while values without a name, such as
    // 17 and -1, give null.
    EXPECT_STREQ(mechClassName(NUM_MECH_CLASSES), "(end)");
    EXPECT_EQ(mechClassName(17), nullptr);
    EXPECT_EQ(mechClassName(-1), nullptr);
}

}  // namespace
