// Host objects of kernel objects and their client data.
#include "nethost/KernelHostObject.hpp"

#include "coreutil/Exception.hpp"
#include "coreutil/pmu.h"
#include "nethost/impl/HostObjectSupport.hpp"

namespace network_engine {

// Gives the recorded host object up through detach_and_release, so the end of this client data is
// also the end of its hold on that object.
HostObjectClientData::~HostObjectClientData() { detach_and_release(fObject); }

LibraryMadeObc::LibraryMadeObc(char const* name, char const* refusal, char const* source, int line)
    : fRefusal(refusal), fSource(source), fLine(line) {
    setName(name, true);
}

LibraryMadeObc::~LibraryMadeObc() = default;

// Forwards with no signature and no arguments, so both ways of creating an object meet the same
// assertion.
OBInterface* LibraryMadeObc::createObject(OBDatabaseClient* client) { return createObject(client, nullptr, 0, nullptr); }

OBInterface* LibraryMadeObc::createObject(OBDatabaseClient*, OBMethodSignature*, int, void**) {
    // Text, source and line are those the derived class gave its constructor, so the report points
    // at that class; the null serves a caller if the assertion returns.
    pmu_assertion(fRefusal, fSource, fLine);
    return nullptr;
}

int LibraryMadeObc::isAbstractClass() const { return 0; }
int LibraryMadeObc::isSealedClass() const { return 0; }
// Does nothing, so the object behind a host object is left alone; a class whose host objects own a
// record overrides this, as LibraryElementEquationBuilderObc does.
void LibraryMadeObc::destroyObject(OBInterface*) {}

NamedConstructionObc::NamedConstructionObc(char const* className, OBDataType* nameType) {
    setName(className, true);
    // One constructor with one argument of the name's type; this is what makes in[0] the name in
    // createObject.
    auto* constructor = new OBMethodSignature;
    constructor->addArgument(nameType, nullptr);
    addConstructorSignature(constructor);
}

NamedConstructionObc::~NamedConstructionObc() = default;

OBInterface* NamedConstructionObc::createObject(OBDatabaseClient* client) {
    // Passes a count of 0, so the check in the other overload turns creation without a name into
    // null.
    return createObject(client, nullptr, 0, nullptr);
}

OBInterface* NamedConstructionObc::createObject(OBDatabaseClient*, OBMethodSignature*, int nrhs, void** in) {
    if (nrhs < 1 || !in || !in[0]) return nullptr;
    return construct(in[0]);
}

int NamedConstructionObc::isAbstractClass() const { return 0; }
int NamedConstructionObc::isSealedClass() const { return 0; }

OBInterface* make_kernel_host_object(void* object, OBClass* cls) {
    auto* made = new OBInterface(object, cls, nullptr);
    made->setNoCycleDetectionFlag(true);
    return made;
}

void* live_kernel_object(OBInterface* object) {
    // A null host object and one whose kernel pointer was cleared are treated alike; the class
    // name goes into the error when there is an object to ask, else the word "object".
    void* kernel = object ? object->getObject() : nullptr;
    if (!kernel) raise_deleted_object(object ? object->getClass()->getName() : "object");
    return kernel;
}

}  // namespace network_engine
