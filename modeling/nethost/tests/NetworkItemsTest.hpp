// A small component library and network made in the library's kernel context, for the tests of
// the assembly-item, schema-data and registry classes: the domain "translational" (across v in
// m/s, through f in N) and the element schema "Spring" with terminals R and C, a public
// parameter k (N/m, 10), a private parameter hidden, a component variable x (m, 0.1), a local
// variable lv, an input u and an output y. The network "net" holds springs s1 and s2 (their R at
// node n1), the interior signal sig from s1.y to s2.u, the input signal in (to s1.u), the output
// signal out from s2.y and the source signal src. Also the set-up of an element's equations by a
// function of the test, for networks built in the kernel.
#ifndef NETWORK_ENGINE_TESTS_NETWORKITEMSTEST_HPP
#define NETWORK_ENGINE_TESTS_NETWORKITEMSTEST_HPP

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "coreutil/Exception.hpp"
#include "corvex_standin/obd.hpp"
#include "datamgr/DataTypeRec.hpp"
#include "datamgr/Value.hpp"
#include "hostctx/datahost/HostContext.hpp"
#include "netkernel/network/BuildException.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/network/ItemData.hpp"
#include "netkernel/network/Network.hpp"
#include "netkernel/network/Node.hpp"
#include "netkernel/network/Signal.hpp"
#include "netkernel/schema/Schemas.hpp"
#include "netkernel/system/EquationSystem.hpp"
#include "nethost/KqContext.hpp"
#include "nethost/tests/NetHostTestSupport.hpp"
#include "units/Parser.hpp"
#include "units/StandardUnits.hpp"

namespace nethost_test {

namespace ne = network_engine;
namespace obd = corvex_standin::obd;

// The interface behind a 1 x 1 object handle.
inline OBInterface* objectOf(cxArray const* handle) {
    return handle && cxGetClassID(handle) == cxOBJECT_CLASS && cxGetNumberOfElements(handle) == 1
               ? static_cast<OBInterface*>(cxGetObjects(handle)[0])
               : nullptr;
}

// The host's unit registry: one folder whose registry defines the standard units, for whichever
// test of the process first asks for the unit context.
struct StandardUnitRegistry {
    StandardUnitRegistry() {
        temp.file("units/pm_std_units.qs", "% unit registry\n");
        std::string const folder = temp.str() + "/units";
        interp::definePrivate("dm_private", "dm_getunitregistries", [folder](int nlhs, cxArray** plhs, int, cxArray**) {
            plhs[0] = cxCreateCellMatrix(1, 1);
            cxSetCell(plhs[0], 0, cxCreateString(folder.c_str()));
            if (nlhs > 1) plhs[1] = cxCreateString("pm_std_units");
        });
        interp::define("pm_std_units", [](int, cxArray**, int, cxArray**) {
            unit_manager::defineStandardUnits(*data_manager::get_unit_context());
        });
    }
    TempFolder temp;
};

inline unit_manager::UnitExpression unitOf(std::string const& text) {
    std::unique_ptr<unit_manager::Parser> parser(data_manager::get_unit_context()->createParser());
    return parser->parse(text);
}

inline data_manager::DataTypeRec realType(std::string const& unit) {
    return data_manager::DataTypeRec(*data_manager::get_kq_context(), pmu::DataTypeId::REAL, pmu::Dimension(1, 1),
                                     unitOf(unit));
}

inline data_manager::Value realValue(double x, std::string const& unit) {
    return data_manager::Value(*data_manager::get_kq_context(), data_manager::ValueTraitId::RESOLVED,
                               pmu::DataTypeId::REAL, pmu::Dimension(1, 1), unitOf(unit), &x);
}

// Owns the two schemas (one reference each).
struct SpringLibrary {
    SpringLibrary()
        : domain(make<ne::DomainSchema>(ne::LibraryItemTypeId::DOMAIN_SCHEMA, "translational")),
          spring(make<ne::ElementSchema>(ne::LibraryItemTypeId::ELEMENT_SCHEMA, "Spring")) {
        ne::SchemaManager& d = domain->getSchemaManager();
        dynamic_cast<ne::AcrossVariable&>(*d.createItem(ne::SchemaItemTypeId::ACROSS_VARIABLE, "v")).setUnit(unitOf("m/s"));
        dynamic_cast<ne::ThroughVariable&>(*d.createItem(ne::SchemaItemTypeId::THROUGH_VARIABLE, "f")).setUnit(unitOf("N"));
        ne::SchemaManager& s = spring->getSchemaManager();
        for (char const* t : {"R", "C"})
            dynamic_cast<ne::Terminal&>(*s.createItem(ne::SchemaItemTypeId::TERMINAL, t)).setDomain(*domain);
        parameter("k", 10, "N/m");
        parameter("hidden", 1, "1").setAccess(ne::AccessType::PRIVATE);
        auto& x = dynamic_cast<ne::ComponentVariable&>(*s.createItem(ne::SchemaItemTypeId::COMPONENT_VARIABLE, "x"));
        x.setUnit(unitOf("m"));
        x.setInitialValue(realValue(0.1, "m"));
        s.createItem(ne::SchemaItemTypeId::LOCAL_VARIABLE, "lv");
        s.createItem(ne::SchemaItemTypeId::INPUT, "u");
        s.createItem(ne::SchemaItemTypeId::OUTPUT, "y");
    }
    ~SpringLibrary() {
        spring->releaseReference();
        domain->releaseReference();
    }
    SpringLibrary(SpringLibrary const&) = delete;
    SpringLibrary& operator=(SpringLibrary const&) = delete;

