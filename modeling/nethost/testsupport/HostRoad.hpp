// Header-only, for the simulation demo, the benchmark and the tests of libnethost: host values
// and objects made and called as host code does it, the test system made by row 21 of
// "ne_kqi" in the test host and its DAE made by "dae", as host objects.
#ifndef NETHOST_TESTSUPPORT_HOSTROAD_HPP
#define NETHOST_TESTSUPPORT_HOSTROAD_HPP

#include <stdexcept>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/interp.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/obd.hpp"

namespace nethost_road {

using Owned = corvex_standin::cx::OwnedArray;
using corvex_standin::cx::own;

// A std::runtime_error for a call that did not return.
inline void check(corvex_standin::cxe::CallResult const& r) {
    if (!r.ok())
        throw std::runtime_error(r.outcome() == corvex_standin::cxe::CallResult::Outcome::HostError
                                     ? r.error().id + ": " + r.error().message
                                     : r.foreign());
}

// The interface behind a 1 x 1 object handle; null for anything else.
inline OBInterface* objectOf(cxArray const* handle) {
    return handle && cxGetClassID(handle) == cxOBJECT_CLASS && cxGetNumberOfElements(handle) == 1
               ? static_cast<OBInterface*>(cxGetObjects(handle)[0])
               : nullptr;
}

// The first result of a method, the others destroyed.
inline cxArray* first(std::vector<cxArray*> results) {
    for (std::size_t k = 1; k < results.size(); ++k) cxDestroyArray(results[k]);
    return results.empty() ? nullptr : results[0];
}

// The first result of a method of the object behind the handle.
inline Owned invoke(cxArray const* object, char const* method, std::vector<cxArray const*> const& args = {}) {
    return own(first(corvex_standin::obd::invoke(objectOf(object), method, args)));
}
inline Owned text(std::string const& s) { return own(cxCreateString(s.c_str())); }
inline Owned scalar(double v) { return own(cxCreateDoubleScalar(v)); }
// {v, unit}, as the value data type takes it.
inline Owned valueWithUnit(double v, char const* unit) {
    cxArray* c = cxCreateCellMatrix(1, 2);
    cxSetCell(c, 0, cxCreateDoubleScalar(v));
    cxSetCell(c, 1, cxCreateString(unit));
    return own(c);
}
inline Owned dimension(double m, double n) {
    cxArray* d = cxCreateDoubleMatrix(1, 2, cxREAL);
    cxGetPr(d)[0] = m;
    cxGetPr(d)[1] = n;
    return own(d);
}

// The "SpringMassDamper" test system of row 21, with its default parameters.
inline Owned testSystem(corvex_standin::cxe::Host& host) {
    Owned name = own(cxCreateString("SpringMassDamper"));
    corvex_standin::cxe::CallResult r = host.call(20, 1, {name.get()});
    check(r);
    return own(cxDuplicateArray(r.output(0)));
}

// "dae"(default SolverParameters, linearAlgebra, profiling) of a "DynamicSystem" object.
inline Owned daeOf(cxArray const* system, char const* linearAlgebra, bool profiling = false) {
    namespace obd = corvex_standin::obd;
    OBInterface* defaults = obd::construct("RozizarAdizir.SolverParameters", {});
    Owned parameters = own(obd::handleOf(defaults));
    OBInterface::dispose(defaults);  // the handle holds it
    Owned la = own(cxCreateString(linearAlgebra));
    Owned prof = own(cxCreateLogicalScalar(profiling));
    Owned dae = own(first(obd::invoke(objectOf(system), "dae", {parameters.get(), la.get(), prof.get()})));
    if (!objectOf(dae.get())) throw std::runtime_error("\"dae\" gave no object");
    return dae;
}

// A handle on the host function of that name, as str2func makes it.
inline Owned functionHandle(char const* name) {
    cxArray* in[1] = {cxCreateString(name)};
    cxArray* handle = nullptr;
    inCallFcn(1, &handle, 1, in, "str2func");
    cxDestroyArray(in[0]);
    return own(handle);
}

// A 1 x 1 structure of double fields, as the simulate gateway takes its solver parameters.
inline Owned solverParameters(std::vector<std::pair<char const*, double>> const& fields) {
    std::vector<char const*> names;
    for (auto const& f : fields) names.push_back(f.first);
    Owned s = own(cxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data()));
    for (std::size_t k = 0; k < fields.size(); ++k)
        cxSetFieldByNumber(s.get(), 0, static_cast<int>(k), cxCreateDoubleScalar(fields[k].second));
    return s;
}

// The structure of solver parameters with the text field name, which it did not have, set to
// value, as for the solvers' "LinearSolver".
inline Owned withText(Owned parameters, char const* name, char const* value) {
    cxSetFieldByNumber(parameters.get(), 0, cxAddField(parameters.get(), name), cxCreateString(value));
    return parameters;
}

// Row 18 of "ne_kqi", the simulate gateway, on the DAE from 0 to stop with the solver of that
// name and its parameters, then the inputs more (an input function's name); nlhs outputs
// (times, outputs, states). Throws when the call fails.
inline corvex_standin::cxe::CallResult simulate(corvex_standin::cxe::Host& host, cxArray const* dae, char const* solver,
                                                double stop, cxArray const* parameters, int nlhs,
                                                std::vector<cxArray const*> const& more = {}) {
    Owned name = text(solver);
    Owned times = own(cxCreateDoubleMatrix(1, 2, cxREAL));
    cxGetPr(times.get())[1] = stop;
    std::vector<cxArray const*> inputs = {dae, name.get(), times.get(), parameters};
    inputs.insert(inputs.end(), more.begin(), more.end());
    corvex_standin::cxe::CallResult r = host.call(18 - 1, nlhs, inputs);
    check(r);
    return r;
}

}  // namespace nethost_road

#endif
