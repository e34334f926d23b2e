/*
 * Defines a host class whose objects are plain records of a name, a position and two forms of
 * rotation, exposed as properties, and registers it with the mechanics application on first
 * request.
 */
#include "mech/data/WFrameStaticOutput.hpp"

#include <cstring>
#include <string>

#include "mech/data/MechApplication.hpp"
#include "mech/data/RealMatrixDataType.hpp"
#include "StaticOutputProperties.hpp"

namespace {

// The defaults describe no displacement: zero position, zero angle about z, and the identity
// matrix.
struct FrameOutput {
    std::string name;
    double pos[3] = {0, 0, 0};
    double rot[4] = {0, 0, 1, 0};
    double t[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

using NameProperty = mechhost::OutputNameProperty<FrameOutput>;
using ValuesProperty = mechhost::OutputValuesProperty<FrameOutput>;

class WFrameStaticOutputClass : public OBClass {
public:
    WFrameStaticOutputClass() {
        // Must come first, because the properties below look their types up by name.
        registerRealMatrixTypes();
        setName("WFrameStaticOutput", true);
        addConstructorSignature(new OBMethodSignature());
        addProperty(new NameProperty);
        auto type = [](const char* name) { return OBTypeRepository::getType(name, true); };
        // The count must equal the array's length, since setValue copies that many doubles into
        // it.
        addProperty(new ValuesProperty("Pos", type("Position3"), [](FrameOutput& o) { return o.pos; }, 3));
        addProperty(new ValuesProperty("Rot", type("VectorAngle"), [](FrameOutput& o) { return o.rot; }, 4));
        addProperty(new ValuesProperty("T", type("Transform3"), [](FrameOutput& o) { return o.t; }, 9));
    }
    OBInterface* createObject(OBDatabaseClient* client) override { return createObject(client, nullptr, 0, nullptr); }
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature*, int, void**) override {
        return new OBInterface(new FrameOutput, this, client);
    }
    void destroyObject(OBInterface* object) override {
        // Frees only the record made in createObject, not the interface.
        delete mechhost::outputOf<FrameOutput>(object);
    }
};

}  // namespace

OBClass* getWFrameStaticOutputClass() {
    // The initializer runs once, so the class is added to the application only once.
    static OBClass* cls = [] {
        OBClass* c = new WFrameStaticOutputClass;
        getMechApplication()->addClass(c);
        return c;
    }();
    return cls;
}
