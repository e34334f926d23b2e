// The scoped owner of temporary host arrays: everything created through a cleaner or handed
// to it is destroyed, in the order added, when the cleaner goes out of scope.
#ifndef PMC_CXCLEANER_HPP
#define PMC_CXCLEANER_HPP

#include "coreutil/Dimension.hpp"
#include "coreutil/String.hpp"
#include "coreutil/Types.hpp"
#include "corvex/cx.h"
#include "hostctx/HostCtxExport.hpp"

class OBInterface;

namespace pmc {

class HOSTCTX_EXPORT CxCleaner {
public:
    CxCleaner() = default;  // allocates nothing
    ~CxCleaner();
    CxCleaner(CxCleaner const&) = delete;
    CxCleaner& operator=(CxCleaner const&) = delete;

    // Takes ownership of a (null included); returns a.
    cxArray* addCxArray(cxArray* a);
    // The owned arrays, allocated on first use.
    pmu::vector<cxArray*>& getArrayVector();

    // Each returns a new array that the cleaner owns.
    cxArray* createNumericMatrix(pmu::DataTypeId::Type type, pmu::Dimension const& d);
    cxArray* createScalarDouble(double v);
    cxArray* createScalarLogical(bool b);
    cxArray* createSparseMatrix(pmu::Dimension const& d, unsigned int nzmax);
    cxArray* createString(pmu::string const& text);
    cxArray* obiToArray(OBInterface& object);

private:
    pmu::vector<cxArray*>* fArrays = nullptr;
};

}  // namespace pmc

#endif
