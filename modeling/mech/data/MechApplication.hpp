// The object-library application "MECH" that every host-visible class of the mechanics library
// belongs to, and the method "disp" that shows one object, or a column of objects, at the
// host's command window.
#ifndef MECH_DATA_MECHAPPLICATION_HPP
#define MECH_DATA_MECHAPPLICATION_HPP

#include "corvex/obd.hpp"
#include "mech/MechBuildExport.hpp"

// The application "MECH", made on first use.
MECHBUILD_EXPORT OBApplication* getMechApplication();

// "disp" of one object (the class name, then the host's display of its properties) and of a
// vector of objects (its size and class).
class MECHBUILD_EXPORT DisplayMI : public OBMethodInfo {
public:
    explicit DisplayMI(OBClass* cls);
    static DisplayMI* create(OBClass* cls);
    void invokeMethod(OBMethodSignature* signature, int* nlhs, void** out, int nrhs,
                      void** in) override;

private:
    OBMethodSignature* fSingle;
    OBMethodSignature* fVector;
};

#endif
