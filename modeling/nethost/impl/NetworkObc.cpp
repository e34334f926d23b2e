// The host class "Network", its build, and the network registry with row 2 of the function
// table.
#include "nethost/NetworkObc.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <typeinfo>

#include "coreutil/Exception.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/DataTypes.hpp"
#include "hostctx/FunctionTable.hpp"
#include "netkernel/system/EquationSystem.hpp"
#include "nethost/Application.hpp"
#include "nethost/AssemblyMethods.hpp"
#include "nethost/DynamicSystemObc.hpp"
#include "nethost/ExternalReferenceMap.hpp"
#include "nethost/KernelHostObject.hpp"
#include "nethost/PropertyInfos.hpp"
#include "nethost/SingleBuildExceptionObc.hpp"
#include "nethost/impl/HostObjectSupport.hpp"
#include "nethost/impl/NetHostInternal.hpp"
#include "units/Context.hpp"
#include "units/Parser.hpp"

namespace network_engine {

namespace {

Assembly* networkAssemblyOf(OBInterface* object) {
    Network* network = network_of(object);
    return network ? &network->getAssembly() : nullptr;
}

// Fetches the client data that construct() attaches to each network. A network without it raises
// std::bad_cast, so callers use the reference without a test.
NetworkClientData& clientDataOf(Network const& network) {
    auto* data = host_client_data_of<NetworkClientData>(network);
    if (!data) throw std::bad_cast();
    return *data;
}

// "last_exception": a vector of new host objects over copies of the single errors held.
class LastExceptionPi : public pmc::PropInfo {
public:
    LastExceptionPi() {
        setName("last_exception", true);
        setDataType(OBInterfaceVectorType::getType(SingleBuildExceptionObc::get()));
        setAccess("PublicSet", false);
        setAccess("PrivateSet", false);
    }
    // Builds a fresh vector on each read, which release() later frees along with its objects. No
    // network or no held error gives an empty vector rather than null.
    void* getPropValue(OBDatabaseClient*, OBInterface* object) override {
        Network* network = network_of(object);
        auto* exceptions = new Vector;
        if (!network) return exceptions;
        if (BuildException const* held = clientDataOf(*network).getException()) {
            // Null entries are skipped, so the vector can be shorter than the count: three errors
            // with a null second one give two elements.
            for (unsigned long k = 0; k < held->getNurAderuzides(); ++k)
                if (SingleBuildException const* single = held->getException(k))
                    exceptions->addElement(get_single_build_exception_interface(*single));
        }
        return exceptions;
    }
    void setPropValue(OBDatabaseClient*, OBInterface*, void*) override {}
    // The host's handles made of the objects hold them from now on.
    void release(OBDatabaseClient*, OBInterface*, void* value) override {
        auto* exceptions = static_cast<Vector*>(value);
        if (!exceptions) return;
        for (int k = 0; k < exceptions->getNumberOfElements(); ++k)
            OBInterface::dispose(static_cast<OBInterface*>(exceptions->getElement(k)));
        delete exceptions;
    }
};

// "build"(network): the dynamic system of the network's new equation system.
class BuildEquationSystemMi : public pmc::MethodInfo {
public:
    // Takes the class as an argument because NetworkObc::get() is still running its initializer at
    // this point; calling get() from here would re-enter the initialization of its static.
    explicit BuildEquationSystemMi(OBClass* cls) {
        setName("build", true);
        auto* s = new OBMethodSignature;
        s->addArgument(OBInterfaceType::getType(cls), nullptr);
        s->addResult(OBInterfaceType::getType(NeDynamicSystemObc::get()), nullptr);
        addMethodSignature(s);
    }
    // The output count stays 0 until the result is in place, so a throw at any step reports no
    // output.
    void invoke(OBMethodSignature*, int* nlhs, void** out, int, void** in) override {
        *nlhs = 0;
        Network& network = live_object<Network>(network_of, in, 0, "network");
        NetworkClientData& data = clientDataOf(network);
        // Drops the error of an earlier build first, so last_exception is empty after a build that
        // succeeds.
        data.setException(nullptr);
        EquationSystem* system = nullptr;
        try {
            system = network.build();
        } catch (BuildException* failure) {
            // The client data takes ownership of the caught object before errorOf reads it. The
            // error thrown to the host is a separate value, while the full set of single errors
            // stays readable through last_exception.
            data.setException(failure);
            throw errorOf(network, *failure);
        }
        OBInterface* object = nullptr;
        try {
            NeDynamicSystem* ds = system->createDynamicSystem();
            if (!ds) throw pmu::MessageException("network_engine:network:BuildFailed", network.getName(), "", "", "");
            // The host object takes a reference of its own.
            object = dynamic_system_to_obinterface(ds);
            if (ds->mReleaseReference) ds->mReleaseReference(ds);
        } catch (...) {
            // Covers a missing dynamic system as well as a failure while wrapping it: a throw from
            // this block must not leave the equation system behind.
            EquationSystem::destroy(system);
            throw;
        }
        EquationSystem::destroy(system);
        object->setOwnedByHandles();
        out[0] = object;
        *nlhs = 1;
    }

private:
    // The error the host sees: the first single error, else a general one.
    static pmu::MessageException errorOf(Network const& network, BuildException const& failure) {
        // With three errors held, the host sees the id, message and stack frames of error 0. With
        // none, or with a null first entry, it gets BuildFailed with the network's name.
        SingleBuildException const* first = failure.getNurAderuzides() > 0 ? failure.getException(0) : nullptr;
        if (!first) return pmu::MessageException("network_engine:network:BuildFailed", network.getName(), "", "", "");
        return pmu::MessageException(first->getId(), first->getMessage(), first->getStackFrames());
    }
};

// The host's computational units, once per process the handle of "ne_computationalunits".
pmu::vector<pmu::string> computationalUnits() {
    // The function handle is looked up on the first call and kept. The units themselves are asked
    // for again on each call, through feval, which takes the handle as its first argument.
    static cxArray* const units = get_private_function("ne_computationalunits");
    pmc::CxCleaner cleaner;
    cxArray* out[1] = {nullptr};
    cxArray* in[1] = {units};
    pmc::call_corvex(1, out, 1, in, "feval");
    // Registered before the conversion, so the result array is also given back if the conversion
    // throws.
    cleaner.addCxArray(out[0]);
    pmu::vector<pmu::string> names;
    pmc::cxarray_to_string_vector(out[0], names);
    return names;
}

struct NetworkDeleter {
    void operator()(Network* network) const { Network::destroy(network); }
};

}  // namespace

// ---- the class

NetworkObc::NetworkObc() : NamedConstructionObc("Network", StringType::getType()) {}

// The class is built once, on the first call. Its methods and properties are added before addClass
// hands it to the application, and nothing here deletes it.
NetworkObc* NetworkObc::get() {
    static NetworkObc* cls = [] {
        auto* c = new NetworkObc;
        c->addProperty(new GenericTypePi<Network, pmu::string>("name", pmc::get_string_type(), &Network::getName,
                                                               nullptr, network_of));
        add_assembly_methods(c, networkAssemblyOf,
                             port_connection_records(AssemblyItemObc::get(AssemblyItemTypeId::INPUT_SIGNAL)));
        c->addMethod(new BuildEquationSystemMi(c));
        c->addProperty(new LastExceptionPi);
        get_network_engine_application()->addClass(c);
        return c;
    }();
    return cls;
}

// The name arrives as a std::string behind the void pointer and is copied by its length. Until
// release() the unique_ptr owns the network, so a throw while the units are fetched or parsed
// destroys it again.
OBInterface* NetworkObc::construct(void const* name) {
    auto const& text = *static_cast<std::string const*>(name);
    Context const& context = *get_kq_context();
    std::unique_ptr<Network, NetworkDeleter> network(context.createNetwork(pmu::string(text.c_str(), text.size())));
    network->attachClientData(new NetworkClientData);
    std::unique_ptr<unit_manager::Parser> parser(context.getUnitContext().createParser());
    for (pmu::string const& unit : computationalUnits()) network->getAssembly().addUnit(parser->parse(unit));
    return make_kernel_host_object(network.release(), this);
}

void NetworkObc::destroyObject(OBInterface* object) { Network::destroy(network_of(object)); }

// The stored pointer is cast without a check, so the object must be one of this class; null gives
// null.
Network* network_of(OBInterface* object) { return object ? static_cast<Network*>(object->getObject()) : nullptr; }

NetworkClientData::~NetworkClientData() { Base::destroy(fException); }

// Takes ownership of the exception; null just clears. Passing the one already held does nothing,
// since destroying it first would leave a dangling pointer.
void NetworkClientData::setException(BuildException* exception) {
    if (exception == fException) return;
    Base::destroy(fException);
    fException = exception;
}

// ---- the registry

NetworkRegistry::~NetworkRegistry() = default;
NetworkRegistryClearListener::~NetworkRegistryClearListener() = default;
void NetworkRegistryClearListener::clear() { fRegistry->clear(); }

namespace {

[[noreturn]] void refuseId(double id) {
    throw pmu::MessageException("network_engine:network_registry:InvalidId", pmu::string(std::to_string(id).c_str()), "",
                                "", "");
}

// The ids hold no NaN, which would break the map's order.
class NetworkRegistryImpl : public NetworkRegistry {
public:
    // A non-finite id is answered with null, since none can have been stored, whereas assign()
    // throws. Infinity is turned away as well as NaN.
    OBInterface* find(double id) const override { return std::isfinite(id) ? fEntries.find(id) : nullptr; }
    void assign(OBInterface* object, double id) override {
        if (!std::isfinite(id)) refuseId(id);
        fEntries.set(id, object);
    }
    void clear() override { fEntries.clear(); }

private:
    ExternalReferenceMap<double> fEntries;
};

}  // namespace

NetworkRegistry* NetworkRegistry::get() {
    static NetworkRegistry* registry = [] {
        NetworkRegistry* r = new NetworkRegistryImpl;
        ClearManager::get()->addListener(new NetworkRegistryClearListener(*r));
        return r;
    }();
    return registry;
}

namespace impl {

// (id) looks the id up, (id, []) removes it, (id, network) registers the network; the network
// registered under the id comes back, or [] when there is none.
void network_registry_gateway(int, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(1, 2, nrhs, [&] {
        double const id = pmc::cxarray_to_scalar_double(prhs[0]);
        // Checked before the registry is touched, so a lookup with NaN raises InvalidId here
        // instead of the null that find() would give.
        if (!std::isfinite(id)) refuseId(id);
        NetworkRegistry& registry = *NetworkRegistry::get();
        if (nrhs == 2) {
            cxArray const* value = prhs[1];
            // An empty array of whatever class counts as a removal, because this test comes before
            // the class check.
            if (!value || cxGetNumberOfElements(value) == 0) {
                registry.assign(nullptr, id);
            } else {
                std::string const className = NetworkObc::get()->getFullName();
                if (!cxIsClass(value, className.c_str()))
                    throw pmu::MessageException("network_engine:network_registry:NetworkTypeRequired", "", "", "", "");
                // The interface is the handle's own: there is no temporary to give back.
                OBDataType* type = OBInterfaceType::getType(NetworkObc::get());
                registry.assign(static_cast<OBInterface*>(type->getCorvexConversion()->convertFromCorvexArray(value)), id);
            }
        }
        // Read back after the change, so storing a network under 7 returns that network and
        // removing 7 returns [].
        OBInterface* stored = registry.find(id);
        plhs[0] = stored ? pmc::obinterface_to_cxarray(*stored) : cxCreateDoubleMatrix(0, 0, cxREAL);
    });
}

}  // namespace impl

namespace {

// Builds and registers the class during static initialization, without waiting for a first caller
// of get().
NetworkObc* const loaded = NetworkObc::get();

}  // namespace

}  // namespace network_engine
