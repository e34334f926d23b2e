// Host data files as cxddump and the grid loaders read them: every variable in turn, each
// array's elements visited, until the end of the file or the first damaged record.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "corvex/cx.h"
#include "corvex/cxd.h"

namespace {

// Touches every element, so that an array whose size disagrees with its data shows.
unsigned visit(const cxArray* a) {
    if (!a) return 0;
    unsigned sum = 0;
    const size_t n = cxGetNumberOfElements(a);
    if (cxIsCell(a)) {
        for (size_t i = 0; i < n; ++i) sum += visit(cxGetCell(a, i));
        return sum;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(cxGetData(a));
    const size_t total = n * cxGetElementSize(a);
    for (size_t i = 0; bytes && i < total; ++i) sum += bytes[i];
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pmfuzz::TempFile file(data, size, "data.cxd");
    CXDFile* f = cxdOpen(file.path().c_str(), "r");
    if (!f) return 0;
    const char* name = nullptr;
    while (cxArray* a = cxdGetNextVariable(f, &name)) {
        pmfuzz::keep(visit(a));
        cxDestroyArray(a);
    }
    cxdClose(f);
    return 0;
}
