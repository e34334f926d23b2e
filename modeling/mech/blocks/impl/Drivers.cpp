/*
 * Implements four driver constraints, for angle, distance, linear and velocity, which follow an
 * actuator's signals or are fixed. Each constructor allocates a typed engine record and hands it
 * to the base class, so the record exists before compile. postCompile first runs the base version,
 * then sets axes that depend on a reference frame, and uses shared helpers to attach actuator
 * scaling and sensor records. freeEngine releases the record together with what those helpers
 * attached.
 */
#include "mech/blocks/Drivers.hpp"

#include <vector>

#include "corvex/ut.h"
#include "mech/blocks/ConstraintIO.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/MechUnits.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "BlockErrors.hpp"
#include "HostMemory.hpp"

namespace {

// The function-local static is built on the first call, so a factory can use it while it is
// created at load time. Its values 1 to 3 are the ones CLinearDriverConstraint::compile accepts.
EnumStrParameter* globalCoordinateTable() {
    static EnumStrParameter* table = [] {
        auto* t = new EnumStrParameter;
        t->addValue("X", 1);
        t->addValue("Y", 2);
        t->addValue("Z", 3);
        return t;
    }();
    return table;
}

template <class D>
class DriverFactory : public CConstraintFactory {
public:
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index, const pmu::vector<double>&) override {
        return new D(kernel, index);
    }
};

class CAngleDriverFactory : public DriverFactory<CAngleDriverConstraint> {
public:
    CAngleDriverFactory() {
        addStaticField("LeftCsys", CAngleDriverConstraint::LEFT_CSYS, CEdge::getReferenceFrameParameter(),
                       CC_GenericError, nullptr);
        addStaticField("RightCsys", CAngleDriverConstraint::RIGHT_CSYS, CEdge::getReferenceFrameParameter(),
                       CC_GenericError, nullptr);
        addRuntimeField("LeftAxis", CAngleDriverConstraint::LEFT_AXIS, BasicRuntimeDataParameter::get(1),
                        CC_InvalidAngleDriverAxis, "Base");
        addRuntimeField("RightAxis", CAngleDriverConstraint::RIGHT_AXIS, BasicRuntimeDataParameter::get(1),
                        CC_InvalidAngleDriverAxis, "Follower");
    }
};

class CLinearDriverConstraintFactory : public DriverFactory<CLinearDriverConstraint> {
public:
    CLinearDriverConstraintFactory() {
        addStaticField("GlobalCoordinate", CLinearDriverConstraint::GLOBAL_COORDINATE, globalCoordinateTable(),
                       CC_GenericError, nullptr);
    }
};

class CCVConstraintFactory : public DriverFactory<CCVConstraint> {
public:
    CCVConstraintFactory() {
        static const char* const kFrames[] = {"Csys_Omega_Base", "Csys_V_Base", "Csys_Omega_Follower",
                                              "Csys_V_Follower"};
        static const char* const kCoefficients[] = {"Coef_Omega_Base", "Coef_V_Base", "Coef_Omega_Follower",
                                                    "Coef_V_Follower"};
        static const char* const kArguments[] = {
            "Angular Velocity Coefficient for Base", "Linear Velocity Coefficient for Base",
            "Angular Velocity Coefficient for Follower", "Linear Velocity Coefficient for Follower"};
        // Relies on consecutive enumerators from CSYS_OMEGA_BASE and COEF_OMEGA_BASE: k = 2
        // declares Csys_Omega_Follower and Coef_Omega_Follower. postCompile walks them with the
        // same offsets, so both orders have to match.
        for (unsigned k = 0; k < 4; ++k) {
            addStaticField(kFrames[k], CCVConstraint::CSYS_OMEGA_BASE + k, CEdge::getReferenceFrameParameter(),
                           CC_GenericError, nullptr);
            addRuntimeField(kCoefficients[k], CCVConstraint::COEF_OMEGA_BASE + k, BasicRuntimeDataParameter::get(1),
                            CC_InvalidVelocityDriverCoefficient, kArguments[k]);
        }
        addStaticField("Unit_V", CCVConstraint::UNIT_V, StringParameter::getInstance(), CC_GenericError, nullptr);
        addStaticField("Unit_Omega", CCVConstraint::UNIT_OMEGA, StringParameter::getInstance(), CC_GenericError,
                       nullptr);
    }
};

