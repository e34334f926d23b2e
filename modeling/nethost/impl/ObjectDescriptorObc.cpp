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
    // wrap_object_descriptor accepts any ObjectDescriptor, so the dynamic cast sorts out those of
    // another class, and the property getter receives null for them.
    return const_cast<KqObjectDescriptor*>(dynamic_cast<KqObjectDescriptor const*>(d));
}

}  // namespace

ObjectDescriptorObc::ObjectDescriptorObc() : NamedConstructionObc("ObjectDescriptor", pmc::get_string_type()) {
    addProperty(new GenericTypePi<KqObjectDescriptor, pmu::string>(
        "Description", pmc::get_string_type(), &KqObjectDescriptor::getDescription, nullptr, descriptorOf));
}

ObjectDescriptorObc* ObjectDescriptorObc::get() {
    static ObjectDescriptorObc* cls = [] {
        auto* c = new ObjectDescriptorObc;
        get_network_engine_application()->addClass(c);
        return c;
    }();
    return cls;
}

// Without the description there is no descriptor.
OBInterface* ObjectDescriptorObc::construct(void const* description) {
    auto* descriptor = new KqObjectDescriptor(*static_cast<pmu::string const*>(description));
    OBInterface* object = wrap_object_descriptor(descriptor);
    // The new descriptor starts with a reference held here. Wrapping takes another for the host
    // object, and dropping the first leaves the host object as the holder.
    descriptor->releaseReference();
    return object;
}

// Gives back the one reference the host object took in wrap_object_descriptor; the descriptor
// itself lives on while others hold it.
void ObjectDescriptorObc::destroyObject(OBInterface* object) {
    if (!object) return;
    if (auto const* d = static_cast<ObjectDescriptor const*>(object->getObject())) d->releaseReference();
}

// The caller keeps its own reference: getGenericReference supplies the one stored in the host
// object.
OBInterface* wrap_object_descriptor(ObjectDescriptor const* descriptor) {
    auto* object = make_kernel_host_object(descriptor->getGenericReference(), ObjectDescriptorObc::get());
    return object;
}

namespace {

// Runs get() during static initialization, so the class is registered without waiting for a first
// caller.
ObjectDescriptorObc* const loaded = ObjectDescriptorObc::get();

}  // namespace

}  // namespace network_engine
