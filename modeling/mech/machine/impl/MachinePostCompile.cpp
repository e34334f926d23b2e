// The machine post-compile: the engine's Mechanism record and the records it links (machine
// data, branches, recursion, constraints, warning flags), the machine's input and output
// sizes, and the two callbacks through which the engine reports errors and asks for the
// blocks of the state vector.
#include <cmath>

#include "corvex/ut.h"
#include "mech/blocks/Body.hpp"
#include "mech/blocks/Edge.hpp"
#include "mech/blocks/Ground.hpp"
#include "mech/blocks/IO.hpp"
#include "mech/blocks/impl/HostMemory.hpp"
#include "mech/data/EngineRecords.h"
#include "mech/data/MachineEnvironment.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/MechUnits.hpp"
#include "mech/data/ModelEnvironment.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/machine/EngineReport.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/state/StateVectorMgr.hpp"
#include "mech/topology/Branch.hpp"
#include "mech/topology/Tree.hpp"

namespace {

const char* const kSource = "machine";

using mechblocks::hostArray;

// A host array of count entries, null for none.
template <class T>
T* hostArrayOrNull(std::size_t count) {
    return count ? hostArray<T>(count) : nullptr;
}

// The engine's code of an environment setting; a setting outside the table is the assertion
// with that line and text.
struct EngineCode {
    // The ENV_ value held by the machine environment.
    int32_t setting;
    // The number written into the engine's record for that setting.
    int32_t code;
};

// A linear search of the table, whose size is deduced from the array. The line and text arguments
// only identify the assertion in its report, and no value is returned when the setting is not
// found.
template <std::size_t N>
int32_t engineCode(int32_t setting, const EngineCode (&table)[N], int line, const char* text) {
    for (const EngineCode& c : table)
        if (c.setting == setting) return c.code;
    throwAssertion(kSource, line, nullptr, text);
}

// buildMachineData tests for inverse dynamics by the literal 4, and replaces it by the forward
// dynamics code 2, so those numbers must change together with this table.
const EngineCode kAnalysisCodes[] = {
    {ENV_FORWARD_DYNAMICS, 2}, {ENV_INVERSE_DYNAMICS, 4}, {ENV_KINEMATICS, 3}, {ENV_TRIMMING, 1}};
const EngineCode kSolverCodes[] = {{ENV_STABILIZING, 1}, {ENV_TOLERANCING, 2}, {ENV_MACHINE_PRECISION, 3}};
const EngineCode kRedundancyCodes[] = {{ENV_AUTO_TOLERANCE, 1}, {ENV_SPECIFY_TOLERANCE, 2}};

// Whether some object of the bin answers yes, in bin order.
template <class Test>
bool anyOf(const pmu::list<MechObj*>& bin, Test test) {
    for (MechObj* o : bin)
        if (test(o)) return true;
    return false;
}

// An object that is not an edge counts as sensing nothing.
bool edgeSenses(MechObj* o, std::initializer_list<int32_t> codes) {
    auto* edge = dynamic_cast<CEdge*>(o);
    return edge && edge->hasSensorOutput(codes);
}

}  // namespace

// The order is fixed: buildEngineRecord makes the mechanism and its data, which the two later
// steps assert and fill. A machine of fewer than two blocks returns early without a record being
// built and without postCompiled being set.
void Machine::postCompile() {
    if (getNumBlocks() < 2) return;
    if (!compiled) throwAssertion(kSource, 880, "compiled", nullptr);
    buildEngineRecord();
    collectEventSizes();
    buildIOSizes();
    postCompiled = true;
}

