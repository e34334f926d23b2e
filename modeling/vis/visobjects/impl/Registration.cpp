// Registration of the three scene-node classes when the host graphics system starts.
#include "corvex/cx.h"
#include "corvex/gui_objects.hpp"
#include "vis/visobjects/PMCamera3D.hpp"
#include "vis/visobjects/PMPinContainer.hpp"
#include "vis/visobjects/PMViewDependentGroup.hpp"

namespace gx {

namespace {

// Hands a new class description of T to the graphics package and checks that the class can
// be found by name.
template <class T>
void registerClass(const char* failure) {
    qobs::COSPackage* package = getPackage();
    if (package) package->addClassInfo(new typename T::COSInfo);
    if (!T::getClassInstance()) cxErrMsgIdAndTxt("CORVEX:GX:RegisterClass", "%s", failure);
}

void registerPMCamera3D() { registerClass<PMCamera3D>("Could not register class PMCamera3D"); }
void registerPMPinContainer() { registerClass<PMPinContainer>("Could not register class PMPinContainer"); }
void registerPMViewDependentGroup() {
    registerClass<PMViewDependentGroup>("Could not register class PMViewDependentGroup");
}

struct Registration {
    Registration() {
        gui_objects::InitializationCallbackRegistrar& registry = gui_objects::get_initialization_callback_registry();
        registry.addCallback(&registerPMCamera3D);
        registry.addCallback(&registerPMPinContainer);
        registry.addCallback(&registerPMViewDependentGroup);
    }
} registration;

}  // namespace
}  // namespace gx
