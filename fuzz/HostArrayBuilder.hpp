// What the harnesses of host-array readers share: a host array built from the fuzzer's bytes
// by a small program, so that mutations stay close to the forms. Each node starts with one byte
// whose value mod (8 + the harness's extra kinds) picks
//   0 a 1 x n cell, n = next byte mod 4, then its n elements;
//   1 a text from the harness's table, by next byte mod its size;
//   2 a text of next byte mod 8 raw 16-bit characters (two bytes each);
//   3 an m x n array, m and n next bytes mod 3, of a class picked by next byte (logical, double,
//     int32, uint32, char, single, int8), its elements the following bytes;
//   4 a 1 x n struct, n = next byte mod 3, each element's fields "type", "dimension", "unit"
//     (or, by next byte, a field list missing one) holding nodes;
//   5 a 2 x 2 sparse double;
//   6 a 2 x 1 x 2 double;
//   7 an empty 0 x 0 double;
//   8 and up the harness's extra kinds, in order.
// Missing bytes read as 0; nesting and node count are bounded so that every input is cheap.
#ifndef PM_FUZZ_HOSTARRAYBUILDER_HPP
#define PM_FUZZ_HOSTARRAYBUILDER_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "corvex/cx.h"

namespace pmfuzz {

class HostArrayBuilder {
public:
    // An extra kind: the node it makes from the bytes that follow its kind byte.
    using Extra = std::function<cxArray*(HostArrayBuilder&, unsigned depth)>;

    HostArrayBuilder(uint8_t const* data, std::size_t size, std::vector<char const*> texts,
                     std::vector<Extra> extras = {})
        : fData(data), fSize(size), fTexts(std::move(texts)), fExtras(std::move(extras)) {}

    cxArray* node(unsigned depth) {
        if (++fNodes > 512 || depth > 40) return cxCreateDoubleMatrix(0, 0, cxREAL);
        const std::size_t kind = next() % (8 + fExtras.size());
        switch (kind) {
            case 0: {
                std::size_t const n = next() % 4;
                cxArray* c = cxCreateCellMatrix(1, n);
                for (std::size_t k = 0; k < n; ++k) cxSetCell(c, k, node(depth + 1));
                return c;
            }
            case 1: return cxCreateString(fTexts[next() % fTexts.size()]);
            case 2: {
                std::size_t const n = next() % 8;
                size_t const dims[2] = {1, n};
                cxArray* t = cxCreateCharArray(2, dims);
                for (std::size_t k = 0; k < n; ++k) cxGetChars(t)[k] = static_cast<cxChar>(next() << 8 | next());
                return t;
            }
            case 3: return numbers();
            case 4: {
                std::size_t const n = next() % 3;
                bool const complete = next() % 4 != 0;
                char const* names[] = {"type", "dimension", "unit"};
                cxArray* s = cxCreateStructMatrix(1, n, complete ? 3 : 2, complete ? names : names + 1);
                for (std::size_t e = 0; e < n; ++e)
                    for (int f = 0; f < (complete ? 3 : 2); ++f) cxSetFieldByNumber(s, e, f, node(depth + 1));
                return s;
            }
            case 5: return cxCreateSparse(2, 2, 2, cxREAL);
            case 6: {
                size_t const dims[3] = {2, 1, 2};
                return cxCreateNumericArray(3, dims, cxDOUBLE_CLASS, cxREAL);
            }
            case 7: return cxCreateDoubleMatrix(0, 0, cxREAL);
            default: return fExtras[kind - 8](*this, depth);
        }
    }

    uint8_t next() { return fPos < fSize ? fData[fPos++] : 0; }

private:
    cxArray* numbers() {
        static cxClassID const classes[] = {cxLOGICAL_CLASS, cxDOUBLE_CLASS, cxINT32_CLASS, cxUINT32_CLASS,
                                            cxCHAR_CLASS,    cxSINGLE_CLASS, cxINT8_CLASS};
        std::size_t const m = next() % 3, n = next() % 3;
        cxClassID const c = classes[next() % 7];
        size_t const dims[2] = {m, n};
        cxArray* a = c == cxCHAR_CLASS ? cxCreateCharArray(2, dims) : cxCreateNumericMatrix(m, n, c, cxREAL);
        for (std::size_t k = 0; k < m * n; ++k) {
            double const v = static_cast<int8_t>(next());
            cxConvertBufferToType(static_cast<char*>(cxGetData(a)) + k * cxGetElementSize(a), c, &v,
                                  cxDOUBLE_CLASS, 1);
        }
        return a;
    }

    uint8_t const* fData;
    std::size_t fSize;
    std::size_t fPos = 0;
    std::size_t fNodes = 0;
    std::vector<char const*> fTexts;
    std::vector<Extra> fExtras;
};

}  // namespace pmfuzz

#endif
