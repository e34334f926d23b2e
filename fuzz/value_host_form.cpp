// Fuzzes the readers of the host forms of data-manager values and data types (the object
// library's data types "ValueType" and "DataTypeRec" of libdatahost, and the construction of a
// "DataManager.Value" from an array and a unit), on host arrays of HostArrayBuilder.hpp.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "HostArrayBuilder.hpp"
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

std::vector<char const*> const kTexts = {"m", "km", "s", "1", "degC", "kg*m/s^2", "m/(s", "", "furlong",
                                         "variable", "real", "integer", "uinteger", "logical", "string",
                                         "m^2", "degC/s", "1/s"};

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
    pmfuzz::HostArrayBuilder builder(data, size, kTexts);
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
