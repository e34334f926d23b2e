// The host class "IoInfo" and the "Input" and "Output" properties.
#include "nethost/KernelHostObject.hpp"
#include "nethost/IoInfoObc.hpp"

#include "coreutil/Allocate.hpp"
#include "coreutil/Dimension.hpp"
#include "coreutil/pmu.h"
#include "hostctx/DataTypes.hpp"

namespace network_engine {

namespace {

// Shows the input and output descriptions of kernel systems to the host as read-only objects. A
// list property picks the table for its io type from the system's record and wraps each entry in
// an "IoInfo" object; the properties of that object then read the kernel entry behind it. The
// wrappers own nothing, so the entries must outlive them. Property values, in contrast, are
// allocated anew on each read, and the release method of the same property class must free them in
// the matching way.
NeDsIoInfo const* entry_of(OBInterface* object) {
    return object ? static_cast<NeDsIoInfo const*>(object->getObject()) : nullptr;
}

// Closes both public and private setting, which is why the setPropValue methods of these
// properties have empty bodies.
void read_only(pmc::PropInfo& p, char const* name, OBDataType* type) {
    p.setName(name, true);
    p.setDataType(type);
    p.setAccess("PublicSet", false);
    p.setAccess("PrivateSet", false);
}

// The io table of one type of a record with mNumIo and mIo.
template <class Record>
uint32_t io_table_of(OBInterface* object, int32_t type, NeDsIoInfo const** entries) {
    auto const* r = object ? static_cast<Record const*>(object->getObject()) : nullptr;
    // Returns before entries is written, so the caller must have set it to null. Valid types run
    // from 0 to NE_NUM_IO_TYPES - 1.
    if (!r || type < 0 || type >= NE_NUM_IO_TYPES) return 0;
    *entries = r->mIo[type];
    return r->mNumIo[type];
}

char const* name_of(NeDsIoInfo const& e) { return e.mName; }
char const* unit_of(NeDsIoInfo const& e) { return e.mUnit; }
char const* descriptor_of(NeDsIoInfo const& e) { return e.mDescriptor; }

}  // namespace

NeDsIoInfoObc::NeDsIoInfoObc() {
    setName("IoInfo", true);
    addProperty(new NeDsStringPi("Name", name_of));
    addProperty(new NeDsStringPi("Unit", unit_of));
    addProperty(new NeDsStringPi("Descriptor", descriptor_of));
    addProperty(new NeDsDimensionPi);
    addProperty(new NeDsIndexPi);
}

NeDsIoInfoObc* NeDsIoInfoObc::get() {
    // Created on first use and kept for the rest of the process, so the pointer to the class stays
    // valid for the properties and objects that refer to it.
    static NeDsIoInfoObc* cls = new NeDsIoInfoObc;
    return cls;
}

void* NeDsIoInfoObc::createClassSpecificObject(OBMethodSignature*, int, void**) {
    pmu_assertion("shouldn't try to construct this class", "nek_solverinterface/nek_nedsioinfoobc", 63);
    return nullptr;
}

OBInterface* NeDsIoInfoObc::createObject(OBDatabaseClient*, OBMethodSignature* signature, int nrhs,
                                         void** in) {
    // Takes the same refusal as direct construction; the objects come from io_info_to_obinterface
    // instead.
    createClassSpecificObject(signature, nrhs, in);
    return nullptr;
}

int NeDsIoInfoObc::isAbstractClass() const { return 0; }
int NeDsIoInfoObc::isSealedClass() const { return 0; }
// Empty because the entry belongs to the kernel's table and not to the host object.
void NeDsIoInfoObc::destroyObject(OBInterface*) {}

OBInterface* io_info_to_obinterface(OBClass* cls, NeDsIoInfo const* entry) {
    // The const is cast away to fit the host object's factory; the properties in turn read the
    // entry through a const pointer.
    auto* object = make_kernel_host_object(const_cast<NeDsIoInfo*>(entry), cls);
    return object;
}

// ---- strings

NeDsStringPi::NeDsStringPi(char const* name, Accessor accessor) : fAccessor(accessor) {
    read_only(*this, name, StringType::getType());
}

void* NeDsStringPi::getPropValue(OBDatabaseClient*, OBInterface* object) {
    NeDsIoInfo const* e = entry_of(object);
    if (!e) return nullptr;
    // The library's string values are standard strings.
    char const* s = fAccessor(*e);
    // A missing string in the entry becomes an empty one, whereas a missing entry gives a null
    // value above.
    return new std::string(s ? s : "");
}
void NeDsStringPi::setPropValue(OBDatabaseClient*, OBInterface*, void*) {}
void NeDsStringPi::release(OBDatabaseClient*, OBInterface*, void* value) {
    delete static_cast<std::string*>(value);
}

// ---- dimension

NeDsDimensionPi::NeDsDimensionPi() { read_only(*this, "Dimension", pmc::get_dimension_type()); }

void* NeDsDimensionPi::getPropValue(OBDatabaseClient*, OBInterface* object) {
    NeDsIoInfo const* e = entry_of(object);
    return e ? new pmu::Dimension(e->mM, e->mN) : nullptr;
}
void NeDsDimensionPi::setPropValue(OBDatabaseClient*, OBInterface*, void*) {}
void NeDsDimensionPi::release(OBDatabaseClient*, OBInterface*, void* value) {
    delete static_cast<pmu::Dimension*>(value);
}

// ---- index

NeDsIndexPi::NeDsIndexPi() { read_only(*this, "Index", NintsDataType::getType()); }

void* NeDsIndexPi::getPropValue(OBDatabaseClient*, OBInterface* object) {
    NeDsIoInfo const* e = entry_of(object);
    if (!e) return nullptr;
    // One factor is widened first so that the product is formed in 64 bits: 70000 x 70000 gives
    // 4900000000, which 32 bits cannot hold. checkCount thus receives the full count before it is
    // narrowed to int.
    const unsigned long long n = static_cast<unsigned long long>(e->mM) * e->mN;
    NintsDataType::checkCount(n);
    auto* value = static_cast<NintsValue*>(pmu::Allocate::allocate(1, sizeof(NintsValue)));
    value->count = static_cast<int>(n);
    value->values = n ? static_cast<int*>(pmu::Allocate::allocate(n, sizeof(int))) : nullptr;
    // The kernel counts positions from 0 and the host from 1, so the indices 0, 3, 4 are shown as
    // 1, 4, 5.
    for (unsigned long long k = 0; k < n && e->mIndex; ++k) value->values[k] = e->mIndex[k] + 1;
    return value;
}
void NeDsIndexPi::setPropValue(OBDatabaseClient*, OBInterface*, void*) {}
void NeDsIndexPi::release(OBDatabaseClient*, OBInterface*, void* value) {
    auto* v = static_cast<NintsValue*>(value);
    if (!v) return;
    // The array goes first, since its address is stored in the structure freed next.
    pmu::Allocate::deallocate(v->values);
    pmu::Allocate::deallocate(v);
}

// ---- "Input" and "Output"

IoInfoListPi::IoInfoListPi(int32_t ioType) : fIoType(ioType) {
    // Any type other than NE_INPUT_IO_TYPE gets the name "Output".
    read_only(*this, ioType == NE_INPUT_IO_TYPE ? "Input" : "Output",
              OBInterfaceVectorType::getType(NeDsIoInfoObc::get()));
}

void* IoInfoListPi::getPropValue(OBDatabaseClient*, OBInterface* object) {
    // Remains null when the object is gone or the type is out of range; the loop then does nothing
    // and the host receives an empty list, not a null one.
    NeDsIoInfo const* entries = nullptr;
    const uint32_t n = ioTable(object, &entries);
    auto* list = new Vector;
    for (uint32_t k = 0; k < n && entries; ++k)
        list->addElement(io_info_to_obinterface(NeDsIoInfoObc::get(), entries + k));
    return list;
}
void IoInfoListPi::setPropValue(OBDatabaseClient*, OBInterface*, void*) {}
void IoInfoListPi::release(OBDatabaseClient*, OBInterface*, void* value) {
    auto* list = static_cast<Vector*>(value);
    if (!list) return;
    // The views own nothing; each goes through the library's ownership so that a handle the
    // host made of one keeps it alive.
    for (int k = 0; k < list->getNumberOfElements(); ++k)
        OBInterface::dispose(static_cast<OBInterface*>(list->getElement(k)));
    // The list holds plain pointers, so its elements are given up before the list itself is
    // deleted.
    delete list;
}

uint32_t NeDsIoInfoPi::ioTable(OBInterface* object, NeDsIoInfo const** entries) {
    // The record type must be the one actually stored behind the object, because the cast from the
    // untyped pointer is unchecked.
    return io_table_of<NeDynamicSystem>(object, ioType(), entries);
}

uint32_t NeSsIoInfoPi::ioTable(OBInterface* object, NeDsIoInfo const** entries) {
    return io_table_of<NeSolverSystem>(object, ioType(), entries);
}

}  // namespace network_engine