// The old record is freed first, so a repeated post-compile starts from a new one. The mechanism
// is attached to the machine before it is filled, so after a throw the partly built record stays
// there until it is freed.
void Machine::buildEngineRecord() {
    freeMechanism();
    mechanism = hostArray<Mechanism>(1);
    mechanism->nbranches = static_cast<int32_t>(tree->getBranches().size());
    // The constraint array is filled from the bin, so the bin gives its size; after a compile
    // the bin holds one constraint per cut.
    mechanism->nconstraints = static_cast<int32_t>(bins[CONSTRAINT].size());
    if (bins[CONSTRAINT].size() != cutList.size())
        throwAssertion(kSource, __LINE__, "nconstraints == cutList.size()", nullptr);
    mechanism->services = getMechanismServices();
    mechanism->engineError = hostArray<MechEngineError>(1);
    // With the flag at 1, errorFromEngineReport makes an error from this record; a flag of 0 would
    // make it answer null.
    mechanism->engineError->flag = 1;
    mechanism->engineErrorCallback = &Machine::engineErrorCallback;
    const RuntimeDataContext* context = kernel->getRuntimeDataContext();
    const pmu::vector<double>& output = context->getOutputVector();
    mechanism->nruntimeData = output.size();
    // The engine gets a pointer into the vector's own storage, not a copy, so the vector must not
    // be resized while the record is in use. The same holds for the parameters below.
    mechanism->runtimeData = output.empty() ? nullptr : const_cast<double*>(output.data());
    const pmu::vector<double>& parameters = context->getParameterVector();
    mechanism->numParameters = static_cast<int32_t>(parameters.size());
    mechanism->parameters = parameters.empty() ? nullptr : const_cast<double*>(parameters.data());
    // This has to come before the sensor flags, which are written through mechanism->data.
    buildMachineData();
    if (mechanism->nconstraints > 0) {
        mechanism->constraint = hostArray<Constraint*>(static_cast<std::size_t>(mechanism->nconstraints));
        std::size_t i = 0;
        // The slots follow bin order, and the size check above guarantees one slot per object in
        // the bin.
        for (MechObj* c : bins[CONSTRAINT]) mechanism->constraint[i++] = static_cast<Constraint*>(c->getExecData());
    }
    mechanism->engineExtension = getEngineExtension();

    MachineData* data = mechanism->data;
    const pmu::list<MechObj*>& bodies = bins[BODY];
    const pmu::list<MechObj*>& joints = bins[JOINT];
    // Applies one of the body's sensor queries to an object of the bin; an object that is not a
    // CBody answers no.
    auto body = [](MechObj* o, bool (CBody::*test)() const) {
        auto* b = dynamic_cast<CBody*>(o);
        return b && (b->*test)();
    };
    // Bodies are asked first, and the joints only when no body has such a sensor. Linear and
    // angular velocity count alike.
    data->haveVelocitySensors =
        anyOf(bodies, [&](MechObj* o) { return body(o, &CBody::hasVelocitySensors); }) ||
        anyOf(joints, [](MechObj* o) { return edgeSenses(o, {IO_VELOCITY, IO_ANGULAR_VELOCITY}); });
    data->haveAccelerationSensors =
        anyOf(bodies, [&](MechObj* o) { return body(o, &CBody::hasAccelerationSensors); }) ||
        anyOf(joints, [](MechObj* o) { return edgeSenses(o, {IO_ACCELERATION, IO_ANGULAR_ACCELERATION}); });
    // Only joints count here; the same four codes on constraints set haveConstraintForceSensors
    // instead.
    data->haveForceSensors = anyOf(joints, [](MechObj* o) {
        return edgeSenses(o, {IO_FORCE, IO_COMPUTED_FORCE, IO_REACTION_FORCE, IO_REACTION_MOMENT});
    });
    data->haveEffectiveForceSensors = anyOf(joints, [](MechObj* o) { return edgeSenses(o, {IO_EFFECTIVE_FORCE}); });
    data->haveConstraintForceSensors = anyOf(bins[CONSTRAINT], [](MechObj* o) {
        return edgeSenses(o, {IO_FORCE, IO_COMPUTED_FORCE, IO_REACTION_FORCE, IO_REACTION_MOMENT});
    });
    mechanism->transform2D = transform2D;
    mechanism->warningFlags = hostArray<WarningFlags>(1);
    mechanism->warningFlags->warnOnRedundantConstraints = getModelEnvironment().WarnOnRedundantConstraints;
    mechanism->warningFlags->warnOnUnstableNumberOfConstraints = getModelEnvironment().WarnOnSingularInitialAssembly;
    // Made and filled here when the machine has none (a further reference is not taken).
    if (!stateVectorMgr) getStateVectorMgr();
    mechanism->blockInfoCallback = &Machine::blockInfoCallback;
}

