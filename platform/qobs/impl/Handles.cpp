// Handles of instances of any class.
#include "corvex/qobs.hpp"

namespace qobs {

cxArray* omCreateQOBSOpaqueMatrix(std::size_t rows, std::size_t columns) {
    return cxCreateObjectMatrix(rows, columns, "handle");
}

}  // namespace qobs

namespace datatypes {

qobs::COSInterfacePtr COSInterfaceCC::fromArray(const cxArray* handle) { return qobs::cosiGetArrayElement(handle, 0); }

cxArray* COSInterfaceCC::toArray(qobs::COSInterfacePtr instance) {
    cxArray* a = qobs::omCreateQOBSOpaqueMatrix(1, 1);
    qobs::omSetArrayElement(a, 0, instance);
    return a;
}

}  // namespace datatypes
