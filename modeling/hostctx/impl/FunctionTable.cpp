// The host function table of libhostctx (module "pm_kq_context") and its feature registry.
#include "hostctx/FunctionTable.hpp"

#include <cmath>
#include <cstdint>

#include "coreutil/ClearManager.hpp"
#include "coreutil/DebugStreamManager.hpp"
#include "coreutil/Exception.hpp"
#include "coreutil/MessageTable.hpp"
#include "corvex/cxe.h"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/impl/HostCtxInternal.hpp"

namespace pmc {

namespace {

pmu::map<pmu::string, unsigned int>& features() {
    static auto* registry = new pmu::map<pmu::string, unsigned int>();  // lives to the end
    return *registry;
}

// Row 1: clear all.
void clearAll(int, cxArray**, int nrhs, cxArray const**) {
    gateway_frame(0, 0, nrhs, [] { pmu::ClearManager::get()->clear(); });
}

// Row 2: open a debug stream on a file, or on standard output without one.
void openDebugStream(int, cxArray**, int nrhs, cxArray const** prhs) {
    gateway_frame(1, 2, nrhs, [&] {
        pmu::string const name = cxarray_to_string(prhs[0]);
        pmu::string const file = nrhs > 1 ? cxarray_to_string(prhs[1]) : pmu::string();
        if (!pmu::DebugStreamManager::get()->addStream(name, file))
            throw pmu::MessageException("pmc:debug:UnableToOpenOutputFile", file, "", "", "");
    });
}

// Row 3: close a debug stream.
void closeDebugStream(int, cxArray**, int nrhs, cxArray const** prhs) {
    gateway_frame(1, 1, nrhs, [&] {
        pmu::DebugStreamManager::get()->removeStream(cxarray_to_string(prhs[0]));
    });
}

// Row 4: a feature's value, set first when a value is given.
void featureValue(int, cxArray** plhs, int nrhs, cxArray const** prhs) {
    gateway_frame(1, 2, nrhs, [&] {
        pmu::string const name = cxarray_to_string(prhs[0]);
        if (nrhs == 2) set_feature_value(name, feature_value_of(cxarray_to_scalar_double(prhs[1])));
        plhs[0] = cxCreateDoubleScalar(static_cast<double>(get_feature_value(name)));
    });
}

// Row 6: the full path of a path.
void fullPath(int, cxArray** plhs, int nrhs, cxArray const** prhs) {
    gateway_frame(1, 1, nrhs, [&] {
        plhs[0] = string_to_cxarray(get_full_path(cxarray_to_string(prhs[0])));
    });
}

// Row 7: a function handle on a function file of a folder, or [].
void fileFunctionHandle(int, cxArray** plhs, int nrhs, cxArray const** prhs) {
    gateway_frame(2, 2, nrhs, [&] {
        pmu::string const folder = cxarray_to_string(prhs[0]);
        pmu::string const name = cxarray_to_string(prhs[1]);
        cxArray* handle = path_to_function_handle(folder, name);
        plhs[0] = handle ? handle : cxCreateDoubleMatrix(0, 0, cxREAL);
    });
}

// Row 8: the text of a message id with argument texts.
void messageText(int, cxArray** plhs, int nrhs, cxArray const** prhs) {
    gateway_frame(1, nrhs, nrhs, [&] {
        pmu::string const idText = cxarray_to_string(prhs[0]);
        pmu::vector<pmu::string> args;
        for (int i = 1; i < nrhs; ++i) args.push_back(cxarray_to_string(prhs[i]));
        pmu::MessageTable* table = pmu::MessageTable::get();
        plhs[0] = string_to_cxarray(table->formatMessage(table->getId(idText), args));
    });
}

}  // namespace

bool register_feature(pmu::string const& name, unsigned int value) {
    features().emplace(name, value);
    return true;
}

unsigned int get_feature_value(pmu::string const& name) {
    auto it = features().find(name);
    return it == features().end() ? 0u : it->second;
}

void set_feature_value(pmu::string const& name, unsigned int value) {
    auto it = features().find(name);
    if (it != features().end()) it->second = value;
}

unsigned int feature_value_of(double v) {
    // A conversion of NaN, an infinity or a value outside int64 would be undefined.
    std::int64_t truncated;
    if (std::isnan(v))
        truncated = 0;
    else if (v >= 9223372036854775807.0)
        truncated = INT64_MAX;
    else if (v <= -9223372036854775808.0)
        truncated = INT64_MIN;
    else
        truncated = static_cast<std::int64_t>(v);
    return static_cast<unsigned int>(static_cast<std::uint64_t>(truncated) & 0xFFFFFFFFu);
}

}  // namespace pmc

CXE_FUNCTION_TABLE(pm_kq_context, 0x0701u, pmc::clearAll, pmc::openDebugStream,
                   pmc::closeDebugStream, pmc::featureValue, pmc::hash_builtin, pmc::fullPath,
                   pmc::fileFunctionHandle, pmc::messageText)
