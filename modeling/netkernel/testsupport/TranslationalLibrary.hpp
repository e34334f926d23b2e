// A component library made through the kernel's API, for the tests and demos of networks: the
// translational domain (across v [m/s], through f [N]) and a spring, a damper and a mass whose
// set-up code declares branches and adds one equation group of C functions that read the
// element's parameters; the spring-mass-damper network over them; and the helpers that reach
// an element's instance data and compile data by name and collect a build's errors.
// Header-only; programs that include it link the kernel's objects.
//
//   spring  (R, C; k = 10 N/m; x [m], x0 = 0.1 m)   v = R.v - C.v, f from R to C;
//                                                    der(x) = v;  f - k x = 0
//   damper  (R, C; b = 3 N s/m)                      v = R.v - C.v, f from R to C;  0 = b v - f
//   mass    (M; m = 1 kg; v [m/s], v0 = 0;           v = M.v;  m der(v) = M.f;
//            output y [m/s])                          y - v = 0
//
// Every group also writes its methods as IR over its inputs (an EquationGroupIrBuilder), for
// the generated dynamic-system methods.
//
// The network: spring R, damper R and mass M at node n1; spring C and damper C at the
// reference node; the mass's output y taken out of the network by the output signal "y".
//
// The chain of N masses and N springs: spring i between nodes i - 1 (C) and i (R), node 0 the
// reference, mass i at node i; every spring extension and mass velocity has a required initial
// value (0.1 m and 0), so that with x_i the extensions and v_i the velocities (v_0 = 0,
// x_(N+1) = 0): der(x_i) = v_i - v_(i-1) and m der(v_i) = k (x_(i+1) - x_i).
#ifndef NETKERNEL_TESTSUPPORT_TRANSLATIONALLIBRARY_HPP
#define NETKERNEL_TESTSUPPORT_TRANSLATIONALLIBRARY_HPP

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "datamgr/DataTypeRec.hpp"
#include "ir/Scope.hpp"
#include "ir/Type.hpp"
#include "netkernel/network/BuildException.hpp"
#include "netkernel/network/CompileData.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/network/ItemData.hpp"
#include "netkernel/network/Node.hpp"
#include "netkernel/network/Signal.hpp"
#include "netkernel/schema/Schemas.hpp"
#include "netkernel/system/VariableElement.hpp"
#include "netkernel/testsupport/KernelTestSupport.hpp"

