// Bodies, joints, constraints and their sensors and actuators made by their registered classes
// from dialog values, in one model of the block-diagram stand-in and one run-time data context,
// with the ports that wire them and a kinematic tree built by hand. Parameters are made while
// the context builds; the first call of manipulator() starts its manipulating phase.
// Header-only.
#ifndef MECH_TESTS_EDGEFIXTURE_HPP
#define MECH_TESTS_EDGEFIXTURE_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"
#include "flowmara/flowmara.hpp"
#include "mech/blocks/Body.hpp"
#include "mech/blocks/Edge.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "mech/topology/Branch.hpp"
#include "mech/topology/Tree.hpp"
#include "TestKernel.hpp"

namespace mechtest {

using Values = std::vector<double>;

inline Values valuesOf(const RuntimeData* d) { return d ? Values(d->values, d->values + d->count) : Values(); }
inline Values valuesOf(const pmArrayRead* r) { return r && r->real ? Values(r->real, r->real + r->n) : Values(); }

inline void expectNear(const Values& got, const Values& want, const char* what, double tol = 1e-12) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " value " << i;
}

// Whether the call raises an assertion whose banner holds the text.
inline bool assertsWith(const std::function<void()>& f, const std::string& text) {
    corvex_standin::ut::clearCapturedOutput();
    return raisesAssertion(f) && corvex_standin::ut::capturedOutput().find(text) != std::string::npos;
}

class EdgeTest : public ::testing::Test {
public:
    struct Frame {
        std::string name;
        Values position;
        Values orientation = {0, 0, 0};  // Euler X-Y-Z, degrees
    };
    struct Prim {
        std::string name;
        std::string frame;  // "WORLD", "BASE" or "FOLLOWER"
        Values axis;
        std::string type;
    };

protected:
    void SetUp() override {
        corvex_standin::ut::captureOutput(true);
        corvex_standin::flowmara::reset();
        corvex_standin::flowmara::addModel("m");
        context.getCreator();
    }
    void TearDown() override {
        for (MechObj* o : owned) delete o;
        delete tree;
        for (TestKernel* k : kernels) delete k;
        corvex_standin::flowmara::reset();
        corvex_standin::ut::captureOutput(false);
    }

    // A block of the class with the dialog values and run-time data, and its kernel.
    TestKernel* kernel(const std::string& path, const char* className, const Dialog& dialog,
                       CompoundRuntimeData* runtime = nullptr) {
        const double h = corvex_standin::flowmara::addBlock(path);
        auto* k = new TestKernel(h, path, blockFromHandle(h));
        kernels.push_back(k);
        k->setStaticData(parseDialog(className, dialog));
        k->setRuntimeData(runtime ? runtime : context.createCompound(1));
        return k;
    }

    // The object of the kernel's class at the next object index, owned by the fixture (take()
    // gives it up when another object takes it over).
    template <class T>
    T* make(TestKernel* k, const char* className, const pmu::vector<double>& ports = {}) {
        MechObj* o = ClassRegistry::instance().findFactory(className)->create(k, objects.size(), ports);
        objects.push_back(o);
        owned.push_back(o);
        return dynamic_cast<T*>(o);
    }
    void take(MechObj* o) { owned.erase(std::remove(owned.begin(), owned.end(), o), owned.end()); }

    static std::string frameRecord(const Frame& f) {
        return "Left$" + f.name + "$[0 0 0]$WORLD$WORLD$m$[0 0 0]$Euler X-Y-Z$deg$WORLD$false$none";
    }
    CompoundRuntimeData* frameList(const std::vector<Frame>& frames) {
        CompoundRuntimeData* list = context.createCompound(frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            CompoundRuntimeData* r = context.createCompound(12);
            r->setValue(WFrame::FIELD_POSITION, context.createParameter("Pos", 3, frames[i].position.data()));
            r->setValue(WFrame::FIELD_ORIENTATION, context.createParameter("Rot", 3, frames[i].orientation.data()));
            list->setValue(i, r);
        }
        return list;
    }

