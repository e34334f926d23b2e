// Fuzzes the mechanism records the engine stand-in reads by layout: the input is a recipe of
// branches, bodies, joints with their primitives, axes, initial conditions and sensors, and
// cut-joint constraints, and the machine data's assembly tolerances, each count, kind, index,
// array length and tolerance taken from the bytes, so that counts disagree with what the
// records hold. Every array is as long as its own count says (the engine can know no other
// length); what does not fit is refused with an EngineError, a record that loads is assembled
// and stepped a few times. Beside seeds refused early, the corpus holds machines that load: a
// pendulum, a double pendulum over two branches, two arms welded by a cut joint, four-bars cut
// by a hinge or a ball that assembly closes from their crank's initial condition, one closed
// from its cut hinge's own, one whose loop cannot close, one whose crank's initial condition
// lies past the toggle position the drawn parallelogram reaches on the way, and one whose cut
// hinge's initial condition disagrees with its crank's.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "corvex_standin/kinetra.hpp"
#include "corvex_standin/kinetra_records.hpp"

namespace {

namespace rec = corvex_standin::kinetra::rec;

struct Recipe {
    const uint8_t* data;
    std::size_t size, at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    int32_t pick(int32_t low, int32_t high) { return low + next() % (high - low + 1); }
};

// Storage of stable addresses for every record the recipe makes.
struct Store {
    std::deque<rec::Array> arrays;
    std::deque<std::vector<double>> values;
    std::deque<std::vector<rec::Array*>> arrayLists;
    std::deque<rec::ArrayList> lists;
    std::deque<std::vector<int32_t>> ints;
    std::deque<rec::CodeList> codes;
    std::deque<std::vector<double>> scales;
    std::deque<rec::Sensor> sensors;
    std::deque<rec::GeneralJoint> generals;
    std::deque<rec::Joint> joints;
    std::deque<rec::BodyEngine> bodyEngines;
    std::deque<rec::Body> bodies;
    std::deque<rec::Branch> branches;
    std::deque<std::vector<rec::Body*>> bodyLists;
    std::deque<std::vector<rec::Joint*>> jointLists;
    std::deque<rec::Constraint> constraints;