    ne::Parameter& parameter(char const* name, double value, char const* unit) {
        auto& p = dynamic_cast<ne::Parameter&>(
            *spring->getSchemaManager().createItem(ne::SchemaItemTypeId::PARAMETER, name));
        p.setDataTypeRec(realType(unit));
        p.setDefaultValue(realValue(value, unit));
        return p;
    }

    template <class T>
    static T* make(ne::LibraryItemTypeId::Type kind, char const* name) {
        return &dynamic_cast<T&>(*ne::LibraryItemFactory::get()->create(kind, *ne::get_kq_context(), name));
    }

    ne::DomainSchema* domain;
    ne::ElementSchema* spring;
};

struct NetworkDeleter {
    void operator()(ne::Network* n) const { ne::Network::destroy(n); }
};

// The network of the file's head comment.
struct SpringNetwork {
    explicit SpringNetwork(SpringLibrary& library)
        : network(ne::get_kq_context()->createNetwork("net")),
          assembly(network->getAssembly()),
          s1(element(library, "s1")),
          s2(element(library, "s2")),
          n1(dynamic_cast<ne::InteriorNode&>(
              *assembly.addItem(ne::AssemblyItemTypeId::INTERIOR_NODE, "n1", library.domain))),
          sig(dynamic_cast<ne::InteriorSignal&>(
              *assembly.addItem(ne::AssemblyItemTypeId::INTERIOR_SIGNAL, "sig", &datum<ne::OutputData>(s1, "y")))),
          in(dynamic_cast<ne::InputSignal&>(*assembly.addItem(ne::AssemblyItemTypeId::INPUT_SIGNAL, "in", &type))),
          out(dynamic_cast<ne::OutputSignal&>(
              *assembly.addItem(ne::AssemblyItemTypeId::OUTPUT_SIGNAL, "out", &datum<ne::OutputData>(s2, "y")))),
          src(dynamic_cast<ne::SourceSignal&>(*assembly.addItem(ne::AssemblyItemTypeId::SOURCE_SIGNAL, "src", &type))) {
        assembly.connect(datum<ne::TerminalData>(s1, "R"), n1);
        assembly.connect(datum<ne::TerminalData>(s2, "R"), n1);
        assembly.connect(datum<ne::InputData>(s2, "u"), sig);
        assembly.connect(datum<ne::InputData>(s1, "u"), in);
    }

    ne::LibraryElement& element(SpringLibrary& library, char const* name) {
        return dynamic_cast<ne::LibraryElement&>(
            *assembly.addItem(ne::AssemblyItemTypeId::LIBRARY_ELEMENT, name, library.spring));
    }
    // The element's datum of its schema item of that name.
    template <class D>
    static D& datum(ne::Element const& element, char const* name) {
        return dynamic_cast<D&>(*element.getSchemaDataManager().getData(*element.getSchemaManager().findItem(name)));
    }

    data_manager::DataTypeRec type = realType("1");
    std::unique_ptr<ne::Network, NetworkDeleter> network;
    ne::Assembly& assembly;
    ne::LibraryElement& s1;
    ne::LibraryElement& s2;
    ne::InteriorNode& n1;
    ne::InteriorSignal& sig;
    ne::InputSignal& in;
    ne::OutputSignal& out;
    ne::SourceSignal& src;
};

// Runs its function as the element's equations when a network is built.
struct FunctionSetup : ne::LibraryElementSetupInfo, ne::LibraryElementSetupEquation {
    void setup(ne::LibraryElementBuilder& builder, unsigned long level) override {
        builder.addSetupEquation(this, level);
    }
    void setup(ne::LibraryElementBuilder& builder) override { equations(builder); }
    std::function<void(ne::LibraryElementBuilder&)> equations;
};

struct SystemDeleter {
    void operator()(ne::EquationSystem* s) const { ne::EquationSystem::destroy(s); }
};

// Builds the network into system; the id of the build's first error, or "" when it succeeds.
inline std::string buildInto(ne::Network& network, std::unique_ptr<ne::EquationSystem, SystemDeleter>& system) {
    try {
        system.reset(network.build());
    } catch (ne::BuildException* e) {
        std::string id = e->getException(0) ? e->getException(0)->getId().str() : "?";
        delete e;
        return id;
    }
    return "";
}

// The message id and text of the pmu::Exception f throws; empty when it returns.
template <class F>
std::pair<std::string, std::string> messageOf(F f) {
    try {
        f();
    } catch (pmu::Exception const& e) {
        return {e.id(), e.message()};
    }
    return {};
}

template <class F>
std::string messageIdOf(F f) {
    return messageOf(f).first;
}

}  // namespace nethost_test

#endif
