/*
 * Compiles a gear constraint between two bodies carried by a common body. compile converts the two
 * radii, and postCompile, which needs the gear path set by setGearPath, walks the tree from each
 * gear body to the common body. If every joint met on the way turns about the axis line of that
 * side's gear joint, the joints and their signs go into the engine record. That verdict depends on
 * parameter values, so a GearWalkTest is registered to refuse later values that would change it.
 * GearValidator decides which joints may carry a gear.
 */
#include "mech/blocks/GearConstraint.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "corvex/ut.h"
#include "mech/blocks/GeneralJoint.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/MechUnits.hpp"
#include "mech/data/RTCodeWriter.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/data/impl/Manipulations.hpp"
#include "mech/geometry/Primitive.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "HostMemory.hpp"

namespace {

const char* const kSource = "gearconstraint";
// Limit for the cosine tests: 1 - |cos| below 0.001 allows about 2.6 degrees between two
// directions. acceptedExpr repeats the number as text, so both must change together.
const double kTolerance = 0.001;

class CGearConstraintFactory : public CConstraintFactory {
public:
    CGearConstraintFactory() {
        addStaticField("BaseRadiusUnits", CGearConstraint::BASE_RADIUS_UNITS, StringParameter::getInstance(),
                       CC_GenericError, nullptr);
        addStaticField("FollowerRadiusUnits", CGearConstraint::FOLLOWER_RADIUS_UNITS, StringParameter::getInstance(),
                       CC_GenericError, nullptr);
        addRuntimeField("BaseRadius", CGearConstraint::BASE_RADIUS, BasicRuntimeDataParameter::get(0),
                        CC_InvalidGearRadius, "Base");
        addRuntimeField("FollowerRadius", CGearConstraint::FOLLOWER_RADIUS, BasicRuntimeDataParameter::get(0),
                        CC_InvalidGearRadius, "Follower");
    }
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index, const pmu::vector<double>&) override {
        return new CGearConstraint(kernel, index);
    }
};

const bool registered = registerClassAtLoad("GearConstraint", CC_GearConstraintName, new CGearConstraintFactory);

const CGeneralJoint* asGeneralJoint(const MechObj* edge) {
    if (!edge || edge->getMechClass() != JOINT) return nullptr;
    // The class check alone is not enough: the object must also be a CGeneralJoint with a
    // primitive list, since the callers use the list without testing it.
    const auto* joint = dynamic_cast<const CGeneralJoint*>(edge);
    return joint && joint->getPrimitiveList() ? joint : nullptr;
}

// The axis of the joint's single primitive of that type when it bears the name; null otherwise.
const RuntimeData* singleAxis(const CJoint* joint, int type, const char* name) {
    const PrimitiveList* list = joint ? joint->getPrimitiveList() : nullptr;
    if (!list || list->countByType(type) != 1) return nullptr;
    const Primitive* p = list->findPrimitive(name);
    return p ? p->getAxis() : nullptr;
}

// The World axis of the joint's primitive of that name.
RuntimeData* worldAxis(RuntimeDataManipulator& m, const CJoint* joint, const char* name) {
    const int i = joint->getPrimitiveList()->indexOfPrimitive(name);
    MECH_ASSERT(i >= 0, kSource);
    return joint->getWorldAxis(m, static_cast<std::size_t>(i));
}

// Turns a failed precondition into an assertion: the object must exist, be compiled and be usable
// for a gear. The compile check comes first because the callers go on to read the joint's axes and
// frames.
const CGeneralJoint* validGearJoint(const MechObj* object) {
    MECH_ASSERT(object != NULL, kSource);
    if (!object->isCompiled()) throwAssertion(kSource, __LINE__, "joint->isCompiled()", nullptr);
    const CGeneralJoint* joint = GearValidator::isValidGearJoint(object);
    if (!joint) throwAssertion(kSource, __LINE__, "GearValidator::isValidGearJoint(joint)", nullptr);
    return joint;
}

