/*
 * Defines the host class that reports a body's name, mass, inertia, handle and frames. Each host
 * object carries a BodyOutput, which the property objects read and write through outputOf. Frames
 * are deep-copied when set and belong to the BodyOutput until they are replaced or the object is
 * destroyed. The class itself is built once, on first request.
 */
#include "mech/data/BodyStaticOutput.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "mech/data/MechApplication.hpp"
#include "mech/data/RealMatrixDataType.hpp"
#include "mech/data/WFrameStaticOutput.hpp"
#include "StaticOutputProperties.hpp"

namespace {

struct BodyOutput {
    std::string name;
    double mass = 0;
    double inertia[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    double handle = -1.0;
    std::vector<OBInterface*> frames;  // owned copies
};

BodyOutput* outputOf(OBInterface* object) { return mechhost::outputOf<BodyOutput>(object); }

// A new object of the source's class with each property's value copied.
OBInterface* copyObject(OBInterface* source) {
    // Works through the class's property list, so it needs no knowledge of the concrete type. A
    // property that yields null is skipped and keeps the new object's initial value.
    OBClass* cls = source->getClass();
    OBInterface* copy = cls->createObject(nullptr);
    if (!copy) return nullptr;
    for (OBPropInfo* p : cls->getProperties()) {
        void* value = p->getValue(nullptr, source);
        if (!value) continue;
        p->setValue(nullptr, copy, value);
        // The value was obtained from the source, so it is released against the source, and only
        // after the copy has taken it.
        p->releaseValue(nullptr, source, value);
    }
    return copy;
}

void dropFrames(BodyOutput& out) {
    for (OBInterface* f : out.frames) OBInterface::dispose(f);
    out.frames.clear();
}

using NameProperty = mechhost::OutputNameProperty<BodyOutput>;
using ValuesProperty = mechhost::OutputValuesProperty<BodyOutput>;

class FramesProperty : public OBPropInfoTemplate {
public:
    FramesProperty()
        : OBPropInfoTemplate("Frames",
                             OBInterfaceVectorType::getType(getWFrameStaticOutputClass())) {}
    // The vector is new but its elements are the stored frames themselves, not copies; they last
    // only until the frames are next set or the object is destroyed.
    void* getValue(OBDatabaseClient*, OBInterface* object) override {
        BodyOutput* out = outputOf(object);
        if (!out) return nullptr;
        auto* v = new Vector;
        for (OBInterface* f : out->frames) v->addElement(f);
        return v;
    }
    void setValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        BodyOutput* out = outputOf(object);
        if (!out || !value) return;
        const auto* v = static_cast<const Vector*>(value);
        // The copies are finished before the old frames are dropped, since the incoming vector may
        // hold those very frames, as one from getValue does. Null elements and frames that cannot
        // be copied are left out, so the result may be shorter than the input.
        std::vector<OBInterface*> copies;
        for (int k = 0; k < v->getNumberOfElements(); ++k)
            if (auto* f = static_cast<OBInterface*>(v->getElement(k)))
                if (OBInterface* c = copyObject(f)) copies.push_back(c);
        dropFrames(*out);
        out->frames = copies;
    }
};

class BodyStaticOutputClass : public OBClass {
public:
    BodyStaticOutputClass() {
        // Comes first because the Inertia property below looks up Transform3 by name.
        registerRealMatrixTypes();
        setName("BodyStaticOutput", true);
        addConstructorSignature(new OBMethodSignature());
        addProperty(new NameProperty);
        addProperty(new ValuesProperty(
            "Mass", DoubleDataType::getType(), [](BodyOutput& o) { return &o.mass; }, 1));
        // The nine doubles of the inertia array are exposed as one matrix value; Mass and Handle
        // use the same property class with a count of 1.
        addProperty(new ValuesProperty(
            "Inertia", OBTypeRepository::getType("Transform3", true),
            [](BodyOutput& o) { return o.inertia; }, 9));
        addProperty(new ValuesProperty(
            "Handle", DoubleDataType::getType(), [](BodyOutput& o) { return &o.handle; }, 1));
        addProperty(new FramesProperty);
    }
    OBInterface* createObject(OBDatabaseClient* client) override {
        return createObject(client, nullptr, 0, nullptr);
    }
    // The signature and arguments are ignored: a new object starts with zero mass and inertia,
    // handle -1 and no frames.
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature*, int, void**) override {
        return new OBInterface(new BodyOutput, this, client);
    }
    void destroyObject(OBInterface* object) override {
        BodyOutput* out = outputOf(object);
        if (!out) return;
        // The vector holds plain pointers, so deleting the BodyOutput alone would not dispose of
        // the frames.
        dropFrames(*out);
        delete out;
    }
};

}  // namespace

OBClass* getBodyStaticOutputClass() {
    // The static initializer runs once, so the class is added to the application a single time and
    // later calls return the same pointer.
    static OBClass* cls = [] {
        OBClass* c = new BodyStaticOutputClass;
        getMechApplication()->addClass(c);
        return c;
    }();
    return cls;
}