namespace netkernel_testsupport {

// Instance data and compile data by name.

// The schema item of that name in an element's schema (own, then inherited non-private).
inline network_engine::SchemaItem const& schemaItem(network_engine::Element const& element,
                                                    std::string const& name) {
    network_engine::SchemaItem const* item = element.getSchemaManager().findItem(name);
    if (!item) throw std::runtime_error("no schema item " + name);
    return *item;
}

// The instance data of an element's schema item, as its data class D.
template <class D>
D& instanceData(network_engine::Element const& element, std::string const& name) {
    return dynamic_cast<D&>(*element.getSchemaDataManager().getData(schemaItem(element, name)));
}

inline network_engine::TerminalData& terminal(network_engine::Element const& element,
                                              std::string const& name) {
    return instanceData<network_engine::TerminalData>(element, name);
}

// The compile data (class CD) of a domain item of a terminal in an element's compile data.
template <class CD>
CD* terminalItem(network_engine::SchemaCompileDataManager& element,
                 network_engine::SchemaItem const& terminalItem, std::string const& item) {
    auto* data =
        dynamic_cast<network_engine::TerminalCompileData*>(element.getCompileData(terminalItem));
    if (!data) return nullptr;
    network_engine::SchemaCompileDataManager& domain = data->getTerminalCompileDataManager();
    network_engine::SchemaItem const* domainItem =
        domain.getSchemaDataManager().getSchemaManager().findItem(item);
    return domainItem ? dynamic_cast<CD*>(domain.getCompileData(*domainItem)) : nullptr;
}

// The same from set-up code: terminal t's item of the element being built.
template <class CD>
CD* terminalItem(network_engine::LibraryElementBuilder& builder, std::string const& t,
                 std::string const& item) {
    return terminalItem<CD>(builder.getSchemaCompileDataManager(),
                            schemaItem(builder.getElement(), t), item);
}

inline network_engine::AcrossVariableCompileData* across(
    network_engine::LibraryElementBuilder& builder, std::string const& t) {
    return terminalItem<network_engine::AcrossVariableCompileData>(builder, t, "v");
}

inline network_engine::ThroughVariableCompileData* through(
    network_engine::LibraryElementBuilder& builder, std::string const& t) {
    return terminalItem<network_engine::ThroughVariableCompileData>(builder, t, "f");
}

// Build errors.

// Destroys a caught build exception when it goes out of scope.
struct BuildExceptionDeleter {
    void operator()(network_engine::BuildException* e) const { network_engine::Base::destroy(e); }
};
using BuildExceptionPtr = std::unique_ptr<network_engine::BuildException, BuildExceptionDeleter>;

// The ids of the single errors of a build exception, in order.
inline std::vector<std::string> idsOf(network_engine::BuildException const& e) {
    std::vector<std::string> ids;
    for (unsigned long i = 0; i < e.getNurAderuzides(); ++i)
        ids.push_back(e.getException(i)->getId().str());
    return ids;
}

// The build exception f throws, or null when it throws none.
template <class F>
BuildExceptionPtr buildFailure(F f) {
    try {
        f();
    } catch (network_engine::BuildException* e) {
        return BuildExceptionPtr(e);
    }
    return nullptr;
}

// Holds a network reference.
struct NetworkDeleter {
    void operator()(network_engine::Network* network) const {
        network_engine::Network::destroy(network);
    }
};
using NetworkPtr = std::unique_ptr<network_engine::Network, NetworkDeleter>;

// The equation methods of the components. Set-up data hold the element's parameter value, read
// through the group's info when the set-up data are made.

namespace translational {

// A copy of the element's REAL parameter of that name in its compiled unit; 0 without one.
inline void* readParameter(network_engine::EquationGroupInfo const* info, char const* name) {
    auto* value = static_cast<double*>(std::calloc(1, sizeof(double)));
    data_manager::Value const* parameter = info ? info->getParameterValue(name) : nullptr;
    if (value && parameter && parameter->isResolved() &&
        parameter->getDimension().getNumElements() == 1)
        *value = *static_cast<double const*>(parameter->getGenericValue());
    return value;
}
inline void releaseParameter(void* data) { std::free(data); }
inline void* readStiffness(network_engine::EquationGroupInfo const* info) {
    return readParameter(info, "k");
}
inline void* readDamping(network_engine::EquationGroupInfo const* info) {
    return readParameter(info, "b");
}
inline void* readMass(network_engine::EquationGroupInfo const* info) {
    return readParameter(info, "m");
}
inline double parameter(NeEqMethodInput const* in) {
    return *static_cast<double const*>(in->setupData);
}

inline void writeOne(NeEqMethodInput const*, void* out) { *static_cast<double*>(out) = 1.0; }
inline void writeParameter(NeEqMethodInput const* in, void* out) {
    *static_cast<double*>(out) = parameter(in);
}
inline void writeFalse(NeEqMethodInput const*, void* out) { *static_cast<unsigned char*>(out) = 0; }
// The value of group input I: der(state) = input I.
template <int I>
void inputValue(NeEqMethodInput const* in, void* out) {
    *static_cast<double*>(out) = in->values[I];
}
// Per group input of N, the pattern (byte) or derivative (double) of input I alone.
template <int I, int N>
void inputPattern(NeEqMethodInput const*, void* out) {
    for (int i = 0; i < N; ++i) static_cast<unsigned char*>(out)[i] = i == I;
}
template <int I, int N>
void inputDerivative(NeEqMethodInput const*, void* out) {
    for (int i = 0; i < N; ++i) static_cast<double*>(out)[i] = i == I ? 1.0 : 0.0;
}
template <int N>
void noPattern(NeEqMethodInput const*, void* out) {
    for (int i = 0; i < N; ++i) static_cast<unsigned char*>(out)[i] = 0;
}
template <int N>
void noDerivative(NeEqMethodInput const*, void* out) {
    for (int i = 0; i < N; ++i) static_cast<double*>(out)[i] = 0.0;
}

// Spring, inputs (x, v, f): f - k x = 0 as constant coefficients.
inline void springCoefficients(void* setupData, double* c) {
    double k = *static_cast<double const*>(setupData);
    c[0] = -k;
    c[1] = 0.0;
    c[2] = 1.0;
}

// Damper, inputs (v, f): 0 = b v - f.
inline void damperForce(NeEqMethodInput const* in, void* out) {
    *static_cast<double*>(out) = parameter(in) * in->values[0] - in->values[1];
}
inline void damperPattern(NeEqMethodInput const*, void* out) {
    static_cast<unsigned char*>(out)[0] = 1;
    static_cast<unsigned char*>(out)[1] = 1;
}
inline void damperDerivative(NeEqMethodInput const* in, void* out) {
    static_cast<double*>(out)[0] = parameter(in);
    static_cast<double*>(out)[1] = -1.0;
}

// The F family of an equation: F with its mode flag, pattern and derivatives.
inline void setForcing(network_engine::Equation& e, NeEqMethod f, NeEqMethod pattern,
                       NeEqMethod derivative) {
    e.setMethod(NE_EQ_F, f);
    e.setMethod(NE_EQ_VMF, &writeFalse);
    e.setMethod(NE_EQ_DF_P, pattern);
    e.setMethod(NE_EQ_DF, derivative);
}

// The IR of the components' equations over the group's inputs: x(i) is the IR of group input
// i, a parameter the compiled value of the element's parameter.
inline pmir::Context const& irContext(network_engine::EquationGroupIrInfo& info) {
    return info.getFunction()->getContext();
}
inline pmir::Expression realIr(network_engine::EquationGroupIrInfo& info, double value) {
    return pmir::Expression(irContext(info), value);
}
inline pmir::Expression falseIr(network_engine::EquationGroupIrInfo& info) {
    return pmir::Expression(irContext(info), static_cast<unsigned char>(0));
}
inline pmir::Expression parameterIr(network_engine::EquationGroupIrInfo& info,
                                    char const* name) {
    data_manager::Value const* value = info.getParameter(name);
    if (!value || !value->isResolved() || value->getDimension().getNumElements() != 1)
        throw std::runtime_error(std::string("no value of parameter ") + name);
    return realIr(info, *static_cast<double const*>(value->getGenericValue()));
}

// A per-input method's value: a new local REAL column of the function being generated, its
// element k set to rows[k].
inline pmir::Expression columnIr(network_engine::EquationGroupIrInfo& info,
                                 std::vector<pmir::Expression> const& rows) {
    pmir::Function& function = *info.getFunction();
    pmir::Context const& ir = function.getContext();
    pmir::Scope& locals = function.getFunctionScope(pmir::FunctionScopeType::LOCALS);
    auto& column = dynamic_cast<pmir::Variable&>(
        locals.addGenericScopeItem(pmir::ScopeItemType::VARIABLE, locals.makeUniqueName("d")));
    column.setType(pmir::MatrixType(ir.getBuiltinType(pmu::DataTypeId::REAL),
                                    pmu::Dimension(rows.size(), 1)));
    pmir::Expression x(column);
    for (std::size_t k = 0; k < rows.size(); ++k)
        *x(pmir::Expression(ir, static_cast<int>(k))) = rows[k];
    return x;
}

// One group's methods as IR: (index in group, method id, info) -> expression; an equation
// method the group's code does not have is a test fault.
class ComponentIr : public network_engine::EquationGroupIrBuilder {
public:
    using Method = pmir::Expression (*)(std::size_t equation, NeEqMethodIdTag id,
                                        network_engine::EquationGroupIrInfo& info);
    explicit ComponentIr(Method method) : fMethod(method) {}