// The objects from node i up to the root of the tree, in that order.
pmu::vector<std::size_t> pathToRoot(const Tree& tree, std::size_t i) {
    pmu::vector<std::size_t> path;
    for (;;) {
        path.push_back(i);
        // The root is its own parent, which ends the loop. The result therefore always holds at
        // least node i and finishes with the root.
        const std::size_t parent = tree.getParent(i);
        if (parent == i) return path;
        i = parent;
    }
}

// One joint of a walk with the data its test reads: its World axis and the World position of
// its base frame.
struct WalkEntry {
    const CGeneralJoint* joint;
    // 1 for a joint passed on the way up from the gear body, -1 for one passed on the way down to
    // the common body.
    int direction;
    RuntimeData* axis;
    RuntimeData* position;
};

// One side of the gear: the gear joint's World axis a0 and base frame position p0, the
// revolute axis r the signs refer to, and the walk as far as it has revolute joints (a walk
// with any other edge can never be holonomic).
struct GearSide {
    RuntimeData* a0;
    RuntimeData* p0;
    // Kept apart from a0, which is the axis of primitive 0. In a joint with two primitives that
    // one may be the prismatic axis, and the signs need the revolute one.
    RuntimeData* r;
    pmu::vector<WalkEntry> walk;
    bool allRevolute;
};

using Values = std::function<const double*(const RuntimeData*)>;

// The values the parameters have now.
const double* currentValues(const RuntimeData* d) { return d->values; }

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The walk joint turns about the gear joint's axis line: its axis parallel to a0 and its base
// frame on the line through p0 along a0.
bool accepted(const GearSide& side, const WalkEntry& e, const Values& v) {
    const double* a0 = v(side.a0);
    const double* p0 = v(side.p0);
    const double* a = v(e.axis);
    const double* p = v(e.position);
    // The axes are taken as unit vectors, so the dot product is the cosine of the angle. Its
    // absolute value is used below, so opposite axes such as (0,0,1) and (0,0,-1) also count as
    // parallel.
    const double d1 = dot3(a, a0);
    const double d[3] = {p[0] - p0[0], p[1] - p0[1], p[2] - p0[2]};
    const double n = std::sqrt(dot3(d, d));
    // Coinciding points have no direction between them and count as lying on the line. Otherwise
    // the angle is tested, not the distance: with a0 = (0,0,1), d = (0.1,0,2) gives about 0.99875
    // and fails, while d = (0.1,0,3) gives about 0.99944 and passes.
    const double d2 = n > 0 ? dot3(d, a0) / n : 1.0;
    return std::fabs(1.0 - std::fabs(d1)) < kTolerance && std::fabs(1.0 - std::fabs(d2)) < kTolerance;
}

bool holonomic(const GearSide sides[2], const Values& v) {
    for (int i = 0; i < 2; ++i) {
        // One unsuitable edge on either side rules the path out. A side with an empty walk and no
        // such edge passes.
        if (!sides[i].allRevolute) return false;
        for (const WalkEntry& e : sides[i].walk)
            if (!accepted(sides[i], e, v)) return false;
    }
    return true;
}

bool negativeSign(const GearSide& side, const WalkEntry& e, const Values& v) {
    // Direction -1 with parallel axes gives -1 and so a negative sign; direction -1 with opposite
    // axes gives 1 and a positive one. A product of exactly 0 counts as positive.
    return e.direction * dot3(v(side.r), v(e.axis)) < 0;
}

// Refuses values of the parameters that would change the walks' verdict or signs the engine
// record was built with: the record's walk arrays cannot change size after compile.
class GearWalkTest : public RuntimeDataTest {
public:
    GearWalkTest(const GearSide sides[2], bool found, const char* text)
        : RuntimeDataTest(CC_GenericError, text, nullptr, nullptr, nullptr), fFound(found) {
        for (int i = 0; i < 2; ++i) fSides[i] = sides[i];
        // Signs are recorded only for a found path, side 0 first and then side 1, each in walk
        // order. changed and emitCondition count through fNegative in the same order.
        if (found)
            for (const GearSide& s : fSides)
                for (const WalkEntry& e : s.walk)
                    fNegative.push_back(negativeSign(s, e, currentValues));
    }