    // A body of 1 kg with its CG at the origin and the frames, each at a port of its name.
    CBody* body(const std::string& path, const std::vector<Frame>& frames) {
        std::string records;
        for (const Frame& f : frames) records += (records.empty() ? "" : "#") + frameRecord(f);
        const double mass = 1;
        const Values inertia = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        CompoundRuntimeData* r = context.createCompound(5);
        r->setValue(1, context.createParameter("Mass", 1, &mass));
        r->setValue(2, context.createParameter("Inertia", 9, inertia.data()));
        r->setValue(3, frameList(frames));
        r->setValue(4, frameList({{"CG", {0, 0, 0}}}));
        TestKernel* k = kernel(path, "Body",
                               {{"MassUnits", "kg"},
                                {"InertiaUnits", "kg*m^2"},
                                {"WorkingFrames", records},
                                {"CG", frameRecord({"CG", {0, 0, 0}})},
                                {"GraphicsMode", "Equivalent ellipsoid"},
                                {"BodyColorSelMode", "MACHINE_DEFAULT"},
                                {"BodyColor", Values{0.5, 0.5, 0.5}},
                                {"AttachedToCS", "CG"},
                                {"GraphicsFileName", ""}},
                               r);
        pmu::vector<double> ports;
        for (const Frame& f : frames) {
            ports.push_back(corvex_standin::flowmara::addPort(k->getHandle(), "RConn", f.name));
            bodyPorts[path + "/" + f.name] = ports.back();
        }
        return make<CBody>(k, "Body", ports);
    }

    static std::string primitiveText(const std::vector<Prim>& prims) {
        std::string text;
        for (const Prim& p : prims)
            text += (text.empty() ? "" : "#") + p.name + "$" + p.frame + "$[0 0 0]$" + p.type;
        return text;
    }
    // The run-time "PrimitiveProps" (at index) of the rows: each row's axis.
    CompoundRuntimeData* primitiveData(const std::vector<Prim>& prims, std::size_t index, std::size_t size) {
        CompoundRuntimeData* r = context.createCompound(size);
        CompoundRuntimeData* list = context.createCompound(prims.size());
        for (std::size_t i = 0; i < prims.size(); ++i) {
            CompoundRuntimeData* row = context.createCompound(4);
            row->setValue(2, context.createParameter((prims[i].name + "Axis").c_str(), 3, prims[i].axis.data()));
            list->setValue(i, row);
        }
        r->setValue(index, list);
        return r;
    }

    // An edge block with its base ("LConn") and follower ("RConn") port.
    TestKernel* edgeKernel(const std::string& path, const char* className, const Dialog& dialog,
                           CompoundRuntimeData* runtime = nullptr) {
        TestKernel* k = kernel(path, className, dialog, runtime);
        basePorts[path] = corvex_standin::flowmara::addPort(k->getHandle(), "LConn", "B");
        followerPorts[path] = corvex_standin::flowmara::addPort(k->getHandle(), "RConn", "F");
        return k;
    }

    template <class J>
    J* joint(const std::string& path, const std::vector<Prim>& prims, const char* className = "Joint",
             const char* cut = "off") {
        TestKernel* k = edgeKernel(path, className, {{"CutJoint", cut}, {"PrimitiveProps", primitiveText(prims)}},
                                   primitiveData(prims, 1, 2));
        return make<J>(k, className);
    }

    // Wires the body's frame to the edge's base or follower port.
    void connect(CEdge* edge, CBody* b, const std::string& frame, bool follower) {
        const double edgePort = (follower ? followerPorts : basePorts)[edge->getFullName().c_str()];
        edge->connectBody(b, edgePort, bodyPorts[std::string(b->getFullName().c_str()) + "/" + frame]);
    }

    RuntimeDataManipulator* manipulator() {
        if (!manip) manip = context.getManipulator();
        return manip;
    }

    // Compiles the body and gives every frame its World transform from its own values.
    void place(CBody* b) {
        b->compile(manipulator());
        for (WFrame* f : b->getWorkingFrames()) {
            f->computeOrientation(*manipulator(), nullptr);
            f->computePosition(*manipulator(), nullptr, nullptr);
        }
    }

    // A tree of one branch holding the objects from the root outwards; every other object is
    // its own parent.
    Tree* chain(const std::vector<MechObj*>& fromRoot) {
        delete tree;
        tree = new CTree;
        auto* branch = new CBranch(nullptr);
        for (MechObj* o : fromRoot) branch->addElement(o->getIndex());
        tree->addBranch(branch);
        tree->finalize(objects.size());
        return tree;
    }

    RuntimeDataContext context;
    RuntimeDataManipulator* manip = nullptr;
    std::vector<TestKernel*> kernels;
    std::vector<MechObj*> objects;  // by object index
    std::vector<MechObj*> owned;
    std::map<std::string, double> bodyPorts, basePorts, followerPorts;
    CTree* tree = nullptr;
};

}  // namespace mechtest

#endif
