/*
 * Provides the root body of a machine, which has no block of its own and stands for the grounds.
 * Because the body base class expects a block's data, a kernel supplies made-up static data shared
 * by all such bodies and run-time data made for each one. The constructor takes over the frame of
 * every ground as a working frame. Afterwards postCompile fills the execution record with zero
 * mass, identity inertia and the offset of the CG frame.
 */
#include "mech/blocks/PermeatingBody.hpp"

#include "mech/blocks/Ground.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/WFrame.hpp"

namespace {

// Source name reported by the assertions below.
const char* const kSource = "pbody";

// The indices of a Body block's dialog and run-time data that the body base reads.
enum : std::size_t { MASS_UNITS = 2, INERTIA_UNITS = 3, WORKING_FRAMES = 4, CG = 5, STATIC_SIZE = 11 };
enum : std::size_t { RT_MASS = 1, RT_INERTIA = 2, RT_WORKING_FRAMES = 3, RT_CG = 4, RUNTIME_SIZE = 5 };

// Builds a frame record whose position and orientation both refer to World, with the units that
// the body base would otherwise read from a dialog.
CompoundStaticData* cgRecord() {
    auto* r = new CompoundStaticData(12);
    r->setValue(WFrame::FIELD_NAME, new StringData("CG"));
    r->setValue(WFrame::FIELD_POSITION_REFERENCE, new StringData("World"));
    r->setValue(WFrame::FIELD_POSITION_ORIGIN, new StringData("World"));
    r->setValue(WFrame::FIELD_POSITION_UNITS, new StringData("m"));
    r->setValue(WFrame::FIELD_ORIENTATION_TYPE, new IntegerData(1));  // Euler X-Y-Z
    r->setValue(WFrame::FIELD_ORIENTATION_UNITS, new StringData("deg"));
    r->setValue(WFrame::FIELD_ORIENTATION_FRAME, new StringData("World"));
    r->setValue(WFrame::FIELD_SHOW_PORT, new StringData("false"));
    r->setValue(WFrame::FIELD_PM_IMPORTED_ID, new StringData(""));
    return r;
}

// Made by the first kernel and kept for the life of the process.
CompoundStaticData* sharedStaticData() {
    // The static local is built once, on first use, and later calls return the same pointer. Every
    // kernel shares it, so a change made through one would show in all.
    static CompoundStaticData* data = [] {
        auto* s = new CompoundStaticData(STATIC_SIZE);
        s->setValue(MASS_UNITS, new StringData("kg"));
        s->setValue(INERTIA_UNITS, new StringData("kg-m^2"));
        s->setValue(WORKING_FRAMES, new CompoundStaticData(0));
        auto* cg = new CompoundStaticData(1);
        cg->setValue(0, cgRecord());
        s->setValue(CG, cg);
        return s;
    }();
    return data;
}

// Gives each kernel its own tree in the layout of the indices above: 1 value for mass, 9 for a 3
// by 3 inertia, and 3 each for the CG position and orientation.
CompoundRuntimeData* ownRuntimeData(RuntimeDataManipulator& m) {
    CompoundRuntimeData* r = m.createCompound(RUNTIME_SIZE);
    r->setValue(RT_MASS, m.createWork(1));
    r->setValue(RT_INERTIA, m.createWork(9));
    r->setValue(RT_WORKING_FRAMES, m.createCompound(0));
    CompoundRuntimeData* cg = m.createCompound(1);
    CompoundRuntimeData* frame = m.createCompound(12);
    frame->setValue(WFrame::FIELD_POSITION, m.createWork(3));
    frame->setValue(WFrame::FIELD_ORIENTATION, m.createWork(3));
    cg->setValue(0, frame);
    r->setValue(RT_CG, cg);
    return r;
}

}  // namespace

CPBodyKernel::CPBodyKernel(RuntimeDataManipulator& manipulator)
    : BlocklessKernel("PermeatingBody", sharedStaticData(), ownRuntimeData(manipulator)) {}

CPBody::CPBody(const pmu::list<MechObj*>& grounds, RuntimeDataManipulator& manipulator)
    : CPBody(new CPBodyKernel(manipulator), grounds) {}

// The kernel is made first because the base class needs it during its own construction. Casting -1
// gives the largest std::size_t, an index no real block would have.
CPBody::CPBody(CPBodyKernel* kernel, const pmu::list<MechObj*>& grounds)
    : CBody(pmu::vector<double>(), kernel, static_cast<std::size_t>(-1)), fKernel(kernel) {
    for (MechObj* g : grounds) {
        auto* ground = dynamic_cast<CGround*>(g);
        // Each object in the list has to be a ground that already has its frame; the cast gives
        // null for other types.
        MECH_ASSERT(ground != NULL && ground->getFrame() != NULL, kSource);
        addWorkingFrame(*ground->getFrame(), ground->getOtherPortHandles());
    }
}

// CBody's destructor runs after this body, so it must not use the kernel.
CPBody::~CPBody() { delete fKernel; }

void CPBody::postCompile(RuntimeDataManipulator* manipulator, Tree*, MechObj**) {
    MECH_ASSERT(manipulator != NULL, kSource);
    auto* r = static_cast<Body*>(getExecData());
    MECH_ASSERT(r != NULL && r->compile != NULL, kSource);
    // The body is its own predecessor, which marks the root: a walk up the tree ends where pred
    // equals the body.
    r->pred = r;
    RuntimeData* position = getCGFrame()->getActPosition();
    RuntimeData* w = manipulator->createWork(position->count);
    // Stores the CG position negated, so a CG at (1, 0, 2) gives (-1, 0, -2). The result goes into
    // new work data and leaves the frame's position unchanged.
    manipulator->scale(-1.0, position, w);
    r->compile->pos_0 = manipulator->getArrayRead(w);
    r->compile->mass = manipulator->getArrayRead(manipulator->zero);
    r->compile->J_0 = manipulator->getArrayRead(manipulator->identity);
}

WFrame* CPBody::getWorkingFrame(double portHandle) const {
    // The handle -1.0 is reserved for the CG frame; any other value is looked up among the working
    // frames.
    return portHandle == -1.0 ? getCGFrame() : CBody::getWorkingFrame(portHandle);
}

WFrame* CPBody::getInboardFrame() const { return getCGFrame(); }
