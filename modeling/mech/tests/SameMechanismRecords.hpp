// The comparison of a live engine mechanism with the one a generated getter rebuilt, field by
// field through every record it reaches, for the tests of the generated modules.
#ifndef MECH_TESTS_SAMEMECHANISMRECORDS_HPP
#define MECH_TESTS_SAMEMECHANISMRECORDS_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "mech/data/EngineRecords.h"

namespace mechtest {

// Turns each whitespace character into one plain space, so the length stays the same: "a\nb"
// becomes "a b". A null pointer gives an empty string.
inline std::string spaced(const char* text) {
    std::string s = text ? text : "";
    // The cast to unsigned char matters for bytes above 127: where char is signed they would reach
    // std::isspace as negative numbers, which is undefined.
    for (char& c : s)
        if (std::isspace(static_cast<unsigned char>(c))) c = ' ';
    return s;
}

// Compares a live mechanism with the one its getter rebuilt, field by field through every
// record it reaches. Each live record must map to one rebuilt record and no two to the same
// one. Values inside the run-time data are those of the rebuilt run-time data (zero before
// the mapping function ran, the live values after), and pointers into it keep their offsets;
// the pointers the walk does not follow are null.
class SameRecords {
public:
    // Keeps the two pointers without copying, so both mechanisms must outlive this object. The
    // mapped flag picks the rule that runtimeValue applies.
    SameRecords(const Mechanism* live, const Mechanism* rebuilt, bool mapped)
        : fLive(live), fRebuilt(rebuilt), fMapped(mapped) {}

    // Call it once per object: on a second call the pair is already in fSeen, visit returns false
    // and the first assertion stops the walk. An ASSERT inside a helper ends that helper alone, so
    // one run can report several differences.
    void run() {
        // visit gives true just for a new pair of non-null pointers, which makes the dereferences
        // below valid.
        ASSERT_TRUE(visit(fLive, fRebuilt, "Mechanism"));
        const Mechanism* a = fLive;
        const Mechanism* b = fRebuilt;
        same(a->nbranches, b->nbranches, "nbranches");
        same(a->nconstraints, b->nconstraints, "nconstraints");
        // The expected value is zero whatever the live mechanism holds. The cast is needed because
        // same deduces a single type from both arguments.
        same(uint8_t(0), b->engineData, "engineData");
        unfollowed(b->engineError, "engineError");
        same(a->generatingCode, b->generatingCode, "generatingCode");
        EXPECT_EQ(b->destroyEngine, nullptr);
        same(a->time, b->time, "time");
        same(a->isMajorTimeStep, b->isMajorTimeStep, "isMajorTimeStep");
        for (const void* p : {b->state, b->table, b->methods, b->kdata, b->ldata, b->coordTransform})
            unfollowed(p, "Mechanism pointer");
        // Branches go first, so the joints they hold are already recorded when a constraint or a
        // gear names them again. Those later meetings check just that the joint maps to the same
        // rebuilt record.
        for (int32_t k = 0; k < a->nbranches; ++k) branch(a->branch[k], b->branch[k]);
        EXPECT_EQ(a->constraint == nullptr, b->constraint == nullptr);
        // The pointer test lets a mechanism without a constraint array pass through with no
        // iteration.
        for (int32_t k = 0; a->constraint && k < a->nconstraints; ++k) constraint(a->constraint[k], b->constraint[k]);
        machineData(a->data, b->data);
        // The expected count is the low 32 bits of the live one, widened again: a live 0x100000003
        // would be expected as 3.
        same(uint64_t(static_cast<uint32_t>(a->nruntimeData)), b->nruntimeData, "nruntimeData");
        // Fatal, because the loop below reads both arrays.
        ASSERT_EQ(a->runtimeData == nullptr, b->runtimeData == nullptr);
        for (uint64_t k = 0; k < a->nruntimeData; ++k)
            runtimeValue(a->runtimeData[k], b->runtimeData[k], "runtimeData");
        same(a->allowedSimulationDimensions, b->allowedSimulationDimensions, "allowedSimulationDimensions");
        same(a->echoSimulationDimension, b->echoSimulationDimension, "echoSimulationDimension");
        array(a->transform2D, b->transform2D, "Mechanism.transform2D");
        // Here and in the helpers, the fields are read only after visit has returned true. A null
        // pair or a record met before skips the block.
        if (visit(a->warningFlags, b->warningFlags, "WarningFlags")) {
            same(a->warningFlags->warnOnRedundantConstraints, b->warningFlags->warnOnRedundantConstraints, "warn");
            same(a->warningFlags->warnOnUnstableNumberOfConstraints,
                 b->warningFlags->warnOnUnstableNumberOfConstraints, "warn unstable");
        }
        // Beyond the described part only mapRuntimeData is set.
        const unsigned char* beyond = reinterpret_cast<const unsigned char*>(b) + offsetof(Mechanism, engineErrorCallback);
        // Works on raw bytes from engineErrorCallback to the end of the struct, so padding counts
        // too. The rebuilt record must therefore have been zeroed as a whole, not just field by
        // field.
        EXPECT_TRUE(std::all_of(beyond, beyond + (sizeof(Mechanism) - offsetof(Mechanism, engineErrorCallback)),
                                [](unsigned char c) { return c == 0; }));
    }