const bool angleRegistered = registerClassAtLoad("AngleDriver", CC_AngleDriverName, new CAngleDriverFactory);
// The distance driver adds no fields of its own, so the plain template serves as its factory.
const bool distanceRegistered = registerClassAtLoad("DistanceDriver", CC_DistanceDriverName,
                                                    new DriverFactory<CDistanceDriverConstraint>);
const bool linearRegistered =
    registerClassAtLoad("LinearDriver", CC_LinearDriverName, new CLinearDriverConstraintFactory);
const bool velocityRegistered = registerClassAtLoad("ConstantVelocity", CC_ConstantVelocityName, new CCVConstraintFactory);

// Called from the drivers' initializer lists, once their CConstraint part is built. Since
// setCompileData refuses a second pointer, a driver must not set compile data again later. The
// driver keeps the returned pointer and frees it in its destructor.
template <class E>
E* newEngine(CConstraint& driver, int type) {
    E* engine = mechblocks::hostArray<E>(1);
    driver.setConstraintType(type);
    driver.setCompileData(engine);
    return engine;
}

// With an actuator the driver follows its signals: the actuator's post-compile and the first
// count of its unit factors for the driver's type; without one it is fixed.
template <class E>
void actuate(CConstraint& driver, E* engine, unsigned count, RuntimeDataManipulator* m, Tree* tree,
             MechObj** objects) {
    if (!driver.hasActuators()) {
        engine->fixed = 1;
        return;
    }
    engine->fixed = 0;
    CConstraintActuator* actuator = driver.getActuator();
    // The actuator's postCompile is run from here, on behalf of the driver it belongs to. The next
    // call also needs the actuator to have been compiled, or it asserts.
    actuator->postCompile(m, tree, objects);
    const double* factors = actuator->getUnitFactors(driver.getConstraintType());
    // The array holds one factor per signal value, so count has to equal the width the actuator
    // has just set for this type.
    pmArrayRead* scaling = pmCreateArrayRead(count, 1, 0, 1);
    for (unsigned k = 0; k < count; ++k) scaling->real[k] = factors[k];
    pmFreeArrayRead(engine->inputScaling1);
    engine->inputScaling1 = scaling;
}

// Without sensors the engine's sensor field is left as it is. Otherwise the record belongs to the
// engine, and freeEngine releases it.
template <class E>
void sense(CConstraint& driver, E* engine, RuntimeDataManipulator& m) {
    if (driver.hasSensors()) engine->sensor = driver.buildSensorRecord(m);
}

// The attached records have to go first, because their pointers live in the engine record that is
// freed last.
template <class E>
void freeEngine(E* engine) {
    pmFreeArrayRead(engine->inputScaling1);
    CEdge::freeSensorRecord(engine->sensor);
    utFree(engine);
}

}  // namespace

// ---- angle driver

CAngleDriverConstraint::CAngleDriverConstraint(MechObjKernelInterface* kernel, std::size_t index)
    : CConstraint(kernel, index), fEngine(newEngine<AngleDriverConstraintEngine>(*this, ANGLEDRIVERTYPE)) {}

CAngleDriverConstraint::~CAngleDriverConstraint() { freeEngine(fEngine); }

void CAngleDriverConstraint::compile(RuntimeDataManipulator* manipulator) {
    CConstraint::compile(manipulator);
    static const char* const kSides[2] = {"Base", "Follower"};
    for (int i = 0; i < 2; ++i) {
        // Relies on RIGHT_AXIS following LEFT_AXIS. The result goes to a work vector, so the
        // block's own parameter stays as entered; (3, 0, 4) becomes (0.6, 0, 0.8).
        RuntimeData* axis = getRuntimeData()->getData(LEFT_AXIS + i);
        fAxes[i] = manipulator->createWork(axis->count);
        manipulator->normalize(axis, fAxes[i], CC_InvalidAngleDriverAxis, kSides[i], nullptr, nullptr, nullptr);
    }
}

void CAngleDriverConstraint::postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) {
    CConstraint::postCompile(manipulator, tree, objects);
    const CompoundStaticData* s = getStaticData();
    // fAxes is filled in compile, so that has to run first. The list keeps the same order, base
    // before follower.
    RuntimeData* base = expressInReferenceFrame(*manipulator, s->getInteger(LEFT_CSYS), fAxes[0]);
    RuntimeData* follower = expressInReferenceFrame(*manipulator, s->getInteger(RIGHT_CSYS), fAxes[1]);
    fEngine->axis = manipulator->getArrayReadList({base, follower});
    actuate(*this, fEngine, 3, manipulator, tree, objects);
    sense(*this, fEngine, *manipulator);
}

