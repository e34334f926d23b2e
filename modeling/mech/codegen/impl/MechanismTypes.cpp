// The engine's structures as the structure-table generator reads them.
#include "mech/codegen/MechanismTypes.hpp"

#include <cstddef>

namespace {

using brax_cg::builtin_type_tag;

// How a field is described.
enum FieldKind {
    VALUE,      // a builtin value (depth 0)
    VALUES,     // a pointer to `count` builtin values
    TEXT,       // a pointer to a NUL-terminated text
    OPAQUE,     // a pointer the walk does not follow
    RECORD,     // a pointer to one record of `type`
    RECORDS,    // a pointer to `count` pointers to records of `type`
    CHOSEN      // a pointer to the record that polymorphic type `type` chooses by `count`
};

// One row of a field table. Names are kept as plain strings, and a row fills just the members its
// kind needs; the helpers below set the others to null or a filler tag, so addField must look at
// kind before it reads anything else.
struct FieldRow {
    FieldKind kind;
    const char* name;
    // addField reads this for VALUE and VALUES. A TEXT row holds text_tag but addField passes that
    // tag itself, and the remaining kinds carry value4_tag as a filler that has no effect.
    builtin_type_tag tag;  // VALUE and VALUES
    // A name that the registry resolves, so it must match a name in kSteps or in a PolyRow letter
    // for letter; the compiler cannot catch a misspelling.
    const char* type;      // RECORD, RECORDS: a structure; CHOSEN: a polymorphic type
    // This is the name of another field of the same structure, not a number. The tables below
    // place that field ahead of the one that uses it, for example "n" before "real".
    const char* count;     // VALUES, RECORDS: the count field; CHOSEN: the discriminator
};

// Depth 0: the value sits in the record itself, so there is no pointer to follow and no count to
// name.
constexpr FieldRow value(const char* name, builtin_type_tag tag) { return {VALUE, name, tag, nullptr, nullptr}; }
// A single pointer to a run of values. With count "n" and a record whose n is 4, the field stands
// for four values of the tag's type.
constexpr FieldRow values(const char* name, builtin_type_tag tag, const char* count) {
    return {VALUES, name, tag, nullptr, count};
}
// Takes no count, because the terminating NUL marks the end of the text.
constexpr FieldRow text(const char* name) { return {TEXT, name, brax_cg::text_tag, nullptr, nullptr}; }
// Keeps the field in the description although nothing behind the pointer is described. Use it for
// handles, callbacks and data whose layout the generator must not depend on.
constexpr FieldRow opaque(const char* name) { return {OPAQUE, name, brax_cg::value4_tag, nullptr, nullptr}; }
// For one record reached through one pointer. Having no count is what separates it from records().
constexpr FieldRow record(const char* name, const char* type) { return {RECORD, name, brax_cg::value4_tag, type, nullptr}; }
// Two levels of pointers: the field points to an array of pointers, and each of those leads to its
// own record. An array of records stored side by side would not fit this kind.
constexpr FieldRow records(const char* name, const char* type, const char* count) {
    return {RECORDS, name, brax_cg::value4_tag, type, count};
}
// The last argument goes into the count member, but here it names the field whose value selects
// the structure. That field has to hold the numbers listed in the Alternative table of poly.
constexpr FieldRow chosen(const char* name, const char* poly, const char* discriminator) {
    return {CHOSEN, name, brax_cg::value4_tag, poly, discriminator};
}

constexpr builtin_type_tag kReal = brax_cg::real_tag;
constexpr builtin_type_tag kInt32 = brax_cg::int32_tag;
constexpr builtin_type_tag kUInt32 = brax_cg::uint32_tag;
constexpr builtin_type_tag kBoolean = brax_cg::flag_tag;

// A polymorphic type: its default and its alternatives by discriminator value, all of depth 1.
struct Alternative {
    // Matched with the discriminator field of the record that holds the pointer. Those fields are
    // kInt32 in the tables, while this is unsigned, so the listed values are kept positive.
    unsigned long value;
    const char* type;
};

// Bundles what describeMechanismTypes needs to register one polymorphic type. The alternatives
// stay in a separate array, so their number has to travel with the pointer.
struct PolyRow {
    const char* name;
    // The default structure handed to add_poly_type. It must be a structure registered in an
    // earlier step, like the alternatives.
    const char* fallback;
    const Alternative* alternatives;
    std::size_t numAlternatives;
};

// Numbered by the "type" field of Joint. The constraint table numbers the same structures
// differently: ScrewJointEngine is 1 here and 3 there, RevoluteRevoluteJointEngine is 3 here and
// 11 there. Never reuse a number from one table in the other.
const Alternative kJointEngines[] = {{1, "ScrewJointEngine"},
                                     {2, "GeneralJointEngine"},
                                     {3, "RevoluteRevoluteJointEngine"},
                                     {4, "RevoluteSphericalJointEngine"},
                                     {5, "SphericalSphericalJointEngine"}};

// No alternative for the constraint type 10.
const Alternative kConstraintEngines[] = {{1, "CVConstraintEngine"},
                                          {2, "GearConstraintEngine"},
                                          {3, "ScrewJointEngine"},
                                          {4, "GeneralJointEngine"},
                                          {5, "ParallelConstraintEngine"},
                                          {6, "PointCurveConstraintEngine"},
                                          {7, "AngleDriverConstraintEngine"},
                                          {8, "LinearDriverConstraintEngine"},
                                          {9, "DistanceDriverConstraintEngine"},
                                          {11, "RevoluteRevoluteJointEngine"},
                                          {12, "RevoluteSphericalJointEngine"},
                                          {13, "SphericalSphericalJointEngine"},
                                          {14, "DisassembledConstraintEngine"},
                                          {15, "DisassembledConstraintEngine"},
                                          {16, "DisassembledConstraintEngine"},
                                          {17, "DisassembledSphConstraintEngine"}};

// The default is the same structure as alternative 1. The count comes from sizeof, so a row added
// to kJointEngines is registered without a change here.
const PolyRow kJointEngine = {"JointEngine", "ScrewJointEngine", kJointEngines,
                               sizeof kJointEngines / sizeof kJointEngines[0]};
// Here too the default equals alternative 1. The table has 16 rows for the values 1 to 17 without
// 10, so the row count cannot stand in for the highest discriminator value.
const PolyRow kConstraintEngine = {"ConstraintEngine", "CVConstraintEngine", kConstraintEngines,
                                    sizeof kConstraintEngines / sizeof kConstraintEngines[0]};

// ---- The structures, each type before the fields that refer to it.

const FieldRow kPmArrayRead[] = {value("iszero", kBoolean), value("type", kInt32), value("n", kUInt32),
                                  values("real", kReal, "n")};
// Each of the n entries is a pointer to its own pmArrayRead, which has its own length; the subaxes
// need not be equally long. This n is signed, unlike the one in pmArrayRead.
const FieldRow kAxisRead[] = {value("n", kInt32), records("subaxis", "pmArrayRead", "n")};
// Same shape as IndexArrayRead, yet a structure of its own, because the array field has another
// name and fields are registered by name.
const FieldRow kNameArrayRead[] = {value("n", kInt32), values("type", kInt32, "n")};
const FieldRow kIndexArrayRead[] = {value("n", kInt32), values("index", kInt32, "n")};
// One n governs all six arrays. With n equal to 3 there are three numbers in each values array,
// and three pointers each in T and transform2D. A new per-sensor array must be counted by the same
// field.
const FieldRow kSensor[] = {value("n", kUInt32),
                             records("T", "pmArrayRead", "n"),
                             values("outputScaling", kReal, "n"),
                             values("primitive", kInt32, "n"),
                             values("sensorType", kInt32, "n"),
                             values("sensedSide", kInt32, "n"),
                             records("transform2D", "pmArrayRead", "n")};
// Not interchangeable with Sensor: it has pos_0 in place of primitive, sensedSide and transform2D,
// though n again counts every array.
const FieldRow kBodySensor[] = {value("n", kUInt32), values("sensorType", kInt32, "n"),
                                 records("pos_0", "pmArrayRead", "n"), records("T", "pmArrayRead", "n"),
                                 values("outputScaling", kReal, "n")};
// BodyEngine uses this structure twice, for input and for massinertia. Note that inputScaling
// holds pointers to arrays, whereas outputScaling in the sensor structures holds plain numbers.
const FieldRow kBodyActuator[] = {value("n", kUInt32),
                                   values("actuatorType", kInt32, "n"),
                                   records("pos_0", "pmArrayRead", "n"),
                                   records("force", "pmArrayRead", "n"),
                                   records("T", "pmArrayRead", "n"),
                                   records("inputScaling", "pmArrayRead", "n")};
// Reached from a Joint with type 2 and from a Constraint with type 4. Its poweredList and
// icpoweredList point to index arrays, while ScrewJointEngine has plain integers under the same
// names, so a wrong discriminator would make the walk take an integer for a pointer.
const FieldRow kGeneralJointEngine[] = {value("scale", kReal),
                                         value("linkAxesForEvents", kBoolean),
                                         record("axis", "AxisRead"),
                                         record("lockTolerance", "pmArrayRead"),
                                         record("inboardT", "pmArrayRead"),
                                         record("outboardT", "pmArrayRead"),
                                         record("primitives", "NameArrayRead"),
                                         record("eventList", "IndexArrayRead"),
                                         record("poweredList", "IndexArrayRead"),
                                         record("icpoweredList", "IndexArrayRead"),
                                         record("icposition", "pmArrayRead"),
                                         record("icvelocity", "pmArrayRead"),
                                         record("inputScaling1", "pmArrayRead"),
                                         record("inputScaling2", "pmArrayRead"),
                                         record("inputScaling3", "pmArrayRead"),
                                         record("sensor", "Sensor")};
// Serves Joint type 1 and Constraint type 3, and is the default of JointEngine as well. A single
// event flag and two plain integers take the place of the lists that GeneralJointEngine points to.
const FieldRow kScrewJointEngine[] = {value("scale", kReal),
                                       value("event", kBoolean),
                                       record("pitch", "pmArrayRead"),
                                       record("axis", "AxisRead"),
                                       record("lockTolerance", "pmArrayRead"),
                                       value("poweredList", kUInt32),
                                       value("icpoweredList", kUInt32),
                                       record("icposition", "pmArrayRead"),
                                       record("icvelocity", "pmArrayRead"),
                                       record("inputScaling1", "pmArrayRead"),
                                       record("inputScaling2", "pmArrayRead"),
                                       record("inputScaling3", "pmArrayRead"),
                                       record("sensor", "Sensor")};
// Has no inboardT or outboardT, unlike the two related structures that follow. It is chosen by
// Joint type 3 and Constraint type 11.
const FieldRow kRevoluteRevoluteJointEngine[] = {value("isReversed", kBoolean), value("scale", kReal),
                                                  record("length", "pmArrayRead"), record("axis", "AxisRead"),
                                                  record("sensor", "Sensor")};
// Chosen by Joint type 4 and Constraint type 12. The leading flag is named flip here, not
// isReversed, and the table has to use the record's own field name.
const FieldRow kRevoluteSphericalJointEngine[] = {value("flip", kBoolean),           value("scale", kReal),
                                                   record("length", "pmArrayRead"),   record("axis", "AxisRead"),
                                                   record("inboardT", "pmArrayRead"), record("outboardT", "pmArrayRead"),
                                                   record("sensor", "Sensor")};
// Chosen by Joint type 5 and Constraint type 13. It has neither an axis nor a direction flag, so
// code that handles the three related structures alike cannot count on those fields.
const FieldRow kSphericalSphericalJointEngine[] = {record("length", "pmArrayRead"), value("scale", kReal),
                                                    record("inboardT", "pmArrayRead"),
                                                    record("outboardT", "pmArrayRead"), record("sensor", "Sensor")};
// The type field decides which structure compile points to: a joint of type 2 leads to
// GeneralJointEngine. The pred field refers to Joint itself, which works because
// describeMechanismTypes registers a structure before it adds the fields. The opaque fields keep
// the walk out of the engine's own data and method tables.
const FieldRow kJoint[] = {opaque("table"),
                            value("isReversed", kBoolean),
                            text("blockName"),
                            record("pos_0", "pmArrayRead"),
                            record("rel_0", "pmArrayRead"),
                            value("type", kInt32),
                            chosen("compile", "JointEngine", "type"),
                            opaque("info"),
                            opaque("data"),
                            opaque("input"),
                            opaque("pointer"),
                            opaque("methods"),
                            opaque("algebra"),
                            record("pred", "Joint")};
// Bodies have one engine structure, so Body refers to it with record() and needs no discriminator.
// The step order puts it after BodySensor and BodyActuator, which it refers to.
const FieldRow kBodyEngine[] = {record("J_0", "pmArrayRead"),       record("pos_0", "pmArrayRead"),
                                 record("mass", "pmArrayRead"),      record("sensor", "BodySensor"),
                                 record("input", "BodyActuator"),    record("massinertia", "BodyActuator"),
                                 record("transform2D", "pmArrayRead")};
// Links to its own type through pred, as Joint does. Its compile field always has the type
// BodyEngine, in contrast to compile in Joint and Constraint.
const FieldRow kBody[] = {text("blockName"), opaque("data"), opaque("methods"), record("compile", "BodyEngine"),
                           record("pred", "Body")};
// Two counts are in use: nbreaks for breaks, and pieces for the twelve arrays Xa to Zd. With
// nbreaks 5 and pieces 4, the walk takes five breaks and four values from each of the twelve
// arrays, 53 numbers in all. Counting breaks by pieces would lose values.
const FieldRow kPmSpline[] = {value("nbreaks", kInt32),        value("pieces", kInt32),
                               value("dim", kInt32),            value("periodic", kBoolean),
                               values("breaks", kReal, "nbreaks"), values("Xa", kReal, "pieces"),
                               values("Xb", kReal, "pieces"),   values("Xc", kReal, "pieces"),
                               values("Xd", kReal, "pieces"),   values("Ya", kReal, "pieces"),
                               values("Yb", kReal, "pieces"),   values("Yc", kReal, "pieces"),
                               values("Yd", kReal, "pieces"),   values("Za", kReal, "pieces"),
                               values("Zb", kReal, "pieces"),   values("Zc", kReal, "pieces"),
                               values("Zd", kReal, "pieces")};
// Chosen by Constraint type 6. It is the one engine that points to a pmSpline, so the step for
// pmSpline has to come before it.
const FieldRow kPointCurveConstraintEngine[] = {value("periodic", kBoolean), value("canExtrapolate", kBoolean),
                                                 value("scale", kReal),       record("T", "pmArrayRead"),
                                                 record("curve", "pmSpline"), record("sensor", "Sensor")};
// Each side has its own count: nWalk1 covers sign1 and joint1, nWalk2 covers sign2 and joint2.
// With nWalk1 at 2 and nWalk2 at 3 there are two signs and two joints on the first side, three of
// each on the second. Since it refers to Joint, its step must follow the one for Joint.
const FieldRow kGearConstraintEngine[] = {value("nWalk1", kInt32),
                                           value("nWalk2", kInt32),
                                           values("sign1", kInt32, "nWalk1"),
                                           values("sign2", kInt32, "nWalk2"),
                                           value("foundHolonomicWalkPath", kBoolean),
                                           value("scale", kReal),
                                           record("radius1", "pmArrayRead"),
                                           record("radius2", "pmArrayRead"),
                                           record("axis1", "pmArrayRead"),
                                           record("axis2", "pmArrayRead"),
                                           records("joint1", "Joint", "nWalk1"),
                                           records("joint2", "Joint", "nWalk2"),
                                           record("sensor", "Sensor")};
// The type field is an ordinary value here and selects nothing. The axis is a single pmArrayRead,
// while AngleDriverConstraintEngine has an AxisRead under the same name.
const FieldRow kLinearDriverConstraintEngine[] = {value("fixed", kBoolean), value("scale", kReal),
                                                   record("sensor", "Sensor"), value("type", kInt32),
                                                   record("axis", "pmArrayRead"),
                                                   record("inputScaling1", "pmArrayRead")};
// Differs from LinearDriverConstraintEngine by the missing type and axis; Constraint type 9
// selects it, type 8 the other.
const FieldRow kDistanceDriverConstraintEngine[] = {value("fixed", kBoolean), value("scale", kReal),
                                                     record("sensor", "Sensor"),
                                                     record("inputScaling1", "pmArrayRead")};
// Chosen by Constraint type 7. Unlike the other two driver structures it has no scale field.
const FieldRow kAngleDriverConstraintEngine[] = {value("fixed", kBoolean), record("axis", "AxisRead"),
                                                  record("sensor", "Sensor"),
                                                  record("inputScaling1", "pmArrayRead")};
// Pointers only, with no value of its own. Constraint type 5 selects it.
const FieldRow kParallelConstraintEngine[] = {record("axis", "AxisRead"), record("sensor", "Sensor")};
// Used for Constraint type 1 and as the default of ConstraintEngine. Four separate flags cover the
// base and follower axes, linear and angular; each is a field of the record, so none can be merged
// or dropped here alone.
const FieldRow kCVConstraintEngine[] = {value("fixed", kBoolean),
                                         value("linearBaseAxisFixedOnBody", kBoolean),
                                         value("angularBaseAxisFixedOnBody", kBoolean),
                                         value("linearFollowerAxisFixedOnBody", kBoolean),
                                         value("angularFollowerAxisFixedOnBody", kBoolean),
                                         record("axis", "AxisRead"),
                                         record("sensor", "Sensor"),
                                         record("inputScaling1", "pmArrayRead")};
// Shared by the Constraint types 14, 15 and 16, so a field added here applies to all three. It has
// no sensor.
const FieldRow kDisassembledConstraintEngine[] = {record("axis", "AxisRead"), value("scale", kReal)};
// Chosen by Constraint type 17 alone, and kept apart from the structure above because it has no
// axis to follow.
const FieldRow kDisassembledSphConstraintEngine[] = {value("scale", kReal)};
// The engine behind compile follows from type, as in Joint but with the numbers of
// kConstraintEngines. Here joint1 and joint2 are single joints, not the counted arrays that
// GearConstraintEngine has under those names.
const FieldRow kConstraint[] = {opaque("table"),
                                 record("joint1", "Joint"),
                                 record("joint2", "Joint"),
                                 record("pos1_0", "pmArrayRead"),
                                 record("pos2_0", "pmArrayRead"),
                                 text("blockName"),
                                 opaque("data"),
                                 value("type", kInt32),
                                 chosen("compile", "ConstraintEngine", "type"),
                                 opaque("input"),
                                 opaque("locate"),
                                 opaque("methods"),
                                 opaque("equation")};
// njoints counts the bodies as well as the joints: a branch with njoints 3 has three pointers in
// body and three in joint. There is no separate body count to keep in step.
const FieldRow kBranch[] = {value("njoints", kInt32), records("body", "Body", "njoints"),
                             records("joint", "Joint", "njoints"), record("pred", "Branch")};
// Holds pointers to Branch records, the same type that Recursion and Mechanism list.
const FieldRow kConnect[] = {value("n", kInt32), records("branch", "Branch", "n")};
// nTrunkBranches counts both trunk and trunkConnectors, so there is one Connect for each trunk
// branch. Leaf branches have their own count and no connectors.
const FieldRow kRecursion[] = {value("nLeafBranches", kInt32), value("nTrunkBranches", kInt32),
                                records("leaf", "Branch", "nLeafBranches"),
                                records("trunk", "Branch", "nTrunkBranches"),
                                records("trunkConnectors", "Connect", "nTrunkBranches")};
// Mostly settings stored in the record itself. The walk goes on through gravity and recurse, and
// system is copied as text, but machine is opaque and stops it there.
const FieldRow kMachineData[] = {value("numModes", kInt32),
                                  value("numZcFunctions", kInt32),
                                  value("numBlock1States", kInt32),
                                  value("numBlock1Inputs", kInt32),
                                  value("numBlock1Outputs", kInt32),
                                  value("numBlock2Inputs", kInt32),
                                  value("numBlock2Outputs", kInt32),
                                  value("numBlock3Inputs", kInt32),
                                  value("haveEvents", kBoolean),
                                  value("haveForceSensors", kBoolean),
                                  value("haveMotionDrivers", kBoolean),
                                  value("haveVelocitySensors", kBoolean),
                                  value("detectSingularities", kBoolean),
                                  value("haveAccelerationSensors", kBoolean),
                                  value("haveEffectiveForceSensors", kBoolean),
                                  value("haveConstraintForceSensors", kBoolean),
                                  value("rTol", kReal),
                                  value("aTol", kReal),
                                  value("sqrtEps", kReal),
                                  value("linearAssemblyTolerance", kReal),
                                  value("angularAssemblyTolerance", kReal),
                                  value("redundancyAnalysisToleranceType", kInt32),
                                  value("redundancyAnalysisTolerance", kReal),
                                  text("system"),
                                  opaque("machine"),
                                  record("gravity", "pmArrayRead"),
                                  record("recurse", "Recursion"),
                                  value("mode", kInt32),
                                  value("solve", kInt32),
                                  value("linFixedPerturbation", kBoolean),
                                  value("linPerturbationSize", kReal)};
// Small as it is, this is a separate record behind a pointer in Mechanism, so it needs its own
// step before that one.
const FieldRow kWarningFlags[] = {value("warnOnRedundantConstraints", kBoolean),
                                   value("warnOnUnstableNumberOfConstraints", kBoolean)};
// The record goes on beyond warningFlags; the rest is the engine's (mapRuntimeData included).
const FieldRow kMechanism[] = {value("nbranches", kInt32),
                                value("nconstraints", kInt32),
                                value("engineData", kBoolean),
                                opaque("engineError"),
                                value("generatingCode", kBoolean),
                                opaque("destroyEngine"),
                                value("time", kReal),
                                value("isMajorTimeStep", kBoolean),
                                opaque("state"),
                                opaque("table"),
                                opaque("methods"),
                                records("branch", "Branch", "nbranches"),
                                records("constraint", "Constraint", "nconstraints"),
                                record("data", "MachineData"),
                                opaque("kdata"),
                                opaque("ldata"),
                                value("nruntimeData", kUInt32),
                                values("runtimeData", kReal, "nruntimeData"),
                                value("allowedSimulationDimensions", kInt32),
                                value("echoSimulationDimension", kBoolean),
                                opaque("coordTransform"),
                                record("transform2D", "pmArrayRead"),
                                record("warningFlags", "WarningFlags")};

// One step of the description: a structure, or (fields null) a polymorphic type.
struct Step {
    // Null in a polymorphic step, whose name is in the PolyRow instead.
    const char* name;
    const FieldRow* fields;
    std::size_t numFields;
    // Decides the kind of step: describeMechanismTypes tests this pointer, not fields. It is null
    // for a structure.
    const PolyRow* poly;
};

// The second argument must be the array itself: sizeof on a pointer would give a wrong number of
// fields without any error.
#define PM_STRUCTURE(name, fields) {name, fields, sizeof fields / sizeof fields[0], nullptr}

// The order is part of the data. Engine structures come before the polymorphic type that lists
// them, and that type comes before the structure that chooses from it, as with ScrewJointEngine,
// JointEngine and Joint. To add an engine, put its step ahead of its polymorphic step and add an
// alternative. Mechanism must stay last, because describeMechanismTypes returns the last
// structure.
const Step kSteps[] = {PM_STRUCTURE("pmArrayRead", kPmArrayRead),
                       PM_STRUCTURE("AxisRead", kAxisRead),
                       PM_STRUCTURE("NameArrayRead", kNameArrayRead),
                       PM_STRUCTURE("IndexArrayRead", kIndexArrayRead),
                       PM_STRUCTURE("Sensor", kSensor),
                       PM_STRUCTURE("BodySensor", kBodySensor),
                       PM_STRUCTURE("BodyActuator", kBodyActuator),
                       PM_STRUCTURE("GeneralJointEngine", kGeneralJointEngine),
                       PM_STRUCTURE("ScrewJointEngine", kScrewJointEngine),
                       PM_STRUCTURE("RevoluteRevoluteJointEngine", kRevoluteRevoluteJointEngine),
                       PM_STRUCTURE("RevoluteSphericalJointEngine", kRevoluteSphericalJointEngine),
                       PM_STRUCTURE("SphericalSphericalJointEngine", kSphericalSphericalJointEngine),
                       {nullptr, nullptr, 0, &kJointEngine},
                       PM_STRUCTURE("Joint", kJoint),
                       PM_STRUCTURE("BodyEngine", kBodyEngine),
                       PM_STRUCTURE("Body", kBody),
                       PM_STRUCTURE("pmSpline", kPmSpline),
                       PM_STRUCTURE("PointCurveConstraintEngine", kPointCurveConstraintEngine),
                       PM_STRUCTURE("GearConstraintEngine", kGearConstraintEngine),
                       PM_STRUCTURE("LinearDriverConstraintEngine", kLinearDriverConstraintEngine),
                       PM_STRUCTURE("DistanceDriverConstraintEngine", kDistanceDriverConstraintEngine),
                       PM_STRUCTURE("AngleDriverConstraintEngine", kAngleDriverConstraintEngine),
                       PM_STRUCTURE("ParallelConstraintEngine", kParallelConstraintEngine),
                       PM_STRUCTURE("CVConstraintEngine", kCVConstraintEngine),
                       PM_STRUCTURE("DisassembledConstraintEngine", kDisassembledConstraintEngine),
                       PM_STRUCTURE("DisassembledSphConstraintEngine", kDisassembledSphConstraintEngine),
                       {nullptr, nullptr, 0, &kConstraintEngine},
                       PM_STRUCTURE("Constraint", kConstraint),
                       PM_STRUCTURE("Branch", kBranch),
                       PM_STRUCTURE("Connect", kConnect),
                       PM_STRUCTURE("Recursion", kRecursion),
                       PM_STRUCTURE("MachineData", kMachineData),
                       PM_STRUCTURE("WarningFlags", kWarningFlags),
                       PM_STRUCTURE("Mechanism", kMechanism)};

#undef PM_STRUCTURE

// Translates a row into the registry's terms, where the number after the type is the pointer
// depth: 0 for a value in the record, 1 for one pointer, 2 for a pointer to pointers.
void addField(brax_cg::context& registry, brax_cg::struct_type& s, const FieldRow& f) {
    switch (f.kind) {
        case VALUE: registry.add_field(s, f.name, f.tag, 0); return;
        // The count is passed by name, so the registry can tie this array to the field that holds
        // its length.
        case VALUES: registry.add_field(s, f.name, f.tag, 1, f.count); return;
        // Depth 0 although the field is a pointer, since text_tag already stands for the whole
        // text.
        case TEXT: registry.add_field(s, f.name, brax_cg::text_tag, 0); return;
        // The cast picks the overload that takes a type name, and a null name means that nothing
        // is known about the target. A bare nullptr would leave the choice of overload to the
        // compiler.
        case OPAQUE: registry.add_field(s, f.name, static_cast<const char*>(nullptr), 1); return;
        case RECORD: registry.add_field(s, f.name, f.type, 1); return;
        // Depth 2, as the elements are themselves pointers. Depth 1 would describe records lying
        // side by side, which is not the layout of these arrays.
        case RECORDS: registry.add_field(s, f.name, f.type, 2, f.count); return;
        // Asks for the polymorphic type by name with a null default; the real default and the
        // alternatives were given in its own step. The count member is passed as the
        // discriminator.
        case CHOSEN:
            // The polymorphic type exists: its step comes before the structures that use it.
            registry.add_field(s, f.name, registry.add_poly_type(f.type, nullptr, 1), f.count);
            return;
    }
}

}  // namespace

// Fills the registry in the order of kSteps and returns the root structure. The result is a
// reference to an object from the registry, so the registry has to be kept as long as the
// reference is used.
brax_cg::struct_type& describeMechanismTypes(brax_cg::context& registry) {
    brax_cg::struct_type* last = nullptr;
    for (const Step& step : kSteps) {
        if (step.poly) {
            brax_cg::poly_type& poly = registry.add_poly_type(step.poly->name, step.poly->fallback, 1);
            // Depth 1 for each alternative, matching the default above and the single pointer that
            // a CHOSEN field is.
            for (std::size_t k = 0; k < step.poly->numAlternatives; ++k)
                registry.add_ref_type(poly, step.poly->alternatives[k].value, step.poly->alternatives[k].type, 1);
            // Leaves last untouched, so a polymorphic type is never returned as the root.
            continue;
        }
        // The structure is registered before any of its fields, so a field such as pred can name
        // the structure it belongs to.
        last = &registry.add_struct_type(step.name);
        for (std::size_t k = 0; k < step.numFields; ++k) addField(registry, *last, step.fields[k]);
    }
    // Not null, because kSteps contains structures. A structure appended after Mechanism would
    // silently become the root.
    return *last;  // "Mechanism", the last step
}
