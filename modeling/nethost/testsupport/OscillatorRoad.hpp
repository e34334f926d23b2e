// Header-only, for the oscillator demo, the benchmark and the tests of libnethost (and of the C
// module generation): the damped mass-spring oscillator made of library items whose equations
// are host-language equation functions. The domain "translational" (across v in m/s, through f
// in N), the components "Spring" (k), "Damper" (b) and "Mass" (m), each with a set-up function
// that declares its variables and hands the equation builder its equation function; the set-up
// and equation functions are host functions registered with the interpreter, and the equation
// functions compute only through the methods of the class "Matrix", as host code would. Beside
// them the force source "SineForce", whose equation is in time, drives the oscillator from rest.
// Everything goes through the object library's test API as the host calls it.
#ifndef NETHOST_TESTSUPPORT_OSCILLATORROAD_HPP
#define NETHOST_TESTSUPPORT_OSCILLATORROAD_HPP

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "corvex/interp.h"
#include "corvex_standin/interp.hpp"
#include "nethost/testsupport/HostRoad.hpp"

namespace nethost_road {

// The oscillator's values: k = 10 N/m, m = 1 kg, b = 3 N*s/m, x(0) = 0.1 m, v(0) = 0.
struct OscillatorValues {
    double k = 10, m = 1, b = 3, x0 = 0.1;
};

// The names the model chooses: the parameters of Spring, Damper and Mass, the spring's state,
// the domain's across and through variables (which the components' branches take), and the
// elements and node of a cell, followed by the cell's number when numbered.
struct OscillatorNames {
    std::string k = "k", b = "b", m = "m", x = "x", v = "v", f = "f";
    std::string spring = "s", damper = "d", mass = "m", node = "n";
    bool numbered = true;
};

// The closed form of m x'' + b x' + k x = 0 from x(0) = x0, x'(0) = 0 (underdamped).
struct DampedOscillator {
    explicit DampedOscillator(OscillatorValues const& v = OscillatorValues())
        : x0(v.x0), decay(v.b / (2 * v.m)), omega(std::sqrt(v.k / v.m - decay * decay)) {}
    double position(double t) const {
        return x0 * std::exp(-decay * t) * (std::cos(omega * t) + decay / omega * std::sin(omega * t));
    }
    double velocity(double t) const {
        return -x0 * std::exp(-decay * t) * (decay * decay + omega * omega) / omega * std::sin(omega * t);
    }
    double x0, decay, omega;
};

// The oscillator driven from rest (x(0) = x'(0) = 0) by a force source of f = A·sin(w·t) from its
// node to the reference. That through variable flows from the node into the source, so the mass
// feels -f: m x'' + b x' + k x = -A sin(w t). The steady state x_p = C sin(w t) + D cos(w t)
// gives (k - m w²) C - b w D = -A and (k - m w²) D + b w C = 0; the transient
// e^(-σt) (E cos(ω t) + G sin(ω t)), σ = b/2m, ω² = k/m - σ² (underdamped), takes x(0) = 0,
// E = -D, and x'(0) = 0, C w - σ E + ω G = 0.
struct ForcedOscillator {
    ForcedOscillator(OscillatorValues const& v, double amplitude, double frequency)
        : w(frequency), decay(v.b / (2 * v.m)), omega(std::sqrt(v.k / v.m - decay * decay)) {
        double const a = v.k - v.m * w * w, c = v.b * w;
        C = -amplitude * a / (a * a + c * c);
        D = amplitude * c / (a * a + c * c);
        E = -D;
        G = (decay * E - C * w) / omega;
    }
    double position(double t) const {
        return C * std::sin(w * t) + D * std::cos(w * t) +
               std::exp(-decay * t) * (E * std::cos(omega * t) + G * std::sin(omega * t));
    }
    double velocity(double t) const {
        return w * (C * std::cos(w * t) - D * std::sin(w * t)) +
               std::exp(-decay * t) * ((omega * G - decay * E) * std::cos(omega * t) -
                                       (decay * G + omega * E) * std::sin(omega * t));
    }
    double w, decay, omega, C, D, E, G;
};

// The names the road registers with the interpreter, each set-up function followed by its
// equation function.
inline std::vector<char const*> oscillatorFunctions() {
    return {"spring_setup", "spring_equations", "damper_setup", "damper_equations", "mass_setup", "mass_equations"};
}

// A matrix operator as the host dispatches it: the method of the operand that is a "Matrix".
inline Owned op(char const* name, std::vector<cxArray const*> const& args) {
    return own(first(corvex_standin::obd::callMethod(name, args)));
}
// A field of the host structure an equation function is given (it stays the structure's).
inline cxArray const* field(cxArray const* structure, char const* name) {
    cxArray const* f = structure && cxIsStruct(structure) ? cxGetField(structure, 0, name) : nullptr;
    if (!f) throw std::runtime_error(std::string("the equation function is given no ") + name);
    return f;
}
// The equation a == b in the unit of its operands, made a number: rows of different units are
// joined into the function's result only once each is a number.
inline Owned equation(cxArray const* a, cxArray const* b, char const* unit) {
    Owned residual = op("eqn", {a, b});
    Owned inverse = valueWithUnit(1, ("1/(" + std::string(unit) + ")").c_str());
    return op("times", {residual.get(), inverse.get()});
}

// Registers a host function of that name, which takes the equation builder.
template <class Body>
void defineSetupFunction(char const* name, Body body) {
    corvex_standin::interp::define(name, [body](int, cxArray**, int nrhs, cxArray** prhs) {
        if (nrhs > 0) body(prhs[0]);
    });
}
// Registers a host function of that name, which takes the inputs and the parameters structures
// and gives its equations.
template <class Body>
void defineEquationFunction(char const* name, Body body) {
    corvex_standin::interp::define(name, [body](int, cxArray** plhs, int nrhs, cxArray** prhs) {
        if (nrhs < 2) throw std::runtime_error("an equation function takes inputs and parameters");
        plhs[0] = body(prhs[0], prhs[1]).release();
    });
}

namespace oscillator_detail {

inline Owned handleOf(OBInterface* object) {
    Owned handle = own(corvex_standin::obd::handleOf(object));
    OBInterface::dispose(object);  // the handle holds it
    return handle;
}
inline Owned get(cxArray const* object, char const* property) {
    return own(corvex_standin::obd::get(objectOf(object), property));
}

inline void declareEquations(cxArray const* builder, char const* function) {
    Owned handle = functionHandle(function);
    invoke(builder, "equation", {handle.get()});
}

// A new schema builder of the class ("ElementSchemaBuilder" or "DomainSchemaBuilder"), its
// source file in folder (which ends in '/'), and an item of the kind added to one, with its value.
inline Owned schemaBuilder(char const* cls, char const* name, std::string const& folder) {
    Owned n = text(name), path = text(folder + name + ".ssc");
    return handleOf(corvex_standin::obd::construct(std::string("RozizarAdizir.") + cls, {n.get(), path.get()}));
}
inline void addItem(cxArray const* builder, char const* kind, char const* name, cxArray const* value) {
    Owned n = text(name);
    Owned created = invoke(builder, kind, {n.get()});
    invoke(created.get(), "init", {value});
}

}  // namespace oscillator_detail

// In a set-up function: the branch variables v (across) and f (through) of the domain
// "translational" from the builder's terminal a to its terminal b (the reference without b).
inline void declareBranch(cxArray const* builder, char const* a, char const* b,
                          OscillatorNames const& names = OscillatorNames()) {
    Owned ta = oscillator_detail::get(builder, a);
    Owned tb = b ? oscillator_detail::get(builder, b) : own(nullptr);
    for (std::string const* variable : {&names.v, &names.f}) {
        Owned name = text(*variable);
        Owned va = oscillator_detail::get(ta.get(), variable->c_str());
        Owned vb = tb ? oscillator_detail::get(tb.get(), variable->c_str()) : own(nullptr);
        std::vector<cxArray const*> args = {name.get(), va.get()};
        if (vb) args.push_back(vb.get());
        invoke(builder, variable == &names.v ? "branch_across" : "branch_through", args);
    }
}

// Registers the set-up and equation functions of the three components (with the default names):
//   Spring, from R to C: v, f, and the state x (m, from x0); der(x) == v, f == k*x;
//   Damper, from R to C: v, f; f == b*v;
//   Mass, from M to the reference: v (from 0), f; m*der(v) == f.
inline void defineOscillatorFunctions(OscillatorValues const& values = OscillatorValues(),
                                      OscillatorNames const& n = OscillatorNames()) {
    using namespace oscillator_detail;
    double const x0 = values.x0;
    defineSetupFunction("spring_setup", [x0, n](cxArray const* b) {
        declareBranch(b, "R", "C", n);
        Owned name = text(n.x), unit = text("m"), dim = dimension(1, 1);
        Owned x = invoke(b, "variable", {name.get(), dim.get(), unit.get()});
        Owned ic = valueWithUnit(x0, "m");
        corvex_standin::obd::set(objectOf(x.get()), "initial_condition", ic.get());
        declareEquations(b, "spring_equations");
    });
    defineEquationFunction("spring_equations", [n](cxArray const* in, cxArray const* p) {
        Owned dx = op("der", {field(in, n.x.c_str())});
        Owned kinematic = equation(dx.get(), field(in, n.v.c_str()), "m/s");
        Owned force = op("times", {field(p, n.k.c_str()), field(in, n.x.c_str())});
        Owned hooke = equation(field(in, n.f.c_str()), force.get(), "N");
        return op("vertcat", {kinematic.get(), hooke.get()});
    });
    defineSetupFunction("damper_setup", [n](cxArray const* b) {
        declareBranch(b, "R", "C", n);
        declareEquations(b, "damper_equations");
    });
    defineEquationFunction("damper_equations", [n](cxArray const* in, cxArray const* p) {
        Owned force = op("times", {field(p, n.b.c_str()), field(in, n.v.c_str())});
        return equation(field(in, n.f.c_str()), force.get(), "N");
    });
    defineSetupFunction("mass_setup", [n](cxArray const* b) {
        declareBranch(b, "M", nullptr, n);
        declareEquations(b, "mass_equations");
    });
    defineEquationFunction("mass_equations", [n](cxArray const* in, cxArray const* p) {
        Owned dv = op("der", {field(in, n.v.c_str())});
        Owned inertia = op("times", {field(p, n.m.c_str()), dv.get()});
        return equation(inertia.get(), field(in, n.f.c_str()), "N");
    });
}

inline void undefineOscillatorFunctions() {
    for (char const* name : oscillatorFunctions()) corvex_standin::interp::undefine(name);
}

// The finished schemas, their source files in folder (which ends in '/').
struct OscillatorSchemas {
    Owned domain = own(nullptr), spring = own(nullptr), damper = own(nullptr), mass = own(nullptr);
};

inline OscillatorSchemas oscillatorSchemas(std::string const& folder, OscillatorValues const& values = OscillatorValues(),
                                           OscillatorNames const& names = OscillatorNames()) {
    using namespace oscillator_detail;
    OscillatorSchemas s;
    Owned d = schemaBuilder("DomainSchemaBuilder", "translational", folder);
    addItem(d.get(), "variable", names.v.c_str(), valueWithUnit(0, "m/s").get());
    addItem(d.get(), "through_variable", names.f.c_str(), valueWithUnit(0, "N").get());
    s.domain = invoke(d.get(), "finish");

    struct Component {
        char const* name;
        std::vector<char const*> terminals;
        std::string const& parameter;
        double value;
        char const* unit;
        char const* setup;
        Owned* schema;
    };
    Component const components[] = {{"Spring", {"R", "C"}, names.k, values.k, "N/m", "spring_setup", &s.spring},
                                    {"Damper", {"R", "C"}, names.b, values.b, "N*s/m", "damper_setup", &s.damper},
                                    {"Mass", {"M"}, names.m, values.m, "kg", "mass_setup", &s.mass}};
    for (Component const& c : components) {
        Owned b = schemaBuilder("ElementSchemaBuilder", c.name, folder);
        for (char const* t : c.terminals) addItem(b.get(), "terminal", t, s.domain.get());
        addItem(b.get(), "parameter", c.parameter.c_str(), valueWithUnit(c.value, c.unit).get());
        Owned setup = functionHandle(c.setup);
        invoke(b.get(), "setup", {setup.get()});
        *c.schema = invoke(b.get(), "finish");
    }
    return s;
}

// The force source "SineForce" from R to C, of the parameters A (N) and w (1/s): v, f;
// f == A*sin(w*t), t being the equation function's time. Registers its set-up and equation
// functions, "sine_force_setup" and "sine_force_equations", and gives its finished schema, its
// source file in folder (which ends in '/'), on the domain of s.
inline Owned sineForceSchema(OscillatorSchemas const& s, std::string const& folder, double amplitude, double frequency) {
    using namespace oscillator_detail;
    defineSetupFunction("sine_force_setup", [](cxArray const* b) {
        declareBranch(b, "R", "C");
        declareEquations(b, "sine_force_equations");
    });
    defineEquationFunction("sine_force_equations", [](cxArray const* in, cxArray const* p) {
        Owned phase = op("times", {field(p, "w"), field(in, "t")});
        Owned wave = op("sin", {phase.get()});
        Owned force = op("times", {field(p, "A"), wave.get()});
        return equation(field(in, "f"), force.get(), "N");
    });
    Owned b = schemaBuilder("ElementSchemaBuilder", "SineForce", folder);
    for (char const* t : {"R", "C"}) addItem(b.get(), "terminal", t, s.domain.get());
    addItem(b.get(), "parameter", "A", valueWithUnit(amplitude, "N").get());
    addItem(b.get(), "parameter", "w", valueWithUnit(frequency, "1/s").get());
    Owned setup = functionHandle("sine_force_setup");
    invoke(b.get(), "setup", {setup.get()});
    return invoke(b.get(), "finish");
}

inline std::vector<char const*> sineForceFunctions() { return {"sine_force_setup", "sine_force_equations"}; }

// The oscillator's library items, their source files in folder (which ends in '/') and the
// equation libraries "build" makes in its "modules/" folder; the set-up and equation functions
// stay registered while the object lives.
class OscillatorLibrary {
public:
    explicit OscillatorLibrary(std::string const& folder, OscillatorValues const& values = OscillatorValues())
        : fModules(moduleFolder(folder)), fFunctions(values), fSchemas(oscillatorSchemas(folder, values)) {}
    OscillatorLibrary(OscillatorLibrary const&) = delete;
    OscillatorLibrary& operator=(OscillatorLibrary const&) = delete;

