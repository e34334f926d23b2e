// The host class "ObjectDescriptor".
#include "nethost/KernelHostObject.hpp"
#include "nethost/ObjectDescriptorObc.hpp"

#include "hostctx/DataTypes.hpp"
#include "nethost/Application.hpp"
#include "nethost/KqContext.hpp"
#include "nethost/PropertyInfos.hpp"

namespace network_engine {

KqObjectDescriptor::KqObjectDescriptor(pmu::string const& description)
    : ObjectDescriptorShim<KqObjectDescriptor>(*get_kq_context()), fDescription(description) {}

KqObjectDescriptor::~KqObjectDescriptor() = default;

namespace {

// The descriptor behind a host object; null for no object, or for one the class did not fill.
KqObjectDescriptor* descriptorOf(OBInterface* object) {
    if (!object) return nullptr;
    auto const* d = static_cast<ObjectDescriptor const*>(object->getObject());
    return const_cast<KqObjectDescriptor*>(dynamic_cast<KqObjectDescriptor const*>(d));
}

}  // namespace

ObjectDescriptorObc::ObjectDescriptorObc() {
    setName("ObjectDescriptor", true);
    addProperty(new GenericTypePi<KqObjectDescriptor, pmu::string>(
        "Description", pmc::get_string_type(), &KqObjectDescriptor::getDescription, nullptr, descriptorOf));
    auto* signature = new OBMethodSignature;
    signature->addArgument(pmc::get_string_type(), nullptr);
    addConstructorSignature(signature);
}

ObjectDescriptorObc* ObjectDescriptorObc::get() {
    static ObjectDescriptorObc* cls = [] {
        auto* c = new ObjectDescriptorObc;
        get_network_engine_application()->addClass(c);
        return c;
    }();
    return cls;
}

OBInterface* ObjectDescriptorObc::createObject(OBDatabaseClient* client) {
    return createObject(client, nullptr, 0, nullptr);
}

OBInterface* ObjectDescriptorObc::createObject(OBDatabaseClient*, OBMethodSignature*, int nrhs, void** in) {
    // Without the description there is no descriptor.
    if (nrhs < 1 || !in || !in[0]) return nullptr;
    auto* descriptor = new KqObjectDescriptor(*static_cast<pmu::string const*>(in[0]));
    OBInterface* object = wrap_object_descriptor(descriptor);
    descriptor->releaseReference();
    return object;
}

int ObjectDescriptorObc::isAbstractClass() const { return 0; }
int ObjectDescriptorObc::isSealedClass() const { return 0; }

void ObjectDescriptorObc::destroyObject(OBInterface* object) {
    if (!object) return;
    if (auto const* d = static_cast<ObjectDescriptor const*>(object->getObject())) d->releaseReference();
}

OBInterface* wrap_object_descriptor(ObjectDescriptor const* descriptor) {
    auto* object = make_kernel_host_object(descriptor->getGenericReference(), ObjectDescriptorObc::get());
    return object;
}

namespace {

ObjectDescriptorObc* const loaded = ObjectDescriptorObc::get();

}  // namespace

}  // namespace network_engine