// Translates the environment's settings into engine codes, then turns the tree's branches into
// engine branches, and last counts the states, on which the final mode depends. The environment,
// tree and root ground are used without a check, so they must exist by now.
void Machine::buildMachineData() {
    const MachineEnvironment& env = *machineEnvironment;
    MachineData* data = hostArray<MachineData>(1);
    mechanism->data = data;
    // The mode is also kept in a local variable because inverse dynamics is checked and replaced
    // further down.
    int32_t mode = engineCode(env.AnalysisType, kAnalysisCodes, 1910, "uknown analysis type");
    data->solve = engineCode(env.ConstraintSolverType, kSolverCodes, 1917, "unknown solver type");
    data->redundancyAnalysisToleranceType = engineCode(env.RedundancyAnalysisToleranceType, kRedundancyCodes, 1923,
                                                       "unknown redundancy analysis solver selection type");
    data->system = const_cast<char*>(rootGround->getFullName().c_str());
    data->rTol = env.ConstraintRelTolerance;
    data->aTol = env.ConstraintAbsTolerance;
    data->redundancyAnalysisTolerance = env.RedundancyAnalysisTolerance;
    data->mode = mode;
    // 2^-26, about 1.49e-8, is the square root of the double precision epsilon 2^-52.
    data->sqrtEps = std::ldexp(1.0, -26);
    data->gravity = pmCreateArrayRead(3, 1, 0, 1);

    Recursion* recursion = hostArray<Recursion>(1);
    data->recurse = recursion;
    std::size_t leaves = 0, inner = 0;
    // The counts size the arrays that the branch loop fills by isLeaf, so both must agree on which
    // branches are leaves.
    tree->countBranches(leaves, inner);
    recursion->leaf = hostArrayOrNull<Branch*>(leaves);
    recursion->trunk = hostArrayOrNull<Branch*>(inner);
    // Runs parallel to trunk: the connector in slot i lists the children of the trunk branch in
    // slot i.
    recursion->trunkConnectors = hostArrayOrNull<Connect*>(inner);

    const pmu::list<CBranch*>& branches = tree->getBranches();
    mechanism->branch = hostArrayOrNull<Branch*>(branches.size());
    std::size_t i = 0;
    for (CBranch* cb : branches) {
        Branch* b = hostArray<Branch>(1);
        mechanism->branch[i++] = b;
        cb->setEngineBranch(b);
        // Bodies and joints come in equal numbers, so each takes at most half of the nodes,
        // rounded up. Four nodes give room for two of each, five for three; a ground or constraint
        // node uses no slot.
        const std::size_t capacity = (cb->getNodes().size() + 1) / 2;
        b->body = hostArrayOrNull<Body*>(capacity);
        b->joint = hostArrayOrNull<Joint*>(capacity);
        std::size_t nbodies = 0, njoints = 0;
        for (uint64_t node : cb->getNodes()) {
            // A branch node is an index into the machine's objects.
            MechObj* obj = objects[node];
            MECH_ASSERT(obj != NULL, kSource);
            switch (obj->getMechClass()) {
                case BODY:
                    MECH_ASSERT(nbodies < capacity, kSource);
                    b->body[nbodies++] = static_cast<Body*>(obj->getExecData());
                    break;
                case JOINT:
                    MECH_ASSERT(njoints < capacity, kSource);
                    b->joint[njoints++] = static_cast<Joint*>(obj->getExecData());
                    break;
                case GROUND:
                case CONSTRAINT:
                    break;
                default:
                    throwAssertion(kSource, 1831, nullptr, "Bad type of block found in buildMechanism");
            }
        }
        // Each joint must have its body, which is why the single count njoints can serve for both
        // arrays.
        if (njoints != nbodies) throwAssertion(kSource, 1836, "njoints == nbodies", nullptr);
        b->njoints = static_cast<int32_t>(njoints);
        if (cb->isLeaf()) {
            // The counter doubles as the next free slot. It is never set to zero here, so it
            // relies on hostArray giving zeroed memory, as do nTrunkBranches and the connector's
            // n.
            recursion->leaf[recursion->nLeafBranches++] = b;
            continue;
        }
        Connect* c = hostArray<Connect>(1);
        // The connector is stored before the counter moves on, so that it shares its slot with the
        // branch stored next.
        recursion->trunkConnectors[recursion->nTrunkBranches] = c;
        recursion->trunk[recursion->nTrunkBranches++] = b;
        c->branch = hostArray<Branch*>(cb->getChildBranches().size());
        for (const CBranch* child : cb->getChildBranches()) {
            // The child's engine branch is made in its own turn of this loop, so the tree must
            // list children ahead of their parents.
            if (child->getEngineBranch() == NULL) throwAssertion(kSource, 1859, "childExecBranch != NULL", nullptr);
            c->branch[c->n++] = child->getEngineBranch();
        }
    }
    // A second pass is needed because a parent's engine branch is made after those of its
    // children. A branch without a parent becomes its own predecessor.
    for (CBranch* cb : branches)
        cb->getEngineBranch()->pred = cb->getParent() ? cb->getParent()->getEngineBranch() : cb->getEngineBranch();

    if (mode == 4) {
        // Each cut stands for a closed loop, and inverse dynamics is refused for a model that has
        // one.
        if (!cutList.empty()) throw new ErrExcept(CC_InverseDynamicsOnLoopModel);
    }
    // The total runs over the objects of every bin, whatever their class, and becomes the size of
    // the first state block.
    int64_t states = 0;
    for (const auto& bin : bins)
        for (MechObj* obj : bin) states += obj->getEngineDimension();
    if (mode == 4) {
        // Inverse dynamics is accepted only when no object contributes a state. The model then
        // goes to the engine under code 2, so data->mode does not stay at 4.
        if (states != 0) throw new ErrExcept(CC_InverseDynamicsWithFreeDOF);
        mode = 2;
    }
    data->numBlock1States = static_cast<int32_t>(states);
    data->mode = mode;

    const UnitTables* tables = getUnitTables();
    // Both tolerances are multiplied by the factor of their own unit: with a factor of 0.001, a
    // tolerance of 5 is stored as 0.005.
    data->linearAssemblyTolerance =
        env.LinearAssemblyTolerance * getUnitFactor(tables, LENGTH_UNITS, env.LinearAssemblyToleranceUnits.c_str());
    data->angularAssemblyTolerance =
        env.AngularAssemblyTolerance * getUnitFactor(tables, ANGLE_UNITS, env.AngularAssemblyToleranceUnits.c_str());
    data->linFixedPerturbation = env.StatePerturbationType == ENV_FIXED;
    data->linPerturbationSize = env.PerturbationSize;
    data->detectSingularities = env.UseRobustSingularityHandling;
    // The callbacks receive only the Mechanism and find their machine through this pointer, so the
    // machine must outlive any use of the record.
    data->machine = this;
    mechanism->identifier = getIdentifier().c_str();
}

