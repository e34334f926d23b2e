// The graphics package and its classes, the "AutoManual" data type, handles, and the stand-in's
// start and reset.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "GxInternal.hpp"
#include "corvex_standin/gx.hpp"
#include "corvex_standin/ut.hpp"

namespace gx {

namespace {

// A class of the graphics package whose instances are nodes of type T (none when abstract).
class NodeClassInfo : public qobs::COSClassInfo {
public:
    typedef SceneNode* (*Maker)();
    // The name and superclass names are kept as pointers, so they must outlive this object; string
    // literals do. A null make marks the class as abstract.
    NodeClassInfo(const char* name, std::vector<const char*> superclasses, Maker make)
        : fName(name), fSuperclasses(std::move(superclasses)), fMake(make) {}
    const char* getName() const override { return fName; }
    bool isHandleClass() const override { return true; }
    bool isAbstract() const override { return fMake == nullptr; }
    void initializeClass(qobs::COSClass* cls, qobs::COSClient*) override {
        for (const char* s : fSuperclasses) cls->addSuperclass(qobs::COSNameID(s), 1, 0);
        // Properties are added at SceneNode alone, recognized by its name; the other node classes
        // name it directly or indirectly as a superclass.
        if (std::strcmp(fName, "SceneNode") == 0) detail::addSceneNodeProperties(cls);
    }
    void* allocateInstance(qobs::COSInterfacePtr instance) override {
        if (!fMake) return nullptr;
        SceneNode* node = fMake();
        // Links the node back to its instance. The pair is needed in both directions:
        // fromInterface() goes from instance to node, and destroy() from node to instance.
        node->setInterface(instance);
        return node;
    }
    // The other half of SceneNode::destroy(): destroying the instance leads here, and here the
    // node is deleted. A null word does no harm to delete.
    void freeInstance(void* word) override { delete static_cast<SceneNode*>(word); }

private:
    const char* fName;
    std::vector<const char*> fSuperclasses;
    Maker fMake;
};

// Gives every concrete kind a plain function of the Maker type. The conversion to SceneNode*
// happens here, before the pointer becomes an untyped data word.
template <class T>
SceneNode* make() {
    return new T;
}

class GraphicsPackage : public qobs::COSPackageInfo {
public:
    const char* getName() const override { return "gx"; }
    bool isLocked() const override { return true; }
    void initializePackage(qobs::COSPackage* p) override {
        const char* mixins[] = {"gxsetget", "hetcat"};
        // These two are top-level classes outside the package, which is why SceneNode names them
        // without the "gx." prefix that the other superclass names carry.
        for (const char* m : mixins) qobs::COSPackage::addTopLevelClassInfo(new NodeClassInfo(m, {}, nullptr));
        p->addClassInfo(new NodeClassInfo("SceneNode", {"gxsetget", "hetcat"}, nullptr));
        p->addClassInfo(new NodeClassInfo("PickableObject", {"gx.SceneNode"}, nullptr));
        p->addClassInfo(new NodeClassInfo("Group", {"gx.PickableObject"}, &make<Group>));
        p->addClassInfo(new NodeClassInfo("GXTransform", {"gx.Group"}, &make<GXTransform>));
        p->addClassInfo(new NodeClassInfo("Line", {"gx.PickableObject"}, &make<gxprimitive::Line>));
        p->addClassInfo(new NodeClassInfo("Triangle", {"gx.PickableObject"}, &make<gxprimitive::Triangle>));
        p->addClassInfo(new NodeClassInfo("Light", {"gx.SceneNode"}, &make<Light>));
        p->addClassInfo(new NodeClassInfo("Camera", {"gx.SceneNode"}, nullptr));
        p->addClassInfo(new NodeClassInfo("Camera3D", {"gx.Camera"}, &make<Camera3D>));
        p->addClassInfo(new NodeClassInfo("ModelFile", {"gx.PickableObject"}, &make<gxosg::ModelFile>));
    }
};

// Values are datatypes::AutoManual; host arrays "auto" or "manual" (or 0 and 1).
class AutoManualType : public qobs::COSDataType {
public:
    const char* getName() const override { return "AutoManual"; }
    void* copyValue(const void* v) const override {
        return new datatypes::AutoManual(*static_cast<const datatypes::AutoManual*>(v));
    }
    void freeValue(void* v) const override { delete static_cast<datatypes::AutoManual*>(v); }
    bool isEqual(const void* a, const void* b) const override {
        return *static_cast<const datatypes::AutoManual*>(a) == *static_cast<const datatypes::AutoManual*>(b);
    }
    cxArray* toArray(const void* v) const override {
        return cxCreateString(static_cast<const datatypes::AutoManual*>(v)->isManual() ? "manual" : "auto");
    }
    // Text is compared without regard to case, so "Manual" works, and a number must be exactly 0
    // or 1. A null, complex or non-scalar numeric array falls through to the error at the end.
    void* fromArray(const cxArray* a) const override {
        if (a && cxIsChar(a)) {
            char text[16] = {0};
            // Text that does not fit into the buffer gives a nonzero result and is thereby
            // refused, like any other unknown word.
            if (cxGetString(a, text, sizeof text) == 0) {
                for (char* c = text; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
                if (std::strcmp(text, "auto") == 0) return new datatypes::AutoManual(0);
                if (std::strcmp(text, "manual") == 0) return new datatypes::AutoManual(1);
            }
        } else if (a && cxIsDouble(a) && !cxIsComplex(a) && cxGetNumberOfElements(a) == 1) {
            double v = cxGetPr(a)[0];
            if (v == 0 || v == 1) return new datatypes::AutoManual(static_cast<int>(v));
        }
        // Must not return: there is no value to give back after it.
        cxErrMsgIdAndTxt("gx:types:NotAutoManual", "An auto/manual value must be 'auto' or 'manual'.");
    }
};

}  // namespace

namespace detail {
// The static makes the registration happen once, however often this is called, so both the
// load-time object and getPackage() can call it without regard to which comes first.
void registerTypes() {
    static const bool done = qobs::COSTypeRepository::addType(new AutoManualType);
    (void)done;
}
}  // namespace detail

namespace {
// The constructor of the single static object runs while the program or library loads, so the type
// and the reset function are registered without an explicit call.
struct LoadTime {
    LoadTime() {
        detail::registerTypes();
        corvex_standin::addResetFunction(&corvex_standin::gx::reset);
    }
} loadTime;
}  // namespace

qobs::COSPackage* getPackage() {
    // Static, so that repeated calls pass addPackage() the same object, and one that outlives the
    // call.
    static GraphicsPackage info;
    detail::registerTypes();
    return qobs::COSPackage::addPackage(&info);
}

// ---- Handles

HandleBase::HandleBase(const HandleBase& other) { *this = other; }

// Takes over the other handle's node and adds a reference. If the other handle has no node, this
// one ends up empty.
HandleBase& HandleBase::operator=(const HandleBase& other) {
    if (this == &other) return *this;
    SceneNode* node = other.getNode();
    if (node) node->addHandleReference();  // first: releasing ours may free the same node
    releaseReference();
    if (node) {
        fInterface = other.fInterface;
        fObject = node;
        fValid = true;
    }
    return *this;
}

HandleBase::~HandleBase() { releaseReference(); }

// The order matters: the node's address must be known as live before it is followed. Comparing the
// instances then detects a different node that has since been created at the same address.
bool HandleBase::isValid() const {
    return fValid && detail::isLive(fObject) && fObject->getInterface() == fInterface &&
           qobs::COSInterface::isLive(fInterface);
}

// Creates an instance of the class, runs its constructor method without arguments if there is one,
// and then refers to the node. If the class makes no node, as an abstract one does, the instance
// is destroyed and the handle keeps what it had.
bool HandleBase::initializeReference(qobs::COSClass* cls) {
    if (!cls) return false;
    qobs::COSInterfacePtr instance = cls->createInstance();
    SceneNode* node = SceneNode::fromInterface(instance);
    if (!node) {
        instance->destroy();
        return false;
    }
    for (qobs::COSMethodInfo* m : cls->getMethodInfos()) {
        const qobs::COSMethodSignature* s = m->getMethodSignature();
        // The constructor is the method named like its class; one that declares inputs is passed
        // over, as there are no arguments to give.
        if (std::strcmp(m->getName(), cls->getName()) != 0 || (s && s->getInputCount() != 0)) continue;
        cxArray* handle = qobs::omCreateQOBSMatrix(1, 1, cls->getFullNameID());
        qobs::omSetArrayElement(handle, 0, instance);
        // The object is handed over in the first output slot, so there must be at least one even
        // if nothing is declared: no outputs give 1 slot, three give 3.
        std::vector<uint64_t> outs(s && s->getOutputCount() > 1 ? s->getOutputCount() : 1, 0);
        outs[0] = qobs::factory::wordFromPointer(handle);
        uint32_t nout = 0;
        try {
            m->invoke(nullptr, &nout, outs.data(), 0, nullptr);
        } catch (...) {
            cxDestroyArray(handle);
            // No handle counts the node yet, so it must be removed here before the exception
            // travels on.
            instance->destroy();
            throw;
        }
        cxDestroyArray(handle);
        break;
    }
    return initializeReference(node);
}

bool HandleBase::initializeReference(SceneNode* node) {
    if (!detail::isLive(node) || !qobs::COSInterface::isLive(node->getInterface())) return false;
    // Counted before the old reference is released: if this handle already held the node as its
    // last reference, releasing first would destroy it.
    node->addHandleReference();
    releaseReference();
    fInterface = node->getInterface();
    fObject = node;
    fValid = true;
    return true;
}

void HandleBase::releaseReference() {
    // Decided before the fields are cleared. A handle whose node has already gone yields null, so
    // no count is touched.
    SceneNode* node = isValid() ? fObject : nullptr;
    fInterface = nullptr;
    fObject = nullptr;
    fValid = false;
    // Comes last because it may destroy the node; by then this handle is already empty and does
    // not point to it.
    if (node) node->releaseHandleReference();
}

}  // namespace gx

namespace corvex_standin {
namespace gx {

void reset() {
    auto& viewers = ::gx::detail::openViewers();
    // The loop walks the list itself, so deleting a viewer must not change that list; the stale
    // pointers are removed together by clear().
    for (::gx::SceneViewer* v : viewers) delete v;
    viewers.clear();
}

void startGraphics() {
    ::gx::getPackage();
    // Runs after the package has been set up, so the pending callbacks can rely on its being
    // registered.
    gui_objects::get_initialization_callback_registry().runPending();
}

::gx::HandleBase create(const char* className) {
    ::gx::HandleBase h;
    qobs::COSPackage* p = ::gx::getPackage();
    // If no class is found, initializeReference() returns false and the caller gets an empty
    // handle, to be tested with isValid().
    h.initializeReference(p ? p->getClass(qobs::COSNameID(className)) : nullptr);
    return h;
}

}  // namespace gx
}  // namespace corvex_standin
