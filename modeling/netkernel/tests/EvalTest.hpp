// The fixture of the dynamic-system tests: equation systems filled by hand, one group per
// equation, whose compiled methods read a row description from the group's set-up data.
#ifndef NETKERNEL_TESTS_EVALTEST_HPP
#define NETKERNEL_TESTS_EVALTEST_HPP

#include <cmath>
#include <cstring>
#include <list>

#include "KernelTest.hpp"
#include "corvex_standin/ut.hpp"
#include "netkernel/eval/EquationDataManager.hpp"
#include "netkernel/eval/Evaluator.hpp"
#include "netkernel/system/impl/EquationSystemInternal.hpp"
#include "netkernel/testsupport/DynamicSystemTestSupport.hpp"

namespace netkernel_test {

using namespace network_engine;

// What the methods of a hand-made equation compute over the group's inputs x:
// F = offset + sum c(i) x(i) (so that its derivative is c), M1 = M2 = mass, VMF = VMM2 = flag;
// the group methods MODE writes modes(k) = first mode + k, ZC zc(k) = x(0) - k.
struct Row {
    std::vector<double> c;
    double offset = 0.0;
    double mass = 0.0;
    unsigned char flag = 0;
    int32_t firstMode = 0;
    std::size_t numModes = 0;
    std::size_t numZcs = 0;
};

inline Row row(std::vector<double> c, double offset = 0.0, double mass = 0.0,
               unsigned char flag = 0) {
    Row r;
    r.c = std::move(c);
    r.offset = offset;
    r.mass = mass;
    r.flag = flag;
    return r;
}

// The set-up data of one group: its row, with counts of the data made and given back.
class RowSetup : public EquationGroupSetup {
public:
    void* createSetupData() override {
        ++created;
        return &row;
    }
    void releaseSetupData(void* data) override {
        if (data == &row) ++released;
    }
    Row row;
    int created = 0;
    int released = 0;
};

namespace rows {
inline Row const& of(NeEqMethodInput const* in) { return *static_cast<Row const*>(in->setupData); }
inline void f(NeEqMethodInput const* in, void* out) {
    Row const& r = of(in);
    double value = r.offset;
    for (std::size_t i = 0; i < r.c.size(); ++i) value += r.c[i] * in->values[i];
    *static_cast<double*>(out) = value;
}
inline void pattern(NeEqMethodInput const* in, void* out) {
    Row const& r = of(in);
    for (std::size_t i = 0; i < r.c.size(); ++i)
        static_cast<unsigned char*>(out)[i] = r.c[i] != 0.0;
}
inline void derivative(NeEqMethodInput const* in, void* out) {
    Row const& r = of(in);
    for (std::size_t i = 0; i < r.c.size(); ++i) static_cast<double*>(out)[i] = r.c[i];
}
inline void mass(NeEqMethodInput const* in, void* out) {
    *static_cast<double*>(out) = of(in).mass;
}
inline void flag(NeEqMethodInput const* in, void* out) {
    *static_cast<unsigned char*>(out) = of(in).flag;
}
inline void noPattern(NeEqMethodInput const* in, void* out) {
    std::memset(out, 0, of(in).c.size());
}
inline void modes(NeEqMethodInput const* in, void* out) {
    Row const& r = of(in);
    for (std::size_t k = 0; k < r.numModes; ++k)
        static_cast<int32_t*>(out)[k] = r.firstMode + static_cast<int32_t>(k);
}
inline void zeroCrossings(NeEqMethodInput const* in, void* out) {
    Row const& r = of(in);
    for (std::size_t k = 0; k < r.numZcs; ++k)
        static_cast<double*>(out)[k] = in->values[0] - static_cast<double>(k);
}
}  // namespace rows

// The group IR of the hand-made equations: F is offset + sum c(i) x(i); M1, M2 the mass;
// VMF, VMM2 the flag; MODE the group's slice of the mode input; ZC x(0).
class RowIr : public EquationGroupIrBuilder {
public:
    explicit RowIr(Row const& row) : fRow(row) {}
    pmir::Expression getEquationMethodIr(std::size_t, NeEqMethodIdTag id,
                                         EquationGroupIrInfo& info) override {
        pmir::Context const& ir = info.getFunction()->getContext();
        switch (id) {
            case NE_EQ_F: {
                pmir::Expression sum(ir, fRow.offset);
                for (std::size_t i = 0; i < fRow.c.size(); ++i)
                    sum = pmir::Expression(
                        pmir::OpId::ADD, sum,
                        pmir::Expression(pmir::OpId::MULTIPLY, pmir::Expression(ir, fRow.c[i]),
                                         info.getVariableIr(i)));
                return sum;
            }
            case NE_EQ_M1:
            case NE_EQ_M2:
                return pmir::Expression(ir, fRow.mass);
            default:
                return pmir::Expression(ir, fRow.flag);
        }
    }
    pmir::Expression getGroupMethodIr(NeEqGroupMethodIdTag id,
                                      EquationGroupIrInfo& info) override {
        return id == NE_EQ_GROUP_MODE ? info.getModesIr() : info.getVariableIr(0);
    }

private:
    Row const& fRow;
};

class EvalTest : public KernelTest {
protected:
    EvalTest() : builder(newBuilder(context(), "sys")) {}
    ~EvalTest() override {
        record.reset();
        system.reset();
        builder.reset();
    }

    // A scalar variable of the kind in the unit (in a sub-scope that prefers solverUnit, when
    // one is given).
    VariableElement& element(SolverVariableId::Type kind, std::string const& name,
                             std::string const& unit = "1", std::string const& solverUnit = "") {
        if (solverUnit.empty())
            return *addVariable(*builder, kind, name, t.unit(unit))->getElement(0);
        CurrentScopeManager scope = builder->enterScope(name + "_scope");
        builder->addUnit(t.unit(solverUnit));
        return *addVariable(*builder, kind, name, t.unit(unit))->getElement(0);
    }
    VariableElement& state(std::string const& name, std::string const& unit = "1",
                           std::string const& solverUnit = "") {
        return element(SolverVariableId::X, name, unit, solverUnit);
    }

