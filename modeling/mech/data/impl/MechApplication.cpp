/*
 * Creates the shared application object on first request and gives a class its "disp" method.
 * DisplayMI registers one signature for a single object and one for a vector, and invokeMethod
 * compares the signature it receives with these two pointers to choose the printout.
 */
#include "mech/data/MechApplication.hpp"

#include "corvex/cx.h"
#include "corvex/ut.h"
#include "mech/data/BlockParameters.hpp"

OBApplication* getMechApplication() {
    static OBApplication* application = new OBApplication("MECH", true);
    return application;
}

DisplayMI::DisplayMI(OBClass* cls) : OBMethodInfo(false) {
    fSingle = new OBMethodSignature();
    setName("disp", true);
    fSingle->addArgument(OBInterfaceType::getType(cls), nullptr);
    addMethodSignature(fSingle);
    fVector = new OBMethodSignature();
    fVector->addArgument(OBInterfaceVectorType::getType(cls), nullptr);
    addMethodSignature(fVector);
}

DisplayMI* DisplayMI::create(OBClass* cls) { return new DisplayMI(cls); }

void DisplayMI::invokeMethod(OBMethodSignature* signature, int*, void**, int nrhs, void** in) {
    // A call without arguments, or with a null first one, prints nothing.
    if (nrhs <= 0 || !in[0]) return;
    if (signature == fSingle) {
        auto* object = static_cast<OBInterface*>(in[0]);
        utPrintf("\t%s\n\n", object->getClass()->getName());
        OBDataType* type = OBInterfaceType::getType(object->getClass());
        cxArray* handle = type->getCorvexConversion()->convertToCorvexArray(object);
        cxArray* properties = nullptr;
        callFunctionWithTrap(1, &properties, 1, &handle, "get", true);
        // Nothing to show when "get" failed.
        if (properties) callFunctionWithTrap(0, nullptr, 1, &properties, "disp", true);
        // Both arrays are released here whether or not "get" delivered a result, since neither
        // call above leaves the function early.
        cxDestroyArray(properties);
        cxDestroyArray(handle);
    } else if (signature == fVector) {
        auto* objects = static_cast<Vector*>(in[0]);
        const int n = objects->getNumberOfElements();
        if (n == 0) {
            utPrintf("\t[]\n\n");
            return;
        }
        auto* first = static_cast<OBInterface*>(objects->getElement(0));
        // The class name comes from element 0 alone; three elements with a null first one print as
        // "[3x1 ]".
        utPrintf("\t[%dx1 %s]\n\n", n, first ? first->getClass()->getName() : "");
    }
}
