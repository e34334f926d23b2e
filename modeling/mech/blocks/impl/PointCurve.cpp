/*
 * Builds the engine record of a constraint that follows a curve through given break points.
 * compile checks the point arrays, converts them to SI lengths, has the host function
 * mech_constructSpline make the spline and passes the result to takeSpline, which checks its shape
 * and stores breaks and coefficients as work data. postCompile binds those data to the pointers in
 * the spline record, so it needs a compile that succeeded before it. The constructor allocates the
 * engine record that these steps share, and the destructor frees it.
 */
#include "mech/blocks/PointCurve.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/ut.h"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/MechUnits.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "mech/state/BlockStateMgr.hpp"
#include "BlockErrors.hpp"
#include "HostMemory.hpp"

namespace {

const char* const kSource = "pointcurve";

class CPointCurveFactory : public CConstraintFactory {
public:
    CPointCurveFactory() {
        addStaticField("EndConditions", CPointCurve::END_CONDITIONS, StringParameter::getInstance(), CC_GenericError,
                       nullptr);
        addStaticField("CanExtrapolate", CPointCurve::CAN_EXTRAPOLATE, OnOffBooleanParameter::getInstance(),
                       CC_GenericError, nullptr);
        // One parameter object serves all three break fields. It accepts any length, so comparing
        // the lengths with each other is left to compile.
        const StaticParameter* breaks = DoubleArrayParameter::create(DoubleArrayParameter::kAnyLength);
        addStaticField("Xbreaks", CPointCurve::X_BREAKS, breaks, CC_InvalidPointCurveXBreaks, nullptr);
        addStaticField("Ybreaks", CPointCurve::Y_BREAKS, breaks, CC_InvalidPointCurveYBreaks, nullptr);
        addStaticField("Zbreaks", CPointCurve::Z_BREAKS, breaks, CC_InvalidPointCurveZBreaks, nullptr);
        addStaticField("Units", CPointCurve::UNITS, StringParameter::getInstance(), CC_GenericError, nullptr);
    }
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index, const pmu::vector<double>&) override {
        return new CPointCurve(kernel, index);
    }
};

// The constant exists for its initializer, which registers the factory during static
// initialization.
const bool pointCurveRegistered = registerClassAtLoad("PointCurve", CC_PointCurveName, new CPointCurveFactory);

// A real, non-complex double array of exactly count elements.
bool isRealDoubles(const cxArray* a, std::size_t count) {
    // A null array gives false, so callers can pass the result of a field lookup without testing
    // it first.
    return a && cxIsDouble(a) && !cxIsComplex(a) && cxGetNumberOfElements(a) == count;
}

}  // namespace

CPointCurve::CPointCurve(MechObjKernelInterface* kernel, std::size_t index)
    : CConstraint(kernel, index), fEngine(mechblocks::hostArray<PointCurveConstraintEngine>(1)) {
    // The destructor does not run for an object whose constructor throws, so the engine record has
    // to be released here if the curve cannot be allocated.
    try {
        fEngine->curve = mechblocks::hostArray<pmSpline>(1);
    } catch (...) {
        utFree(fEngine);
        throw;
    }
    setConstraintType(POINTCURVECONSTRAINTTYPE);
    setCompileData(fEngine);
}

CPointCurve::~CPointCurve() {
    // The curve and the sensor record are reached through the engine record, so they are freed
    // before it.
    utFree(fEngine->curve);
    freeSensorRecord(fEngine->sensor);
    delete fEventData;
    utFree(fEngine);
}

pmu::list<BlockStateMgr*>* CPointCurve::createStateMgrs() {
    auto* managers = new pmu::list<BlockStateMgr*>;
    // The list is returned as a raw pointer. It is deleted here only when creating or adding the
    // manager throws, since the caller then never receives it.
    try {
        managers->push_back(PointCurveStateMgr::create(getFullName().c_str()));
    } catch (...) {
        delete managers;
        throw;
    }
    return managers;
}

MechObjEventData* CPointCurve::getEventData() {
    // The object is made on the first request from the value canExtrapolate has at that moment and
    // is then reused, so compile has to come first for the block's setting to count.
    if (!fEventData) fEventData = new PointCurveEventData(fEngine->canExtrapolate != 0);
    return fEventData;
}