    bool failed(const double* parameterValues, const double* workValues) override {
        // Resolves each datum from the proposed parameter and work values, leaving the stored ones
        // untouched.
        return changed([=](const RuntimeData* d) { return mech_runtime::inputValues(d, parameterValues, workValues); });
    }
    bool failedNow() override { return changed(currentValues); }

    // Writes the test of changed as an expression for generated code; it is true when the new
    // values must be refused. The two have to stay equivalent, or generated code and the running
    // model would accept different parameters.
    const pmu::string* emitCondition(RTCodeWriter& w) override {
        // Starting with 1 lets each condition be appended with a leading &&, and an empty walk
        // still gives a valid expression that is true.
        std::string found = "(1";
        for (const GearSide& s : fSides) {
            // A constant 0 makes the path impossible for any values, matching the early return in
            // holonomic.
            if (!s.allRevolute) found += " && 0";
            for (const WalkEntry& e : s.walk) found += " && " + acceptedExpr(w, s, e);
        }
        found += ")";
        std::string condition;
        if (!fFound) {
            // When no path was found at compile time, the only change to refuse is that one now
            // exists.
            condition = found;
        } else {
            condition = "!" + found;
            std::size_t k = 0;
            for (const GearSide& s : fSides)
                for (const WalkEntry& e : s.walk) {
                    const std::string negative = "(" + std::to_string(e.direction) + ".0 * " +
                                                 dotExpr(w, s.r, e.axis) + " < 0.0)";
                    // Each term is true when the sign differs from the recorded one: a recorded
                    // negative is tested as not negative, and a recorded positive as negative.
                    condition += " || " + (fNegative[k++] ? "!" + negative : negative);
                }
        }
        return w.intern(pmu::string(condition.c_str()));
    }

private:
    bool changed(const Values& v) const {
        const bool found = holonomic(fSides, v);
        if (found != fFound) return true;
        // Still no path, as before: fNegative is empty then, so the sign loop must not be reached.
        if (!found) return false;
        std::size_t k = 0;
        for (const GearSide& s : fSides)
            for (const WalkEntry& e : s.walk)
                if (negativeSign(s, e, v) != fNegative[k++]) return true;
        return false;
    }

    static std::string value(RTCodeWriter& w, const RuntimeData* d, unsigned i) {
        return std::string(d->getValueExpr(w, i).c_str());
    }
    static std::string dotExpr(RTCodeWriter& w, const RuntimeData* a, const RuntimeData* b) {
        std::string s = "(";
        for (unsigned i = 0; i < 3; ++i) s += (i ? " + " : "") + value(w, a, i) + " * " + value(w, b, i);
        return s + ")";
    }
    static std::string acceptedExpr(RTCodeWriter& w, const GearSide& s, const WalkEntry& e) {
        std::string d[3];
        for (unsigned i = 0; i < 3; ++i) d[i] = "(" + value(w, e.position, i) + " - " + value(w, s.p0, i) + ")";
        std::string dd = "(", da = "(";
        for (unsigned i = 0; i < 3; ++i) {
            dd += (i ? " + " : "") + d[i] + " * " + d[i];
            da += (i ? " + " : "") + d[i] + " * " + value(w, s.a0, i);
        }
        dd += ")";
        da += ")";
        const std::string tol = "0.001";
        // Text form of accepted. For coinciding points the conditional yields 0.0, the same as 1 -
        // |d2| with d2 = 1 there, and it keeps the generated code from dividing by zero.
        return "(fabs(1.0 - fabs(" + dotExpr(w, e.axis, s.a0) + ")) < " + tol + " && (" + dd + " > 0.0 ? fabs(1.0 - fabs(" +
               da + " / sqrt(" + dd + "))) : 0.0) < " + tol + ")";
    }

