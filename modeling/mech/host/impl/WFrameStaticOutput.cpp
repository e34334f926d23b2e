/*
 * Describes a class of objects that each hold a name and three fixed groups of doubles as plain
 * stored values. Two kinds of property read and write them through the object interface, and the
 * class ties each property to its field and makes and destroys the storage.
 * getWFrameStaticOutputClass builds the class on its first call.
 */
#include "mech/host/WFrameStaticOutput.hpp"

#include <cstring>
#include <string>

#include "mech/data/RealMatrixDataType.hpp"
#include "mech/host/MechApplication.hpp"

namespace {

// The fields are independent: writing one property leaves the others as they were. Until it is
// written, t is the identity matrix.
struct FrameOutput {
    std::string name;
    double pos[3] = {0, 0, 0};
    double rot[4] = {0, 0, 1, 0};
    double t[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

FrameOutput* outputOf(OBInterface* object) {
    return object ? static_cast<FrameOutput*>(object->getObject()) : nullptr;
}

class NameProperty : public OBPropInfoTemplate {
public:
    NameProperty() : OBPropInfoTemplate("Name", StringType::getType()) {}
    void* getValue(OBDatabaseClient*, OBInterface* object) override {
        FrameOutput* out = outputOf(object);
        // A new string each time, so changing it does not reach the object.
        return out ? new std::string(out->name) : nullptr;
    }
    void setValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        FrameOutput* out = outputOf(object);
        if (out && value) out->name = *static_cast<std::string*>(value);
    }
};

// A fixed number of doubles of the frame output, as one of the real-matrix types.
class ValuesProperty : public OBPropInfoTemplate {
public:
    using Access = double* (*)(FrameOutput&);
    ValuesProperty(const char* name, const char* type, Access field, std::size_t count)
        : OBPropInfoTemplate(name, OBTypeRepository::getType(type, true)), fField(field), fCount(count) {}
    void* getValue(OBDatabaseClient*, OBInterface* object) override {
        FrameOutput* out = outputOf(object);
        return out ? getDataType()->copyValue(fField(*out)) : nullptr;
    }
    void setValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        FrameOutput* out = outputOf(object);
        // Copies without a length test, so value must hold at least fCount doubles, nine for T,
        // and fCount must not exceed the field's array.
        if (out && value) std::memcpy(fField(*out), value, fCount * sizeof(double));
    }

private:
    Access fField;
    std::size_t fCount;
};

class WFrameStaticOutputClass : public OBClass {
public:
    WFrameStaticOutputClass() {
        // Comes first, because the properties below look their types up by name while they are
        // constructed.
        registerRealMatrixTypes();
        setName("WFrameStaticOutput", true);
        addConstructorSignature(new OBMethodSignature());
        addProperty(new NameProperty);
        addProperty(new ValuesProperty("Pos", "Position3", [](FrameOutput& o) { return o.pos; }, 3));
        addProperty(new ValuesProperty("Rot", "VectorAngle", [](FrameOutput& o) { return o.rot; }, 4));
        addProperty(new ValuesProperty("T", "Transform3", [](FrameOutput& o) { return o.t; }, 9));
    }
    OBInterface* createObject(OBDatabaseClient* client) override { return createObject(client, nullptr, 0, nullptr); }
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature*, int, void**) override {
        // The new values stay with the interface object until destroyObject deletes them.
        return new OBInterface(new FrameOutput, this, client);
    }
    void destroyObject(OBInterface* object) override { delete outputOf(object); }
};

}  // namespace

OBClass* getWFrameStaticOutputClass() {
    // The initialiser of a local static runs once, so the class is added to the application a
    // single time.
    static OBClass* cls = [] {
        OBClass* c = new WFrameStaticOutputClass;
        getMechApplication()->addClass(c);
        return c;
    }();
    return cls;
}