// Adds up the zero-crossing functions and modes of all objects in the bins. The totals are reset
// first, so a second call does not count them twice; objects without event data add nothing.
void Machine::collectEventSizes() {
    MachineData* data = mechanism ? mechanism->data : nullptr;
    if (data == NULL) throwAssertion(kSource, 1523, "data != NULL", nullptr);
    data->numModes = 0;
    data->numZcFunctions = 0;
    data->haveEvents = 0;
    for (const auto& bin : bins)
        for (MechObj* obj : bin)
            if (MechObjEventData* events = obj->getEventData()) {
                data->numZcFunctions += events->getNumZcFunctions();
                data->numModes += events->getNumModes();
                // Once one object has events the flag stays set, and later objects are no longer
                // asked.
                if (!data->haveEvents) data->haveEvents = events->hasEvents();
            }
}

// Refills the tag and width lists that getMachineData hands to the host, and writes their sums
// into the engine's data. Actuators give the input sizes and sensors the output sizes.
void Machine::buildIOSizes() {
    if (!mechanism) throwAssertion(kSource, 1425, "mechanism", nullptr);
    uint64_t sensorTotals[3] = {0, 0, 0};
    uint64_t actuatorTotals[3] = {0, 0, 0};
    // Each tag adds three consecutive widths, and totals[k] sums the k-th width over all tags.
    // Widths 1, 0, 0 and 3, 0, 2 give a list of 1, 0, 0, 3, 0, 2 and totals of 4, 0 and 2.
    // Clearing the lists first keeps a repeated call from appending to the old ones.
    auto collect = [](const pmu::list<CIO*>& list, pmu::vector<pmu::string>& names,
                      pmu::vector<std::size_t>& widths, uint64_t* totals) {
        names.clear();
        widths.clear();
        names.reserve(list.size());
        widths.reserve(3 * list.size());
        for (const CIO* io : list) {
            names.push_back(io->getTag());
            for (int k = 0; k < 3; ++k) {
                widths.push_back(static_cast<std::size_t>(io->getWidth(k)));
                totals[k] += io->getWidth(k);
            }
        }
    };
    collect(sensorList, sensorNames, sensorWidths, sensorTotals);
    collect(actuatorList, actuatorNames, actuatorWidths, actuatorTotals);
    MachineData* data = mechanism->data;
    data->numBlock1Inputs = static_cast<int32_t>(actuatorTotals[0]);
    data->numBlock2Inputs = static_cast<int32_t>(actuatorTotals[1]);
    data->numBlock3Inputs = static_cast<int32_t>(actuatorTotals[2]);
    data->numBlock1Outputs = static_cast<int32_t>(sensorTotals[0]);
    data->numBlock2Outputs = static_cast<int32_t>(sensorTotals[1]);
}

