// The conversion between instances and their host handles.
#include "corvex/qobs.hpp"

namespace datatypes {

qobs::COSInterfacePtr COSInterfaceCC::fromArray(const cxArray* handle) { return qobs::cosiGetArrayElement(handle, 0); }

cxArray* COSInterfaceCC::toArray(qobs::COSInterfacePtr instance) {
    cxArray* a = qobs::omCreateQOBSOpaqueMatrix(1, 1);
    qobs::omSetArrayElement(a, 0, instance);
    return a;
}

}  // namespace datatypes