    OscillatorSchemas const& schemas() const { return fSchemas; }
    // The folder of the generated equation libraries (ends in '/').
    std::string const& modules() const { return fModules; }

private:
    // Set before the schemas are made: each schema's set-up info names its library in it.
    static std::string moduleFolder(std::string const& folder) {
        std::string const modules = folder + "modules/";
        corvex_standin::interp::setModuleFolder(modules);
        return modules;
    }
    struct Functions {
        explicit Functions(OscillatorValues const& values) { defineOscillatorFunctions(values); }
        ~Functions() { undefineOscillatorFunctions(); }
    };
    std::string fModules;
    Functions fFunctions;
    OscillatorSchemas fSchemas;
};

// The network of n cells: cell i holds the node ni, the mass mi at it and the spring si and
// the damper di from it to the node of cell i - 1 (the reference for cell 1), in the default
// names. n = 1 is the single oscillator.
inline Owned oscillatorChain(OscillatorSchemas const& s, std::size_t n, char const* name = "chain",
                             OscillatorNames const& names = OscillatorNames()) {
    using namespace oscillator_detail;
    Owned netName = text(name);
    Owned net = handleOf(corvex_standin::obd::construct("RozizarAdizir.Network", {netName.get()}));
    Owned previous = own(nullptr);  // the node of the cell before
    for (std::size_t i = 1; i <= n; ++i) {
        std::string const index = names.numbered ? std::to_string(i) : "";
        auto insert = [&](char const* method, std::string const& prefix, cxArray const* schema) {
            Owned itemName = text(prefix + index);
            return invoke(net.get(), method, {itemName.get(), schema});
        };
        Owned node = insert("node", names.node, s.domain.get());
        Owned mass = insert("element", names.mass, s.mass.get());
        Owned massTerminal = get(mass.get(), "M");
        invoke(net.get(), "connect", {massTerminal.get(), node.get()});
        for (Owned const& e : {insert("element", names.spring, s.spring.get()), insert("element", names.damper, s.damper.get())}) {
            Owned r = get(e.get(), "R"), c = get(e.get(), "C");
            invoke(net.get(), "connect", {r.get(), node.get()});
            if (previous) {
                invoke(net.get(), "connect", {c.get(), previous.get()});
            } else {
                invoke(net.get(), "connect", {c.get()});
            }
        }
        previous = std::move(node);
    }
    return net;
}

// The single cell of oscillatorChain, named name, with the element "f" of the schema force from
// its node "n1" to the reference.
inline Owned drivenOscillator(OscillatorSchemas const& s, cxArray const* force, char const* name = "driven") {
    using namespace oscillator_detail;
    Owned net = oscillatorChain(s, 1, name);
    Owned elementName = text("f");
    Owned element = invoke(net.get(), "element", {elementName.get(), force});
    Owned node = get(net.get(), "n1"), r = get(element.get(), "R"), c = get(element.get(), "C");
    invoke(net.get(), "connect", {r.get(), node.get()});
    invoke(net.get(), "connect", {c.get()});
    return net;
}

// Where the scalar variable of the path ("chain.s1.x") is in the DAE's state vector, from 0:
// the table lists one entry per state element, in order.
inline std::size_t stateIndex(cxArray const* dae, std::string const& path) {
    Owned table = oscillator_detail::get(dae, "VariableData");
    for (std::size_t k = 0; table && k < cxGetNumberOfElements(table.get()); ++k) {
        if (corvex_standin::cx::textOf(cxGetField(table.get(), k, "path")) == path)
            return k;
    }
    std::string known;
    for (std::size_t k = 0; table && k < cxGetNumberOfElements(table.get()); ++k)
        known += " " + corvex_standin::cx::textOf(cxGetField(table.get(), k, "path"));
    throw std::runtime_error("the DAE has no state " + path + ";" + known);
}

}  // namespace nethost_road

#endif
