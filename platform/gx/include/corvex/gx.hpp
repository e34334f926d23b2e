// The host graphics object system (gx): an in-memory scene graph of nodes that are instances of
// the class system's graphics package, reference-counted handles on them, traversal by
// visitors, the update state of a scene update, and the viewers that show scenes.
//
// Every node is an instance of a class of the package returned by gx::getPackage(): its data
// word (under its class's full name) is the node as a gx::SceneNode*. A node lives while a
// handle refers to it or while it has a parent; destroying a node destroys its instance
// (event "ObjectBeingDestroyed" first), detaches it from its parent, and destroys its children
// that no handle holds (the others are detached and live on). Setters take the client code
// (datatypes::ClientEnum) and keep a copy of every array they are given.
#ifndef CORVEX_GX_HPP
#define CORVEX_GX_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "corvex/cx.h"
#include "corvex/gui_objects.hpp"
#include "corvex/gx_datatypes.hpp"
#include "corvex/gx_export.h"
#include "corvex/qobs.hpp"

namespace gx {

class Camera;
class Camera3D;
class GXTransform;
class Group;
class Light;
class PickableObject;
class SceneNode;
class Visitor;

// The graphics package of the class system, with its classes "SceneNode", "PickableObject",
// "Group", "GXTransform", "Line", "Triangle", "Light", "Camera", "Camera3D" and "ModelFile",
// and the top-level mixins "gxsetget" and "hetcat". Made on first call.
GX_EXPORT qobs::COSPackage* getPackage();

// What a node's update sees: the camera of the subtree being updated (null above every
// camera) and the product of the transforms between that camera and the node.
struct GX_EXPORT UpdateState {
    Camera* currentCamera = nullptr;
    gui_objects::Matrix4x4d modelMatrix;
};

class GX_EXPORT SceneNode {
public:
    SceneNode();
    // Detaches the node from its parent and its children, and clears its instance's data word,
    // so that nothing refers to it once it is gone.
    virtual ~SceneNode();
    // Runs when the node's instance has been constructed; nothing here.
    virtual void Setup();
    // The node's part of a scene update; clears the node's update mark.
    virtual void doUpdate(datatypes::ClientEnum client, UpdateState& state);
    // The step after a property changed: marks the node for the next update.
    virtual void doPostSet(bool notify);
    // What a node's update depends on; 0 (nothing: updated only when marked). 4: the view.
    virtual int dependenciesConsumed();
    // Whether the interface is this node's own; always sets the answer.
    virtual void isThisYours(qobs::COSInterfacePtr instance, bool* answer);
    // Calls the visitor's apply for the node's kind.
    virtual void accept(Visitor& visitor, std::size_t index);
    // Whether the node pins its content to the screen: its subtree is then drawn over the scene,
    // measured in view units as an orthographic view of the camera's height shows them and
    // placed where the node's origin is seen, so that it keeps its size in the picture however
    // the camera moves (see corvex_standin/gx_render.hpp). False here.
    virtual bool pinsContentToScreen() const;

    qobs::COSInterfacePtr getInterface() const { return fInterface; }
    void setInterface(qobs::COSInterfacePtr instance) { fInterface = instance; }
    // The bare name of the node's host class ("" without an instance).
    const char* getClassName() const;
    // The node an instance of a class of the graphics package holds; null for any other.
    static SceneNode* fromInterface(qobs::COSInterfacePtr instance);

    void setDescription(const char* text, datatypes::ClientEnum client);  // null reads as ""
    const char* getDescription() const { return fDescription.c_str(); }
    // Makes the node the last child of parent (null detaches). A parent that is the node itself
    // or one of its descendants raises "gx:SceneNode:CyclicParent". A node detached while no
    // handle holds it is destroyed.
    void setParent(qobs::COSInterfacePtr parent, datatypes::ClientEnum client);
    void setParent(SceneNode* parent, datatypes::ClientEnum client);
    SceneNode* getParent() const { return fParent; }
    const std::vector<SceneNode*>& getChildren() const { return fChildren; }
    void setVisible(bool visible, datatypes::ClientEnum client);
    bool isVisible() const { return fVisible; }

    bool needsUpdate() const { return fNeedsUpdate; }
    long getPostSetCount() const { return fPostSets; }