    GearSide fSides[2];
    bool fFound;
    pmu::vector<bool> fNegative;
};

}  // namespace

// ---- GearValidator

const CCylindricalJoint* GearValidator::asCylindricalJoint(const MechObj* edge) {
    return dynamic_cast<const CCylindricalJoint*>(edge);
}

const RuntimeData* GearValidator::getPrismaticAxis(const CJoint* joint) { return singleAxis(joint, PRISMATIC, "P1"); }

const RuntimeData* GearValidator::getRevoluteAxis(const CJoint* joint) { return singleAxis(joint, REVOLUTE, "R1"); }

// Needs exactly one revolute primitive, named R1, and no prismatic one. postCompile uses the same
// test for the joints along the walks.
const CGeneralJoint* GearValidator::isRevoluteJoint(const MechObj* edge) {
    const CGeneralJoint* joint = asGeneralJoint(edge);
    if (!joint || joint->getPrimitiveList()->countByType(PRISMATIC) != 0 || !getRevoluteAxis(joint)) return nullptr;
    return joint;
}

const CGeneralJoint* GearValidator::isCylindricalJointCandidate(const MechObj* edge) {
    if (const CCylindricalJoint* c = asCylindricalJoint(edge)) return c;
    const CGeneralJoint* joint = asGeneralJoint(edge);
    if (!joint) return nullptr;
    const PrimitiveList* list = joint->getPrimitiveList();
    // Looks only at the number and types of the primitives. Their names and whether the axes are
    // parallel are left to checkJointAxes.
    const bool candidate =
        list->getNumPrimitives() == 2 && list->countByType(REVOLUTE) == 1 && list->countByType(PRISMATIC) == 1;
    return candidate ? joint : nullptr;
}

const CGeneralJoint* GearValidator::isValidGearJoint(const MechObj* edge) {
    if (const CGeneralJoint* j = isRevoluteJoint(edge)) return j;
    return isCylindricalJointCandidate(edge);
}

// A revolute joint and a CCylindricalJoint pass without a test. A general joint with one revolute
// and one prismatic primitive can stand in for a cylindrical one only if the two axes are
// parallel, which is required here for P1 and R1.
void GearValidator::checkJointAxes(RuntimeDataManipulator& manipulator, const MechObj* object) {
    if (isRevoluteJoint(object) || asCylindricalJoint(object)) return;
    const CGeneralJoint* joint = isCylindricalJointCandidate(object);
    if (joint == NULL) throwAssertion(kSource, __LINE__, "isCylindricalJointCandidate( joint ) != NULL", nullptr);
    if (getPrismaticAxis(joint) == NULL) throwAssertion(kSource, __LINE__, "prismaticAxis != NULL", nullptr);
    if (getRevoluteAxis(joint) == NULL) throwAssertion(kSource, __LINE__, "revoluteAxis != NULL", nullptr);
    manipulator.requireParallel(worldAxis(manipulator, joint, "P1"), worldAxis(manipulator, joint, "R1"), kTolerance,
                                CC_InvalidGearConfiguration, nullptr, nullptr, nullptr, nullptr);
}

// ---- CGearConstraint

CGearConstraint::CGearConstraint(MechObjKernelInterface* kernel, std::size_t index)
    : CConstraint(kernel, index), fEngine(mechblocks::hostArray<GearConstraintEngine>(1)) {
    setConstraintType(GEARCONSTRAINTTYPE);
    // The base class gets the same pointer as fEngine, so the record must stay at this address;
    // the later steps fill it in place.
    setCompileData(fEngine);
}

