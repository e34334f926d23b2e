// The dialog records of joints, initial-condition blocks and bodies: their defaults, their
// registration with the serializer when the library loads, and their static and run-time
// schemas.
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/Rotations.hpp"
#include "mech/data/Serialize.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/Primitive.hpp"
#include "mech/geometry/PrimitiveState.hpp"
#include "mech/geometry/WFrame.hpp"

namespace {

// A field is addressed by its code, so the order here must agree with NAME, REFERENCE_FRAME, AXIS
// and TYPE, and kPrimitiveDefaults must keep the same order. No length is passed along with either
// list; the closing nullptr marks the end.
const char* const kPrimitiveFields[] = {"Name", "ReferenceFrame", "Axis", "Type", nullptr};
const char* const kPrimitiveDefaults[] = {"P1", "INERTIAL", "[1 0 0]", "prismatic", nullptr};

// The order is that of PrimitiveState::Field: "CoordPosition" stands at index 2, which is
// FIELD_COORD_POSITION. A field inserted in the middle shifts the later codes, so enum, names and
// defaults must change together.
const char* const kStateFields[] = {"PrimitiveName", "IsSet",    "CoordPosition", "CoordPositionUnits", "AngleUnits",
                                    "Velocity",      "VelocityUnits", "ArcVelocityUnits", nullptr};
// "IsSet" defaults to "false", so a record left at its defaults makes no PrimitiveState. Linear
// and angular units both have defaults because the primitive's type, known only later, decides
// which pair is read.
const char* const kStateDefaults[] = {"(none)", "false", "0", "m", "rad", "0", "m/s", "rad/s", nullptr};

// The order is that of WFrame::Field: "OrientationType" is index 7, and index 7 of kFrameDefaults
// is its default "Euler X-Y-Z".
const char* const kFrameFields[] = {"Port",        "Name",        "Position",         "PositionReference",
                                    "PositionOrigin", "PositionUnits", "Orientation",  "OrientationType",
                                    "OrientationUnits", "OrientationFrame", "ShowPort", "PMImportedID", nullptr};
const char* const kFrameDefaults[] = {"Left", "CG",          "[1 0 0]",  "INERTIAL", "INERTIAL", "m",
                                      "[0 0 0]", "Euler X-Y-Z", "deg", "INERTIAL", "false", "none", nullptr};

// The prototypes live for the process: the schemas copy them and the host classes use them.
const PMSerialize& primitivePrototype() {
    // Being local to the function, the prototype is built on the first call, so it is ready
    // whether registration or a schema asks first.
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
    // The prototype is built inside the try as well, so a failure in its constructor is also
    // caught here. The exceptions are thrown as pointers, and the handler that ends them must
    // delete them.
    try {
        return registerSerializableClass(kind, fields, prototype());
    } catch (PMAssertion* a) {
        delete a;
    } catch (PRAderuzide* e) {
        delete e;
    }
    return false;
}

// Initialising these constants is what runs the registrations while the library loads, in the
// order in which they are defined here.
const bool gPrimitiveRegistered = registerAtLoad("Primitive", kPrimitiveFields, primitivePrototype);
const bool gPrimitiveStateRegistered = registerAtLoad("PrimitiveState", kStateFields, statePrototype);
const bool gWorkingFrameRegistered = registerAtLoad("WorkingFrame", kFrameFields, framePrototype);

}  // namespace

PMSerializeStaticParameter* Primitive::getStaticSchema() {
    // The lambda runs on the first call only; later calls return the same schema, which callers
    // share and must not delete. AXIS is left out because it is a run-time field, added in
    // createRuntimeSchema.
    static PMSerializeStaticParameter* schema = [] {
        auto* s = new PMSerializeStaticParameter(primitivePrototype(), kPrimitiveFields);
        s->addField(StringParameter::getInstance(), NAME);
        s->addField(getReferenceFrameTable(), REFERENCE_FRAME);
        s->addField(getPrimitiveTypeTable(), TYPE);
        return s;
    }();
    return schema;
}