    // Lifetime (see the head of the file).
    void addHandleReference() { ++fHandles; }
    void releaseHandleReference();
    long getHandleReferences() const { return fHandles; }
    void destroy();

private:
    void detachFromParent();
    qobs::COSInterfacePtr fInterface = nullptr;
    SceneNode* fParent = nullptr;
    std::vector<SceneNode*> fChildren;
    std::string fDescription;
    bool fVisible = true;
    bool fNeedsUpdate = true;
    bool fDestroying = false;
    long fPostSets = 0;
    long fHandles = 0;
};

// A node with extents.
class GX_EXPORT PickableObject : public SceneNode {
public:
    void accept(Visitor& visitor, std::size_t index) override;
    void setHittest(bool on, datatypes::ClientEnum client);
    bool getHittest() const { return fHittest; }
    // The node's own extents in its coordinates (its children are not included): those of its
    // data, or the scripted ones (see corvex_standin::gx::setScriptedExtents).
    gui_objects::BoundingVolume GetCoordinateExtents();
    void scriptExtents(const gui_objects::BoundingVolume& volume);
    void clearScriptedExtents() { fScripted = false; }

protected:
    virtual gui_objects::BoundingVolume dataExtents() const;  // empty

private:
    bool fHittest = true;
    bool fScripted = false;
    gui_objects::BoundingVolume fExtents;
};

class GX_EXPORT Group : public PickableObject {
public:
    void accept(Visitor& visitor, std::size_t index) override;
    void Setup() override;
};

class GX_EXPORT GXTransform : public Group {
public:
    GXTransform();
    ~GXTransform() override;
    void accept(Visitor& visitor, std::size_t index) override;
    // A real 4 x 4 double array (column-major); anything else raises "gx:GXTransform:BadMatrix".
    void setMatrix(const cxArray* matrix, datatypes::ClientEnum client);
    const cxArray* getMatrix() const { return fMatrix; }  // identity until set
    gui_objects::Matrix4x4d getMatrix4x4d() const;

private:
    cxArray* fMatrix;
};

class GX_EXPORT Light : public SceneNode {
public:
    void accept(Visitor& visitor, std::size_t index) override;
    void setLightStyle(datatypes::LightStyle style, datatypes::ClientEnum client);
    datatypes::LightStyle getLightStyle() const { return fStyle; }
    void setLightColor(const datatypes::RGBAColor& color, datatypes::ClientEnum client);
    const datatypes::RGBAColor& getLightColor() const { return fColor; }
    void setPosition(const gui_objects::Point3d& p, datatypes::ClientEnum client);
    const gui_objects::Point3d& getPosition() const { return fPosition; }

private:
    datatypes::LightStyle fStyle = datatypes::LIGHT_LOCAL;
    datatypes::RGBAColor fColor;
    gui_objects::Point3d fPosition{0, 0, 1};
};

class GX_EXPORT Camera : public SceneNode {
public:
    void setAspectRatio(double ratio, datatypes::ClientEnum client);
    double getAspectRatio() const { return fAspectRatio; }
    void setAspectRatioMode(const datatypes::AutoManual& mode, datatypes::ClientEnum client);
    const datatypes::AutoManual& getAspectRatioMode() const { return fAspectMode; }

private:
    double fAspectRatio = 1.0;
    datatypes::AutoManual fAspectMode;
};

// A 3-D camera. It looks from its position at its target with its up vector; the view angle
// (degrees) is the vertical opening of a perspective view, the height that of an orthographic
// one. Defaults: position (0, 0, 10), target (0, 0, 0), up (0, 1, 0), view angle 30, height 2.
class GX_EXPORT Camera3D : public Camera {
public:
    void accept(Visitor& visitor, std::size_t index) override;
    void Setup() override;
    void setPosition(const gui_objects::Point3d& p, datatypes::ClientEnum client);
    const gui_objects::Point3d& getPosition() const { return fPosition; }
    void setTarget(const gui_objects::Point3d& p, datatypes::ClientEnum client);
    const gui_objects::Point3d& getTarget() const { return fTarget; }
    void setUpVector(const gui_objects::Point3d& p, datatypes::ClientEnum client);
    const gui_objects::Point3d& getUpVector() const { return fUp; }
    void setViewAngle(double degrees, datatypes::ClientEnum client);
    double getViewAngle() const { return fViewAngle; }
    void setHeight(double h, datatypes::ClientEnum client);
    double getHeight() const { return fHeight; }
    // The look-at matrix: rows s, u', -f and the translation that takes the position to the
    // origin, where f is the unit vector from position to target, s = f x up normalised and
    // u' = s x f. The camera looks down -z of its view coordinates. A degenerate camera
    // (position at target, or up along the view) gives the identity.
    gui_objects::Matrix4x4d getViewMatrix() const;

private:
    gui_objects::Point3d fPosition{0, 0, 10};
    gui_objects::Point3d fTarget{0, 0, 0};
    gui_objects::Point3d fUp{0, 1, 0};
    double fViewAngle = 30;
    double fHeight = 2;
};

// ---- Traversal -----------------------------------------------------------------------------

// The indices of the nodes on the way from the traversal's start to the current node (the
// start has index 0 at depth 0).
class GX_EXPORT MutableTreePath {
public:
    void setIndex(std::size_t index);  // the index at the current depth
    void push() { fIndices.push_back(0); }
    void pop() {
        if (!fIndices.empty()) fIndices.pop_back();
    }
    void clear() { fIndices.assign(1, 0); }
    std::size_t depth() const { return fIndices.empty() ? 0 : fIndices.size() - 1; }
    const std::vector<std::size_t>& getIndices() const { return fIndices; }

private:
    std::vector<std::size_t> fIndices{0};
};

// A visitor has one apply per node kind; each kind's default passes the node on to the apply
// of the kind it derives from, ending at apply(SceneNode&), which does nothing here.
class GX_EXPORT Visitor {
public:
    virtual ~Visitor();
    virtual void apply(SceneNode& node, std::size_t index);
    virtual void apply(PickableObject& node, std::size_t index);
    virtual void apply(Group& node, std::size_t index);
    virtual void apply(GXTransform& node, std::size_t index);
    virtual void apply(Light& node, std::size_t index);
    virtual void apply(Camera3D& node, std::size_t index);
    MutableTreePath& getPath() { return fPath; }

private:
    MutableTreePath fPath;
};

// Walks down: apply(SceneNode&) records the index and traverses the children.
class GX_EXPORT DownVisitor : public virtual Visitor {
public:
    using Visitor::apply;
    void apply(SceneNode& node, std::size_t index) override;
    // Visits the node's children, one level deeper, each with its index.
    void traverse(SceneNode& node);
};

// Starts the visitor at node (index 0, a fresh path).
GX_EXPORT void perform_traversal(SceneNode& node, Visitor& visitor);
GX_EXPORT void perform_traversal(SceneNode* node, Visitor& visitor);

// A window's view of a scene: the root of the scene it shows.
class GX_EXPORT SceneViewer {
public:
    explicit SceneViewer(SceneNode* root) : fRoot(root) {}
    SceneNode* getSceneRoot() const { return fRoot; }
    // Runs a scene update over the root's tree (see corvex_standin::gx::updateScene).
    void update();

private:
    friend class SceneNode;
    SceneNode* fRoot;
};

// Finds the viewer that shows the node: the open viewer whose root is the node's topmost
// ancestor (or the node itself).
class GX_EXPORT FindViewerVisitor : public virtual Visitor {
public:
    using Visitor::apply;
    void apply(SceneNode& node, std::size_t index) override;
    SceneViewer* getViewer() const { return fViewer; }

private:
    SceneViewer* fViewer = nullptr;
};

// ---- Handles -------------------------------------------------------------------------------

// A counted reference on a node: its instance, the node, and whether it refers to one.
class GX_EXPORT HandleBase {
public:
    HandleBase() = default;
    HandleBase(const HandleBase& other);
    HandleBase& operator=(const HandleBase& other);
    ~HandleBase();
    // Creates an instance of the class, runs its constructor method (the one without inputs,
    // when the class has one) and refers to the new node. False (and no reference) when the
    // class is null or its instances are no scene nodes.
    bool initializeReference(qobs::COSClass* cls);
    // Refers to an existing node.
    bool initializeReference(SceneNode* node);
    void releaseReference();
    // False once the node is gone, also when it was destroyed by other means.
    bool isValid() const;
    qobs::COSInterfacePtr getInterface() const { return isValid() ? fInterface : nullptr; }
    SceneNode* getNode() const { return isValid() ? fObject : nullptr; }

protected:
    qobs::COSInterfacePtr fInterface = nullptr;
    SceneNode* fObject = nullptr;
    bool fValid = false;
};

template <class T>
class Handle : public HandleBase {
public:
    T* get() const { return dynamic_cast<T*>(getNode()); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
};

namespace objConvert {
// The matrix of a real 4 x 4 double host array (column-major); identity for anything else.
GX_EXPORT gui_objects::Matrix4x4d toMatrix4x4d(const cxArray* array);
}  // namespace objConvert

namespace openscenegraph {
// A model file that cannot be loaded.
class GX_EXPORT FailedToLoadModelException : public std::exception {
public:
    explicit FailedToLoadModelException(const std::string& file);
    // With the reason the file cannot be loaded, shown after its name.
    FailedToLoadModelException(const std::string& file, const std::string& reason);
    ~FailedToLoadModelException() override;
    const char* what() const noexcept override;
    const std::string& getFileName() const { return fFile; }

private:
    std::string fFile;
    std::string fText;
};
}  // namespace openscenegraph

}  // namespace gx

namespace gxprimitive {

// Vertex data of a primitive: vertices (3 x N single), normals (3 x K single), vertex indices
// (a column of 0-based uint32), colours (4 x K uint8, RGBA) with their type and bindings.
class GX_EXPORT Primitive : public gx::PickableObject {
public:
    Primitive();
    ~Primitive() override;
    // Each raises "gx:primitive:BadData" for an array of another class or shape.
    void setVertexData(const cxArray* vertices, datatypes::ClientEnum client);
    void setNormalData(const cxArray* normals, datatypes::ClientEnum client);
    void setVertexIndices(const cxArray* indices, datatypes::ClientEnum client);
    void setColorData(const cxArray* colors, datatypes::ClientEnum client);
    void setColorType(datatypes::ColorType type, datatypes::ClientEnum client);
    void setColorBinding(datatypes::DataBinding binding, datatypes::ClientEnum client);
    void setNormalBinding(datatypes::DataBinding binding, datatypes::ClientEnum client);