    pmir::Expression getEquationMethodIr(std::size_t equation, NeEqMethodIdTag id,
                                         network_engine::EquationGroupIrInfo& info) override {
        pmir::Expression e = fMethod(equation, id, info);
        if (e.isEmpty())
            throw std::runtime_error("no IR of equation " + std::to_string(equation) +
                                     " method " + std::to_string(id));
        return e;
    }
    pmir::Expression getGroupMethodIr(NeEqGroupMethodIdTag id,
                                      network_engine::EquationGroupIrInfo&) override {
        throw std::runtime_error("no IR of group method " + std::to_string(id));
    }

private:
    Method fMethod;
};

// Spring, inputs (x, v, f): der(x) = v, with mass coefficient 1.
inline pmir::Expression springIr(std::size_t equation, NeEqMethodIdTag id,
                                 network_engine::EquationGroupIrInfo& info) {
    if (equation != 0) return pmir::Expression(irContext(info));
    switch (id) {
        case NE_EQ_M1:
            return realIr(info, 1.0);
        case NE_EQ_F:
            return info.getVariableIr(1);
        case NE_EQ_DF:
            return columnIr(info, {realIr(info, 0.0), realIr(info, 1.0), realIr(info, 0.0)});
        case NE_EQ_VMF:
            return falseIr(info);
        default:
            return pmir::Expression(irContext(info));
    }
}

// Damper, inputs (v, f): b v - f.
inline pmir::Expression damperIr(std::size_t equation, NeEqMethodIdTag id,
                                 network_engine::EquationGroupIrInfo& info) {
    if (equation != 0) return pmir::Expression(irContext(info));
    switch (id) {
        case NE_EQ_F:
            return pmir::Expression(
                pmir::OpId::MINUS,
                pmir::Expression(pmir::OpId::MULTIPLY, parameterIr(info, "b"),
                                 info.getVariableIr(0)),
                info.getVariableIr(1));
        case NE_EQ_DF:
            return columnIr(info, {parameterIr(info, "b"), realIr(info, -1.0)});
        case NE_EQ_VMF:
            return falseIr(info);
        default:
            return pmir::Expression(irContext(info));
    }
}

// Mass, inputs (v, M.f): m der(v) = M.f.
inline pmir::Expression massIr(std::size_t equation, NeEqMethodIdTag id,
                               network_engine::EquationGroupIrInfo& info) {
    if (equation != 0) return pmir::Expression(irContext(info));
    switch (id) {
        case NE_EQ_M2:
            return parameterIr(info, "m");
        case NE_EQ_F:
            return info.getVariableIr(1);
        case NE_EQ_DF:
            return columnIr(info, {realIr(info, 0.0), realIr(info, 1.0)});
        case NE_EQ_DM2:
            return columnIr(info, {realIr(info, 0.0), realIr(info, 0.0)});
        case NE_EQ_VMF:
        case NE_EQ_VMM2:
            return falseIr(info);
        default:
            return pmir::Expression(irContext(info));
    }
}

// The mass's output, inputs (v, y): y - v = 0, linear with constant coefficients only.
inline pmir::Expression outputIr(std::size_t, NeEqMethodIdTag,
                                 network_engine::EquationGroupIrInfo& info) {
    return pmir::Expression(irContext(info));
}
inline void outputCoefficients(void*, double* c) {
    c[0] = -1.0;
    c[1] = 1.0;
}

// The element's scalar variables of these names as the group's inputs, in order.
// The group writes its IR through ir, which must outlive it.
inline network_engine::EquationGroup& newGroup(network_engine::LibraryElementBuilder& builder,
                                               std::vector<std::string> const& inputs,
                                               network_engine::EquationGroup::SetupFunction setup,
                                               network_engine::EquationGroupIrBuilder& ir) {
    network_engine::EquationGroup& group = *builder.addEquationGroup();
    for (std::string const& name : inputs) {
        network_engine::SolverVariable* v = builder.getVariable(name);
        if (!v) throw std::runtime_error("no variable " + name);
        group.addInput(v->getElement(0));
    }
    group.setSetupCleanupFunctions(setup, &releaseParameter);
    group.setIrBuilder(&ir);
    return group;
}

struct SpringEquation : network_engine::LibraryElementSetupEquation {
    void setup(network_engine::LibraryElementBuilder& builder) override {
        network_engine::EquationGroup& g =
            newGroup(builder, {"x", "v", "f"}, &readStiffness, fIr);
        network_engine::Equation& velocity = g.addEquation();
        velocity.setMethod(NE_EQ_M1, &writeOne);
        velocity.setDifferentialInput(0);
        setForcing(velocity, &inputValue<1>, &inputPattern<1, 3>, &inputDerivative<1, 3>);
        g.addEquation().setParameterMethod(NE_EQ_PARAM_C1, &springCoefficients);
    }
    ComponentIr fIr{&springIr};
};

struct DamperEquation : network_engine::LibraryElementSetupEquation {
    void setup(network_engine::LibraryElementBuilder& builder) override {
        network_engine::EquationGroup& g = newGroup(builder, {"v", "f"}, &readDamping, fIr);
        setForcing(g.addEquation(), &damperForce, &damperPattern, &damperDerivative);
    }
    ComponentIr fIr{&damperIr};
};

struct MassEquation : network_engine::LibraryElementSetupEquation {
    void setup(network_engine::LibraryElementBuilder& builder) override {
        network_engine::EquationGroup& g = newGroup(builder, {"v", "M.f"}, &readMass, fIr);
        network_engine::Equation& motion = g.addEquation();
        motion.setDifferentialInput(0);
        motion.setMethod(NE_EQ_M2, &writeParameter);
        motion.setMethod(NE_EQ_DM2_P, &noPattern<2>);
        motion.setMethod(NE_EQ_DM2, &noDerivative<2>);
        motion.setMethod(NE_EQ_VMM2, &writeFalse);
        setForcing(motion, &inputValue<1>, &inputPattern<1, 2>, &inputDerivative<1, 2>);
        newGroup(builder, {"v", "y"}, nullptr, fOutputIr)
            .addEquation()
            .setParameterMethod(NE_EQ_PARAM_C1, &outputCoefficients);
    }
    ComponentIr fIr{&massIr};
    ComponentIr fOutputIr{&outputIr};
};

// A two-terminal element: v = R.v - C.v and f from R to C, then its equation.
struct TwoTerminalSetup : network_engine::LibraryElementSetupInfo {
    explicit TwoTerminalSetup(network_engine::LibraryElementSetupEquation& equation)
        : fEquation(equation) {}
    void setup(network_engine::LibraryElementBuilder& builder, unsigned long level) override {
        builder.createAcrossBranch("v", across(builder, "R"), across(builder, "C"));
        builder.createThroughBranch("f", through(builder, "R"), through(builder, "C"));
        builder.addSetupEquation(&fEquation, level);
    }
    network_engine::LibraryElementSetupEquation& fEquation;
};

// The mass: its velocity is that of M, against the reference.
struct MassSetup : network_engine::LibraryElementSetupInfo {
    void setup(network_engine::LibraryElementBuilder& builder, unsigned long level) override {
        builder.addAcrossBranch(*builder.getVariable("v"), across(builder, "M"), nullptr);
        builder.addSetupEquation(&fEquation, level);
    }
    MassEquation fEquation;
};

}  // namespace translational

// Owns the schemas (one reference each) and their set-up code; must outlive every network
// built from it.
class TranslationalLibrary {
public:
    explicit TranslationalLibrary(KernelTestContext& t)
        : fT(t),
          fSpringSetup(fSpringEquation),
          fDamperSetup(fDamperEquation),
          domain(newDomain("translational", "mech.translational")),
          spring(newElement("Spring", "mech.Spring")),
          damper(newElement("Damper", "mech.Damper")),
          mass(newElement("Mass", "mech.Mass")) {
        variable<network_engine::AcrossVariable>(domain.getSchemaManager(),
                                                 network_engine::SchemaItemTypeId::ACROSS_VARIABLE,
                                                 "v", "m/s");
        variable<network_engine::ThroughVariable>(
            domain.getSchemaManager(), network_engine::SchemaItemTypeId::THROUGH_VARIABLE, "f",
            "N");

        for (char const* t : {"R", "C"}) addTerminal(spring, t);
        addParameter(spring, "k", 10.0, "N/m");
        componentVariable(spring, "x", 0.1, "m");
        spring.setSetupInfo(&fSpringSetup);

        for (char const* t : {"R", "C"}) addTerminal(damper, t);
        addParameter(damper, "b", 3.0, "N*s/m");
        damper.setSetupInfo(&fDamperSetup);

        addTerminal(mass, "M");
        addParameter(mass, "m", 1.0, "kg");
        componentVariable(mass, "v", 0.0, "m/s");
        addOutput(mass, "y", "m/s");
        mass.setSetupInfo(&fMassSetup);
    }
    ~TranslationalLibrary() {
        for (network_engine::LibraryItem* item : fItems) item->releaseReference();
    }
    TranslationalLibrary(TranslationalLibrary const&) = delete;
    TranslationalLibrary& operator=(TranslationalLibrary const&) = delete;

