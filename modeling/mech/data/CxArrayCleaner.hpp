// Owners of temporary host arrays and object-library interfaces: whatever is registered and not
// released is destroyed with the owner, however its scope is left.
#ifndef MECH_DATA_CXARRAYCLEANER_HPP
#define MECH_DATA_CXARRAYCLEANER_HPP

#include "corvex/cx.h"
#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"

class OBInterface;

class MECHBUILD_EXPORT CxArrayCleaner {
public:
    CxArrayCleaner();
    explicit CxArrayCleaner(cxArray* array);
    // Destroys every listed array, in registration order.
    ~CxArrayCleaner();
    CxArrayCleaner(const CxArrayCleaner&) = delete;
    CxArrayCleaner& operator=(const CxArrayCleaner&) = delete;

    // Registers an array made elsewhere (null is ignored); an array registered twice is
    // destroyed twice.
    CxArrayCleaner& add(cxArray* array);
    // Make and register a host value; a null answer of the host throws ErrExcept
    // CC_MallocError.
    cxArray* createScalarLogical(bool value);
    cxArray* createScalarDouble(double value);
    cxArray* createDoubleMatrix(size_t rows, size_t columns, cxComplexity complexity);
    cxArray* createString(const char* text);
    cxArray* createString(const pmu::string& text);
    // Hands a registered array to the caller; an array not listed is an assertion.
    void release(cxArray* array);

private:
    cxArray* registered(cxArray* made);
    pmu::list<cxArray*> fCxArrayList;
};

class MECHBUILD_EXPORT OBInterfaceCleaner {
public:
    OBInterfaceCleaner();
    // Gives up every registered interface once, in ascending pointer order: each is destroyed
    // (through its class) now, or when the last host array that holds it goes.
    ~OBInterfaceCleaner();
    OBInterfaceCleaner(const OBInterfaceCleaner&) = delete;
    OBInterfaceCleaner& operator=(const OBInterfaceCleaner&) = delete;

    void add(OBInterface* object);

private:
    pmu::set<OBInterface*> fInterfaces;
};

#endif