    std::vector<gui_objects::Point3d> getVertices() const;
    std::vector<gui_objects::Point3d> getNormals() const;
    std::vector<uint32_t> getVertexIndices() const;
    bool hasVertexIndices() const { return fIndices != nullptr; }
    // Colour k (RGBA bytes), k taken modulo the number of colours; white when there are none.
    void getColor(std::size_t k, unsigned char rgba[4]) const;
    std::size_t getColorCount() const;
    datatypes::ColorType getColorType() const { return fColorType; }
    datatypes::DataBinding getColorBinding() const { return fColorBinding; }
    datatypes::DataBinding getNormalBinding() const { return fNormalBinding; }

protected:
    gui_objects::BoundingVolume dataExtents() const override;

private:
    cxArray* fVertices = nullptr;
    cxArray* fNormals = nullptr;
    cxArray* fIndices = nullptr;
    cxArray* fColors = nullptr;
    datatypes::ColorType fColorType = datatypes::COLOR_TRUECOLOR;
    datatypes::DataBinding fColorBinding = datatypes::BINDING_OBJECT;
    datatypes::DataBinding fNormalBinding = datatypes::BINDING_OBJECT;
};

// Line segments: index pairs when indices are given; else polylines by the strip data (a column
// of 1-based vertex numbers where strips start, the last entry one past the last vertex); else
// vertex pairs (0-1, 2-3, ...).
class GX_EXPORT Line : public Primitive {
public:
    void setLineWidth(double width, datatypes::ClientEnum client);
    double getLineWidth() const { return fWidth; }
    void setStripData(const cxArray* strips, datatypes::ClientEnum client);
    // The segments as pairs of vertex numbers (0-based); pairs naming no vertex are left out.
    std::vector<std::pair<uint32_t, uint32_t>> getSegments() const;

private:
    double fWidth = 1;
    std::vector<uint32_t> fStrips;
};

// Triangles: index triples when indices are given, else vertex triples.
class GX_EXPORT Triangle : public Primitive {
public:
    // The triangles as triples of vertex numbers; triples naming no vertex are left out.
    std::vector<std::array<uint32_t, 3>> getTriangles() const;
};

}  // namespace gxprimitive

namespace gxosg {

// The triangles of a model: vertices and, per triangle, three 0-based vertex numbers.
struct GX_EXPORT ModelMesh {
    std::vector<gui_objects::Point3d> vertices;
    std::vector<std::array<uint32_t, 3>> triangles;
};

// A node shown from a model file.
class GX_EXPORT ModelFile : public gx::PickableObject {
public:
    ~ModelFile() override;
    // Loads the file: an STL file (binary, or ASCII "solid ... endsolid") or a Wavefront OBJ
    // file ("v" and "f"; polygons become fans of triangles), by its extension in any case. A
    // file that is missing, of another kind or not well formed throws
    // gx::openscenegraph::FailedToLoadModelException naming the file and the reason, and keeps
    // the earlier file and its triangles.
    void setFileName(const char* file, datatypes::ClientEnum client);
    const char* getFileName() const { return fFile.c_str(); }  // "" until loaded
    const ModelMesh& getMesh() const { return fMesh; }
    // A 1 x 3 or 1 x 4 double array (red, green, blue[, alpha]); others raise
    // "gx:ModelFile:BadColor".
    void setColor(const cxArray* color, datatypes::ClientEnum client);
    const datatypes::RGBAColor& getColor() const { return fColor; }

protected:
    // Those of the loaded vertices.
    gui_objects::BoundingVolume dataExtents() const override;

private:
    std::string fFile;
    ModelMesh fMesh;
    datatypes::RGBAColor fColor;
};

}  // namespace gxosg

#endif
