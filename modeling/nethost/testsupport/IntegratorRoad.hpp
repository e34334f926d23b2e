// Header-only, for the integrator demo and the tests of libnethost: a component "Integrator"
// whose set-up function declares the run-time block "integrator", a network of one such
// element fed by three input signals, and where the system built from it expects each input.
// Everything goes through the object library's test API as host code would call it.
#ifndef NETHOST_TESTSUPPORT_INTEGRATORROAD_HPP
#define NETHOST_TESTSUPPORT_INTEGRATORROAD_HPP

#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvex_standin/interp.hpp"
#include "nethost/testsupport/HostRoad.hpp"

namespace nethost_road {

// The values the block reads, in its order: input, reset trigger, reset value, output, state
// and cached trigger.
inline std::vector<char const*> integratorValues() { return {"u", "trigger", "reset", "y", "x", "cached"}; }

// The set-up function's work on its equation builder: the state x from 0, the discrete
// variable "cached" and the custom equation "integrator" over element 1 of each declared name.
inline void declareIntegrator(cxArray const* builder, std::vector<char const*> const& declared) {
    namespace obd = corvex_standin::obd;
    Owned x = invoke(builder, "variable", {text("x").get(), dimension(1, 1).get(), text("1").get()});
    obd::set(objectOf(x.get()), "initial_condition", valueWithUnit(0, "1").get());
    invoke(builder, "discrete", {text("cached").get(), dimension(1, 1).get(), text("1").get()});
    OBInterface* info = obd::construct("RozizarAdizir.CustomEquationInfo", {text("integrator").get()});
    Owned handle = own(obd::handleOf(info));
    OBInterface::dispose(info);  // the handle holds it
    for (char const* name : declared) invoke(handle.get(), "variable", {text(name).get(), scalar(1).get()});
    invoke(builder, "equation", {handle.get()});
}

// The finished element schema "Integrator" (source file path): inputs u, trigger and reset,
// output y, all of unit 1, and the set-up function of the handle.
inline Owned integratorSchema(cxArray const* setup, std::string const& path) {
    namespace obd = corvex_standin::obd;
    OBInterface* builder = obd::construct("RozizarAdizir.ElementSchemaBuilder", {text("Integrator").get(), text(path).get()});
    Owned b = own(obd::handleOf(builder));
    OBInterface::dispose(builder);
    for (char const* name : {"u", "trigger", "reset"})
        invoke(invoke(b.get(), "input", {text(name).get()}).get(), "init", {valueWithUnit(0, "1").get()});
    invoke(invoke(b.get(), "output", {text("y").get()}).get(), "init", {valueWithUnit(0, "1").get()});
    invoke(b.get(), "setup", {setup});
    return invoke(b.get(), "finish");
}

// The network "plant": the input signals in1, in2 and in3 feed u, the trigger and the reset
// value of the element "I" of the schema, whose y drives the output "out".
inline Owned integratorNetwork(cxArray const* schema) {
    namespace obd = corvex_standin::obd;
    OBInterface* network = obd::construct("RozizarAdizir.Network", {text("plant").get()});
    Owned net = own(obd::handleOf(network));
    OBInterface::dispose(network);
    Owned element = invoke(net.get(), "element", {text("I").get(), schema});
    char const* fields[] = {"type", "dimension", "unit"};
    Owned real = own(cxCreateStructMatrix(1, 1, 3, fields));
    cxSetFieldByNumber(real.get(), 0, 0, cxCreateString("real"));
    cxSetFieldByNumber(real.get(), 0, 1, cxDuplicateArray(dimension(1, 1).get()));
    cxSetFieldByNumber(real.get(), 0, 2, cxCreateString("1"));
    char const* const feeds[][2] = {{"in1", "u"}, {"in2", "trigger"}, {"in3", "reset"}};
    for (auto const& feed : feeds) {
        Owned signal = invoke(net.get(), "input", {text(feed[0]).get(), real.get()});
        Owned port = own(obd::get(objectOf(element.get()), feed[1]));
        invoke(net.get(), "connect", {port.get(), signal.get()});
    }
    Owned y = own(obd::get(objectOf(element.get()), "y"));
    invoke(net.get(), "output", {text("out").get(), y.get()});
    return net;
}

// The input function of that name, registered with the interpreter: at time t it gives
// u = cos t, the reset trigger t - resetTime and the reset value 0, at the slots of in1, in2
// and in3 in the system's input vector (inputSlots below), which must outlive its calls.
inline void defineIntegratorInputs(char const* name, double resetTime, std::array<std::size_t, 3> const* slots) {
    corvex_standin::interp::define(name, [resetTime, slots](int, cxArray** plhs, int, cxArray** prhs) {
        double const t = cxGetScalar(prhs[0]);
        plhs[0] = cxCreateDoubleMatrix(3, 1, cxREAL);
        double* v = cxGetPr(plhs[0]);
        v[(*slots)[0]] = std::cos(t);
        v[(*slots)[1]] = t - resetTime;
        v[(*slots)[2]] = 0;
    });
}

// Where the values of in1, in2 and in3 go in the input vector of the system (from 0): the
// system orders its inputs as the kernel orders their variables and lists them by name, each
// with its "Index" (from 1) into that vector.
inline std::array<std::size_t, 3> inputSlots(cxArray const* system) {
    namespace obd = corvex_standin::obd;
    Owned list = own(obd::get(objectOf(system), "Input"));
    if (cxGetNumberOfElements(list.get()) != 3) throw std::runtime_error("the system has no three inputs");
    std::array<std::size_t, 3> slots{};
    for (std::size_t k = 0; k < 3; ++k) {
        auto* entry = static_cast<OBInterface*>(cxGetObjects(list.get())[k]);
        std::string const name = corvex_standin::cx::textOf(own(obd::get(entry, "Name")).get());
        double const index = cxGetScalar(own(obd::get(entry, "Index")).get());
        if (name != "in" + std::to_string(k + 1) || !(index >= 1 && index <= 3))
            throw std::runtime_error("unexpected input " + name);
        slots[k] = static_cast<std::size_t>(index) - 1;
    }
    return slots;
}

}  // namespace nethost_road

#endif
