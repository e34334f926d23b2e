// Error queues, warnings, diagnostic features, in-callback flags and the block-parameter store
// with its host functions "get_param", "set_param" and "mech_set_param".
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/ut.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/ut.hpp"
#include "FlowmaraInternal.hpp"

namespace {

namespace fm = corvex_standin::flowmara;

// One entry of the feature table. Entries with `registered` set survive a reset with their value
// restored; the others were made by setFeature alone and are dropped then.
struct Feature {
    bool registered = false;  // by svRegisterFeature, not only set by a test
    int defaultValue = 0;
    int value = 0;
    svFeatureHook hook = nullptr;
    svFeatureGateway gateway = nullptr;
};

struct EnvironmentState {
    // Maps a record to the one queued after it. The last record of a queue has no entry here,
    // which is how the walks in zfAddErrorToQueue and errorQueue know where to stop.
    std::map<const void*, const void*> nextRecord;  // the queues' links
    std::vector<fm::WarningRecord> warnings;
    std::map<std::string, Feature> features;  // registered at load: kept by reset
    std::map<const void*, bool> inCallback;
    // Keyed by block or port handle, then by name without regard to case. The map owns its arrays:
    // setParameter creates them, and they are destroyed when replaced or in clearParameters.
    std::map<double, std::map<std::string, cxArray*, flowmarai::NameLess>> parameters;
    std::vector<fm::MechSetParamCall> mechSetParamCalls;
    bool haveErrors = false;
};

EnvironmentState& state() {
    // Built at the first call, so a static initialiser that registers a feature finds the table
    // ready whatever order the modules are initialised in.
    static EnvironmentState* s = new EnvironmentState;  // never destroyed
    return *s;
}

// The map holds plain pointers, so each array must be destroyed before the entries go; clearing
// the map alone would leak them.
void clearParameters() {
    for (auto& block : state().parameters)
        for (auto& p : block.second) cxDestroyArray(p.second);
    state().parameters.clear();
}

// Runs as a reset function. The queue links are keyed by record address, so they have to be
// dropped with the records: a link left behind could attach itself to a later record allocated at
// the same address.
void resetEnvironment() {
    EnvironmentState& s = state();
    s.nextRecord.clear();
    s.warnings.clear();
    s.inCallback.clear();
    clearParameters();
    s.mechSetParamCalls.clear();
    s.haveErrors = false;
    // Features come from static initialisers: they stay, with their registered values.
    for (auto it = s.features.begin(); it != s.features.end();) {
        // erase already returns the following entry, so only the other branch advances the
        // iterator. A feature registered with 1 and set to 0 by a test reads 1 again after this
        // loop.
        if (!it->second.registered) {
            it = s.features.erase(it);
        } else {
            it->second.value = it->second.defaultValue;
            ++it;
        }
    }
}

using flowmarai::handleText;
using flowmarai::raise;

using corvex_standin::cx::textOf;

// The handle of the block an input names: a handle (0 is the root) or a full path.
double blockOfInput(const char* function, const cxArray* a) {
    if (a && cxIsChar(a)) {
        const std::string path = textOf(a);
        // blockHandle answers -1 for an unknown path. Handles start at 1.5 and grow, so a negative
        // number cannot be a block.
        const double h = fm::blockHandle(path);
        if (h < 0) raise("Flowmara:block:InvalidPath", "There is no block '" + path + "'.");
        return h;
    }
    if (a && cxIsDouble(a) && !cxIsComplex(a) && cxGetNumberOfElements(a) == 1) {
        const double h = cxGetScalar(a);
        // Handle 0 passes without a lookup because the root has no block object. Port handles are
        // accepted as well, since ports keep parameters in the same store.
        if (h != 0.0 && !fm::blockObject(h) && !flowmarai::isPortHandle(h))
            raise("Flowmara:block:InvalidHandle", "Invalid block handle " + handleText(h) + ".");
        return h;
    }
    raise("Flowmara:block:InvalidArguments",
          std::string(function) + " takes a block path or a block handle.");
}

std::string nameOfInput(const char* function, const cxArray* a) {
    if (!a || !cxIsChar(a))
        raise("Flowmara:param:InvalidName", std::string(function) + ": a parameter name must be text.");
    return textOf(a);
}

// Stores the name-value pairs prhs[1..]; returns the names in order.
std::vector<std::string> storePairs(const char* function, double handle, int nrhs,
                                    cxArray** prhs) {
    // nrhs counts the block too, so it must be odd: 1 is a block with no pairs, 3 is one pair, 5
    // is two. A count of 4 leaves a name without a value and is refused.
    if (nrhs < 1 || nrhs % 2 != 1)
        raise("Flowmara:param:InvalidArguments",
              std::string(function) + " takes a block and name-value pairs.");
    std::vector<std::string> names;
    // All names are read before the first value is stored, so a bad name in the last pair raises
    // the error while every parameter still has its old value.
    for (int k = 1; k + 1 < nrhs; k += 2) names.push_back(nameOfInput(function, prhs[k]));
    // k takes the values 1, 3, 5, which (k - 1) / 2 turns into the name indexes 0, 1, 2. If a name
    // occurs twice, the later value stays in the store and both names are returned.
    for (int k = 1; k + 1 < nrhs; k += 2)
        fm::setParameter(handle, names[(k - 1) / 2], prhs[k + 1]);
    return names;
}

// The text of a dialog value as the dialog shows it: a text as it is, real numbers as a
// scalar or as "[a b; c d]" row by row.
std::string expressionOf(const cxArray* value) {
    if (cxIsChar(value)) return corvex_standin::cx::textOf(value);
    if (!cxIsDouble(value) || cxIsComplex(value)) return "";
    const std::size_t m = cxGetM(value), n = cxGetN(value);
    const double* x = cxGetPr(value);
    auto number = [](double v) {
        char text[32];
        // Fifteen digits keep short decimals short: 0.1 prints as "0.1", where seventeen digits
        // would print 0.10000000000000001.
        std::snprintf(text, sizeof text, "%.15g", v);
        return std::string(text);
    };
    if (m * n == 1) return number(x[0]);
    std::string text = "[";
    for (std::size_t i = 0; i < m; ++i) {
        if (i) text += "; ";
        // The array is stored column by column, so row i, column j is at i + j * m. A 2-by-2 array
        // holding 1, 3, 2, 4 in memory becomes "[1 2; 3 4]".
        for (std::size_t j = 0; j < n; ++j) text += (j ? " " : "") + number(x[i + j * m]);
    }
    return text + "]";
}

// Tries the sources in a fixed order: the handle itself, a stored parameter, the model defaults,
// the name from the path, the dialog value, and finally an error. A stored value therefore
// overrides everything except "Handle".
void getParam(int, cxArray** plhs, int nrhs, cxArray** prhs) {
    if (nrhs != 2) raise("Flowmara:param:InvalidArguments", "get_param takes a block and a name.");
    // Several handles at once: a column cell array of their values, in handle order.
    if (prhs[0] && cxIsDouble(prhs[0]) && !cxIsComplex(prhs[0]) && cxGetNumberOfElements(prhs[0]) > 1) {
        const std::size_t n = cxGetNumberOfElements(prhs[0]);
        cxArray* cells = cxCreateCellMatrix(n, 1);
        try {
            for (std::size_t i = 0; i < n; ++i) {
                cxArray* one[1] = {nullptr};
                // Each handle goes through this same function as a scalar, which cannot enter this
                // branch again, so the recursion is one level deep. The scalar made here is
                // destroyed on both the normal and the error path; prhs[1] still belongs to the
                // caller.
                cxArray* args[2] = {cxCreateDoubleScalar(cxGetPr(prhs[0])[i]), prhs[1]};
                try {
                    getParam(1, one, 2, args);
                } catch (...) {
                    cxDestroyArray(args[0]);
                    throw;
                }
                cxDestroyArray(args[0]);
                cxSetCell(cells, i, one[0]);
            }
        } catch (...) {
            // One bad handle fails the whole call: the values gathered so far are dropped and
            // plhs[0] is left unset.
            cxDestroyArray(cells);
            throw;
        }
        plhs[0] = cells;
        return;
    }
    const double handle = blockOfInput("get_param", prhs[0]);
    const std::string name = nameOfInput("get_param", prhs[1]);
    if (flowmarai::sameName(name, "Handle")) {
        plhs[0] = cxCreateDoubleScalar(handle);
        return;
    }
    const cxArray* value = fm::parameter(handle, name);
    // A path without a slash is a model, so "m" gets the defaults below and "m/gain" does not. The
    // root and ports have an empty path and are excluded by the second test.
    if (!value && flowmarai::pathOf(handle).find('/') == std::string::npos && !flowmarai::pathOf(handle).empty()) {
        // A model that was given no simulation state is stopped, in normal mode.
        if (flowmarai::sameName(name, "SimulationStatus")) {
            plhs[0] = cxCreateString("stopped");
            return;
        }
        if (flowmarai::sameName(name, "SimulationMode")) {
            plhs[0] = cxCreateString("normal");
            return;
        }
    }
    if (!value && flowmarai::sameName(name, "Name")) {
        // A block's or model's name is the last name of its path unless one was stored.
        const std::string path = flowmarai::pathOf(handle);
        if (!path.empty()) {
            const std::size_t slash = path.rfind('/');
            // For "m/sub/gain" the last slash is at 5, so the text from 6, "gain", is returned. A
            // model has no slash and its whole path is its name.
            plhs[0] = cxCreateString(path.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
            return;
        }
    }
    if (!value) {
        // A dialog parameter without a stored value reads as the expression of its evaluated
        // value.
        if (const cxArray* dialog = flowmarai::dialogValue(handle, name)) {
            // The answer is text even for numbers: a dialog value of 1, 2, 3 reads as "[1 2 3]",
            // while a value stored by set_param comes back as the array it was.
            plhs[0] = cxCreateString(expressionOf(dialog).c_str());
            return;
        }
    }
    if (!value)
        raise("Flowmara:param:Unknown",
              "Block " + handleText(handle) + " has no parameter named '" + name + "'.");
    // The caller gets its own copy, because the stored array is destroyed as soon as the parameter
    // is set again.
    plhs[0] = cxDuplicateArray(value);
}

void setParam(int, cxArray**, int nrhs, cxArray** prhs) {
    if (nrhs < 1) raise("Flowmara:param:InvalidArguments", "set_param takes a block.");
    storePairs("set_param", blockOfInput("set_param", prhs[0]), nrhs, prhs);
}

void mechSetParam(int, cxArray**, int nrhs, cxArray** prhs) {
    if (nrhs < 1) raise("Flowmara:param:InvalidArguments", "mech_set_param takes a block.");
    const double handle = blockOfInput("mech_set_param", prhs[0]);
    const void* object = fm::blockObject(handle);
    // Read before the pairs are stored, so the record shows the flag as it was when the call
    // arrived. The root and ports have no block object and record false.
    const bool flag = object && pmGetInCallback(const_cast<zfBlock*>(static_cast<const zfBlock*>(object)));
    std::vector<std::string> names = storePairs("mech_set_param", handle, nrhs, prhs);
    // Reached only when every pair was stored; a call that raises an error leaves no record.
    state().mechSetParamCalls.push_back({handle, std::move(names), flag});
}

const bool registered = [] {
    corvex_standin::interp::addBuiltin("get_param", getParam);
    corvex_standin::interp::addBuiltin("set_param", setParam);
    corvex_standin::interp::addBuiltin("mech_set_param", mechSetParam);
    corvex_standin::addResetFunction(&resetEnvironment);
    return true;
}();

}  // namespace

extern "C" {

// Appends at the end of the queue that starts at *head, following the links record by record. With
// an empty queue the record becomes the head and no link is written.
void zfAddErrorToQueue(void** head, void* record, bool) {
    (void)registered;
    if (!head || !record) return;
    if (!*head) {
        *head = record;
        return;
    }
    const void* last = *head;
    for (auto it = state().nextRecord.find(last); it != state().nextRecord.end();
         it = state().nextRecord.find(last))
        last = it->second;
    // Adding the last record a second time changes nothing; a link from a record to itself would
    // keep this walk and errorQueue from ending.
    if (last != record) state().nextRecord[last] = record;
}

void zfWarning(unsigned id, ...) {
    char text[4096];
    va_list args;
    va_start(args, id);
    ut_vsprintm(utGetMessageContext(), text, sizeof text, id, args);
    va_end(args);
    state().warnings.push_back({id, text});
}

// The first registration of a name wins, and later ones leave value, hook and gateway alone. An
// entry that only setFeature made does not count as registered, so it is overwritten here together
// with its value.
void svRegisterFeature(const char* name, int value, svFeatureHook hook, svFeatureGateway gateway) {
    if (!name) return;
    Feature& f = state().features[name];
    if (f.registered) return;
    f = Feature{true, value, value, hook, gateway};
}

// Returns the stored number itself, not just 0 or 1: a feature set to 3 answers 3. Unknown names
// answer 0.
int svIsFeatureEnabled(const char* name) {
    auto it = state().features.find(name ? name : "");
    return it == state().features.end() ? 0 : it->second.value;
}

bool pmGetInCallback(zfBlock* block) {
    auto it = state().inCallback.find(block);
    return it != state().inCallback.end() && it->second;
}

void pmSetInCallback(zfBlock* block, bool inCallback) {
    if (block) state().inCallback[block] = inCallback;
}

// Independent of the error queues: only setHaveErrors and the reset change this flag, so queueing
// a record does not turn it on.
bool pmHaveErrors(void) { return state().haveErrors; }

}  // extern "C"

namespace corvex_standin {
namespace flowmara {

void setHaveErrors(bool haveErrors) { state().haveErrors = haveErrors; }

// Lists the head first and then each linked record; a null head gives an empty list. The cast
// requires that the queued records are ErrorRecord objects, as those from zfObjectError are.
std::vector<const ErrorRecord*> errorQueue(const void* head) {
    std::vector<const ErrorRecord*> queue;
    for (const void* r = head; r;) {
        queue.push_back(static_cast<const ErrorRecord*>(r));
        auto it = state().nextRecord.find(r);
        r = it == state().nextRecord.end() ? nullptr : it->second;
    }
    return queue;
}

const std::vector<WarningRecord>& warnings() { return state().warnings; }

void setFeature(const std::string& name, int value) { state().features[name].value = value; }

svFeatureGateway featureGateway(const std::string& name) {
    auto it = state().features.find(name);
    return it == state().features.end() ? nullptr : it->second.gateway;
}

svFeatureHook featureHook(const std::string& name) {
    auto it = state().features.find(name);
    return it == state().features.end() ? nullptr : it->second.hook;
}

bool isFeatureRegistered(const std::string& name) { return state().features.count(name) != 0; }

// The array stays the store's property. The pointer is good until the same parameter is set again
// or the environment is reset.
const cxArray* parameter(double handle, const std::string& name) {
    auto block = state().parameters.find(handle);
    if (block == state().parameters.end()) return nullptr;
    auto it = block->second.find(name);
    return it == block->second.end() ? nullptr : it->second;
}

void setParameter(double handle, const std::string& name, const cxArray* value) {
    // A null value is stored as an empty array, so the parameter exists afterwards and get_param
    // finds it. The copy is made before the old array is destroyed, which lets a caller pass in
    // the stored array itself.
    cxArray* copy = value ? cxDuplicateArray(value) : cxCreateDoubleMatrix(0, 0, cxREAL);
    cxSetArrayScope(copy, 0);
    cxArray*& slot = state().parameters[handle][name];
    if (slot) cxDestroyArray(slot);
    slot = copy;
}

const std::vector<MechSetParamCall>& mechSetParamCalls() { return state().mechSetParamCalls; }

}  // namespace flowmara
}  // namespace corvex_standin
