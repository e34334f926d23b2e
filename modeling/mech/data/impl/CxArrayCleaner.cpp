/*
 * Collects host arrays and interface objects and disposes of them when the collecting object is
 * destroyed. The create functions make a host array and pass it through registered, which turns a
 * null result into an ErrExcept and otherwise hands the array to add. release takes an array off
 * the list again, so that a caller can pass it on to another owner.
 */
#include "mech/data/CxArrayCleaner.hpp"

#include <algorithm>

#include "corvex/obd.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"

CxArrayCleaner::CxArrayCleaner() = default;

CxArrayCleaner::CxArrayCleaner(cxArray* array) { add(array); }

CxArrayCleaner::~CxArrayCleaner() {
    for (cxArray* a : fCxArrayList) cxDestroyArray(a);
}

CxArrayCleaner& CxArrayCleaner::add(cxArray* array) {
    if (!array) return *this;
    try {
        fCxArrayList.push_back(array);
    } catch (...) {
        // The array was handed over: it must not outlive a failed registration.
        cxDestroyArray(array);
        throw;
    }
    return *this;
}

cxArray* CxArrayCleaner::registered(cxArray* made) {
    // add ignores null without complaint, so a failed creation has to be caught before it.
    if (!made) throw new ErrExcept(CC_MallocError);
    add(made);
    return made;
}

cxArray* CxArrayCleaner::createScalarLogical(bool value) {
    return registered(cxCreateLogicalScalar(value));
}

cxArray* CxArrayCleaner::createScalarDouble(double value) {
    return registered(cxCreateDoubleScalar(value));
}

cxArray* CxArrayCleaner::createDoubleMatrix(size_t rows, size_t columns, cxComplexity complexity) {
    return registered(cxCreateDoubleMatrix(rows, columns, complexity));
}

cxArray* CxArrayCleaner::createString(const char* text) { return registered(cxCreateString(text)); }

cxArray* CxArrayCleaner::createString(const pmu::string& text) {
    return createString(text.c_str());
}

void CxArrayCleaner::release(cxArray* array) {
    auto iter = std::find(fCxArrayList.begin(), fCxArrayList.end(), array);
    MECH_ASSERT(iter != fCxArrayList.end(), "cxcleaner");
    // Erases one entry and destroys nothing: the caller owns the array from here on. An array that
    // was added twice stays listed once and would still be destroyed.
    fCxArrayList.erase(iter);
}

OBInterfaceCleaner::OBInterfaceCleaner() = default;

OBInterfaceCleaner::~OBInterfaceCleaner() {
    // Through the class's destruction hook, once no host array holds the interface any more.
    for (OBInterface* object : fInterfaces) OBInterface::dispose(object);
}

void OBInterfaceCleaner::add(OBInterface* object) { fInterfaces.insert(object); }
