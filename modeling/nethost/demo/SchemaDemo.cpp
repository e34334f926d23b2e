// Builds a translational domain and a spring's schema through the host classes of libnethost,
// as host code does, and prints the finished schemas' "items" and the properties of each item.
#include <cstdio>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/obd.hpp"
#include "hostctx/demo/HostDemoMain.hpp"
#include "nethost/LibraryItemObc.hpp"
#include "nethost/demo/DemoUnits.hpp"

namespace {

namespace obd = corvex_standin::obd;
using corvex_standin::cx::own;
using corvex_standin::cx::textOf;
using Owned = corvex_standin::cx::OwnedArray;

// Reads element 0 unconditionally, so the handle must be a non-empty object array; brief tests for
// empty before it calls this.
OBInterface* objectOf(cxArray const* handle) { return static_cast<OBInterface*>(cxGetObjects(handle)[0]); }

// One line's worth of a property value.
std::string brief(cxArray const* a) {
    // The null test has to come first, as each later test reads the array. A null can come from
    // call, which gives one when a method returns no outputs.
    if (!a) return "[]";
    if (cxIsChar(a)) return "'" + textOf(a) + "'";
    if (cxGetClassID(a) == cxOBJECT_CLASS) {
        if (cxIsEmpty(a)) return "[]";
        OBInterface* o = objectOf(a);
        std::string s = std::string("<") + o->getClass()->getName();
        // The name is read only when the class has such a property, so an object of any other
        // class prints as its class name alone.
        if (o->getProperty("name")) s += " " + textOf(own(obd::get(o, "name")).get());
        return s + ">";
    }
    if (cxIsCell(a)) {
        std::string s = "{";
        // Nested values recurse, so a cell holding 10 and N/m prints as {10, 'N/m'}. run compares
        // this exact text, separators and quotes included.
        for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k) s += (k ? ", " : "") + brief(cxGetCell(a, k));
        return s + "}";
    }
    if (cxIsStruct(a)) {
        std::string s = "(";
        // Only element 0 of a struct array is shown, as name and value pairs.
        for (int f = 0; f < cxGetNumberOfFields(a); ++f)
            s += std::string(f ? ", " : "") + cxGetFieldNameByNumber(a, f) + " " + brief(cxGetFieldByNumber(a, 0, f));
        return s + ")";
    }
    if (cxIsEmpty(a)) return "[]";
    std::string s = cxGetNumberOfElements(a) > 1 ? "[" : "";
    // What is left is taken as numeric and listed in storage order, without its dimensions;
    // brackets appear only for more than one element.
    for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k) {
        double d = 0;
        // Elements are converted one at a time from their own class, so the offset is in bytes:
        // with 4-byte elements, k = 2 reads at byte 8.
        cxConvertBufferToType(&d, cxDOUBLE_CLASS, static_cast<char const*>(cxGetData(a)) + k * cxGetElementSize(a),
                              cxGetClassID(a), 1);
        char number[32];
        std::snprintf(number, sizeof number, "%s%g", k ? " " : "", d);
        s += number;
    }
    return s + (cxGetNumberOfElements(a) > 1 ? "]" : "");
}

// Callers may pass text(...).get() straight into a call, because the temporary owner lives until
// the end of that full expression.
Owned text(std::string const& s) { return own(cxCreateString(s.c_str())); }

// Makes the 1 x 2 cell of number and unit that init is given, for example {10, 'N/m'}. Only the
// outer cell gets an owner.
Owned value(double v, char const* unit) {
    cxArray* cell = cxCreateCellMatrix(1, 2);
    cxSetCell(cell, 0, cxCreateDoubleScalar(v));
    cxSetCell(cell, 1, cxCreateString(unit));
    return own(cell);
}

// Keeps the first output and destroys the others, so a caller has one array to own. The arguments
// are borrowed and stay with the caller.
Owned call(OBInterface* o, char const* method, std::vector<cxArray const*> const& args = {}) {
    std::vector<cxArray*> out = obd::invoke(o, method, args);
    for (std::size_t k = 1; k < out.size(); ++k) cxDestroyArray(out[k]);
    return own(out.empty() ? nullptr : out[0]);
}

Owned add(OBInterface* schema, char const* method, char const* name) { return call(schema, method, {text(name).get()}); }

