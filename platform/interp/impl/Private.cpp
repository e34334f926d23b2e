// The family's private host-language functions: each group function ("pm_private",
// "dm_private", "nezf_private") hands out a named handle to a function of its group, and
// "feval" of the handle calls it. The functions are scriptable fakes with default answers.
#include <map>

#include "InterpInternal.hpp"

namespace interpi {

namespace {

using Group = std::map<std::string, HostFunction>;

cxArray* emptyText() { return cxCreateString(""); }

// Records and returns nothing.
void recordOnly(int, cxArray**, int, cxArray**) {}

// (cell of folders, registry name): no registries by default.
void unitRegistries(int nlhs, cxArray** plhs, int, cxArray**) {
    plhs[0] = cxCreateCellMatrix(0, 1);
    if (nlhs > 1) plhs[1] = emptyText();
}

// The value to check comes back unchanged. The drivers are called as feval(handle, check
// function, value, limits..., names...): the value is their second input, the third of the
// call.
void checkValue(int, cxArray** plhs, int nrhs, cxArray** prhs) {
    if (nrhs < 2)
        raise("Corvex:interp:NotEnoughInputs", "Not enough input arguments for the check driver.");
    plhs[0] = prhs[1];
}

void cgSupport(int nlhs, cxArray** plhs, int, cxArray**) {
    for (int i = 0; i < (nlhs > 1 ? nlhs : 1) && i < 3; ++i) plhs[i] = emptyText();
}

// The block path given, or an empty text.
void errorBlock(int, cxArray** plhs, int nrhs, cxArray** prhs) {
    std::string path;
    if (nrhs > 0) textOf(prhs[0], path);
    plhs[0] = cxCreateString(path.c_str());
}

std::map<std::string, Group> defaults() {
    return {
        {"pm_private", {{"pm_profilersupport", recordOnly}}},
        {"dm_private",
         {{"dm_getunitregistries", unitRegistries},
          {"dm_checkwitherror", checkValue},
          {"dm_checkwithwarning", checkValue}}},
        {"nezf_private", {{"nezf_cgsupport", cgSupport}, {"nezf_ublockerrorblock", errorBlock}}},
        {"ne_private", nePrivateDefaults()},
    };
}

std::map<std::string, Group>& groups() {
    static std::map<std::string, Group> g = defaults();
    return g;
}

const HostFunction& findPrivate(const std::string& group, const std::string& name) {
    auto g = groups().find(group);
    if (g != groups().end()) {
        auto f = g->second.find(name);
        if (f != g->second.end()) return f->second;
    }
    raise("Corvex:interp:UndefinedFunction",
          "Undefined private function '" + name + "' of " + group + ".");
}

}  // namespace

HostFunction groupFunction(const std::string& group) {
    return [group](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
        checkCounts(group.c_str(), nlhs, 1, nrhs, 1, 1);
        const std::string name = textInput(group.c_str(), nrhs, prhs, 0);
        findPrivate(group, name);  // an unknown name is an error here, not at the call
        plhs[0] = createNamedHandle(name, group);
    };
}

void callPrivate(const std::string& group, const std::string& name, int nlhs, cxArray** plhs,
                 int nrhs, cxArray** prhs) {
    logCall(group + "/" + name, nlhs, nrhs);
    // A copy: the function may redefine itself while it runs.
    const HostFunction fn = findPrivate(group, name);
    cxArray* local = nullptr;
    invoke(fn, nlhs, plhs ? plhs : &local, nrhs, prhs);
    if (local) cxDestroyArray(local);
}

void addPrivateGroups(std::map<std::string, HostFunction>& functions) {
    for (const auto& g : defaults()) functions[g.first] = groupFunction(g.first);
}

void resetPrivate() { groups() = defaults(); }

}  // namespace interpi

namespace corvex_standin {
namespace interp {

void definePrivate(const std::string& group, const std::string& name, HostFunction fn) {
    if (!fn) return;
    interpi::groups()[group][name] = std::move(fn);
    if (!isDefined(group)) define(group, interpi::groupFunction(group));
}

void undefinePrivate(const std::string& group, const std::string& name) {
    auto g = interpi::groups().find(group);
    if (g != interpi::groups().end()) g->second.erase(name);
}

}  // namespace interp
}  // namespace corvex_standin
