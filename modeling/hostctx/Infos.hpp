// The bases of the family's property and method infos, which put the family's error convention
// at the object library's boundary, and the indexing methods "end" and "subsref".
#ifndef PMC_INFOS_HPP
#define PMC_INFOS_HPP

#include "coreutil/Dimension.hpp"
#include "coreutil/SubsRef.hpp"
#include "corvex/obd.hpp"
#include "hostctx/HostCtxExport.hpp"

namespace pmc {

// getValue, setValue and releaseValue call the pure operations; every failure inside leaves as
// a host error.
class HOSTCTX_EXPORT PropInfo : public OBPropInfoTemplate {
public:
    ~PropInfo() override;
    void* getValue(OBDatabaseClient* client, OBInterface* object) override;
    void setValue(OBDatabaseClient* client, OBInterface* object, void* value) override;
    void releaseValue(OBDatabaseClient* client, OBInterface* object, void* value) override;
    // A new value of the property's data type for the object.
    virtual void* getPropValue(OBDatabaseClient* client, OBInterface* object) = 0;
    virtual void setPropValue(OBDatabaseClient* client, OBInterface* object, void* value) = 0;
    // Frees a value getPropValue returned; nothing by default.
    virtual void release(OBDatabaseClient* client, OBInterface* object, void* value);
};

// invokeMethod calls invoke; every failure inside leaves as a host error.
class HOSTCTX_EXPORT MethodInfo : public OBMethodInfo {
public:
    MethodInfo() : OBMethodInfo(false) {}
    ~MethodInfo() override;
    void invokeMethod(OBMethodSignature* signature, int* nlhs, void** out, int nrhs,
                      void** in) override;
    // Performs the method (see OBMethodInfo::invokeMethod).
    virtual void invoke(OBMethodSignature* signature, int* nlhs, void** out, int nrhs,
                        void** in) = 0;
};

// The method "end": end(object, k, n) for indexing with n indexes of which k is the current.
// n 1 gives the element count, n 2 the rows (k 1) or the columns; any other n
// "pmc:indexing:TooManyIndexesToEnd".
class HOSTCTX_EXPORT EndMi : public MethodInfo {
public:
    explicit EndMi(OBClass* cls);
    ~EndMi() override;
    void invoke(OBMethodSignature* signature, int* nlhs, void** out, int nrhs, void** in) override;
    virtual pmu::Dimension getDimension(OBInterface* object) = 0;

private:
    OBDataType* fInt;
};

// The method "subsref": subsref(object, S). "()" selects elements through indexElements, "."
// calls a method of the class (with a following "()" level as its arguments), and everything
// else goes to the host's built-in subsref; levels left over are applied to the result by the
// host's subsref.
class HOSTCTX_EXPORT SubsRefMi : public MethodInfo {
public:
    explicit SubsRefMi(OBClass* cls);
    ~SubsRefMi() override;
    void invoke(OBMethodSignature* signature, int* nlhs, void** out, int nrhs, void** in) override;
    virtual pmu::Dimension getDimension(OBInterface* object) = 0;
    // A new object holding the elements at the subscript's zero-based positions, shaped by its
    // dimension.
    virtual OBInterface* indexElements(OBInterface* object, pmu::SubsRef const& subscript) = 0;
};

}  // namespace pmc

#endif
