// Control of the graphics stand-in: starting the graphics system, nodes made by class name,
// scene updates, viewers, scripted extents and the text dump of a scene. Only stand-ins, tests
// and demonstrations include this header.
#ifndef CORVEX_STANDIN_GX_HPP
#define CORVEX_STANDIN_GX_HPP

#include <string>
#include <vector>

#include "corvex/gx.hpp"

namespace corvex_standin {
namespace gx {

// Closes the open viewers. Nodes, classes and the initialization callbacks that ran stay.
GX_EXPORT void reset();

// Starts the graphics system: runs the initialization callbacks not run before.
GX_EXPORT void startGraphics();

// A handle on a new node of the graphics package's class of that bare name ("Group",
// "PMCamera3D", ...), made as gx::HandleBase::initializeReference makes it; an invalid handle
// when the package has no such class.
GX_EXPORT ::gx::HandleBase create(const char* className);
template <class T>
::gx::Handle<T> create(const char* className) {
    ::gx::Handle<T> h;
    ::gx::HandleBase base = create(className);
    if (dynamic_cast<T*>(base.getNode())) h.initializeReference(base.getNode());
    return h;
}

// A scene update over the tree below root, in tree order (a node before its children). The
// state's camera becomes each 3-D or other camera met on the way (its subtree sees it, with the
// model matrix reset to the identity); each transform multiplies the model matrix of its
// subtree by its matrix on the right. A node's doUpdate runs when its dependencies are not 0 or
// when it is marked (a new node, or a property set since the last update).
GX_EXPORT void updateScene(::gx::SceneNode& root);

// Registers a viewer of the scene below root until it is closed.
GX_EXPORT ::gx::SceneViewer* openViewer(::gx::SceneNode& root);
GX_EXPORT void closeViewer(::gx::SceneViewer* viewer);

// Gives a pickable node fixed extents in its own coordinates (ModelFile nodes have no data of
// their own to measure).
GX_EXPORT void setScriptedExtents(::gx::PickableObject& node, const gui_objects::BoundingVolume& volume);

// A text of the tree below root, one line per node, children indented by two spaces:
//   <Class> "<description>" [hidden] <properties>
// Numbers print with 6 significant digits (-0 as 0); properties by kind: a 3-D camera its
// position, target, up vector, view angle and height; a transform its matrix by rows; a light
// its style, colour and position; a primitive its vertex count, segments or triangles, colour
// binding and first colour; a model file its file name, triangle count and extents.
GX_EXPORT std::string dumpScene(const ::gx::SceneNode& root);

GX_EXPORT long liveNodes();  // scene nodes made and not yet destroyed

// ---- The host command "pv_gximpl_cmds"(command, node)
// Each call that names a known command ("set_hitevent_handler", "setup_frontlayer_camera") and
// a scene node is recorded in order; a reset of the stand-ins empties the record.
struct GX_EXPORT ImplCommand {
    std::string command;
    qobs::COSInterfacePtr node;
};
GX_EXPORT const std::vector<ImplCommand>& implCommands();
// The next recorded call raises a host error with this id and text instead (once).
GX_EXPORT void failNextImplCommand(const std::string& id, const std::string& text);

}  // namespace gx
}  // namespace corvex_standin

#endif
