/*
 * Scene group whose first child, a transform, gets a new matrix at an update with a 3D camera, so
 * that the content keeps its size relative to the camera's height and a fixed view depth. The
 * reorient flag chooses whether the content turns with the container or stays parallel to the
 * screen. With a live host object the setters go through its properties; without one they write
 * the members directly. Setup hooks Teardown to the host object's destruction, so that object must
 * be attached first.
 */
#include "vis/visobjects/PMPinContainer.hpp"

#include <cmath>
#include <memory>
#include <string>

#include "VisObjectsInternal.hpp"
#include "coreutil/Dimension.hpp"
#include "coreutil/Types.hpp"
#include "corvex/cx.h"
#include "corvex/ut.h"
#include "hostctx/CxCleaner.hpp"

namespace gx {

// The properties reach the container's members through this.
struct PinContainerAccess {
    static bool& reorient(PMPinContainer& p) { return p.fReorient; }
    static datatypes::AutoManual& mode(PMPinContainer& p) { return p.fReorientMode; }
};

namespace {

// Property infos live in zero-filled host memory, as the class system's other records do.
struct HostAllocated {
    static void* operator new(std::size_t size) {
        void* block = utCalloc(1, size);
        // The constructor runs on whatever this returns without a null check, so a failed
        // allocation has to leave by exception.
        if (!block) throw qobs::COSOutOfMemoryException();
        return block;
    }
    static void operator delete(void* block) { utFree(block); }
};

// The factory value "off" of an on/off property, converted once and then cached. A failure
// gives the host warning and the value stored so far (none until a conversion succeeded).
class OffFactoryValue {
public:
    OffFactoryValue(const char* errorId, const char* warningId, const char* warningText)
        : fErrorId(errorId), fWarningId(warningId), fWarningText(warningText) {}
    const void* get() {
        if (fCached) return fValue.get();
        try {
            const qobs::COSTypeConversion* c = qobs::COSTypeRepository::getConversion("string", "on/off");
            if (!c) cxErrMsgIdAndTxt(fErrorId, "No string conversion for type bool");
            const std::string off = "off";
            fValue.reset(static_cast<bool*>(c->convert(&off)));
            fCached = true;
        } catch (...) {
            // The value is not marked cached here, so the next call tries the conversion again.
            cxWarningMsgIdAndTxt(fWarningId, "%s", fWarningText);
        }
        return fValue.get();
    }

private:
    const char* fErrorId;
    const char* fWarningId;
    const char* fWarningText;
    bool fCached = false;
    std::unique_ptr<bool> fValue;
};

PMPinContainer* pinOf(qobs::COSInterfacePtr object) { return nodeOf<PMPinContainer>(object); }

// Gives access to the flag without touching the mode. Reorient forwards to it, and internal
// callers write it directly so that their change does not make the mode Manual.
class ReorientIProperty : public qobs::COSPropertyInfo, public HostAllocated {
public:
    ReorientIProperty()
        : COSPropertyInfo("Reorient_I", qobs::COSTypeRepository::getType("on/off"), 0, 0, 0xBCE, false, false,
                          "Reorient_I PropInfo"),
          fFactory("CORVEX:gx:on/off_Reorient_I", "CORVEX:gx:factoryvalue:Reorient_I",
                   "The PMPinContainer Reorient_I factory value is bad.") {}
    const void* getFactoryValue() override { return fFactory.get(); }
    // Hands out a new heap copy that the receiver must delete; setValue relies on the copy to keep
    // the old value while the member changes.
    void* getValue(qobs::COSInterfacePtr object) override {
        PMPinContainer* pin = pinOf(object);
        return pin ? new bool(PinContainerAccess::reorient(*pin)) : nullptr;
    }
    void setValue(qobs::COSInterfacePtr object, const void* value) override {
        PMPinContainer* pin = pinOf(object);
        if (!pin || !value) return;
        std::unique_ptr<bool> old(static_cast<bool*>(getValue(object)));
        bool same = getDataType()->isEqual(old.get(), value);
        // preChange and the write happen even for an equal value; only doPostSet is skipped then.
        preChange(object, old.get());
        PinContainerAccess::reorient(*pin) = *static_cast<const bool*>(value);
        if (!same) pin->doPostSet(false);
    }

private:
    OffFactoryValue fFactory;
};

class ReorientModeProperty : public qobs::COSPropertyInfo, public HostAllocated {
public:
    ReorientModeProperty()
        : COSPropertyInfo("ReorientMode", qobs::COSTypeRepository::getType("AutoManual"), 0, 0, 0xBCE, false,
                          false, "ReorientMode PropInfo") {}
    void* getValue(qobs::COSInterfacePtr object) override {
        PMPinContainer* pin = pinOf(object);
        return pin ? new datatypes::AutoManual(PinContainerAccess::mode(*pin)) : nullptr;
    }
    void setValue(qobs::COSInterfacePtr object, const void* value) override {
        PMPinContainer* pin = pinOf(object);
        if (!pin) return;
        std::unique_ptr<datatypes::AutoManual> old(static_cast<datatypes::AutoManual*>(getValue(object)));
        // A null value counts as no change: preChange still runs, but nothing is written and
        // doPostSet is skipped.
        bool same = !value || getDataType()->isEqual(old.get(), value);
        preChange(object, old.get());
        if (value) PinContainerAccess::mode(*pin) = *static_cast<const datatypes::AutoManual*>(value);
        if (!same) pin->doPostSet(false);
    }
};

// Public side of the flag, with no flag of its own: reads, writes and preChange go to the inner
// property. A write first sets the mode to Manual, which is a property change of its own.
class ReorientProperty : public qobs::COSPropertyInfo, public HostAllocated {
public:
    explicit ReorientProperty(ReorientIProperty* inner)
        : COSPropertyInfo("Reorient", qobs::COSTypeRepository::getType("on/off"), 0, 0, 0xBCE, true, true,
                          "Reorient PropInfo"),
          fInner(inner),
          fFactory("CORVEX:gx:on/off_Reorient", "CORVEX:gx:factoryvalue:Reorient",
                   "The PMPinContainer Reorient factory value is bad.") {}
    const void* getFactoryValue() override { return fFactory.get(); }
    void* getValue(qobs::COSInterfacePtr object) override { return fInner->getValue(object); }
    void setValue(qobs::COSInterfacePtr object, const void* value) override {
        PMPinContainer* pin = pinOf(object);
        if (!pin) return;
        pin->setReorientMode(datatypes::AutoManual(datatypes::AutoManual::Manual));
        fInner->setValue(object, value);
    }
    void preChange(qobs::COSInterfacePtr object, const void* oldValue) override {
        fInner->preChange(object, oldValue);
    }

private:
    ReorientIProperty* fInner;  // owned by the class
    OffFactoryValue fFactory;
};

}  // namespace

// Starts from false and the default mode, then asks the host's conversion what "off" means. A
// missing conversion, or one that throws COSMsgException, leaves the flag false.
PMPinContainer::PMPinContainer() {
    fReorient = false;
    fReorientMode = datatypes::AutoManual();
    const qobs::COSTypeConversion* toBool = qobs::COSTypeRepository::getConversion("string", "bool");
    if (!toBool) {
        utPrintf("No string conversion for type bool");
        return;
    }
    const std::string off = "off";
    try {
        std::unique_ptr<bool> value(static_cast<bool*>(toBool->convert(&off)));
        fReorient = *value;
    } catch (const qobs::COSMsgException&) {
        // A conversion that does not know "off" leaves the flag false.
    }
}

PMPinContainer::~PMPinContainer() {
    fReorient = false;
    fReorientMode = datatypes::AutoManual();
    deleteListener(*this, fListener);
}

qobs::COSClass* PMPinContainer::getClassInstance() { return graphicsClass("PMPinContainer"); }

// Called by the constructor method on the new object. A repeated call reuses the listener, which
// is created only while the pointer is null.
void PMPinContainer::Setup() {
    cachedClassInfo<PMPinContainer>();
    Group::Setup();
    listenToDestruction(*this, fListener);
}

void PMPinContainer::isThisYours(qobs::COSInterfacePtr, bool* answer) {
    if (answer) *answer = false;
}

void PMPinContainer::Teardown() { stopListening(*this, fListener); }

void PMPinContainer::doDisplay() { display(*this, getClassInstance()); }

int PMPinContainer::dependenciesConsumed() { return isVisible() ? 4 : 0; }

bool PMPinContainer::pinsContentToScreen() const { return true; }

bool PMPinContainer::getReorient() { return fReorient; }

// Does nothing when the host object is gone or lacks the property. A COSMsgException becomes a
// host error, its text passed through "%s" so that percent signs in it are not read as a format.
void PMPinContainer::setProperty(const char* name, qobs::COSClient* client, const void* value) {
    qobs::COSInterfacePtr instance = getInterface();
    qobs::COSPropertyInfo* property =
        qobs::COSInterface::isLive(instance) ? instance->findProperty(name) : nullptr;
    if (!property) return;
    try {
        instance->setProperty(client, property, value);
    } catch (const qobs::COSMsgException& e) {
        cxErrMsgIdAndTxt(e.getId(), "%s", e.getMessage().c_str());
    }
}

void PMPinContainer::setReorient(bool on, datatypes::ClientEnum client) {
    if (!qobs::COSInterface::isLive(getInterface())) {
        fReorient = on;  // a container without a host object has no properties to go through
        return;
    }
    // An outside change goes through Reorient and so makes the mode Manual; an internal one uses
    // Reorient_I and leaves the mode alone.
    if (client != datatypes::CLIENT_INTERNAL) {
        setProperty("Reorient", qobs::COSGetPublicClient(), &on);
    } else {
        COSInfo* info = cachedClassInfo<PMPinContainer>();
        setProperty("Reorient_I", info ? info->getClient() : nullptr, &on);
    }
}

void PMPinContainer::setReorientMode(const datatypes::AutoManual& mode) {
    if (!qobs::COSInterface::isLive(getInterface())) {
        fReorientMode = mode;
        return;
    }
    setProperty("ReorientMode", qobs::COSGetPublicClient(), &mode);
}

// Picks the child matrix t so that vw * t equals the wanted view-space matrix a, whatever the
// container's own model matrix is.
void PMPinContainer::doUpdate(datatypes::ClientEnum client, UpdateState& state) {
    SceneNode::doUpdate(client, state);
    auto* camera = dynamic_cast<Camera3D*>(state.currentCamera);
    if (!camera) return;
    gui_objects::Matrix4x4d vw = camera->getViewMatrix() * state.modelMatrix;
    // One content unit covers a hundredth of the camera height: at height 50, s is 0.5.
    double s = 0.01 * camera->getHeight();
    gui_objects::Matrix4x4d a;
    // With the flag set, the x and y rows of vw are scaled by s and the depth row is kept, so the
    // content turns with the container. Otherwise this is diag(s, s, 1), and the content's axes
    // stay on the screen's axes.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a(r, c) = fReorient ? (r < 2 ? s * vw(r, c) : vw(r, c)) : (r == c ? (r < 2 ? s : 1.0) : 0.0);
    // The container's origin keeps its place across the screen; only its depth is replaced, by a
    // constant.
    a(0, 3) = vw(0, 3);
    a(1, 3) = vw(1, 3);
    a(2, 3) = -5.5;
    gui_objects::Matrix4x4d t = vw.inverse() * a;
    // Only the first child is driven, and only when it is a transform; other children are not
    // touched here.
    auto* child = getChildren().empty() ? nullptr : dynamic_cast<GXTransform*>(getChildren().front());
    if (!child) return;
    double values[16];
    t.toColumnMajor(values);
    for (double v : values)
        if (!std::isfinite(v)) return;  // a singular view of the container: the content stays put
    pmc::CxCleaner cleaner;
    cxArray* m = cleaner.createNumericMatrix(pmu::DataTypeId::REAL, pmu::Dimension(4, 4));
    std::copy(values, values + 16, cxGetPr(m));
    child->setMatrix(m, datatypes::CLIENT_INTERNAL);
}

void PMPinContainer::COSInfo::initializeClass(qobs::COSClass* cls, qobs::COSClient* client) {
    beginSetup(cls, client, new ObjectMethod<PMPinContainer, &PMPinContainer::doDisplay>("disp", "any"));
    addSuperclasses("gx.Group");
    auto* inner = new ReorientIProperty;
    // Frees the inner property if a registration throws before the release below hands it to the
    // class; ReorientProperty holds just a plain pointer to it.
    std::unique_ptr<ReorientIProperty> keep(inner);
    cls->addPropertyInfo(new ReorientProperty(inner));
    cls->addPropertyInfo(new ReorientModeProperty);
    cls->addPropertyInfo(keep.release());
    cls->addMethodInfo(new ConstructorMethod<PMPinContainer>(cls));
}

void* PMPinContainer::COSInfo::allocateInstance(qobs::COSInterfacePtr instance) {
    auto* pin = new PMPinContainer;
    pin->setInterface(instance);
    // The void pointer drops the type, so it has to be read back as a SceneNode pointer; the cast
    // fixes the address for that.
    return static_cast<SceneNode*>(pin);
}

}  // namespace gx
