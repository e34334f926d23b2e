// Fuzzes the readers of rows 7 to 17 of libnethost's table "ne_kqi", the sparsity tests (their
// gateways compiled into the harness, called as the table calls them): host
// sparse matrices of any structure (column starts and row indices as the bytes give them,
// well-formed or not), vectors, masks and range scalars of any length and value, any input and
// output count. Every call must end in its result or a host error.
//
// The input bytes: the row (first byte mod 11, from row 7), the output count (next mod 5), the
// input count (next mod 7), then one node per input whose first byte mod 4 picks
//   0 a sparse m x n double, m and n next bytes mod 6, room next mod 12, then n + 1 column
//     starts and room row indices (each next byte mod 8) and room values (next byte - 128);
//   1 a 1 x n double, n next mod 8, its elements next byte - 128 (255 gives NaN, 254 Inf);
//   2 a double scalar, next byte - 2 (250 gives NaN, 251 Inf);
//   3 a 1 x 1 char array.
// Missing bytes read as 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "corvex/KqException.hpp"
#include "corvex/cx.h"
#include "corvex/cxe.h"
#include "nethost/impl/NetHostInternal.hpp"

namespace {

namespace ne = network_engine::impl;

// Rows 7 to 17, in order.
cxeGatewayFcn const kRows[] = {
    ne::sparse_sum_gateway,         ne::sparse_product_gateway,          ne::sparse_transpose_gateway,
    ne::sparse_times_vector_gateway, ne::sparse_times_vector_work_gateway, ne::sparse_section_gateway,
    ne::sparse_window_gateway,      ne::sparse_submatrix_gateway,        ne::sparse_restriction_gateway,
    ne::sparse_squeeze_gateway,     ne::sparse_times_vector_array_gateway};

class Builder {
public:
    Builder(uint8_t const* data, std::size_t size) : fData(data), fSize(size) {}

    unsigned next() { return fAt < fSize ? fData[fAt++] : 0u; }

    cxArray* node() {
        switch (next() % 4) {
            case 0: {
                std::size_t const m = next() % 6, n = next() % 6, room = next() % 12;
                cxArray* a = cxCreateSparse(m, n, room, cxREAL);
                std::size_t const held = cxGetNzmax(a);
                for (std::size_t j = 0; j <= n; ++j) cxGetJc(a)[j] = next() % 8;
                for (std::size_t k = 0; k < held; ++k) cxGetIr(a)[k] = next() % 8;
                double* values = cxGetPr(a);  // null for an empty matrix
                for (std::size_t k = 0; values && k < held; ++k) values[k] = static_cast<double>(next()) - 128;
                return a;
            }
            case 1: {
                std::size_t const n = next() % 8;
                cxArray* a = cxCreateDoubleMatrix(1, n, cxREAL);
                for (std::size_t k = 0; k < n; ++k) {
                    unsigned const b = next();
                    cxGetPr(a)[k] = b == 255 ? std::nan("") : b == 254 ? INFINITY : static_cast<double>(b) - 128;
                }
                return a;
            }
            case 2: {
                unsigned const b = next();
                return cxCreateDoubleScalar(b == 250 ? std::nan("") : b == 251 ? INFINITY : static_cast<double>(b) - 2);
            }
            default: return cxCreateString("A");
        }
    }

private:
    uint8_t const* fData;
    std::size_t fSize;
    std::size_t fAt = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size) {
    Builder builder(data, size);
    std::size_t const row = builder.next() % 11;
    int const nlhs = static_cast<int>(builder.next() % 5);
    int const nrhs = static_cast<int>(builder.next() % 7);
    std::vector<cxArray*> in;
    for (int k = 0; k < nrhs; ++k) in.push_back(builder.node());
    cxArray* out[5] = {};
    try {
        kRows[row](nlhs, out, nrhs, const_cast<cxArray const**>(in.data()));
    } catch (Vantrell::KqException::KqExceptionEnvelope const&) {
    }
    for (cxArray* a : out) cxDestroyArray(a);
    for (cxArray* a : in) cxDestroyArray(a);
    return 0;
}
