// The block-diagram binding of the network engine, its message table and its host function
// table "ne_zfi".
#include "hostctx/netblock/NetBlock.hpp"

#include <cstdint>
#include <memory>
#include <string>

#include "coreutil/Exception.hpp"
#include "corvex/cxe.h"
#include "corvex/obd.hpp"
#include "corvex/ut.h"
#include "flowmara/flowmara.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/FunctionTable.hpp"

namespace network_engine {

namespace {

// Message number 0x4F0001 "NE_Error" prints its one text argument unchanged.
constexpr unsigned int kErrorMessage = 5177345u;
uint32_t const kMessageNumbers[] = {kErrorMessage, 0xFFFFFFFFu};
char const* const kMessageNames[] = {"NE_Error"};
char const* const kMessageFormats[] = {"%s"};
utMessageTable const kMessageTable = {1, 79, kMessageNumbers, kMessageNames, kMessageFormats, ""};

bool const registered =
    (ut_mem_add_primary_message_table(utGetMemoryContext(), &kMessageTable), true);

// A handle to the private host function of that name (host "nezf_private"), kept beyond the
// current host call; the caller owns it.
cxArray* get_nezf_private_function(pmu::string const& name) {
    pmc::CxCleaner cleaner;
    cxArray* in[] = {cleaner.createString(name)};
    cxArray* handle = nullptr;
    pmc::call_corvex(1, &handle, 1, in, "nezf_private");
    cxSetArrayScope(handle, 0);
    return handle;
}

// Reports message on the blocks of the paths, a null entry for a path that names none.
void* report_block_error(pmu::vector<pmu::string> const& paths, pmu::string const& message) {
    pmu::vector<void const*> entries;
    for (pmu::string const& path : paths) {
        pmc::CxCleaner cleaner;
        std::unique_ptr<OBInterface> object(ArrayToZFObject(cleaner.createString(path)));
        entries.push_back(object ? zfObjectBlockHandle(object.get()) : nullptr);
    }
    if (entries.size() > 2147483647u) {
        cxErrMsg(73);
        throw pmu::MessageException("pmc:cx:CountTooLarge", std::to_string(entries.size()).c_str(),
                                    "", "", "");
    }
    // The message is the argument of "%s": shown as it stands, never read as a format.
    return zfObjectError(entries.empty() ? nullptr : entries.data(),
                         static_cast<int>(entries.size()), kErrorMessage, message.c_str());
}

// Row 1: report_block_error(paths, message), paths a text or a cell of texts.
void report_block_error_gateway(int, cxArray**, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(2, 2, nrhs, [&] {
        pmu::vector<pmu::string> paths;
        pmc::cxarray_to_string_vector(prhs[0], paths);
        pmu::string const message = pmc::cxarray_to_string(prhs[1]);
        report_block_error(paths, message);
    });
}

}  // namespace

pmu::string cg_support(bool flag, pmu::string const& text, double number, pmu::string& out1,
                       pmu::string& out2, pmu::string& out3) {
    (void)registered;
    try {
        static cxArray* const handle = get_nezf_private_function("nezf_cgsupport");
        pmc::CxCleaner cleaner;
        cxArray* in[] = {handle, cleaner.createScalarLogical(flag), cleaner.createString(text),
                         cleaner.createScalarDouble(number)};
        cxArray* out[3] = {nullptr, nullptr, nullptr};
        pmc::call_corvex(3, out, 4, in, "feval");
        for (cxArray* a : out) cleaner.addCxArray(a);
        pmu::string const t1 = pmc::cxarray_to_string(out[0]);
        pmu::string const t2 = pmc::cxarray_to_string(out[1]);
        pmu::string const t3 = pmc::cxarray_to_string(out[2]);
        out1 = t1;
        out2 = t2;
        out3 = t3;
        return pmu::string();
    } catch (pmu::Exception const& e) {
        return pmu::string(e.message());
    }
}

bool is_linearization_sim_type(double block) {
    pmu::string name;
    try {
        pmc::CxCleaner cleaner;
        cxArray* in[] = {cleaner.createScalarDouble(block)};
        cxArray* root = nullptr;
        pmc::call_corvex(1, &root, 1, in, "bdroot");
        cleaner.addCxArray(root);
        cxArray* full = nullptr;
        pmc::call_corvex(1, &full, 1, &root, "getfullname");
        cleaner.addCxArray(full);
        name = pmc::cxarray_to_string(full);
    } catch (pmu::Exception const&) {
        return false;
    }
    zfModel const* model = gbd_model(name_to_block_diagram(name.c_str()));
    return model && model->simulationType == 3;
}

void* ublock_error(double block, pmu::string const& message) {
    pmu::string path;
    try {
        static cxArray* const handle = get_nezf_private_function("nezf_ublockerrorblock");
        pmc::CxCleaner cleaner;
        cxArray* in[] = {handle, cleaner.createScalarDouble(block)};
        cxArray* out = nullptr;
        pmc::call_corvex(1, &out, 2, in, "feval");
        cleaner.addCxArray(out);
        path = pmc::cxarray_to_string(out);
    } catch (pmu::Exception const&) {
        path = pmu::string();
    }
    pmu::vector<pmu::string> paths;
    if (!path.empty()) paths.push_back(path);
    return report_block_error(paths, message);
}

}  // namespace network_engine

CXE_FUNCTION_TABLE(ne_zfi, 0x0719u, network_engine::report_block_error_gateway)
