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

// Reads an STL (binary or ASCII) or OBJ model file, chosen by the extension (any case), into
// mesh; false with the reason (and the line of a text file) when it cannot.
bool readModelFile(const std::string& path, gxosg::ModelMesh& mesh, std::string& reason);

}  // namespace detail
}  // namespace gx

#endif
