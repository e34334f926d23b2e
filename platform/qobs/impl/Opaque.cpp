// Arrays of instances of any class.
#include "corvex/qobs.hpp"

namespace qobs {

cxArray* omCreateQOBSOpaqueMatrix(std::size_t rows, std::size_t columns) {
    return cxCreateObjectMatrix(rows, columns, "opaque");
}

}  // namespace qobs