PMSerializeStaticParameter* PrimitiveState::getStaticSchema() {
    static PMSerializeStaticParameter* schema = [] {
        auto* s = new PMSerializeStaticParameter(statePrototype(), kStateFields);
        s->addField(StringParameter::getInstance(), FIELD_PRIMITIVE_NAME);
        // Stored as a boolean because createPrimitiveStates and runtimeParameterName read it with
        // getBoolean. Position and velocity have no entry here, as their values arrive with the
        // run-time data.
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
        auto* s = new PMSerializeStaticParameter(framePrototype(), kFrameFields);
        const StringParameter* text = StringParameter::getInstance();
        s->addField(text, FIELD_NAME);
        s->addField(text, FIELD_POSITION_ORIGIN);
        s->addField(text, FIELD_POSITION_REFERENCE);
        s->addField(text, FIELD_POSITION_UNITS);
        // The table turns the chosen rotation name into an integer code, which
        // runtimeParameterKind later reads with getInteger to find the shape of the orientation
        // value. FIELD_PORT gets no entry: a frame receives its port handle through the
        // constructor.
        s->addField(getRotationNameTable(), FIELD_ORIENTATION_TYPE);
        s->addField(text, FIELD_ORIENTATION_UNITS);
        s->addField(text, FIELD_ORIENTATION_FRAME);
        s->addField(text, FIELD_PM_IMPORTED_ID);
        s->addField(text, FIELD_SHOW_PORT);
        return s;
    }();
    return schema;
}

// ---- Run-time fields of the records

namespace {

const char* const kRecordsSource = "dialogrecords";

// Being noreturn, it can end a function that must return a value. The line it reports is its own,
// not that of the caller.
[[noreturn]] void unknownField() { throwAssertion(kRecordsSource, __LINE__, nullptr, "invalid type"); }

}  // namespace

pmu::string Primitive::runtimeParameterName(uint64_t field, const CompoundStaticData& record) {
    if (field != AXIS) unknownField();
    // A primitive named "P1" gets the parameter name "P1Axis".
    return record.getString(NAME) + "Axis";
}

int32_t Primitive::runtimeParameterKind(uint64_t field, const CompoundStaticData&) {
    if (field != AXIS) unknownField();
    return 1;
}

void Primitive::runtimeParameterError(uint64_t field, const CompoundStaticData& record) {
    if (field != AXIS) unknownField();
    // The exception is allocated and thrown as a pointer, so whoever catches it takes over its
    // deletion.
    throw new ErrExcept(CC_InvalidAxis, record.getString(NAME).c_str());
}

pmu::string PrimitiveState::runtimeParameterName(uint64_t field, const CompoundStaticData& record) {
    if (field != FIELD_COORD_POSITION && field != FIELD_VELOCITY) unknownField();
    // A condition not in use asks for no parameter.
    if (!record.getBoolean(FIELD_IS_SET)) return pmu::string();
    // For a primitive "P1" the position parameter is "P1PIC" and the velocity parameter "P1VIC".
    return record.getString(FIELD_PRIMITIVE_NAME) + (field == FIELD_COORD_POSITION ? "PIC" : "VIC");
}

int32_t PrimitiveState::runtimeParameterKind(uint64_t field, const CompoundStaticData&) {
    if (field != FIELD_COORD_POSITION && field != FIELD_VELOCITY) unknownField();
    return 0;
}

void PrimitiveState::runtimeParameterError(uint64_t field, const CompoundStaticData& record) {
    if (field != FIELD_COORD_POSITION && field != FIELD_VELOCITY) unknownField();
    // One error code serves both fields; the word passed first tells the user which of the two
    // values is wrong.
    throw new ErrExcept(CC_InvalidInitialCondition, field == FIELD_COORD_POSITION ? "Position" : "Velocity",
                        record.getString(FIELD_PRIMITIVE_NAME).c_str());
}

pmu::string WFrame::runtimeParameterName(uint64_t field, const CompoundStaticData& record) {
    // A frame "CG" asks for "CGPos" and "CGRot". Any other field ends in unknownField, so no
    // return is needed after it.
    if (field == FIELD_POSITION) return record.getString(FIELD_NAME) + "Pos";
    if (field == FIELD_ORIENTATION) return record.getString(FIELD_NAME) + "Rot";
    unknownField();
}

