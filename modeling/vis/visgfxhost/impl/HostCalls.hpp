// Calls into the host shared by the library's parts: host functions by name, the graphics
// implementation's commands and the host form of scene-node handles.
#ifndef PM_VIS_GXHOST_HOSTCALLS_HPP
#define PM_VIS_GXHOST_HOSTCALLS_HPP

#include <string>

#include "corvex/cx.h"
#include "corvex/gx.hpp"
#include "hostctx/CxCleaner.hpp"

namespace pm_vis {
namespace gxhost {

// Calls the host function name; a host error passes out as pmu::MessageException. True.
bool callHost(int nOut, cxArray** outs, int nIn, cxArray** ins, std::string const& name);
// callHost of "pv_gximpl_cmds".
bool callImplCommand(int nOut, cxArray** outs, int nIn, cxArray** ins);
// A 1-by-1 opaque host array of the node's class-system interface, owned by the cleaner; an
// empty 0-by-0 double array for a node without one.
cxArray* makeOpaqueHandle(pmc::CxCleaner& cleaner, gx::SceneNode const* node);

// Throws the class system's message exception of id with its catalogue text formatted with the
// arguments: how a host method reports an error to the host.
[[noreturn]] void throwCosError(char const* id, std::string const& a1 = "", std::string const& a2 = "",
                                std::string const& a3 = "");

}  // namespace gxhost
}  // namespace pm_vis

#endif
