// The property "Parent" of every scene node: its value is a 1 x 1 object array of the parent's
// instance, or an empty 0 x 0 double array for none. Setting the empty array detaches the node,
// setting an array of one scene-node instance makes that node the parent.
#include <string>

#include "GxInternal.hpp"

namespace gx {

namespace {

bool isEmptyDouble(const cxArray* a) {
    return a && cxIsDouble(a) && cxGetNumberOfDimensions(a) == 2 && cxGetM(a) == 0 && cxGetN(a) == 0;
}

// Values are persistent host arrays of one of the two forms above.
class ParentType : public qobs::COSDataType {
public:
    const char* getName() const override { return "gx parent"; }
    void* copyValue(const void* v) const override { return detail::keep(static_cast<const cxArray*>(v)); }
    void freeValue(void* v) const override { cxDestroyArray(static_cast<cxArray*>(v)); }
    bool isEqual(const void* a, const void* b) const override {
        return parentOf(static_cast<const cxArray*>(a)) == parentOf(static_cast<const cxArray*>(b));
    }
    cxArray* toArray(const void* v) const override { return cxDuplicateArray(static_cast<const cxArray*>(v)); }
    void* fromArray(const cxArray* a) const override {
        if (!isEmptyDouble(a) && !SceneNode::fromInterface(qobs::cosiGetArrayElement(a, 0)))
            detail::raise("gx:SceneNode:BadParent",
                          "A parent must be a scene node or an empty 0 x 0 double array.");
        return detail::keep(a);
    }
    static SceneNode* parentOf(const cxArray* a) {
        return isEmptyDouble(a) ? nullptr : SceneNode::fromInterface(qobs::cosiGetArrayElement(a, 0));
    }
};

ParentType& parentType() {
    static ParentType* type = new ParentType;
    return *type;
}

class ParentProperty : public qobs::COSPropertyInfo {
public:
    ParentProperty() : COSPropertyInfo("Parent", &parentType(), 0, 0, 0, true, false, "The node's parent") {}
    void* getValue(qobs::COSInterfacePtr object) override {
        SceneNode* node = SceneNode::fromInterface(object);
        SceneNode* parent = node ? node->getParent() : nullptr;
        gui_objects::CxArrayDtor a(parent ? qobs::omCreateQOBSMatrix(1, 1, parent->getInterface()->getClass()->getFullNameID())
                                          : cxCreateDoubleMatrix(0, 0, cxREAL));
        if (parent) qobs::omSetArrayElement(a.get(), 0, parent->getInterface());
        return detail::keep(a.get());
    }
    void setValue(qobs::COSInterfacePtr object, const void* value) override {
        SceneNode* node = SceneNode::fromInterface(object);
        const auto* a = static_cast<const cxArray*>(value);
        if (!node) return;
        if (isEmptyDouble(a))
            node->setParent(static_cast<SceneNode*>(nullptr), datatypes::CLIENT_INTERNAL);
        else
            node->setParent(qobs::cosiGetArrayElement(a, 0), datatypes::CLIENT_INTERNAL);
    }
};

}  // namespace

namespace detail {
void addSceneNodeProperties(qobs::COSClass* cls) { cls->addPropertyInfo(new ParentProperty); }
}  // namespace detail

}  // namespace gx