    rec::Array* array(Recipe& r, int32_t usual) {
        const int32_t n = r.next() % 4 == 0 ? r.pick(-1, 10) : usual;
        values.emplace_back(n > 0 ? static_cast<std::size_t>(n) : 0u);
        for (double& v : values.back()) v = (static_cast<double>(r.next()) - 128.0) / 32.0;
        arrays.push_back({0, 1, n, values.back().empty() ? nullptr : values.back().data()});
        return &arrays.back();
    }
    rec::CodeList* codeList(Recipe& r, int32_t n, int32_t low, int32_t high) {
        ints.emplace_back(n > 0 ? static_cast<std::size_t>(n) : 0u);
        for (int32_t& c : ints.back()) c = r.pick(low, high);
        codes.push_back({n, ints.back().empty() ? nullptr : ints.back().data()});
        return &codes.back();
    }
    rec::GeneralJoint* general(Recipe& r) {
        rec::GeneralJoint g{};
        const int32_t n = r.pick(-1, 3);
        g.primitives = codeList(r, n, 0, 5);
        const int32_t axes = r.pick(0, 3);
        arrayLists.emplace_back();
        for (int32_t a = 0; a < axes; ++a) arrayLists.back().push_back(array(r, 3));
        lists.push_back({axes, arrayLists.back().empty() ? nullptr : arrayLists.back().data()});
        g.axis = &lists.back();
        if (r.next() & 1) {
            g.icpoweredList = codeList(r, r.next() % 3 == 0 ? r.pick(0, 4) : n, 2, 6);
            g.icposition = array(r, n);
            g.icvelocity = array(r, n);
        }
        if (r.next() & 1) {
            rec::Sensor s{};
            s.n = static_cast<uint32_t>(r.pick(0, 3));
            ints.emplace_back(s.n);
            for (int32_t& p : ints.back()) p = r.pick(-2, 3);
            s.primitive = s.n ? ints.back().data() : nullptr;
            ints.emplace_back(s.n);
            for (int32_t& c : ints.back()) c = r.pick(7, 10);
            s.sensorType = s.n ? ints.back().data() : nullptr;
            scales.emplace_back(s.n, 1.0);
            s.outputScaling = s.n ? scales.back().data() : nullptr;
            sensors.push_back(s);
            g.sensor = &sensors.back();
        }
        generals.push_back(g);
        return &generals.back();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Recipe r{data, size};
    Store s;
    rec::Mechanism m{};
    rec::EngineError report{};
    m.engineError = &report;
    m.nbranches = r.pick(-1, 3);
    std::vector<rec::Branch*> branchList;
    std::vector<rec::Joint*> allJoints;
    for (int32_t i = 0; i < m.nbranches; ++i) {
        s.branches.push_back({});
        branchList.push_back(&s.branches.back());
    }
    for (rec::Branch* b : branchList) {
        b->njoints = r.pick(-1, 3);
        const int32_t pred = r.pick(0, m.nbranches);
        b->pred = pred < m.nbranches ? branchList[static_cast<std::size_t>(pred)] : nullptr;
        s.bodyLists.emplace_back();
        s.jointLists.emplace_back();
        for (int32_t k = 0; k < b->njoints; ++k) {
            rec::BodyEngine e{};
            e.J_0 = s.array(r, 9);
            e.pos_0 = s.array(r, 3);
            e.mass = s.array(r, 1);
            s.bodyEngines.push_back(e);
            s.bodies.push_back({nullptr, nullptr, nullptr, &s.bodyEngines.back(), nullptr});
            s.bodyLists.back().push_back(&s.bodies.back());
            rec::Joint j{};
            j.isReversed = r.next() & 1;
            j.pos_0 = s.array(r, 3);
            j.rel_0 = s.array(r, 3);
            j.type = r.next() % 5 == 0 ? r.pick(0, 5) : rec::GENERAL_JOINT;
            j.compile = s.general(r);
            s.joints.push_back(j);
            s.jointLists.back().push_back(&s.joints.back());
            allJoints.push_back(&s.joints.back());
        }
        b->body = s.bodyLists.back().empty() ? nullptr : s.bodyLists.back().data();
        b->joint = s.jointLists.back().empty() ? nullptr : s.jointLists.back().data();
    }
    m.branch = branchList.empty() ? nullptr : branchList.data();
    m.nconstraints = r.pick(-1, 2);
    std::vector<rec::Constraint*> constraintList;
    for (int32_t c = 0; c < m.nconstraints; ++c) {
        rec::Constraint k{};
        k.type = r.next() % 4 == 0 ? r.pick(0, 17) : rec::GENERAL_JOINT_CONSTRAINT;
        const auto joint = [&]() -> rec::Joint* {
            const int32_t i = r.pick(-1, static_cast<int32_t>(allJoints.size()) - 1);
            return i < 0 ? nullptr : allJoints[static_cast<std::size_t>(i)];
        };
        k.joint1 = joint();
        k.joint2 = joint();
        k.pos1_0 = s.array(r, 3);
        k.pos2_0 = s.array(r, 3);
        k.compile = s.general(r);
        s.constraints.push_back(k);
        constraintList.push_back(&s.constraints.back());
    }
    m.constraint = constraintList.empty() ? nullptr : constraintList.data();
    rec::MachineData machineData{};
    if (r.next() % 4 != 0) {
        machineData.linearAssemblyTolerance = (static_cast<double>(r.next()) - 16.0) * 1e-3;
        machineData.angularAssemblyTolerance = (static_cast<double>(r.next()) - 16.0) * 1e-3;
        m.data = &machineData;
    }
    corvex_standin::kinetra::Settings settings;
    settings.step = 1e-2;
    std::string error;
    if (corvex_standin::kinetra::attach(&m, settings, error)) {
        try {
            corvex_standin::kinetra::attached(&m)->run(0.05);
        } catch (const corvex_standin::kinetra::EngineError&) {
        }
        m.destroyEngine(&m);
    }
    return 0;
}