CGearConstraint::~CGearConstraint() {
    freeSensorRecord(fEngine->sensor);
    utFree(fEngine->sign1);
    utFree(fEngine->sign2);
    // joint1 and joint2 are arrays of pointers to the joints' own records. Only the arrays are
    // freed here, not the records.
    utFree(fEngine->joint1);
    utFree(fEngine->joint2);
    utFree(fEngine);
}

// Must be called before postCompile, which asserts that the three bodies and both gear joints are
// present.
void CGearConstraint::setGearPath(MechObj* baseBody, MechObj* followerBody, MechObj* baseJoint,
                                  MechObj* followerJoint, MechObj* commonBody) {
    fBaseGearBody = baseBody;
    fFollowerGearBody = followerBody;
    fBaseGearJoint = baseJoint;
    fFollowerGearJoint = followerJoint;
    fCommonBody = commonBody;
}

void CGearConstraint::compile(RuntimeDataManipulator* manipulator) {
    CConstraint::compile(manipulator);
    fEngine->scale = 1.0;
    const UnitTables* tables = getUnitTables();
    static const char* const kSides[2] = {"Base", "Follower"};
    pmArrayRead** radii[2] = {&fEngine->radius1, &fEngine->radius2};
    for (int i = 0; i < 2; ++i) {
        // Adding i selects the side, so each follower index must directly follow its base index,
        // for the radii and for their units alike.
        RuntimeData* radius = getRuntimeData()->getData(BASE_RADIUS + i);
        RuntimeData* metres = manipulator->createWork(radius->count);
        // The check is made on the radius as entered, before the unit conversion, and names the
        // side in its message.
        manipulator->requireGreaterThan(radius, 0.0, CC_InvalidGearRadius, kSides[i], nullptr, nullptr, nullptr);
        // Writes the converted radius to a separate work array, which the engine reads; the
        // entered parameter keeps its own unit.
        scaleByUnit(tables, LENGTH_UNITS, getStaticData()->getString(BASE_RADIUS_UNITS + i).c_str(), *manipulator,
                    radius, metres);
        *radii[i] = manipulator->getArrayRead(metres);
    }
}