// ---- distance driver

CDistanceDriverConstraint::CDistanceDriverConstraint(MechObjKernelInterface* kernel, std::size_t index)
    : CConstraint(kernel, index), fEngine(newEngine<DistanceDriverConstraintEngine>(*this, DISTANCEDRIVERTYPE)) {}

CDistanceDriverConstraint::~CDistanceDriverConstraint() { freeEngine(fEngine); }

void CDistanceDriverConstraint::compile(RuntimeDataManipulator* manipulator) {
    CConstraint::compile(manipulator);
    fEngine->scale = 1.0;
}

// Prepares no axis: beyond the base class data, this driver uses the scale set in compile and the
// actuator and sensor records.
void CDistanceDriverConstraint::postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) {
    CConstraint::postCompile(manipulator, tree, objects);
    actuate(*this, fEngine, 3, manipulator, tree, objects);
    sense(*this, fEngine, *manipulator);
}

// ---- linear driver

CLinearDriverConstraint::CLinearDriverConstraint(MechObjKernelInterface* kernel, std::size_t index)
    : CConstraint(kernel, index), fEngine(newEngine<LinearDriverConstraintEngine>(*this, LINEARDRIVERTYPE)) {}

CLinearDriverConstraint::~CLinearDriverConstraint() { freeEngine(fEngine); }

void CLinearDriverConstraint::compile(RuntimeDataManipulator* manipulator) {
    CConstraint::compile(manipulator);
    fEngine->scale = 1.0;
    const int32_t type = getStaticData()->getInteger(GLOBAL_COORDINATE);
    // The range check protects the index type - 1 below: 0 or 4 ends in a block error instead of a
    // write outside direction. For type 2 the axis becomes (0, 1, 0).
    if (type < 1 || type > 3) mechblocks::throwBlockError(*this, "Unsupported direction for linear driver");
    fEngine->type = type;
    double direction[3] = {0, 0, 0};
    direction[type - 1] = 1.0;
    fEngine->axis = manipulator->getArrayRead(manipulator->createWork(3, direction));
}

void CLinearDriverConstraint::postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) {
    CConstraint::postCompile(manipulator, tree, objects);
    actuate(*this, fEngine, 3, manipulator, tree, objects);
    sense(*this, fEngine, *manipulator);
}

// ---- velocity driver

CCVConstraint::CCVConstraint(MechObjKernelInterface* kernel, std::size_t index)
    : CConstraint(kernel, index), fEngine(newEngine<CVConstraintEngine>(*this, CVCONSTRAINTTYPE)) {}

CCVConstraint::~CCVConstraint() { freeEngine(fEngine); }

void CCVConstraint::postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) {
    CConstraint::postCompile(manipulator, tree, objects);
    const CompoundStaticData* s = getStaticData();
    const UnitTables* tables = getUnitTables();
    // Factors of 0.01 for the linear and 1 for the angular unit give a ratio of 0.01, which
    // multiplies the two angular coefficients while the linear ones stay as entered.
    const double ratio = getUnitFactor(tables, LINEAR_VELOCITY_UNITS, s->getString(UNIT_V).c_str()) /
                         getUnitFactor(tables, ANGULAR_VELOCITY_UNITS, s->getString(UNIT_OMEGA).c_str());
    std::vector<RuntimeData*> axes;
    // Collects the rows in field order: base angular, base linear, follower angular, follower
    // linear. Each coefficient is paired with the reference frame field at the same offset k.
    for (unsigned k = 0; k < 4; ++k) {
        RuntimeData* coefficient = getRuntimeData()->getData(COEF_OMEGA_BASE + k);
        // The angular coefficients (rows 1 and 3) carry the ratio of the two units.
        if (k % 2 == 0 && ratio != 1.0) {
            // Scaling into a work vector leaves the block's own coefficient unchanged; with a
            // ratio of exactly 1 the step is skipped.
            RuntimeData* scaled = manipulator->createWork(coefficient->count);
            manipulator->scale(ratio, coefficient, scaled);
            coefficient = scaled;
        }
        axes.push_back(expressInReferenceFrame(*manipulator, s->getInteger(CSYS_OMEGA_BASE + k), coefficient));
    }
    fEngine->axis = manipulator->getArrayReadList(axes);
    sense(*this, fEngine, *manipulator);
    // Takes two factors, not three, because the actuator's input is 2 wide for CVCONSTRAINTTYPE.
    actuate(*this, fEngine, 2, manipulator, tree, objects);
}
