// Shared state of the graphics stand-in.
#ifndef CORVEX_GX_INTERNAL_HPP
#define CORVEX_GX_INTERNAL_HPP

#include <set>
#include <string>
#include <vector>

#include "corvex/gx.hpp"

namespace gx {
namespace detail {

std::vector<SceneViewer*>& openViewers();
// Every scene node not yet destroyed.
std::set<const SceneNode*>& liveNodes();
bool isLive(const SceneNode* node);
// Raises a host error.
[[noreturn]] void raise(const char* id, const std::string& message);
// A persistent copy of a host array (kept by a node beyond the current host call).
cxArray* keep(const cxArray* a);
// Registers the data type "AutoManual" with the class system (once).
void registerTypes();
// Adds the properties every scene node has ("Parent") to the class "SceneNode".
void addSceneNodeProperties(qobs::COSClass* cls);

}  // namespace detail
}  // namespace gx

#endif
