// The library loaded by module name ("mech_compiler") through the test host, and a model of
// the pendulum and the four-bar compiled through the "Mechanical" domain's callbacks: the
// fixtures and helpers of the host module's tests.
#ifndef MECH_TESTS_HOSTMODULEFIXTURE_HPP
#define MECH_TESTS_HOSTMODULEFIXTURE_HPP

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/host/ModelManager.hpp"
#include "mech/host/ModelRecord.hpp"
#include "mech/kernel/MechObj.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/testsupport/MechanismDiagrams.hpp"
#include "mech/view/MechVisManager.hpp"
#include "mech/view/MechVisRec.hpp"
#include "CaughtError.hpp"
#include "HostArrayText.hpp"

namespace hosttest {

namespace fm = corvex_standin::flowmara;
namespace interp = corvex_standin::interp;
namespace ut = corvex_standin::ut;
using corvex_standin::cxe::CallResult;
using corvex_standin::cxe::Host;

// "feature"(inputs...) as host code calls it, with nlhs outputs (owned by the caller); a host
// error raises the library's PRAderuzide.
inline std::vector<OwnedArray> feature(int nlhs, const std::vector<cxArray*>& inputs) {
    std::vector<cxArray*> outs(nlhs > 0 ? nlhs : 1, nullptr);
    std::vector<cxArray*> ins(inputs);
    callFunctionWithTrap(nlhs, outs.data(), ins.size(), ins.data(), "feature", false);
    std::vector<OwnedArray> owned;
    for (int k = 0; k < nlhs; ++k) owned.push_back(own(outs[k]));
    return owned;
}

// The message of the host error that feature(inputs) raises, "" when it raises none.
inline std::string featureError(const std::vector<cxArray*>& inputs, int nlhs = 0) {
    PRAderuzide* e = caughtError<PRAderuzide>([&] { feature(nlhs, inputs); });
    if (!e) return "";
    std::string text = e->getMessage();
    delete e;
    return text;
}

// Arrays made for one call, destroyed with the list.
struct Args {
    std::vector<OwnedArray> held;
    cxArray* text(const std::string& s) { return keep(cxCreateString(s.c_str())); }
    cxArray* number(double x) { return keep(cxCreateDoubleScalar(x)); }
    cxArray* numbers(const std::vector<double>& xs) {
        cxArray* a = cxCreateDoubleMatrix(1, xs.size(), cxREAL);
        for (std::size_t k = 0; k < xs.size(); ++k) cxGetPr(a)[k] = xs[k];
        return keep(a);
    }
    cxArray* keep(cxArray* a) {
        held.push_back(own(a));
        return a;
    }
};

inline bool isEmptyMatrix(const cxArray* a) {
    return a && cxIsDouble(a) && cxGetM(a) == 0 && cxGetN(a) == 0;
}

inline std::string machineId(double ground) {
    const cxArray* id = fm::parameter(ground, "MachineId");
    return id ? textOf(id) : "(none)";
}

// The names of the host functions called, of those given, in call order.
inline std::vector<std::string> calledOf(const std::vector<std::string>& names) {
    std::vector<std::string> called;
    for (const auto& c : interp::callLog())
        for (const std::string& n : names)
            if (c.name == n) called.push_back(n);
    return called;
}

// The body record of the block in a mechanism, null when none.
inline const Body* bodyOf(const Mechanism* m, const std::string& path) {
    for (int32_t i = 0; i < m->nbranches; ++i)
        for (int32_t k = 0; k < m->branch[i]->njoints; ++k) {
            const Body* b = m->branch[i]->body[k];
            if (b && b->blockName && path == b->blockName) return b;
        }
    return nullptr;
}

// ---- The library loaded by module name

class HostModule : public ::testing::Test {
protected:
    void SetUp() override {
        ut::captureOutput(true);
        host.load(MECHBUILD_LIBRARY_PATH, "mech_compiler");
    }
    void TearDown() override {
        // Records live in the process: every model a test made goes with it.
        for (double handle : models) {
            CloseMessage close;
            MechVisManager::instance().sendMessage(close, handle);
            ModelManager::instance().removeModel(handle);
        }
        setVisMachineCapture(nullptr);
        host.unload();
        ut::captureOutput(false);
    }
    CallResult registerDomain() {
        OwnedArray domain = own(fm::newDomainInfo());
        return host.call(1, 0, {domain.get()});
    }

    Host host;
    std::vector<double> models;
};

// ---- A model of two machines compiled through the callbacks

constexpr char kModel[] = "machines";

class CompiledModel : public HostModule {
protected:
    void SetUp() override {
        HostModule::SetUp();
        CallResult r = registerDomain();
        ASSERT_TRUE(r.ok()) << r.error().message << r.foreign();
        mechdiagram::Options options;
        options.model = kModel;
        pendulum = mechdiagram::drawPendulum(options);
        fourBar = mechdiagram::drawFourBar(-1, -1, "", kModel, false);
        model = fm::blockHandle(kModel);
        models.push_back(model);
    }

    void setMode(const std::string& status, const std::string& mode) {
        Args a;
        fm::setParameter(model, "SimulationStatus", a.text(status));
        fm::setParameter(model, "SimulationMode", a.text(mode));
    }
    // The record of the model, made when it has none.
    ModelRecord* record() { return ModelManager::instance().getModelRecord(model); }
    // A compile through the callbacks; the text of its error record, "" for none.
    std::string compile() {
        const void* error = fm::compile(kModel);
        return error ? static_cast<const fm::ErrorRecord*>(error)->text : "";
    }
    // The machine of the record whose root is that block.
    Machine* machineAt(double root) {
        for (Machine* m : record()->getMachines())
            if (m->getRoot() && m->getRoot()->getHandle() == root) return m;
        return nullptr;
    }
    Machine* pendulumMachine() { return machineAt(pendulum.ground); }
    Machine* fourBarMachine() { return machineAt(fourBar.grounds[0]); }
    std::vector<bool> reused() {
        std::vector<bool> flags;
        for (const CompileRecord_tag& r : record()->getCompileRecords()) flags.push_back(r.reused);
        return flags;
    }

    mechdiagram::Diagram pendulum;
    mechdiagram::FourBar fourBar;
    double model = -1;
};

}  // namespace hosttest

#endif
