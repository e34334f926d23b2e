// The host class "SingleBuildException".
#include "nethost/KernelHostObject.hpp"
#include "nethost/SingleBuildExceptionObc.hpp"

#include "hostctx/DataTypes.hpp"
#include "netkernel/foundation/ObjectDescriptor.hpp"
#include "nethost/Application.hpp"
#include "nethost/ObjectDescriptorObc.hpp"
#include "nethost/PropertyInfos.hpp"

namespace network_engine {

namespace {

// The static cast checks nothing, so the object has to be one of this class. A null object, or one
// that holds no exception, comes back as null, and the callers below test for that.
SingleBuildException* exceptionOf(OBInterface* object) {
    return object ? static_cast<SingleBuildException*>(object->getObject()) : nullptr;
}

// "Object": a new "ObjectDescriptor" host object for the exception's descriptor, or null.
class ExceptionObjectPi : public pmc::PropInfo {
public:
    // Both set accesses are closed because the value is built on each read and there is nowhere to
    // store a written one.
    ExceptionObjectPi() {
        setName("Object", true);
        setDataType(OBInterfaceType::getType(ObjectDescriptorObc::get()));
        setAccess("PublicSet", false);
        setAccess("PrivateSet", false);
    }
    // Each read wraps the descriptor anew, so two reads give two separate host objects. No wrapper
    // is made when the object, its exception or the descriptor is null.
    void* getPropValue(OBDatabaseClient*, OBInterface* object) override {
        SingleBuildException* e = exceptionOf(object);
        ObjectDescriptor* descriptor = e ? e->getObject() : nullptr;
        return descriptor ? wrap_object_descriptor(descriptor) : nullptr;
    }
    // Has nothing to do, since the constructor closes the property to public and private writes.
    void setPropValue(OBDatabaseClient*, OBInterface*, void*) override {}
    // Disposes of a wrapper that getPropValue made, and value is taken to be an OBInterface
    // without a check.
    void release(OBDatabaseClient*, OBInterface*, void* value) override {
        OBInterface::dispose(static_cast<OBInterface*>(value));
    }
};

}  // namespace

SingleBuildExceptionObc::SingleBuildExceptionObc()
    : LibraryMadeObc("SingleBuildException", "should not get here", "nek_construction/nek_singlebuildexceptionobc",
                     151) {
    // Passing exceptionOf gives the text properties the same route from host object to exception
    // that "Object" uses.
    addProperty(new GenericTypePi<SingleBuildException, pmu::string>(
        "Message", pmc::get_string_type(), &SingleBuildException::getMessage, nullptr, exceptionOf));
    addProperty(new GenericTypePi<SingleBuildException, pmu::string>(
        "MessageId", pmc::get_string_type(), &SingleBuildException::getId, nullptr, exceptionOf));
    addProperty(new ExceptionObjectPi);
}

// The class object is built and added to the application on the first call, and later calls return
// the same pointer. Building it also fetches the ObjectDescriptorObc class for the "Object"
// property. The constructor must not call this get(), because the static is still being
// initialised then.
SingleBuildExceptionObc* SingleBuildExceptionObc::get() {
    static SingleBuildExceptionObc* cls = [] {
        auto* c = new SingleBuildExceptionObc;
        get_network_engine_application()->addClass(c);
        return c;
    }();
    return cls;
}

// Frees the exception the host object holds, and an object without one is left alone.
void SingleBuildExceptionObc::destroyObject(OBInterface* object) {
    if (SingleBuildException* e = exceptionOf(object)) Base::destroy(e);
}

// The host object gets a clone, so the caller keeps its own exception and may let it go
// afterwards.
OBInterface* get_single_build_exception_interface(SingleBuildException const& exception) {
    auto* object = make_kernel_host_object(exception.clone(), SingleBuildExceptionObc::get());
    return object;
}

}  // namespace network_engine
