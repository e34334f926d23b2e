// A group scene node that holds the two lights of a visualization scene and places them
// relative to the current camera at every scene update; it also keeps every other 3-D camera
// beside the current one looking along the same line. A host class "PMViewDependentGroup" of
// the graphics package.
#ifndef PM_VIS_PMVIEWDEPENDENTGROUP_HPP
#define PM_VIS_PMVIEWDEPENDENTGROUP_HPP

#include "corvex/gx.hpp"
#include "corvex/qobs.hpp"
#include "vis/visobjects/PMSceneNodeClassInfo.hpp"
#include "vis/visobjects/VisObjectsExport.hpp"

namespace gx {

class VISOBJECTS_EXPORT PMViewDependentGroup : public Group {
public:
    class COSInfo;

    PMViewDependentGroup();
    ~PMViewDependentGroup() override;
    void Setup() override;
    // With the current 3-D camera at p looking at t with up u (dist = |p - t|, D = (t - p) / dist,
    // U = u made orthogonal to D and normalised, S = U x D): the first two children, when they
    // are lights, go to t + dist (-D + 0.2 dist U + 0.1 dist S) and t + dist (-D - 0.2 dist U +
    // 0.1 dist S); then the other 3-D cameras beside the current one are aligned to it. A
    // camera at its target, or one whose up vector lies along the view, leaves everything as it
    // was.
    void doUpdate(datatypes::ClientEnum client, UpdateState& state) override;
    int dependenciesConsumed() override;  // 4
    void isThisYours(qobs::COSInterfacePtr instance, bool* answer) override;

    void Teardown();
    void doDisplay();
    static qobs::COSClass* getClassInstance();
    const qobs::COSListener* getDestructionListener() const { return fListener; }

private:
    qobs::COSListener* fListener = nullptr;
};

class VISOBJECTS_EXPORT PMViewDependentGroup::COSInfo : public PMSceneNodeClassInfo {
public:
    COSInfo() : PMSceneNodeClassInfo("PMViewDependentGroup") {}
    void initializeClass(qobs::COSClass* cls, qobs::COSClient* client) override;
    void* allocateInstance(qobs::COSInterfacePtr instance) override;
};

}  // namespace gx

#endif