    // A group over the inputs with one equation of the row; with family "F" the F methods,
    // "M1" also M1, "M2" also the M2 family, both defining the derivative of input
    // differential.
    Equation& equation(std::vector<VariableElement*> const& inputs, Row const& row,
                       std::string const& family = "F", std::size_t differential = 0) {
        RowSetup& setup = newSetup(row);
        EquationGroup& g = *builder->addEquationGroup(noItem);
        for (VariableElement* e : inputs) g.addInput(e);
        g.setSetup(&setup);
        g.setIrBuilder(&newIr(setup.row));
        Equation& e = g.addEquation();
        rowsOf[&g] = &setup.row;
        if (family != "none") {
            e.setMethod(NE_EQ_F, &rows::f);
            e.setMethod(NE_EQ_VMF, &rows::flag);
            e.setMethod(NE_EQ_DF_P, &rows::pattern);
            e.setMethod(NE_EQ_DF, &rows::derivative);
        }
        if (family == "M1") e.setMethod(NE_EQ_M1, &rows::mass);
        if (family == "M2") setM2(e);
        if (family == "M1" || family == "M2") e.setDifferentialInput(differential);
        return e;
    }
    // The row that an equation's methods read.
    Row& rowOf(Equation const& e) { return *rowsOf.at(&e.getEquationGroup()); }
    static void setM2(Equation& e) {
        e.setMethod(NE_EQ_M2, &rows::mass);
        e.setMethod(NE_EQ_DM2_P, &rows::noPattern);
        e.setMethod(NE_EQ_DM2, &rows::derivative);
        e.setMethod(NE_EQ_VMM2, &rows::flag);
    }
    // A group over one input with n modes (MODE) and z zero-crossings (ZC), without equations.
    EquationGroup& modeGroup(VariableElement& input, std::size_t n, std::size_t z,
                             int32_t firstMode = 0) {
        Row row;
        row.firstMode = firstMode;
        row.numModes = n;
        row.numZcs = z;
        RowSetup& setup = newSetup(row);
        EquationGroup& g = *builder->addEquationGroup(noItem);
        g.addInput(&input);
        g.setSetup(&setup);
        g.setIrBuilder(&newIr(setup.row));
        if (n) {
            g.setMethod(NE_EQ_GROUP_MODE, &rows::modes);
            g.setMethodSize(NE_EQ_GROUP_MODE, n);
        }
        if (z) {
            g.setMethod(NE_EQ_GROUP_ZC, &rows::zeroCrossings);
            g.setMethodSize(NE_EQ_GROUP_ZC, z);
        }
        return g;
    }
    EquationSystemInternal& build() {
        system.reset(builder->build());
        return internal();
    }
    EquationSystemInternal& internal() const {
        return static_cast<EquationSystemInternal&>(*system);
    }
    // The record of the built system.
    NeDynamicSystem& dynamicSystem() {
        if (!system) build();
        record.reset(system->createDynamicSystem());
        return *record;
    }
    Evaluator& evaluator() { return *Evaluator::getOwner(record.get()); }
    // The method callback of id at the input into the output.
    int call(NeDsMethodIdTag id, SystemInputData& in, void* output) {
        NeSystemInput input = in.record();
        return record->mMethods[id](record.get(), &input, static_cast<NeDsMethodOutput*>(output));
    }
    // The real values of a method at the input, through the record.
    std::vector<double> reals(NeDsMethodIdTag id, SystemInputData& in) {
        MethodOutput out(record.get(), id);
        EXPECT_EQ(0, call(id, in, out.get()));
        return out.reals();
    }
    std::vector<int32_t> ints(NeDsMethodIdTag id, SystemInputData& in) {
        MethodOutput out(record.get(), id);
        EXPECT_EQ(0, call(id, in, out.get()));
        return out.ints();
    }
    std::vector<int> bools(NeDsMethodIdTag id, SystemInputData& in) {
        MethodOutput out(record.get(), id);
        EXPECT_EQ(0, call(id, in, out.get()));
        return out.bools();
    }
    // The input the record asks for, with X filled from the solver values of the states.
    SystemInputData input(std::vector<double> const& x = {}) {
        SystemInputData in = inputFor(*record);
        for (std::size_t i = 0; i < x.size() && i < in.x.size(); ++i) in.x[i] = x[i];
        return in;
    }
    // Sets the state's value (in its own unit) in X, in solver units.
    static void set(SystemInputData& in, VariableElement const& state, double value) {
        in.x.at(state.getSpaceIndex(SolverVariableId::X)) = value / state.getScale();
    }
    static std::vector<std::string> assertionTexts() {
        std::vector<std::string> texts;
        for (auto const& a : corvex_standin::ut::assertions()) texts.push_back(a.text);
        return texts;
    }

    RowSetup& newSetup(Row const& row) {
        setups.emplace_back();
        setups.back().row = row;
        return setups.back();
    }
    RowIr& newIr(Row const& row) {
        irs.emplace_back(row);
        return irs.back();
    }

    // Declared first: the groups hand their set-up data back while the system goes.
    std::list<RowSetup> setups;
    std::list<RowIr> irs;
    std::map<EquationGroup const*, Row*> rowsOf;
    NoItem noItem;
    std::unique_ptr<EquationSystemBuilderImpl> builder;
    SystemPtr system;
    DynamicSystemPtr record;
};

}  // namespace netkernel_test

#endif