void CPointCurve::compile(RuntimeDataManipulator* manipulator) {
    CConstraint::compile(manipulator);
    const CompoundStaticData* s = getStaticData();
    MECH_ASSERT(s != NULL, kSource);
    const pmu::string& ends = s->getString(END_CONDITIONS);
    const bool periodic = ends == "periodic";
    fEngine->periodic = periodic ? 1 : 0;
    // The conditional binds more loosely than &&, so this is 1 only for a curve that is not
    // periodic and has the option on. A periodic curve gets 0 whatever CanExtrapolate says.
    fEngine->canExtrapolate = !periodic && s->getBoolean(CAN_EXTRAPOLATE) ? 1 : 0;
    fEngine->scale = 1.0;

    const pmu::vector<double>& x = s->getDoubleArray(X_BREAKS);
    const pmu::vector<double>& y = s->getDoubleArray(Y_BREAKS);
    const pmu::vector<double>& z = s->getDoubleArray(Z_BREAKS);
    const std::size_t n = x.size();
    // Length errors are gathered and thrown together, with x as the reference length. For 4 x, 3 y
    // and 2 z values, the y and z errors are both reported; a single z value would be accepted.
    ErrExcept* errors = nullptr;
    // A curve needs a point; without one the spline's piece count would have no meaning.
    if (n == 0) ErrExcept::accumulate(errors, new ErrExcept(CC_InvalidPointCurveXBreaks));
    if (y.size() != n) ErrExcept::accumulate(errors, new ErrExcept(CC_InvalidPointCurveYBreaks));
    if (z.size() != n && z.size() != 1) ErrExcept::accumulate(errors, new ErrExcept(CC_InvalidPointCurveZBreaks));
    if (errors) {
        mechblocks::addObjectBlock(errors, this);
        throw errors;
    }

    CxArrayCleaner cleaner;
    cxArray* endConditions = cleaner.createString(ends);
    cxArray* points = cleaner.createDoubleMatrix(3, n, cxREAL);
    double* p = cxGetPr(points);
    // In the plane z = 0 when every z is 0 (a NaN is not).
    bool planar = !z.empty();
    for (std::size_t i = 0; i < n; ++i) {
        // A single z value applies to every point. The matrix is filled column by column, one
        // point per column, so the y of point 2 goes to p[3 * 2 + 1] = p[7].
        const double zi = z.size() == 1 ? z[0] : z[i];
        p[3 * i] = x[i];
        p[3 * i + 1] = y[i];
        p[3 * i + 2] = zi;
        if (!(zi == 0.0)) planar = false;
    }
    try {
        // All 3n coordinates are converted in place before the host call, so the spline is built
        // from SI lengths.
        convertToSI(getUnitTables(), LENGTH_UNITS, s->getString(UNITS).c_str(), p, 3 * n);
    } catch (ErrExcept* e) {
        mechblocks::addObjectBlock(e, this);
        throw;
    }

    cxArray* ins[2] = {points, endConditions};
    cxArray* spline = nullptr;
    try {
        callFunctionWithTrap(1, &spline, 2, ins, "mech_constructSpline", false);
    } catch (PMCorvexError* e) {
        // The host's error is replaced by a block error that carries its text. Since the text is
        // read from e, e is deleted only after the new error is made, or when making it throws.
        ErrExcept* error = nullptr;
        try {
            error = mechblocks::makeObjectsError({this}, CC_SplineConstruction, e->getErrorText());
        } catch (...) {
            delete e;
            throw;
        }
        delete e;
        throw error;
    }
    // The cleaner gets the spline before takeSpline runs, because the checks there can throw.
    cleaner.add(spline);
    takeSpline(*manipulator, spline, n, planar);
}

