// The states of warnings as "warning" sets and shows them: each identifier on or off, or all
// of them at once, and the state structs (fields identifier and state) that give them back
// and restore them. The array stand-in keeps the states, so that every warning raised through
// the host, the interpreter's own and those of the libraries it calls, obeys them.
#include "Builtin.hpp"
#include "corvex/ut.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/ut.hpp"

namespace interpi {
namespace lang {

namespace {

namespace cxs = corvex_standin::cx;

const char* stateWord(bool on) { return on ? "on" : "off"; }

// One state struct per identifier, in an n x 1 array.
Value statesValue(const std::vector<cxs::WarningState>& states) {
    const char* fields[] = {"identifier", "state"};
    Value v = Value::adopt(cxCreateStructMatrix(states.size(), 1, 2, fields));
    for (std::size_t k = 0; k < states.size(); ++k) {
        cxSetFieldByNumber(v.get(), k, 0, cxCreateString(states[k].id.c_str()));
        cxSetFieldByNumber(v.get(), k, 1, cxCreateString(stateWord(states[k].on)));
    }
    return v;
}

// The states of an identifier, or of every warning for "all".
std::vector<cxs::WarningState> statesOf(const std::string& id) {
    if (id == "all") return cxs::warningStates();
    return {{id, cxs::warningEnabled(id)}};
}

void show(const std::string& id) {
    if (id != "all") {
        utPrintf("The state of warning '%s' is '%s'.\n", id.c_str(), stateWord(cxs::warningEnabled(id)));
        return;
    }
    const std::vector<cxs::WarningState> states = cxs::warningStates();
    if (states.size() == 1) {
        utPrintf("All warnings have the state '%s'.\n", stateWord(states[0].on));
        return;
    }
    utPrintf("The default warning state is '%s'. Warnings not set to the default are\n\n"
             "  State  Warning Identifier\n\n",
             stateWord(states[0].on));
    for (std::size_t k = 1; k < states.size(); ++k)
        utPrintf("  %5s  %s\n", stateWord(states[k].on), states[k].id.c_str());
    utPrintf("\n");
}

// The modes of the warnings' display, 'backtrace' and 'verbose', each on or off: the host
// takes them, and the stand-in, which shows no backtrace and no further text, keeps them only
// to give them back.
struct Modes {
    bool backtrace = true;
    bool verbose = false;
};
Modes& modes() {
    static Modes m;
    return m;
}
bool* modeNamed(const std::string& name) {
    if (name == "backtrace") return &modes().backtrace;
    if (name == "verbose") return &modes().verbose;
    return nullptr;
}
const bool resets = (corvex_standin::addResetFunction([] { modes() = Modes(); }), true);

// Applies state structs in their order (that of "all" first, as warning gives them); a struct
// with an element that is no state changes nothing.
void restore(const cxArray* s) {
    std::vector<cxs::WarningState> states;
    for (std::size_t k = 0; k < cxGetNumberOfElements(s); ++k) {
        std::string id, word;
        if (!textOf(cxGetField(s, k, "identifier"), id) || id.empty() || !textOf(cxGetField(s, k, "state"), word) ||
            (word != "on" && word != "off"))
            fail("Corvex:interp:warning:InvalidState",
                 "warning takes state structs with an identifier and the state 'on' or 'off'.");
        states.push_back({id, word == "on"});
    }
    for (const cxs::WarningState& state : states) {
        if (bool* mode = modeNamed(state.id)) *mode = state.on;
        else cxs::setWarningState(state.id, state.on);
    }
}

}  // namespace

bool warningStateCall(const Values& args, int nargout, Values& out) {
    if (args.empty()) {
        if (nargout > 0)
            out = {statesValue(cxs::warningStates())};
        else
            show("all");
        return true;
    }
    const cxArray* first = args[0].get();
    if (cxIsStruct(first) && cxGetFieldNumber(first, "state") >= 0) {
        checkArgs("warning", args, 1, 1);
        Value before = statesValue(cxs::warningStates());
        restore(first);
        if (nargout > 0) out = {before};
        return true;
    }
    std::string word, second;
    if (!textOf(first, word)) return false;
    // warning(state, mode) and warning(mode, state) for the modes 'backtrace' and 'verbose'.
    if (args.size() == 2 && textOf(args[1].get(), second) && (modeNamed(word) || modeNamed(second))) {
        const std::string mode = modeNamed(word) ? word : second, state = modeNamed(word) ? second : word;
        if (state != "on" && state != "off" && state != "query")
            fail("Corvex:interp:warning:InvalidState", "warning sets the mode '" + mode + "' 'on' or 'off', or queries it.");
        bool& on = *modeNamed(mode);
        Value before = statesValue({{mode, on}});
        if (state == "query" && nargout == 0)
            utPrintf("The state of warning mode '%s' is '%s'.\n", mode.c_str(), stateWord(on));
        if (state != "query") on = state == "on";
        if (nargout > 0) out = {before};
        return true;
    }
    if (word != "on" && word != "off" && word != "query" && word != "error") return false;
    checkArgs("warning", args, 1, 2);
    if (word == "error")
        fail("Corvex:interp:warning:UnsupportedState", "warning('error', ...) is not supported: a warning cannot be made an error.");
    const std::string id = args.size() > 1 ? textArg("warning", args, 1) : std::string("all");
    if (id.empty()) fail("Corvex:interp:warning:InvalidState", "warning needs an identifier or 'all'.");
    Value before = statesValue(statesOf(id));
    if (word == "query" && nargout == 0) show(id);
    if (word != "query") cxs::setWarningState(id, word == "on");
    if (nargout > 0) out = {before};
    return true;
}

}  // namespace lang
}  // namespace interpi
