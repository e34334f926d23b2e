// Fuzzes the readers of the host forms of data-manager values and data types (the object
// library's data types "ValueType" and "DataTypeRec" of libdatahost, and the construction of a
// "DataManager.Value" from an array and a unit).
//
// The input bytes are a small program that builds the host array, so that mutations stay close
// to the forms: each node starts with one byte whose value mod 8 picks
//   0 a 1 x n cell, n = next byte mod 4, then its n elements;
//   1 a text from the table below, by next byte mod its size;
//   2 a text of next byte mod 8 raw 16-bit characters (two bytes each);
//   3 an m x n array, m and n next bytes mod 3, of a class picked by next byte (logical, double,
//     int32, uint32, char, single, int8), its elements the following bytes;
//   4 a 1 x n struct, n = next byte mod 3, each element's fields "type", "dimension", "unit"
//     (or, by next byte, a field list missing one) holding nodes;
//   5 a 2 x 2 sparse double;
//   6 a 2 x 1 x 2 double;
//   7 an empty 0 x 0 double.
// Missing bytes read as 0; nesting and node count are bounded so that every input is cheap.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.hpp"
#include "corvex/KqException.hpp"
#include "corvex/cx.h"
#include "corvex/cxe.h"
#include "corvex/obd.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"
#include "hostctx/datahost/HostDataTypes.hpp"

extern "C" cxeGatewayFcn* QueryKQFcns_dm_kqi();

namespace {

char const* const kTexts[] = {"m", "km", "s", "1", "degC", "kg*m/s^2", "m/(s", "", "furlong",
                              "variable", "real", "integer", "uinteger", "logical", "string",
                              "m^2", "degC/s", "1/s"};
constexpr std::size_t kTextCount = sizeof kTexts / sizeof kTexts[0];

class Builder {
public:
    Builder(uint8_t const* data, std::size_t size) : fData(data), fSize(size) {}

    cxArray* node(unsigned depth) {
        if (++fNodes > 512 || depth > 40) return cxCreateDoubleMatrix(0, 0, cxREAL);
        switch (next() % 8) {
            case 0: {
                std::size_t const n = next() % 4;
                cxArray* c = cxCreateCellMatrix(1, n);
                for (std::size_t k = 0; k < n; ++k) cxSetCell(c, k, node(depth + 1));
                return c;
            }
            case 1: return cxCreateString(kTexts[next() % kTextCount]);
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
            default: return cxCreateDoubleMatrix(0, 0, cxREAL);
        }
    }

private:
    uint8_t next() { return fPos < fSize ? fData[fPos++] : 0; }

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
};

void callRow(std::size_t row, cxArray* a, cxArray* b, cxArray* c = nullptr) {
    cxArray* in[] = {a, b, c};
    cxArray* out = nullptr;
    QueryKQFcns_dm_kqi()[row - 1](0, &out, c ? 3 : 2, const_cast<cxArray const**>(in));
    for (cxArray* x : in) cxDestroyArray(x);
}

// The host's unit registry: one folder whose "fuzz_units.qs" defines a few units.
void scriptRegistry() {
    std::string const folder = pmfuzz::scratchDir();
    std::ofstream(folder + "/fuzz_units.qs") << "% unit registry\n";
    namespace interp = corvex_standin::interp;
    interp::definePrivate("dm_private", "dm_getunitregistries", [folder](int nlhs, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateString(folder.c_str());
        if (nlhs > 1) plhs[1] = cxCreateString("fuzz_units");
    });
    interp::define("fuzz_units", [](int, cxArray**, int, cxArray**) {
        callRow(1, cxCreateString("length"), cxCreateString("m"));
        callRow(1, cxCreateString("time"), cxCreateString("s"));
        callRow(1, cxCreateString("mass"), cxCreateString("kg"));
        callRow(1, cxCreateString("temperature"), cxCreateString("K"));
        callRow(3, cxCreateString("km"), cxCreateDoubleScalar(1000), cxCreateString("m"));
        cxArray* affine = cxCreateDoubleMatrix(1, 2, cxREAL);
        cxGetPr(affine)[0] = 1;
        cxGetPr(affine)[1] = 273.15;
        callRow(3, cxCreateString("degC"), affine, cxCreateString("K"));
    });
    corvex_standin::ut::captureOutput(true);
}

// Converts the array through a data type and back, freeing what it made; a refused form is
// the expected outcome of most inputs.
void roundTrip(OBDataType* type, cxArray const* a) {
    void* value = nullptr;
    try {
        value = type->getCorvexConversion()->convertFromCorvexArray(a);
        if (value) cxDestroyArray(type->getCorvexConversion()->convertToCorvexArray(value));
    } catch (Vantrell::KqException::KqExceptionEnvelope const&) {
    }
    if (value) type->freeValue(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size) {
    static bool const ready = (scriptRegistry(), true);
    (void)ready;
    Builder builder(data, size);
    cxArray* first = builder.node(0);
    cxArray* second = builder.node(0);
    roundTrip(data_manager::get_value_type(), first);
    roundTrip(data_manager::get_data_type_rec_type(), first);
    try {
        OBInterface::dispose(corvex_standin::obd::construct("DataManager.Value", {first, second}));
    } catch (Vantrell::KqException::KqExceptionEnvelope const&) {
    }
    cxDestroyArray(first);
    cxDestroyArray(second);
    corvex_standin::ut::clearCapturedOutput();
    return 0;
}
