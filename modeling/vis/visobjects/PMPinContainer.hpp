// A group scene node that pins its content to the view: at every scene update its one child, a
// transform node, gets the matrix that puts the content at the view x and y of the container's
// origin, at view depth -5.5, scaled to 1 % of the camera's height; screen-aligned, or turned
// with the scene when "Reorient" is on. The camera's extents walk counts it as one object and
// does not look inside. A host class "PMPinContainer" of the graphics package with the
// properties "Reorient", "ReorientMode" and "Reorient_I".
#ifndef PM_VIS_PMPINCONTAINER_HPP
#define PM_VIS_PMPINCONTAINER_HPP

#include "corvex/gx.hpp"
#include "corvex/qobs.hpp"
#include "vis/visobjects/PMSceneNodeClassInfo.hpp"
#include "vis/visobjects/VisObjectsExport.hpp"

namespace gx {

struct PinContainerAccess;

class VISOBJECTS_EXPORT PMPinContainer : public Group {
public:
    class COSInfo;

    // Reorient starts as the type repository's conversion of "off" to bool (false); without
    // that conversion it prints "No string conversion for type bool" and stays false.
    PMPinContainer();
    ~PMPinContainer() override;
    void Setup() override;
    void doUpdate(datatypes::ClientEnum client, UpdateState& state) override;
    // 4 while visible, 0 while hidden.
    int dependenciesConsumed() override;
    // True: the host draws the content its update placed over the scene, at the container's
    // origin on the screen.
    bool pinsContentToScreen() const override;
    void isThisYours(qobs::COSInterfacePtr instance, bool* answer) override;
    // A non-zero client sets the public "Reorient" (the mode becomes manual); client 0 sets
    // "Reorient_I" through the class's own client (the mode stays). A host exception of the
    // set becomes a host error with its id.
    virtual void setReorient(bool on, datatypes::ClientEnum client);
    virtual bool getReorient();

    datatypes::AutoManual getReorientMode() const { return fReorientMode; }
    // Sets "ReorientMode" through the public client.
    void setReorientMode(const datatypes::AutoManual& mode);
    void Teardown();
    void doDisplay();
    static qobs::COSClass* getClassInstance();
    const qobs::COSListener* getDestructionListener() const { return fListener; }

private:
    friend struct PinContainerAccess;
    void setProperty(const char* name, qobs::COSClient* client, const void* value);
    bool fReorient = false;
    datatypes::AutoManual fReorientMode;
    qobs::COSListener* fListener = nullptr;
};

class VISOBJECTS_EXPORT PMPinContainer::COSInfo : public PMSceneNodeClassInfo {
public:
    COSInfo() : PMSceneNodeClassInfo("PMPinContainer") {}
    void initializeClass(qobs::COSClass* cls, qobs::COSClient* client) override;
    void* allocateInstance(qobs::COSInterfacePtr instance) override;
};

}  // namespace gx

#endif
