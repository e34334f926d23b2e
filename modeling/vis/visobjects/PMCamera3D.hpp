// The 3-D camera of the visualization windows, a scene node of the host graphics: it frames
// the scene below it (fit, growToFit), moves an orthographic eye back far enough for the depth
// range (adjustClippingPlanes) and magnifies (zoom). A host class "PMCamera3D" of the graphics
// package, registered when the graphics system starts.
#ifndef PM_VIS_PMCAMERA3D_HPP
#define PM_VIS_PMCAMERA3D_HPP

#include "corvex/gx.hpp"
#include "corvex/qobs.hpp"
#include "vis/visobjects/PMSceneNodeClassInfo.hpp"
#include "vis/visobjects/VisObjectsExport.hpp"

namespace gx {

class VISOBJECTS_EXPORT PMCamera3D : public Camera3D {
public:
    class COSInfo;

    PMCamera3D();
    // Detaches and deletes the destruction listener, then the camera part goes (which leaves
    // its parent and children).
    ~PMCamera3D() override;
    // Caches the class information, runs the host camera's Setup, and listens to the object's
    // own "ObjectBeingDestroyed" (once, however often Setup runs).
    void Setup() override;
    // Sets the answer to false: the camera claims no other interface.
    void isThisYours(qobs::COSInterfacePtr instance, bool* answer) override;

    void Teardown();
    // Prints "\t<package>.<class>\n\n".
    void doDisplay();
    // Frames everything below the camera tightly.
    void fit();
    // Frames it without letting an orthographic view shrink.
    void growToFit();
    // Moves an orthographic eye back along its line of sight so that the depth range covers
    // the scene; a perspective camera stays as it is.
    void adjustClippingPlanes();
    // Magnifies by factor; a factor that is not finite, below 2^-52 or above 1e16 raises
    // "CORVEX:GX:Camera:BadZoomFactor".
    void zoom(double factor);

    // The class object, or null when the graphics package or the class is missing.
    static qobs::COSClass* getClassInstance();
    const qobs::COSListener* getDestructionListener() const { return fListener; }

private:
    bool isPerspective() const;
    gui_objects::BoundingVolume sceneExtents();
    void fitViewVolume(const gui_objects::BoundingVolume& box);
    qobs::COSListener* fListener = nullptr;
};

class VISOBJECTS_EXPORT PMCamera3D::COSInfo : public PMSceneNodeClassInfo {
public:
    COSInfo() : PMSceneNodeClassInfo("PMCamera3D") {}
    void initializeClass(qobs::COSClass* cls, qobs::COSClient* client) override;
    void* allocateInstance(qobs::COSInterfacePtr instance) override;
};

}  // namespace gx

#endif