    // A new element schema of the library (no items, propagating), owned by the library.
    network_engine::ElementSchema& newElement(std::string const& name, std::string const& path) {
        auto& schema = dynamic_cast<network_engine::ElementSchema&>(
            *make(network_engine::LibraryItemTypeId::ELEMENT_SCHEMA, name));
        schema.setPath(path);
        return schema;
    }
    network_engine::DomainSchema& newDomain(std::string const& name, std::string const& path) {
        auto& schema = dynamic_cast<network_engine::DomainSchema&>(
            *make(network_engine::LibraryItemTypeId::DOMAIN_SCHEMA, name));
        schema.setPath(path);
        return schema;
    }
    // A terminal of the translational domain (or of another).
    network_engine::Terminal& addTerminal(network_engine::ElementSchema& schema,
                                          std::string const& name,
                                          network_engine::DomainSchema* of = nullptr) {
        auto& t = dynamic_cast<network_engine::Terminal&>(*schema.getSchemaManager().createItem(
            network_engine::SchemaItemTypeId::TERMINAL, name));
        t.setDomain(of ? *of : domain);
        return t;
    }
    // A REAL 1 x 1 output in the unit.
    network_engine::Output& addOutput(network_engine::ElementSchema& schema,
                                      std::string const& name, std::string const& unit) {
        auto& y = dynamic_cast<network_engine::Output&>(*schema.getSchemaManager().createItem(
            network_engine::SchemaItemTypeId::OUTPUT, name));
        y.setDataTypeRec(data_manager::DataTypeRec(*fT.data, pmu::DataTypeId::REAL,
                                                   pmu::Dimension(1, 1), fT.unit(unit)));
        return y;
    }
    // A REAL 1 x 1 parameter in the unit with that default.
    network_engine::Parameter& addParameter(network_engine::SchemaManagerClient& schema,
                                            std::string const& name, double value,
                                            std::string const& unit) {
        auto& p = dynamic_cast<network_engine::Parameter&>(*schema.getSchemaManager().createItem(
            network_engine::SchemaItemTypeId::PARAMETER, name));
        p.setDataTypeRec(data_manager::DataTypeRec(*fT.data, pmu::DataTypeId::REAL,
                                                   pmu::Dimension(1, 1), fT.unit(unit)));
        p.setDefaultValue(fT.real(value, unit));
        return p;
    }
    network_engine::ComponentVariable& componentVariable(network_engine::ElementSchema& schema,
                                                         std::string const& name, double initial,
                                                         std::string const& unit) {
        auto& v = variable<network_engine::ComponentVariable>(
            schema.getSchemaManager(), network_engine::SchemaItemTypeId::COMPONENT_VARIABLE, name,
            unit);
        v.setInitialValue(fT.real(initial, unit));
        return v;
    }
    template <class T>
    T& variable(network_engine::SchemaManager& schema, network_engine::SchemaItemTypeId::Type kind,
                std::string const& name, std::string const& unit) {
        auto& v = dynamic_cast<T&>(*schema.createItem(kind, name));
        v.setUnit(fT.unit(unit));
        return v;
    }

private:
    network_engine::LibraryItem* make(network_engine::LibraryItemTypeId::Type kind,
                                      std::string const& name) {
        fItems.push_back(network_engine::LibraryItemFactory::get()->create(kind, *fT.kernel, name));
        return fItems.back();
    }