int32_t WFrame::runtimeParameterKind(uint64_t field, const CompoundStaticData& record) {
    if (field == FIELD_POSITION) return 1;
    // The shape of an orientation depends on the rotation type chosen in the record, so two frames
    // of one body can ask for different kinds.
    if (field == FIELD_ORIENTATION) return rotationDataKind(record.getInteger(FIELD_ORIENTATION_TYPE));
    unknownField();
}

void WFrame::runtimeParameterError(uint64_t field, const CompoundStaticData& record) {
    const char* name = record.getString(FIELD_NAME).c_str();
    if (field == FIELD_POSITION) throw new ErrExcept(CC_InvalidWFPosition, name);
    if (field != FIELD_ORIENTATION) unknownField();
    const int32_t type = record.getInteger(FIELD_ORIENTATION_TYPE);
    // The cases mirror the kinds that runtimeParameterKind can give an orientation: kind 1 reports
    // a size of 3, kind 2 a size of 4 and kind 3 a 3 by 3 matrix. A new rotation kind needs a case
    // here, or a wrong value ends in the assertion instead of a block error.
    switch (rotationDataKind(type)) {
        case 1:
            throw new ErrExcept(CC_InvalidNByOrientation, name, rotationName(type), "3");
        case 2:
            throw new ErrExcept(CC_InvalidNByOrientation, name, rotationName(type), "4");
        case 3:
            throw new ErrExcept(CC_InvalidMByNOrientation, name, rotationName(type), "3", "3");
        default:
            unknownField();
    }
}

// ---- Run-time schemas

namespace {

// The three callbacks of one run-time field of a record class, over the class's answers.
template <class Record, uint64_t Field>
struct RuntimeFieldCallbacks {
    // The callbacks receive the record but no field index, so the index is fixed as a template
    // argument and each pair of class and field yields its own three plain functions.
    static void name(CompoundStaticData* record, pmu::string& out) {
        out = Record::runtimeParameterName(Field, *record);
    }
    static RuntimeParameter* parameter(CompoundStaticData* record) {
        // The kind is asked for each time with the record at hand, which lets the expected shape
        // follow that record's settings.
        return BasicRuntimeDataParameter::get(Record::runtimeParameterKind(Field, *record));
    }
    static void failure(CompoundStaticData* record) { Record::runtimeParameterError(Field, *record); }
};

template <class Record, uint64_t Field>
void addRuntimeField(PMSerializeRuntimeParameter& schema) {
    using C = RuntimeFieldCallbacks<Record, Field>;
    // The same constant gives both the registered index and the field the callbacks answer for, so
    // the two cannot drift apart.
    schema.addField(static_cast<int32_t>(Field), &C::name, &C::parameter, &C::failure);
}

}  // namespace

PMSerializeRuntimeParameter* Primitive::getRuntimeSchema() {
    // This schema is shared and lives for the process, bound to static index 3. A block that keeps
    // its primitive records at another index needs its own from createRuntimeSchema.
    static PMSerializeRuntimeParameter* schema = createRuntimeSchema(3);
    return schema;
}

PMSerializeRuntimeParameter* Primitive::createRuntimeSchema(int32_t staticIndex) {
    auto* s = new PMSerializeRuntimeParameter(staticIndex);
    addRuntimeField<Primitive, AXIS>(*s);
    return s;
}

PMSerializeRuntimeParameter* PrimitiveState::createRuntimeSchema(int32_t staticIndex) {
    auto* s = new PMSerializeRuntimeParameter(staticIndex);
    // Only fields accepted by the class's runtimeParameter functions may be added; another one
    // would compile but raise the "invalid type" assertion when its callback runs.
    addRuntimeField<PrimitiveState, FIELD_COORD_POSITION>(*s);
    addRuntimeField<PrimitiveState, FIELD_VELOCITY>(*s);
    return s;
}

PMSerializeRuntimeParameter* WFrame::createRuntimeSchema(int32_t staticIndex) {
    auto* s = new PMSerializeRuntimeParameter(staticIndex);
    addRuntimeField<WFrame, FIELD_POSITION>(*s);
    addRuntimeField<WFrame, FIELD_ORIENTATION>(*s);
    return s;
}