    // Live records met per type.
    std::map<std::string, int> counts;

private:
    // Both arguments must have the same type or the call does not compile, so a mismatch in width
    // can't slip through as a conversion.
    template <class T>
    void same(const T& a, const T& b, const char* what) {
        EXPECT_EQ(a, b) << what;
    }
    // Looks at the rebuilt pointer alone; the live one may hold anything.
    void unfollowed(const void* p, const char* what) { EXPECT_EQ(p, nullptr) << what; }
    // Only the live text goes through spaced. The rebuilt text must already have plain spaces, so
    // a line break left in it is a failure.
    void text(const char* a, const char* b, const char* what) {
        ASSERT_EQ(a == nullptr, b == nullptr) << what;
        if (a) {
            EXPECT_EQ(spaced(a), std::string(b)) << what;
        }
    }
    // The range is half open: a pointer one past the last value counts as outside. Without
    // run-time data the answer is false.
    bool inRuntimeData(const double* p, const Mechanism* m) const {
        return m->runtimeData && p >= m->runtimeData && p < m->runtimeData + m->nruntimeData;
    }
    // Before mapping, the live value is ignored and the rebuilt one must be exactly zero.
    void runtimeValue(double a, double b, const char* what) {
        if (fMapped) {
            // The tolerance is relative above magnitude 1 and absolute below it: a live 200 allows
            // a difference of 2e-12, a live 0.5 allows 1e-14. A NaN on either side fails, since no
            // comparison with it holds.
            EXPECT_LE(std::fabs(a - b), 1e-14 * std::max(1.0, std::fabs(a))) << what;
        } else {
            EXPECT_EQ(b, 0.0) << what;
        }
    }
    // True when the pair is new: both null or neither, and a record met before maps to the
    // same rebuilt record.
    bool visit(const void* a, const void* b, const std::string& type) {
        // Reports when just one side is null; the next line then returns false, so the caller does
        // not dereference the null side.
        EXPECT_EQ(a == nullptr, b == nullptr) << type;
        if (!a || !b) return false;
        // Equal addresses would mean the rebuilt mechanism points back into the live one instead
        // of having its own record.
        EXPECT_NE(a, b) << type << " not rebuilt";
        // The key holds the type name as well as the address, because a struct and its first
        // member share an address and would otherwise be taken for one record.
        auto found = fSeen.find({type, a});
        // Returning false here also ends the recursion, so shared records are walked once and a
        // cycle of pointers can't loop forever.
        if (found != fSeen.end()) {
            EXPECT_EQ(found->second, b) << "one " << type << " rebuilt twice";
            return false;
        }
        // The insert reports false when another live record of this type already claimed the same
        // rebuilt address.
        EXPECT_TRUE(fTargets.insert({type, b}).second) << "two " << type << " records rebuilt as one";
        fSeen[{type, a}] = b;
        // Reached once per distinct live record, so the tally counts records and not the pointers
        // that lead to them.
        ++counts[type];
        return true;
    }
    // Compares n doubles under one of two rules, chosen by where the live pointer lies. Null must
    // match null even when n is 0, unlike in ints and arrays.
    void reals(const double* a, const double* b, uint64_t n, const char* what) {
        ASSERT_EQ(a == nullptr, b == nullptr) << what;
        if (!a) return;
        // A live pointer to runtimeData + 5 must come back as the rebuilt runtimeData + 5. Equal
        // values at another offset would not do, as they would stop following the parameter.
        if (inRuntimeData(a, fLive)) {
            EXPECT_EQ(b, fRebuilt->runtimeData + (a - fLive->runtimeData)) << what << " leaves the run-time data";
            for (uint64_t k = 0; k < n; ++k) runtimeValue(a[k], b[k], what);
            return;
        }
        // The reverse case: a constant array must not have been rebuilt as a pointer into the
        // run-time data. Its values are then compared exactly, with no tolerance.
        EXPECT_FALSE(inRuntimeData(b, fRebuilt)) << what;
        for (uint64_t k = 0; k < n; ++k) EXPECT_EQ(a[k], b[k]) << what << "[" << k << "]";
    }
    // A live array with a count of zero or less is expected to come back as null, even if the live
    // pointer is set.
    void ints(const int32_t* a, const int32_t* b, int64_t n, const char* what) {
        ASSERT_EQ(a == nullptr || n <= 0, b == nullptr) << what;
        for (int64_t k = 0; k < n && a && b; ++k) EXPECT_EQ(a[k], b[k]) << what << "[" << k << "]";
    }
    // The header fields are compared first, then the values through reals, which decides whether
    // they are constants or run-time data.
    void array(const pmArrayRead* a, const pmArrayRead* b, const char* what) {
        if (!visit(a, b, "pmArrayRead")) return;
        same(a->iszero, b->iszero, what);
        same(a->type, b->type, what);
        same(a->n, b->n, what);
        // reals takes an unsigned count, so a negative n is turned into 0; cast directly, -1 would
        // become a huge loop bound.
        reals(a->real, b->real, a->n > 0 ? static_cast<uint64_t>(a->n) : 0, what);
    }
    // Compares the pointer arrays element by element. The pointer array itself is not passed to
    // visit, so sharing is checked for its elements but not for the array.
    void arrays(pmArrayRead* const* a, pmArrayRead* const* b, int64_t n, const char* what) {
        ASSERT_EQ(a == nullptr || n <= 0, b == nullptr) << what;
        for (int64_t k = 0; k < n && a; ++k) array(a[k], b[k], what);
    }
    void axes(const AxisRead* a, const AxisRead* b) {
        if (!visit(a, b, "AxisRead")) return;
        same(a->n, b->n, "AxisRead.n");
        arrays(a->subaxis, b->subaxis, a->n, "AxisRead.subaxis");
    }
    void names(const NameArrayRead* a, const NameArrayRead* b) {
        if (!visit(a, b, "NameArrayRead")) return;
        same(a->n, b->n, "NameArrayRead.n");
        ints(a->type, b->type, a->n, "NameArrayRead.type");
    }
    void indices(const IndexArrayRead* a, const IndexArrayRead* b, const char* what) {
        if (!visit(a, b, "IndexArrayRead")) return;
        same(a->n, b->n, what);
        ints(a->index, b->index, a->n, what);
    }
    // The arrays run in parallel with n entries each, so each is compared with the same live
    // count.
    void sensor(const Sensor* a, const Sensor* b) {
        if (!visit(a, b, "Sensor")) return;
        same(a->n, b->n, "Sensor.n");
        arrays(a->T, b->T, a->n, "Sensor.T");
        reals(a->outputScaling, b->outputScaling, a->n, "Sensor.outputScaling");
        ints(a->primitive, b->primitive, a->n, "Sensor.primitive");
        ints(a->sensorType, b->sensorType, a->n, "Sensor.sensorType");
        ints(a->sensedSide, b->sensedSide, a->n, "Sensor.sensedSide");
        arrays(a->transform2D, b->transform2D, a->n, "Sensor.transform2D");
    }
    void bodySensor(const BodySensor* a, const BodySensor* b) {
        if (!visit(a, b, "BodySensor")) return;
        same(a->n, b->n, "BodySensor.n");
        ints(a->sensorType, b->sensorType, a->n, "BodySensor.sensorType");
        arrays(a->pos_0, b->pos_0, a->n, "BodySensor.pos_0");
        arrays(a->T, b->T, a->n, "BodySensor.T");
        reals(a->outputScaling, b->outputScaling, a->n, "BodySensor.outputScaling");
    }
    // Serves both the input and the massinertia records of a body. They share one type name in
    // visit, so they must be rebuilt as separate records when the live ones are separate.
    void actuator(const BodyActuator* a, const BodyActuator* b) {
        if (!visit(a, b, "BodyActuator")) return;
        same(a->n, b->n, "BodyActuator.n");
        ints(a->actuatorType, b->actuatorType, a->n, "BodyActuator.actuatorType");
        arrays(a->pos_0, b->pos_0, a->n, "BodyActuator.pos_0");
        arrays(a->force, b->force, a->n, "BodyActuator.force");
        arrays(a->T, b->T, a->n, "BodyActuator.T");
        arrays(a->inputScaling, b->inputScaling, a->n, "BodyActuator.inputScaling");
    }
    // Compares the body and its engine record, then climbs the pred chain. The recursion ends at a
    // null pred or at a body already met.
    void body(const Body* a, const Body* b) {
        if (!visit(a, b, "Body")) return;
        text(a->blockName, b->blockName, "Body.blockName");
        unfollowed(b->data, "Body.data");
        unfollowed(b->methods, "Body.methods");
        // A body without a compile record passes when the rebuilt one has none either.
        if (visit(a->compile, b->compile, "BodyEngine")) {
            const BodyEngine* e = a->compile;
            const BodyEngine* f = b->compile;
            array(e->J_0, f->J_0, "BodyEngine.J_0");
            array(e->pos_0, f->pos_0, "BodyEngine.pos_0");
            array(e->mass, f->mass, "BodyEngine.mass");
            bodySensor(e->sensor, f->sensor);
            actuator(e->input, f->input);
            actuator(e->massinertia, f->massinertia);
            array(e->transform2D, f->transform2D, "BodyEngine.transform2D");
        }
        body(a->pred, b->pred);
    }
    // Reached from joint and from constraint, since both can carry this record in compile.
    void general(const GeneralJointEngine* a, const GeneralJointEngine* b) {
        if (!visit(a, b, "GeneralJointEngine")) return;
        same(a->scale, b->scale, "GeneralJointEngine.scale");
        same(a->linkAxesForEvents, b->linkAxesForEvents, "GeneralJointEngine.linkAxesForEvents");
        axes(a->axis, b->axis);
        array(a->lockTolerance, b->lockTolerance, "GeneralJointEngine.lockTolerance");
        array(a->inboardT, b->inboardT, "GeneralJointEngine.inboardT");
        array(a->outboardT, b->outboardT, "GeneralJointEngine.outboardT");
        names(a->primitives, b->primitives);
        indices(a->eventList, b->eventList, "GeneralJointEngine.eventList");
        indices(a->poweredList, b->poweredList, "GeneralJointEngine.poweredList");
        indices(a->icpoweredList, b->icpoweredList, "GeneralJointEngine.icpoweredList");
        array(a->icposition, b->icposition, "GeneralJointEngine.icposition");
        array(a->icvelocity, b->icvelocity, "GeneralJointEngine.icvelocity");
        array(a->inputScaling1, b->inputScaling1, "GeneralJointEngine.inputScaling1");
        array(a->inputScaling2, b->inputScaling2, "GeneralJointEngine.inputScaling2");
        array(a->inputScaling3, b->inputScaling3, "GeneralJointEngine.inputScaling3");
        sensor(a->sensor, b->sensor);
    }
    // Compares one joint, its engine record and then its predecessors through pred, each joint
    // once however many paths lead to it.
    void joint(const Joint* a, const Joint* b) {
        if (!visit(a, b, "Joint")) return;
        // These pointers belong to the ones the walk leaves alone; they must be null in the
        // rebuilt joint whatever the live joint holds.
        for (const void* p : {b->table, b->info, b->data, b->input, b->pointer, b->methods, b->algebra})
            unfollowed(p, "Joint pointer");
        same(a->isReversed, b->isReversed, "Joint.isReversed");
        text(a->blockName, b->blockName, "Joint.blockName");
        array(a->pos_0, b->pos_0, "Joint.pos_0");
        array(a->rel_0, b->rel_0, "Joint.rel_0");
        same(a->type, b->type, "Joint.type");
        // The type decides what compile is cast to. A type without a comparison is a test failure,
        // so a new joint type can't pass unchecked.
        if (a->type == GENERALJOINTTYPE)
            general(static_cast<const GeneralJointEngine*>(a->compile), static_cast<const GeneralJointEngine*>(b->compile));
        else
            ADD_FAILURE() << "no comparison of joint type " << a->type;
        joint(a->pred, b->pred);
    }
    // Compares the two joints and the positions, then picks the engine comparison by the live
    // type.
    void constraint(const Constraint* a, const Constraint* b) {
        if (!visit(a, b, "Constraint")) return;
        for (const void* p : {b->table, b->data, b->input, b->locate, b->methods, b->equation})
            unfollowed(p, "Constraint pointer");
        joint(a->joint1, b->joint1);
        joint(a->joint2, b->joint2);
        array(a->pos1_0, b->pos1_0, "Constraint.pos1_0");
        array(a->pos2_0, b->pos2_0, "Constraint.pos2_0");
        text(a->blockName, b->blockName, "Constraint.blockName");
        same(a->type, b->type, "Constraint.type");
        switch (a->type) {
            case GENERALJOINTCONSTRAINTTYPE:
                general(static_cast<const GeneralJointEngine*>(a->compile),
                        static_cast<const GeneralJointEngine*>(b->compile));
                break;
            case GEARCONSTRAINTTYPE: gear(static_cast<const GearConstraintEngine*>(a->compile),
                                          static_cast<const GearConstraintEngine*>(b->compile));
                break;
            case LINEARDRIVERTYPE: {
                auto* e = static_cast<const LinearDriverConstraintEngine*>(a->compile);
                auto* f = static_cast<const LinearDriverConstraintEngine*>(b->compile);
                // This break leaves the switch, which is the last step of the method, so a null or
                // known record skips just the fields below.
                if (!visit(e, f, "LinearDriverConstraintEngine")) break;
                same(e->fixed, f->fixed, "LinearDriver.fixed");
                same(e->scale, f->scale, "LinearDriver.scale");
                sensor(e->sensor, f->sensor);
                same(e->type, f->type, "LinearDriver.type");
                array(e->axis, f->axis, "LinearDriver.axis");
                array(e->inputScaling1, f->inputScaling1, "LinearDriver.inputScaling1");
                break;
            }
            // A constraint type needs its own case with a matching cast before it can be compared;
            // until then it fails here.
            default: ADD_FAILURE() << "no comparison of constraint type " << a->type;
        }
    }
    // The sign arrays and the joint walks are sized by nWalk1 and nWalk2, so the counts are
    // compared before the arrays they govern.
    void gear(const GearConstraintEngine* a, const GearConstraintEngine* b) {
        if (!visit(a, b, "GearConstraintEngine")) return;
        same(a->nWalk1, b->nWalk1, "Gear.nWalk1");
        same(a->nWalk2, b->nWalk2, "Gear.nWalk2");
        ints(a->sign1, b->sign1, a->nWalk1, "Gear.sign1");
        ints(a->sign2, b->sign2, a->nWalk2, "Gear.sign2");
        same(a->foundHolonomicWalkPath, b->foundHolonomicWalkPath, "Gear.foundHolonomicWalkPath");
        same(a->scale, b->scale, "Gear.scale");
        array(a->radius1, b->radius1, "Gear.radius1");
        array(a->radius2, b->radius2, "Gear.radius2");
        array(a->axis1, b->axis1, "Gear.axis1");
        array(a->axis2, b->axis2, "Gear.axis2");
        // The walks' joints are the branches' joint records, rebuilt once.
        for (int32_t k = 0; k < a->nWalk1; ++k) joint(a->joint1[k], b->joint1[k]);
        for (int32_t k = 0; k < a->nWalk2; ++k) joint(a->joint2[k], b->joint2[k]);
        sensor(a->sensor, b->sensor);
    }
    // Body k and joint k belong together and are compared as a pair; the predecessors follow
    // through pred.
    void branch(const Branch* a, const Branch* b) {
        if (!visit(a, b, "Branch")) return;
        same(a->njoints, b->njoints, "Branch.njoints");
        for (int32_t k = 0; k < a->njoints; ++k) {
            body(a->body[k], b->body[k]);
            joint(a->joint[k], b->joint[k]);
        }
        branch(a->pred, b->pred);
    }
    // Compares the counts, flags and tolerances in groups, then the recursion lists, whose
    // branches have mostly to be checked for their mapping if run already walked them.
    void machineData(const MachineData* a, const MachineData* b) {
        if (!visit(a, b, "MachineData")) return;
        // Each row is a live and a rebuilt value. The local name hides the public counts member,
        // so the tally of records is not touched here.
        const int32_t counts[][2] = {{a->numModes, b->numModes},
                                     {a->numZcFunctions, b->numZcFunctions},
                                     {a->numBlock1States, b->numBlock1States},
                                     {a->numBlock1Inputs, b->numBlock1Inputs},
                                     {a->numBlock1Outputs, b->numBlock1Outputs},
                                     {a->numBlock2Inputs, b->numBlock2Inputs},
                                     {a->numBlock2Outputs, b->numBlock2Outputs},
                                     {a->numBlock3Inputs, b->numBlock3Inputs},
                                     {a->redundancyAnalysisToleranceType, b->redundancyAnalysisToleranceType},
                                     {a->mode, b->mode},
                                     {a->solve, b->solve}};
        for (const auto& c : counts) EXPECT_EQ(c[0], c[1]) << "MachineData count";
        // Compares eight bytes starting at haveEvents in one go. This depends on the layout: the
        // flags must stay next to each other from haveEvents on.
        EXPECT_EQ(0, std::memcmp(&a->haveEvents, &b->haveEvents, 8)) << "MachineData flags";
        // The local name hides the reals method within this function. The values are compared
        // exactly, so the rebuilt constants must have been written with enough digits.
        const double reals[][2] = {{a->rTol, b->rTol},
                                   {a->aTol, b->aTol},
                                   {a->sqrtEps, b->sqrtEps},
                                   {a->linearAssemblyTolerance, b->linearAssemblyTolerance},
                                   {a->angularAssemblyTolerance, b->angularAssemblyTolerance},
                                   {a->redundancyAnalysisTolerance, b->redundancyAnalysisTolerance},
                                   {a->linPerturbationSize, b->linPerturbationSize}};
        for (const auto& r : reals) EXPECT_EQ(r[0], r[1]) << "MachineData value";
        same(a->linFixedPerturbation, b->linFixedPerturbation, "linFixedPerturbation");
        text(a->system, b->system, "MachineData.system");
        unfollowed(b->machine, "MachineData.machine");
        array(a->gravity, b->gravity, "MachineData.gravity");
        if (visit(a->recurse, b->recurse, "Recursion")) {
            const Recursion* r = a->recurse;
            const Recursion* s = b->recurse;
            same(r->nLeafBranches, s->nLeafBranches, "nLeafBranches");
            same(r->nTrunkBranches, s->nTrunkBranches, "nTrunkBranches");
            // A branch already met from the mechanism returns at once from visit, after the check
            // that it maps to the same rebuilt branch.
            for (int32_t k = 0; k < r->nLeafBranches; ++k) branch(r->leaf[k], s->leaf[k]);
            for (int32_t k = 0; k < r->nTrunkBranches; ++k) {
                branch(r->trunk[k], s->trunk[k]);
                // Connector k goes with trunk k. A null or known connector skips just its own
                // fields, and the loop carries on with the next trunk.
                if (!visit(r->trunkConnectors[k], s->trunkConnectors[k], "Connect")) continue;
                same(r->trunkConnectors[k]->n, s->trunkConnectors[k]->n, "Connect.n");
                for (int32_t i = 0; i < r->trunkConnectors[k]->n; ++i)
                    branch(r->trunkConnectors[k]->branch[i], s->trunkConnectors[k]->branch[i]);
            }
        }
    }

    // Besides being the start of the walk, the two mechanisms give reals the bases from which
    // run-time data offsets are measured.
    const Mechanism* fLive;
    const Mechanism* fRebuilt;
    bool fMapped;
    // Maps a type name and live address to the rebuilt address; it catches one live record rebuilt
    // twice.
    std::map<std::pair<std::string, const void*>, const void*> fSeen;
    // Holds the rebuilt addresses already claimed, by type; it catches two live records rebuilt as
    // one. Together with fSeen it makes the mapping one to one.
    std::set<std::pair<std::string, const void*>> fTargets;
};

}  // namespace mechtest

#endif