    KernelTestContext& fT;
    std::vector<network_engine::LibraryItem*> fItems;
    translational::SpringEquation fSpringEquation;
    translational::DamperEquation fDamperEquation;
    translational::TwoTerminalSetup fSpringSetup;
    translational::TwoTerminalSetup fDamperSetup;
    translational::MassSetup fMassSetup;

public:
    network_engine::DomainSchema& domain;
    network_engine::ElementSchema& spring;
    network_engine::ElementSchema& damper;
    network_engine::ElementSchema& mass;
};

// The spring-mass-damper network "smd": its items, the output signal "y" of the mass's output
// and the initial values its build requires (spring x0 = 0.1 m and mass v0 = 0, both
// required).
struct SpringMassDamper {
    SpringMassDamper(network_engine::Context const& context, TranslationalLibrary& library)
        : network(context.createNetwork("smd")),
          assembly(network->getAssembly()),
          spring(addElement(library.spring, "spring")),
          damper(addElement(library.damper, "damper")),
          mass(addElement(library.mass, "mass")),
          n1(dynamic_cast<network_engine::InteriorNode&>(*assembly.addItem(
              network_engine::AssemblyItemTypeId::INTERIOR_NODE, "n1", &library.domain))) {
        for (network_engine::Element* e : {&spring, &damper}) {
            assembly.connect(terminal(*e, "R"), n1);
            assembly.connect(terminal(*e, "C"));
        }
        assembly.connect(terminal(mass, "M"), n1);
        addOutputSignal(assembly, mass);
        require(spring, "x");
        require(mass, "v");
    }