void init(Owned const& item, cxArray const* v) { call(objectOf(item.get()), "init", {v}); }
void markup(Owned const& item, char const* t) { call(objectOf(item.get()), "markup", {text(t).get()}); }

// The finished schema's items, then each item's properties in class order.
void print(char const* title, OBInterface* schema) {
    std::printf("%s %s (%s), path %s\n", title, textOf(own(obd::get(schema, "name")).get()).c_str(),
                schema->getClass()->getFullName().c_str(), brief(own(obd::get(schema, "path")).get()).c_str());
    std::printf("  properties:");
    // Each fetched value is held by a temporary that outlives the printf, so nothing accumulates
    // over the loop.
    for (OBPropInfo* p : schema->getClass()->getProperties())
        std::printf(" %s %s;", p->getName(), brief(own(obd::get(schema, p->getName())).get()).c_str());
    std::printf("\n");
    Owned items = call(schema, "items");
    std::printf("  items: %s\n", brief(items.get()).c_str());
    for (std::size_t k = 0; k < cxGetNumberOfElements(items.get()); ++k) {
        // An item's name is also the name of the schema property that holds it, which is how the
        // object is reached.
        std::string const name = textOf(cxGetCell(items.get(), k));
        Owned item = own(obd::get(schema, name));
        OBInterface* o = objectOf(item.get());
        std::printf("  %s (%s):", name.c_str(), o->getClass()->getName());
        for (OBPropInfo* p : o->getAllProperties())
            std::printf(" %s %s;", p->getName(), brief(own(obd::get(o, p->getName())).get()).c_str());
        std::printf("\n");
    }
}

int run() {
    // The classes are registered when libnethost loads.
    network_engine::LibraryItemObc::getBuilder(network_engine::LibraryItemTypeId::ELEMENT_SCHEMA);
    // The base registry defines only m, kg and s; defineNewton adds the N used for f and for the
    // spring rate. The object stays in scope so that its folder lasts for the whole run.
    nethost_demo::DemoUnits units("pm_nethost_schema_demo", nethost_demo::defineNewton);
    OBInterface* domainBuilder = obd::construct("RozizarAdizir.DomainSchemaBuilder",
                                                {text("translational").get(), text("+foundation/translational.ssc").get()});
    Owned v = add(domainBuilder, "variable", "v");
    init(v, value(0, "m/s").get());
    Owned f = add(domainBuilder, "through_variable", "f");
    init(f, value(0, "N").get());
    // The domain must be finished before the spring is built, since both of its nodes are
    // initialised with it.
    Owned domain = call(domainBuilder, "finish");

    OBInterface* springBuilder = obd::construct("RozizarAdizir.ElementSchemaBuilder",
                                                {text("spring").get(), text("+foundation/spring.ssc").get()});
    obd::set(springBuilder, "description", text("Translational spring").get());
    for (char const* port : {"r", "c"}) {
        Owned t = add(springBuilder, "node", port);
        init(t, domain.get());
        // The std::string makes this a comparison of characters; two plain char pointers would
        // compare addresses.
        markup(t, port == std::string("r") ? "R:left" : "C:right");
    }
    Owned k = add(springBuilder, "parameter", "k");
    init(k, value(10, "N/m").get());
    markup(k, "Spring rate");
    Owned x = add(springBuilder, "variable", "x");
    init(x, value(0, "m").get());
    Owned spring = call(springBuilder, "finish");

    print("domain", objectOf(domain.get()));
    print("component", objectOf(spring.get()));
    // The expected text follows the order of the add calls, nodes first, so a missing, extra or
    // reordered item gives exit status 1.
    bool const ok = brief(call(objectOf(spring.get()), "items").get()) == "{'r', 'c', 'k', 'x'}";
    // The builders are raw pointers without an Owned holder, so they are disposed by hand after
    // their last use.
    OBInterface::dispose(domainBuilder);
    OBInterface::dispose(springBuilder);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_nethost_schema_demo\n"
        "Builds the translational domain (across v in m/s, through f in N) and a spring's\n"
        "schema (nodes r and c, parameter k, variable x) through the host classes of\n"
        "libnethost and prints the finished schemas' items and their properties.\n"
        "Exit status: 0 when the spring shows its four items; 1 otherwise; 2 for a command\n"
        "line it cannot use (it takes no arguments but --help).\n";
    return hostctx_demo::runHostDemo(argc, argv, "pm_nethost_schema_demo", usage, run);
}
