/*
 * Creates host arrays and keeps a list of them, so that they are destroyed when the cleaner goes
 * out of scope, also while an exception unwinds. Every new array passes through addCxArray, which
 * records it and returns the same pointer. Callers may use that pointer while the cleaner lives
 * and must not destroy it themselves.
 */
#include "hostctx/CxCleaner.hpp"

#include "hostctx/CxConversions.hpp"

namespace pmc {

CxCleaner::~CxCleaner() {
    if (!fArrays) return;
    for (cxArray* a : *fArrays) cxDestroyArray(a);
    delete fArrays;
}

pmu::vector<cxArray*>& CxCleaner::getArrayVector() {
    if (!fArrays) fArrays = new pmu::vector<cxArray*>();
    return *fArrays;
}

cxArray* CxCleaner::addCxArray(cxArray* a) {
    try {
        getArrayVector().push_back(a);
    } catch (...) {
        // The cleaner owns what it is given, also when it cannot keep it.
        cxDestroyArray(a);
        throw;
    }
    return a;
}

cxArray* CxCleaner::createNumericMatrix(pmu::DataTypeId::Type type, pmu::Dimension const& d) {
    cxClassID const c = type_id_to_cxclassid(type);
    // A character array has a creation function of its own in the host, so this class is split off
    // before the numeric one.
    if (c == cxCHAR_CLASS) {
        size_t const dims[2] = {d.m(), d.n()};
        return addCxArray(cxCreateCharArray(2, dims));
    }
    return addCxArray(cxCreateNumericMatrix(d.m(), d.n(), c, cxREAL));
}

cxArray* CxCleaner::createScalarDouble(double v) {
    cxArray* a = createNumericMatrix(pmu::DataTypeId::REAL, pmu::Dimension(1, 1));
    *static_cast<double*>(cxGetData(a)) = v;
    return a;
}

cxArray* CxCleaner::createScalarLogical(bool b) { return addCxArray(cxCreateLogicalScalar(b)); }

cxArray* CxCleaner::createSparseMatrix(pmu::Dimension const& d, unsigned int nzmax) {
    return addCxArray(cxCreateSparse(d.m(), d.n(), nzmax, cxREAL));
}

cxArray* CxCleaner::createString(pmu::string const& text) {
    return addCxArray(string_to_cxarray(text));
}

cxArray* CxCleaner::obiToArray(OBInterface& object) {
    return addCxArray(obinterface_to_cxarray(object));
}

}  // namespace pmc