    // The system output "y" from the mass's output y.
    static network_engine::Signal& addOutputSignal(network_engine::Assembly& assembly,
                                                   network_engine::Element const& mass) {
        return dynamic_cast<network_engine::Signal&>(*assembly.addItem(
            network_engine::AssemblyItemTypeId::OUTPUT_SIGNAL, "y",
            &instanceData<network_engine::OutputData>(mass, "y")));
    }

    network_engine::LibraryElement& addElement(network_engine::ElementSchema const& schema,
                                               std::string const& name) {
        return addElement(assembly, schema, name);
    }
    // A new library element of the schema in the assembly.
    static network_engine::LibraryElement& addElement(network_engine::Assembly& assembly,
                                                      network_engine::ElementSchema const& schema,
                                                      std::string const& name) {
        return dynamic_cast<network_engine::LibraryElement&>(
            *assembly.addItem(network_engine::AssemblyItemTypeId::LIBRARY_ELEMENT, name, &schema));
    }
    static void require(network_engine::Element const& element, std::string const& name) {
        auto& data = instanceData<network_engine::ComponentVariableData>(element, name);
        data.setInitialValue(data.getInitialValue(), true);
    }

    NetworkPtr network;
    network_engine::Assembly& assembly;
    network_engine::LibraryElement& spring;
    network_engine::LibraryElement& damper;
    network_engine::LibraryElement& mass;
    network_engine::InteriorNode& n1;
};

// The chain "chain" of n masses and n springs (see the head of this file), assembled through
// the network API.
struct MassSpringChain {
    MassSpringChain(network_engine::Context const& context, TranslationalLibrary& library,
                    unsigned long n)
        : network(context.createNetwork("chain")), assembly(network->getAssembly()) {
        network_engine::InteriorNode* previous = nullptr;
        for (unsigned long i = 1; i <= n; ++i) {
            std::string const index = std::to_string(i);
            auto& node = dynamic_cast<network_engine::InteriorNode&>(*assembly.addItem(
                network_engine::AssemblyItemTypeId::INTERIOR_NODE, "n" + index, &library.domain));
            network_engine::LibraryElement& spring =
                SpringMassDamper::addElement(assembly, library.spring, "spring" + index);
            network_engine::LibraryElement& mass =
                SpringMassDamper::addElement(assembly, library.mass, "mass" + index);
            assembly.connect(terminal(spring, "R"), node);
            if (previous)
                assembly.connect(terminal(spring, "C"), *previous);
            else
                assembly.connect(terminal(spring, "C"));
            assembly.connect(terminal(mass, "M"), node);
            SpringMassDamper::require(spring, "x");
            SpringMassDamper::require(mass, "v");
            previous = &node;
        }
    }

    NetworkPtr network;
    network_engine::Assembly& assembly;
};


}  // namespace netkernel_testsupport

#endif
