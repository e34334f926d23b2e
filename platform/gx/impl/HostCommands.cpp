// The host command "pv_gximpl_cmds" of the graphics implementation: pv_gximpl_cmds(command,
// node) with the commands "set_hitevent_handler" (hit handling for a node) and
// "setup_frontlayer_camera" (a camera drawn over the scene). The stand-in records each call.
#include <string>
#include <vector>

#include "GxInternal.hpp"
#include "corvex_standin/gx.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/ut.hpp"

namespace gx {

namespace {

// Checks and logs calls of one host command, and lets a test make the next valid call fail.
// implCommand tests the input count, the command name and the node in that order, then raises an
// armed failure or appends to the log. The log and the armed failure share one object, which
// resetCommands returns to its idle state.
struct Commands {
    std::vector<corvex_standin::gx::ImplCommand> log;
    std::string failId, failText;
};

Commands& commands() {
    static auto* c = new Commands;
    return *c;
}

// Gives an empty string for anything that is no text, is too long or cannot be read; the caller
// then rejects it as an unknown command.
std::string textOf(const cxArray* a) {
    if (!a || !cxIsChar(a) || cxGetNumberOfElements(a) > 256) return std::string();
    char buffer[260] = {0};
    return cxGetString(a, buffer, sizeof buffer) == 0 ? std::string(buffer) : std::string();
}

void implCommand(int, cxArray**, int nrhs, cxArray** prhs) {
    if (nrhs != 2)
        detail::raise("gx:pv_gximpl_cmds:WrongInputs", "pv_gximpl_cmds takes a command and a node.");
    const std::string command = textOf(prhs[0]);
    if (command != "set_hitevent_handler" && command != "setup_frontlayer_camera")
        detail::raise("gx:pv_gximpl_cmds:UnknownCommand", "pv_gximpl_cmds does not know the command '" + command + "'.");
    qobs::COSInterfacePtr node = qobs::cosiGetArrayElement(prhs[1], 0);
    if (!SceneNode::fromInterface(node))
        detail::raise("gx:pv_gximpl_cmds:NoNode", "The second input of pv_gximpl_cmds must hold a scene node.");
    Commands& c = commands();
    // A non-empty failId means a failure is armed. It is cleared before the raise, which does not
    // return, so it hits one call only, and that call is not logged.
    if (!c.failId.empty()) {
        std::string id = c.failId, text = c.failText;
        c.failId.clear();
        detail::raise(id.c_str(), text);
    }
    c.log.push_back({command, node});
}

void resetCommands() {
    commands().log.clear();
    commands().failId.clear();
}

const bool registered = (corvex_standin::interp::addBuiltin("pv_gximpl_cmds", implCommand),
                         corvex_standin::addResetFunction(&resetCommands), true);

}  // namespace

}  // namespace gx

namespace corvex_standin {
namespace gx {

const std::vector<ImplCommand>& implCommands() { return ::gx::commands().log; }

void failNextImplCommand(const std::string& id, const std::string& text) {
    ::gx::commands().failId = id;
    ::gx::commands().failText = text;
}

}  // namespace gx
}  // namespace corvex_standin
