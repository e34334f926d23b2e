// The fuzzer's bytes read in order, and host values made of them, for the harnesses of parsers
// that take host values.
#ifndef PM_FUZZ_HOSTVALUEINPUT_HPP
#define PM_FUZZ_HOSTVALUEINPUT_HPP

#include <cstddef>
#include <cstdint>
#include <string>

#include "corvex/cx.h"

namespace pmfuzz {

// Missing bytes read as 0.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : fData(data), fSize(size) {}
    std::uint8_t next() { return fPos < fSize ? fData[fPos++] : 0; }
    void bytes(void* out, std::size_t n) {
        auto* o = static_cast<std::uint8_t*>(out);
        for (std::size_t k = 0; k < n; ++k) o[k] = next();
    }
    // The bytes up to the next NUL (which is passed over) or the end.
    std::string text() {
        std::string s;
        while (fPos < fSize && fData[fPos] != 0) s += static_cast<char>(fData[fPos++]);
        if (fPos < fSize) ++fPos;
        return s;
    }
    std::string rest() {
        std::string s(reinterpret_cast<const char*>(fData + fPos), fSize - fPos);
        fPos = fSize;
        return s;
    }

private:
    const std::uint8_t* fData;
    std::size_t fSize;
    std::size_t fPos = 0;
};

// A new host value; the next byte picks its form (mod 4):
//   0 a text of the remaining bytes;
//   1 an m x n double array, m and n the next bytes mod 5, its elements 8 bytes each;
//   2 an m x n int32 array likewise, 4 bytes each;
//   3 a logical scalar, a cell or an empty array, by the next byte mod 3.
inline cxArray* hostValue(ByteReader& in) {
    switch (in.next() % 4) {
        case 0: return cxCreateString(in.rest().c_str());
        case 1: {
            const std::size_t m = in.next() % 5, n = in.next() % 5;
            cxArray* a = cxCreateDoubleMatrix(m, n, cxREAL);
            for (std::size_t k = 0; k < m * n; ++k) in.bytes(&cxGetPr(a)[k], sizeof(double));
            return a;
        }
        case 2: {
            const std::size_t m = in.next() % 5, n = in.next() % 5;
            cxArray* a = cxCreateNumericMatrix(m, n, cxINT32_CLASS, cxREAL);
            for (std::size_t k = 0; k < m * n; ++k)
                in.bytes(static_cast<std::int32_t*>(cxGetData(a)) + k, sizeof(std::int32_t));
            return a;
        }
        default:
            switch (in.next() % 3) {
                case 0: return cxCreateLogicalScalar(true);
                case 1: return cxCreateCellMatrix(1, 2);
                default: return cxCreateDoubleMatrix(0, 0, cxREAL);
            }
    }
}

}  // namespace pmfuzz

#endif
