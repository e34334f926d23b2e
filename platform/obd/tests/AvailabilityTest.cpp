// Method availability and property value descriptors.
#include <gtest/gtest.h>

#include "corvex/obd.hpp"

namespace {

class NoopMethod : public OBMethodInfo {
public:
    // Every test builds its own instance, so switching availability in one test cannot reach
    // another.
    NoopMethod() { setName("noop", true); }
    void invokeMethod(OBMethodSignature*, int* nlhs, void**, int, void**) override { *nlhs = 0; }
};

TEST(Availability, MethodsAreAvailableUntilSwitchedOff) {
    NoopMethod method;
    EXPECT_TRUE(OBIsMethodAvailable(&method));
    OBSetMethodAvailable(&method, false);
    EXPECT_FALSE(OBIsMethodAvailable(&method));
    OBSetMethodAvailable(&method, true);
    EXPECT_TRUE(OBIsMethodAvailable(&method));
    // A null method counts as unavailable.
    EXPECT_FALSE(OBIsMethodAvailable(nullptr));
}

TEST(ValueDescriptor, FollowsSetAccessAndDataTypeUnlessSet) {
    OBPropInfoTemplate property("p", DoubleDataType::getType());
    // Each check builds a new descriptor after the change before it, so the test says nothing
    // about a descriptor that was made earlier.
    EXPECT_TRUE(OBValueDescriptor(&property).isSettable());
    EXPECT_EQ(OBValueDescriptor(&property).getFirstElementType(), DoubleDataType::getType());
    property.setAccess("PublicSet", false);
    EXPECT_FALSE(OBValueDescriptor(&property).isSettable());
    // The explicit setting wins over the access: PublicSet is still false here, yet the property
    // reads as settable.
    OBSetPropertySettable(&property, true);
    EXPECT_TRUE(OBValueDescriptor(&property).isSettable());
    EnumStringType choices("AvailabilityTestChoice");
    OBSetPropertyElementType(&property, &choices);
    // Only the kind of type is checked, not that the descriptor returns the address of choices
    // itself.
    EXPECT_NE(dynamic_cast<EnumStringType*>(OBValueDescriptor(&property).getFirstElementType()), nullptr);
    EXPECT_FALSE(OBValueDescriptor(nullptr).isSettable());
}

}  // namespace