// Every property that the copying relies on is checked before anything is stored, so a failed
// check leaves the curve record and fCurveData as they were. fail throws, which lets each later
// line assume the earlier conditions.
void CPointCurve::takeSpline(RuntimeDataManipulator& m, const cxArray* spline, std::size_t points, bool planar) {
    const bool periodic = fEngine->periodic != 0;
    auto fail = [this](const std::string& text) {
        throw mechblocks::makeObjectsError({this}, CC_SplineConstruction, text.c_str());
    };
    auto field = [spline](const char* name) -> const cxArray* {
        return spline ? cxGetField(spline, 0, name) : nullptr;
    };
    if (!spline || !cxIsStruct(spline) || cxGetNumberOfElements(spline) == 0)
        fail("The spline the host built is not a structure.");
    const cxArray* dim = field("dim");
    if (!isRealDoubles(dim, 1) || cxGetScalar(dim) != 3.0) fail("The spline's \"dim\" is not 3.");

    // "pieces" must be a whole number before it is taken as a count.
    const cxArray* piecesField = field("pieces");
    // A missing or malformed field becomes -1, which the range test rejects. The test is written
    // as a negation so that NaN fails as well, and its upper bound keeps the later cast to an
    // integer in range.
    const double count = isRealDoubles(piecesField, 1) ? cxGetScalar(piecesField) : -1.0;
    if (!(count >= 0.0 && count == std::floor(count) && count <= static_cast<double>(points)))
        fail("The spline's \"pieces\" is not a count of pieces.");
    // Open curves have one piece fewer than points; a periodic one may have an extra piece. Thus 5
    // points allow 4 pieces, and 5 pieces only when periodic.
    if (!(count == static_cast<double>(points) - 1.0 || (periodic && count == static_cast<double>(points))))
        fail("The spline has " + std::to_string(static_cast<std::size_t>(count)) + " pieces for " +
             std::to_string(points) + " break points.");
    const std::size_t pieces = static_cast<std::size_t>(count);

    const cxArray* breaks = field("breaks");
    if (!isRealDoubles(breaks, pieces + 1) || cxGetN(breaks) != pieces + 1)
        fail("The spline's \"breaks\" are not a row of " + std::to_string(pieces + 1) + " values.");
    const double* b = cxGetPr(breaks);
    // A spline of zero pieces is refused here too, as its single break cannot be both 0 and 1.
    if (b[0] != 0.0 || b[pieces] != 1.0) fail("The spline's \"breaks\" do not run from 0 to 1.");

    const cxArray* coefs = field("coefs");
    const std::size_t rows = 3 * pieces;
    if (!isRealDoubles(coefs, rows * 4) || cxGetN(coefs) != 4 || cxGetM(coefs) != rows)
        fail("The spline's \"coefs\" are not " + std::to_string(rows) + "-by-4.");

    pmSpline* curve = fEngine->curve;
    // Only the recorded dimension differs for a planar curve. Its z coefficients are still stored
    // below, because postCompile asserts that each datum is present.
    curve->dim = planar ? 2 : 3;
    curve->pieces = static_cast<int32_t>(pieces);
    curve->nbreaks = static_cast<int32_t>(pieces + 1);
    fCurveData[0] = m.createWork(static_cast<unsigned int>(pieces + 1), b);
    // Column j of the coefficients holds the power 3 - j; row 3p + d is piece p of coordinate
    // d. Each work datum is one coordinate's column.
    const double* c = cxGetPr(coefs);
    std::vector<double> values(pieces);
    for (std::size_t d = 0; d < 3; ++d)
        for (std::size_t j = 0; j < 4; ++j) {
            // The matrix is stored by columns. With 2 pieces rows is 6, so the y value (d = 1) of
            // piece 1 in the column of power 2 (j = 1) is c[6 + 3 + 1] = c[10].
            for (std::size_t piece = 0; piece < pieces; ++piece) values[piece] = c[j * rows + 3 * piece + d];
            fCurveData[1 + 4 * d + j] = m.createWork(static_cast<unsigned int>(pieces), values.data());
        }
}

void CPointCurve::postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) {
    CConstraint::postCompile(manipulator, tree, objects);
    pmSpline* c = fEngine->curve;
    // The order must match the indices used in takeSpline: 0 for the breaks, then 1 + 4d + j. The
    // first y column is therefore 5 (Ya) and the last z column 12 (Zd).
    double** slots[kNumCurveData] = {&c->breaks, &c->Xa, &c->Xb, &c->Xc, &c->Xd, &c->Ya, &c->Yb,
                                     &c->Yc,     &c->Yd, &c->Za, &c->Zb, &c->Zc, &c->Zd};
    for (std::size_t k = 0; k < kNumCurveData; ++k) {
        MECH_ASSERT(fCurveData[k] != NULL, kSource);
        manipulator->bindOutput(fCurveData[k], slots[k]);
    }
    MECH_ASSERT(getFollowerFrame() != NULL, kSource);
    fEngine->T = manipulator->getArrayRead(getFollowerFrame()->getActOrientation());
    if (hasSensors()) fEngine->sensor = buildSensorRecord(*manipulator);
}
