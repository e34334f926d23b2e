// The dialog records of joints, initial-condition blocks and bodies: their defaults, their
// registration with the serializer when the library loads, and their static schemas.
#include "mech/data/Serialize.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/Primitive.hpp"
#include "mech/geometry/PrimitiveState.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/kernel/Rotations.hpp"

namespace {

const char* const kPrimitiveFields[] = {"Name", "ReferenceFrame", "Axis", "Type", nullptr};
const char* const kPrimitiveDefaults[] = {"P1", "INERTIAL", "[1 0 0]", "prismatic", nullptr};

const char* const kStateFields[] = {"PrimitiveName", "IsSet",    "CoordPosition", "CoordPositionUnits", "AngleUnits",
                                    "Velocity",      "VelocityUnits", "ArcVelocityUnits", nullptr};
const char* const kStateDefaults[] = {"(none)", "false", "0", "m", "rad", "0", "m/s", "rad/s", nullptr};

const char* const kFrameFields[] = {"Port",        "Name",        "Position",         "PositionReference",
                                    "PositionOrigin", "PositionUnits", "Orientation",  "OrientationType",
                                    "OrientationUnits", "OrientationFrame", "ShowPort", "PMImportedID", nullptr};
const char* const kFrameDefaults[] = {"Left", "CG",          "[1 0 0]",  "INERTIAL", "INERTIAL", "m",
                                      "[0 0 0]", "Euler X-Y-Z", "deg", "INERTIAL", "false", "none", nullptr};

// The prototypes live for the process: the schemas copy them and the host classes use them.
const PMSerialize& primitivePrototype() {
    static const PMSerialize* p = new PMSerialize(kPrimitiveDefaults);
    return *p;
}
const PMSerialize& statePrototype() {
    static const PMSerialize* p = new PMSerialize(kStateDefaults);
    return *p;
}
const PMSerialize& framePrototype() {
    static const PMSerialize* p = new PMSerialize(kFrameDefaults);
    return *p;
}

// A failure while registering has printed its banner; it must not leave a static initialiser.
bool registerAtLoad(const char* kind, const char* const* fields, const PMSerialize& (*prototype)()) {
    try {
        return registerSerializableClass(kind, fields, prototype());
    } catch (PMAssertion* a) {
        delete a;
    } catch (PRAderuzide* e) {
        delete e;
    }
    return false;
}

const bool gPrimitiveRegistered = registerAtLoad("Primitive", kPrimitiveFields, primitivePrototype);
const bool gPrimitiveStateRegistered = registerAtLoad("PrimitiveState", kStateFields, statePrototype);
const bool gWorkingFrameRegistered = registerAtLoad("WorkingFrame", kFrameFields, framePrototype);

}  // namespace

PMSerializeStaticParameter* Primitive::getStaticSchema() {
    static PMSerializeStaticParameter* schema = [] {
        auto* s = new PMSerializeStaticParameter(primitivePrototype());
        s->addField(StringParameter::getInstance(), NAME);
        s->addField(getReferenceFrameTable(), REFERENCE_FRAME);
        s->addField(getPrimitiveTypeTable(), TYPE);
        return s;
    }();
    return schema;
}

PMSerializeStaticParameter* PrimitiveState::getStaticSchema() {
    static PMSerializeStaticParameter* schema = [] {
        auto* s = new PMSerializeStaticParameter(statePrototype());
        s->addField(StringParameter::getInstance(), FIELD_PRIMITIVE_NAME);
        s->addField(TrueFalseBooleanParameter::getInstance(), FIELD_IS_SET);
        s->addField(StringParameter::getInstance(), FIELD_COORD_POSITION_UNITS);
        s->addField(StringParameter::getInstance(), FIELD_ANGLE_UNITS);
        s->addField(StringParameter::getInstance(), FIELD_VELOCITY_UNITS);
        s->addField(StringParameter::getInstance(), FIELD_ARC_VELOCITY_UNITS);
        return s;
    }();
    return schema;
}

PMSerializeStaticParameter* WFrame::getStaticSchema() {
    static PMSerializeStaticParameter* schema = [] {
        auto* s = new PMSerializeStaticParameter(framePrototype());
        const StringParameter* text = StringParameter::getInstance();
        s->addField(text, FIELD_NAME);
        s->addField(text, FIELD_POSITION_ORIGIN);
        s->addField(text, FIELD_POSITION_REFERENCE);
        s->addField(text, FIELD_POSITION_UNITS);
        s->addField(getRotationNameTable(), FIELD_ORIENTATION_TYPE);
        s->addField(text, FIELD_ORIENTATION_UNITS);
        s->addField(text, FIELD_ORIENTATION_FRAME);
        s->addField(text, FIELD_PM_IMPORTED_ID);
        s->addField(text, FIELD_SHOW_PORT);
        return s;
    }();
    return schema;
}