void CGearConstraint::postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) {
    CConstraint::postCompile(manipulator, tree, objects);
    if (hasSensors()) fEngine->sensor = buildSensorRecord(*manipulator);
    MECH_ASSERT(fCommonBody != NULL && fBaseGearBody != NULL && fFollowerGearBody != NULL, kSource);
    RuntimeDataManipulator& m = *manipulator;

    pmu::vector<std::size_t> rootPath = pathToRoot(*tree, fCommonBody->getIndex());
    // Now runs from the root down to the common body, the order in which the second half of each
    // walk passes it.
    std::reverse(rootPath.begin(), rootPath.end());
    const MechObj* gearBodies[2] = {fBaseGearBody, fFollowerGearBody};
    const MechObj* gearJoints[2] = {fBaseGearJoint, fFollowerGearJoint};
    GearSide sides[2];
    for (int i = 0; i < 2; ++i) {
        const pmu::vector<std::size_t> sidePath = pathToRoot(*tree, gearBodies[i]->getIndex());
        // sidePath runs upwards, so the first node also found in rootPath is the lowest one shared
        // by both paths. Example: body 4 hangs on edge 3 and common body 2 on edge 1, both below
        // root 0. The paths 4, 3, 0 and 0, 1, 2 meet at 0, and the walk is edge 3 with direction
        // 1, then edge 1 with direction -1.
        auto meet = std::find_first_of(sidePath.begin(), sidePath.end(), rootPath.begin(), rootPath.end());
        if (meet == sidePath.end()) throwAssertion(kSource, __LINE__, "*fiter == *biter", nullptr);
        pmu::vector<GearPathEdge_tag> walk;
        // The paths hold bodies as well as edges; only joints and constraints enter the walk.
        auto isEdge = [&](std::size_t k) {
            const MechClass c = objects[k]->getMechClass();
            return c == JOINT || c == CONSTRAINT;
        };
        for (auto it = sidePath.begin(); it != meet; ++it)
            if (isEdge(*it)) walk.push_back(GearPathEdge_tag{objects[*it], 1});
        for (auto it = std::find(rootPath.begin(), rootPath.end(), *meet); it != rootPath.end(); ++it)
            if (isEdge(*it)) walk.push_back(GearPathEdge_tag{objects[*it], -1});

        const CGeneralJoint* gearJoint = validGearJoint(gearJoints[i]);
        GearSide& side = sides[i];
        side.a0 = gearJoint->getWorldAxis(m, 0);
        side.p0 = gearJoint->getBaseFrame()->getActPosition();
        side.r = worldAxis(m, gearJoint, "R1");
        side.allRevolute = true;
        for (const GearPathEdge_tag& entry : walk) {
            const CGeneralJoint* joint = GearValidator::isRevoluteJoint(entry.edge);
            if (!joint) {
                // The walk stops here and stays incomplete. That does no harm, because allRevolute
                // being false already makes holonomic return false.
                side.allRevolute = false;
                break;
            }
            // Called for its assertions: the joint must be compiled before its World axis and base
            // frame are read.
            validGearJoint(joint);
            side.walk.push_back(
                WalkEntry{joint, entry.direction, joint->getWorldAxis(m, 0), joint->getBaseFrame()->getActPosition()});
        }
    }

    const bool found = holonomic(sides, currentValues);
    fEngine->foundHolonomicWalkPath = found ? 1 : 0;
    if (found) {
        // Side 0 is the base and fills the members ending in 1; side 1 is the follower and fills
        // those ending in 2.
        int32_t* nWalk[2] = {&fEngine->nWalk1, &fEngine->nWalk2};
        int32_t** sign[2] = {&fEngine->sign1, &fEngine->sign2};
        Joint*** joints[2] = {&fEngine->joint1, &fEngine->joint2};
        for (int i = 0; i < 2; ++i) {
            const pmu::vector<WalkEntry>& walk = sides[i].walk;
            *nWalk[i] = static_cast<int32_t>(walk.size());
            // A gear body that needs no joint to reach the common body gets a count of 0 and no
            // arrays.
            if (walk.empty()) continue;
            *sign[i] = mechblocks::hostArray<int32_t>(walk.size());
            *joints[i] = mechblocks::hostArray<Joint*>(walk.size());
            for (std::size_t k = 0; k < walk.size(); ++k) {
                (*joints[i])[k] = walk[k].joint->getJointRecord();
                (*sign[i])[k] = negativeSign(sides[i], walk[k], currentValues) ? -1 : 1;
            }
        }
    }
    // The verdict and the signs hold for the present parameter values only; the engine record
    // cannot follow a tuning that changes them.
    if (!sides[0].walk.empty() || !sides[1].walk.empty()) {
        const char* text =
            "the new parameter values change how the gear's walk joints turn about the gear axes, which the "
            "compiled machine cannot follow; update the diagram to compile it again";
        // The error location is set to this block only while the test is added and then put back,
        // so manipulations added later keep their own.
        MechObjKernelInterface* location = manipulator->getContext()->errorLocation();
        manipulator->adjustErrorLocation(getKernel());
        manipulator->getContext()->addManipulation(new GearWalkTest(sides, found, text));
        manipulator->adjustErrorLocation(location);
    }
    GearValidator::checkJointAxes(m, fBaseGearJoint);
    GearValidator::checkJointAxes(m, fFollowerGearJoint);
    // The engine gets the revolute axes, looked up by name, because primitive 0 of a two-primitive
    // joint may be the prismatic one.
    fEngine->axis1 = m.getArrayRead(worldAxis(m, validGearJoint(fBaseGearJoint), "R1"));
    fEngine->axis2 = m.getArrayRead(worldAxis(m, validGearJoint(fFollowerGearJoint), "R1"));
}