// Formats the engine's report and attaches the blocks it names. Answers null when there is no
// record or its flag is clear; otherwise the caller owns the new error.
ErrExcept* Machine::errorFromEngineReport(const MechEngineError* record) const {
    if (!record || !record->flag) return nullptr;
    char text[1024];
    formatEngineReport(record->format, record->arg, 5, text, sizeof text);
    auto* error = new ErrExcept(CC_GenericError, text);
    for (const char* path : record->arg) {
        // The arguments are block paths, and the first null one ends the list.
        if (!path) break;
        for (const MechObj* obj : objects)
            if (obj && obj->getFullName() == path) {
                // The first object with this full name ends the search, even if it has no block to
                // add. A path that matches no object is passed over, and the message is kept.
                if (obj->getBlock()) error->addBlock(obj->getBlock());
                break;
            }
    }
    return error;
}

namespace {

// What a callback of the engine answers: errors do not cross into the engine (an error gives
// null, an assertion is reported to the host and gives null).
template <class Result, class Call>
Result* answerEngine(Call call) {
    // Errors and assertions are thrown as pointers, so each handler must delete what it caught.
    try {
        return call();
    } catch (PRAderuzide* e) {
        delete e;
    } catch (PMAssertion* a) {
        delete a;
        reportAssertionToHost(" Forced Assertion: ", kSource, 2011, "Torvanic Assertion");
    }
    return nullptr;
}

}  // namespace

// Gives the engine a host message record for its own report, or null when there is nothing to
// report or making the record failed.
zfsvErrMsgQueue* Machine::engineErrorCallback(Mechanism* mechanism) {
    return answerEngine<zfsvErrMsgQueue>([mechanism]() -> zfsvErrMsgQueue* {
        const Machine* machine = static_cast<const Machine*>(mechanism->data->machine);
        ErrExcept* error = machine->errorFromEngineReport(mechanism->engineError);
        return error ? takeErrorRecord(error) : nullptr;
    });
}

// Rebuilds the block description on each call, so that it reflects the managers' present contents.
// The state vector manager owns the array and destroys it on the next call, so the engine must not
// keep it beyond that.
cxArray_tag* Machine::blockInfoCallback(Mechanism* mechanism) {
    return answerEngine<cxArray_tag>([mechanism] {
        auto* machine = static_cast<Machine*>(mechanism->data->machine);
        // Called for its effect of setting stateVectorMgr; the returned value is not used.
        if (!machine->stateVectorMgr) machine->getStateVectorMgr();
        StateVectorMgr* mgr = machine->stateVectorMgr;
        mgr->destroyBlockInfoArray();
        mgr->createBlockInfoArray();
        return mgr->getBlockInfoArray();
    });
}
