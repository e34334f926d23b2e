// Fuzzes the reader of IR host-array documents (pmir::Cx::deserialize).
//
// The input bytes are a small program that builds the document, so that mutations stay close
// to the format: each node starts with one byte whose value mod 8 picks
//   0 a 1 x n cell, n = next byte mod 6, then its n elements;
//   1 a name from the table below, by next byte mod its size;
//   2 a text of next byte mod 16 raw bytes;
//   3 a 1 x 1 uint64 serial, next byte;
//   4 a 1 x 2 uint64 pair, next two bytes;
//   5 a 1 x 1 scalar of a class picked by next byte (logical, double, int32, uint32, char,
//     single, int8, uint64), value next byte;
//   6 a 1 x n double, n = next byte mod 3;
//   7 an empty 0 x 0 double.
// Missing bytes read as 0; nesting and node count are bounded so that every input is cheap.
#include <cstddef>
#include <cstdint>
#include <string>

#include "coreutil/Exception.hpp"
#include "corvex/cx.h"
#include "hostctx/irhost/Cx.hpp"
#include "ir/Context.hpp"
#include "testutil/TestEnvironments.hpp"

namespace {

char const* const kNames[] = {
    "Module", "Variable", "Function", "BuiltinType", "FunctionSignature", "MatrixType",
    "AssignmentStatement", "IfStatement", "Constant", "VariableRef", "Operator", "FunctionRef",
    "FunctionCall", "MatrixRef", "SubMatrix", "LOGICAL", "REAL", "INTEGER", "UINTEGER", "STRING",
    "m", "x", "f", "u", "y", "NOT", "AND", "OR", "UMINUS", "PLUS", "MINUS", "TIMES", "DIV", "LT",
    "GT", "LE", "GE", "EQ", "NE", "SQRT", "EXP", "LOG", "LOG10", "SIN", "COS", "TAN", "ASIN",
    "ACOS", "ATAN", "SINH", "COSH", "TANH", "SIGN", "ATAN2", "POW"};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

class Builder {
public:
    Builder(uint8_t const* data, std::size_t size) : fData(data), fSize(size) {}

    cxArray* node(unsigned depth) {
        if (++fNodes > 4096 || depth > 200) return cxCreateDoubleMatrix(0, 0, cxREAL);
        switch (next() % 8) {
            case 0: {
                std::size_t const n = next() % 6;
                cxArray* c = cxCreateCellMatrix(1, n);
                for (std::size_t k = 0; k < n; ++k) cxSetCell(c, k, node(depth + 1));
                return c;
            }
            case 1: return cxCreateString(kNames[next() % kNameCount]);
            case 2: {
                std::size_t const n = next() % 16;
                size_t const dims[2] = {1, n};
                cxArray* t = cxCreateCharArray(2, dims);
                for (std::size_t k = 0; k < n; ++k) cxGetChars(t)[k] = next();
                return t;
            }
            case 3: return uint64s(1);
            case 4: return uint64s(2);
            case 5: {
                static cxClassID const classes[] = {cxLOGICAL_CLASS, cxDOUBLE_CLASS, cxINT32_CLASS,
                                                    cxUINT32_CLASS,  cxCHAR_CLASS,   cxSINGLE_CLASS,
                                                    cxINT8_CLASS,    cxUINT64_CLASS};
                cxClassID const c = classes[next() % 8];
                double const value = next();
                cxArray* a;
                if (c == cxCHAR_CLASS) {
                    size_t const dims[2] = {1, 1};
                    a = cxCreateCharArray(2, dims);
                } else {
                    a = cxCreateNumericMatrix(1, 1, c, cxREAL);
                }
                cxConvertBufferToType(cxGetData(a), c, &value, cxDOUBLE_CLASS, 1);
                return a;
            }
            case 6: return cxCreateDoubleMatrix(1, next() % 3, cxREAL);
            default: return cxCreateDoubleMatrix(0, 0, cxREAL);
        }
    }

private:
    uint8_t next() { return fPos < fSize ? fData[fPos++] : 0; }
    cxArray* uint64s(std::size_t n) {
        cxArray* a = cxCreateNumericMatrix(1, n, cxUINT64_CLASS, cxREAL);
        for (std::size_t k = 0; k < n; ++k) static_cast<unsigned long long*>(cxGetData(a))[k] = next();
        return a;
    }

    uint8_t const* fData;
    std::size_t fSize;
    std::size_t fPos = 0;
    std::size_t fNodes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size) {
    static pmtest::IrEnvironment const env;
    cxArray* document = Builder(data, size).node(0);
    pmir::Context* context = pmir::Context::create(env);
    try {
        pmir::Cx::deserialize(*context, document);
    } catch (pmu::Exception const&) {
        // A document outside the format is refused; that is the expected outcome.
    }
    delete context;
    cxDestroyArray(document);
    return 0;
}
