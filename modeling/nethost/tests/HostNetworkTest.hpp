// Shared by the tests of networks and of the equation builder: host objects made, called and
// read through the object library's test API and held by their host handles, schemas built
// through the schema builder classes, set-up functions registered with the interpreter, and
// networks made through the class "Network".
#ifndef NETWORK_ENGINE_TESTS_HOSTNETWORKTEST_HPP
#define NETWORK_ENGINE_TESTS_HOSTNETWORKTEST_HPP

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "corvex_standin/obd.hpp"
#include "hostctx/datahost/tests/DataHostTestSupport.hpp"
#include "nethost/tests/NetHostTestSupport.hpp"

namespace nethost_test {

namespace obd = corvex_standin::obd;

// The interface behind a 1 x 1 object handle; null for anything else.
inline OBInterface* objectIn(cxArray const* handle) {
    return handle && cxGetClassID(handle) == cxOBJECT_CLASS && cxGetNumberOfElements(handle) == 1
               ? static_cast<OBInterface*>(cxGetObjects(handle)[0])
               : nullptr;
}

inline std::string classOf(cxArray const* handle) {
    OBInterface* o = objectIn(handle);
    return o ? o->getClass()->getFullName() : std::string("<no object>");
}

// The object library's host objects, each held by the handle the test keeps.
struct Objects {
    static Owned construct(std::string const& cls, std::vector<cxArray const*> const& args) {
        OBInterface* o = obd::construct("RozizarAdizir." + cls, args);
        Owned handle = own(obd::handleOf(o));
        OBInterface::dispose(o);  // the handle holds it
        return handle;
    }
    // The first result of a method (null without one); the others are destroyed.
    static Owned call(cxArray const* object, char const* method, std::vector<cxArray const*> const& args = {}) {
        std::vector<cxArray*> r = obd::invoke(objectIn(object), method, args);
        for (std::size_t k = 1; k < r.size(); ++k) cxDestroyArray(r[k]);
        return own(r.empty() ? nullptr : r[0]);
    }
    static Owned get(cxArray const* object, char const* property) { return own(obd::get(objectIn(object), property)); }
    static void set(cxArray const* object, char const* property, cxArray const* value) {
        obd::set(objectIn(object), property, value);
    }
    static std::vector<std::string> texts(cxArray const* a) {
        std::vector<std::string> t;
        for (std::size_t k = 0; a && cxIsCell(a) && k < cxGetNumberOfElements(a); ++k)
            t.push_back(textOf(cxGetCell(a, k)));
        return t;
    }
    // {value, unit}, as the value data type takes it.
    static Owned valueWithUnit(double v, char const* unit) {
        return own(datahost_test::pair(cxCreateDoubleScalar(v), text(unit)));
    }
    // A scalar real data type in the unit.
    static Owned realType(char const* unit) {
        char const* fields[] = {"type", "dimension", "unit"};
        cxArray* s = cxCreateStructMatrix(1, 1, 3, fields);
        cxSetFieldByNumber(s, 0, 0, text("real"));
        cxSetFieldByNumber(s, 0, 1, row({1, 1}));
        cxSetFieldByNumber(s, 0, 2, text(unit));
        return own(s);
    }
    static Owned empty() { return own(cxCreateDoubleMatrix(0, 0, cxREAL)); }
};

// libnethost in the test host with the tests' units, and what the tests build from it.
class HostNetworkTest : public datahost_test::DataHostTest, protected NetHostRows, protected Objects {
protected:
    ~HostNetworkTest() override {
        for (std::string const& name : functions) interp::undefine(name);
    }

    // A handle on a host function of that name that runs fn with the handle of its one input
    // (a set-up function is given the equation builder).
    Owned setupFunction(std::string const& name, std::function<void(cxArray* builder)> fn) {
        interp::define(name, [fn](int, cxArray**, int nrhs, cxArray** prhs) { fn(nrhs > 0 ? prhs[0] : nullptr); });
        functions.push_back(name);
        cxArray* in[1] = {text(name)};
        cxArray* handle = nullptr;
        inCallFcn(1, &handle, 1, in, "str2func");
        cxDestroyArray(in[0]);
        return own(handle);
    }

    // A schema builder of the class named name, its source file in the test's folder.
    Owned schemaBuilder(char const* cls, char const* name) {
        Owned n = own(text(name));
        Owned path = own(text(folder.file(std::string(name) + ".ssc", "component\n")));
        return construct(cls, {n.get(), path.get()});
    }
    // The builder's new item of the kind, named name.
    static Owned addItem(cxArray const* builder, char const* method, char const* name) {
        Owned n = own(text(name));
        return call(builder, method, {n.get()});
    }
    static void init(cxArray const* item, cxArray const* value) { call(item, "init", {value}); }
    static void setAccess(cxArray const* item, char const* access) {
        Owned a = own(text(access));
        set(item, "Access", a.get());
    }

    // The domain "translational": across "v" in m/s, through "f" in N (finished).
    Owned translational() {
        Owned d = schemaBuilder("DomainSchemaBuilder", "translational");
        Owned v = addItem(d.get(), "variable", "v");
        Owned mps = valueWithUnit(0, "m/s");
        init(v.get(), mps.get());
        Owned f = addItem(d.get(), "through_variable", "f");
        Owned newton = valueWithUnit(0, "N");
        init(f.get(), newton.get());
        return call(d.get(), "finish");
    }
    // A terminal of the domain.
    static Owned terminal(cxArray const* builder, char const* name, cxArray const* domain) {
        Owned t = addItem(builder, "terminal", name);
        init(t.get(), domain);
        return t;
    }
    // A parameter with a value in the unit.
    static Owned parameter(cxArray const* builder, char const* name, double v, char const* unit) {
        Owned p = addItem(builder, "parameter", name);
        Owned value = valueWithUnit(v, unit);
        init(p.get(), value.get());
        return p;
    }
    // A scalar input or output in the unit.
    static Owned port(cxArray const* builder, char const* kind, char const* name, char const* unit) {
        Owned p = addItem(builder, kind, name);
        Owned value = valueWithUnit(0, unit);
        init(p.get(), value.get());
        return p;
    }

    Owned network(char const* name) {
        Owned n = own(text(name));
        return construct("Network", {n.get()});
    }
    // The network's (or builder's) new item through an insertion method.
    static Owned insert(cxArray const* owner, char const* method, char const* name, cxArray const* argument) {
        Owned n = own(text(name));
        return call(owner, method, {n.get(), argument});
    }
    // The id and message of the host error "build" raises; empty when the network builds.
    static std::pair<std::string, std::string> buildError(cxArray const* network) {
        try {
            call(network, "build");
        } catch (KqExceptionEnvelope const& e) {
            return {e.GetIdentifier(), e.GetMessage()};
        }
        return {};
    }
    // The element's datum of the schema item of that name (a TerminalData, InputData, ...).
    static Owned datum(cxArray const* element, char const* item) { return get(element, item); }

    TempFolder folder;
    std::vector<std::string> functions;
};

}  // namespace nethost_test

#endif
