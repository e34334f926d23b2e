// The host classes "SystemInput" and "SystemState".
#include "nethost/KernelHostObject.hpp"
#include "nethost/SystemInputObc.hpp"

#include <cstring>
#include <limits>

#include "coreutil/Exception.hpp"
#include "coreutil/pmu.h"
#include "nethost/Application.hpp"
#include "nethost/SystemRecordInfos.hpp"

namespace network_engine {

namespace {

// Defines the host classes for system inputs and system states, along with the functions that
// create, wrap, unwrap and compare their objects. A record is built by new_owned with its own
// storage, or by copy_of as a deep or shared copy, then wrap puts it in a host object and
// destroyObject later returns it to free_data. Owned elements sit in one integer block and one
// real block, with the record's vectors pointing into them. The two classes are singletons built
// on the first call of get, which a static initializer makes at load.
[[noreturn]] void fail(char const* id) {
    throw pmu::MessageException(id, pmu::string(), pmu::string(), pmu::string(), pmu::string());
}

// Vector lengths are kept in 32 bits, so a length above 4294967295 raises an error here instead of
// being cut short.
uint32_t length32(uint64_t n) {
    if (n > std::numeric_limits<uint32_t>::max()) fail("network_engine:system:InvalidInputDimension");
    return static_cast<uint32_t>(n);
}

// Allocates zero-filled, or raises the allocator's failure.
template <class T>
T* zeroed(NeAllocator* a, uint64_t count) {
    // An empty request returns null without calling the allocator, so a null result means "no
    // elements" and a failed allocation is reported by the exception.
    if (count == 0) return nullptr;
    void* p = a->mCallocFcn(a, count, sizeof(T));
    if (!p) fail("network_engine:system:OutOfMemory");
    return static_cast<T*>(p);
}

// The record of either class with its buffers: Q and M, then the real vectors.
template <class Data>
struct Layout;
// The order in which ints and reals hand out vectors is also the order of the length arrays given
// to new_owned: Q, M, then T, U, V, X, D. Changing one order without the other would give vectors
// the wrong lengths.
template <>
struct Layout<SystemInputData> {
    using Record = NeSystemInput;
    static Record& record(SystemInputData& d) { return d.input; }
    static NeIntVector* ints(Record& r, int k) { return k == 0 ? &r.mQ : &r.mM; }
    static constexpr int kReals = 5;
    // There is no range check, so k must lie between 0 and kReals - 1.
    static NeRealVector* reals(Record& r, int k) {
        NeRealVector* v[] = {&r.mT, &r.mU, &r.mV, &r.mX, &r.mD};
        return v[k];
    }
    static void copy(Record* to, Record const* from) { neu_si_equals_si(to, from); }
};
// A state has the same two integer vectors but just two real ones, so its length array is read as
// X, D.
template <>
struct Layout<SystemStateData> {
    using Record = NeSystemState;
    static Record& record(SystemStateData& d) { return d.state; }
    static NeIntVector* ints(Record& r, int k) { return k == 0 ? &r.mQ : &r.mM; }
    static constexpr int kReals = 2;
    static NeRealVector* reals(Record& r, int k) { return k == 0 ? &r.mX : &r.mD; }
    static void copy(Record* to, Record const* from) { neu_ss_equals_ss(to, from); }
};

template <class Data>
void free_data(Data* d) {
    if (!d) return;
    // The allocator is read out of the block before the block is freed, with the default one
    // standing in if none was recorded.
    NeAllocator* a = d->allocator ? d->allocator : ne_default_allocator();
    // A shallow copy leaves ownsBuffers false, so its elements stay with the record they came from
    // and just the block itself is freed.
    if (d->ownsBuffers) {
        if (d->intBuffer) a->mFreeFcn(a, d->intBuffer);
        if (d->realBuffer) a->mFreeFcn(a, d->realBuffer);
    }
    a->mFreeFcn(a, d);
}

template <class Data>
Data* new_data() {
    NeAllocator* a = ne_default_allocator();
    // The block is zero-filled and no constructor runs, so it starts with null buffers and
    // ownsBuffers false. That lets free_data take a block that is only partly built.
    auto* d = static_cast<Data*>(a->mCallocFcn(a, 1, sizeof(Data)));
    if (!d) fail("network_engine:system:OutOfMemory");
    d->allocator = a;
    return d;
}

// A record with owned, zero-filled buffers of the lengths (ints: Q, M; reals in member order).
template <class Data>
Data* new_owned(uint64_t const* ints, uint64_t const* reals) {
    using L = Layout<Data>;
    Data* d = new_data<Data>();
    try {
        // Places 0 and 1 hold the integer lengths and the real lengths start at 2. They are all
        // checked before the first buffer is allocated.
        uint32_t n[2 + L::kReals];
        for (int k = 0; k < 2; ++k) n[k] = length32(ints[k]);
        for (int k = 0; k < L::kReals; ++k) n[2 + k] = length32(reals[k]);
        // Q and M share one block. The sum is done in 64 bits because two valid 32-bit lengths can
        // add up to more than 32 bits hold.
        d->intBuffer = zeroed<int32_t>(d->allocator, uint64_t(n[0]) + n[1]);
        // This must be set before the real block is allocated. If that allocation fails, the
        // handler calls free_data, which would otherwise leave the integer block behind.
        d->ownsBuffers = true;
        uint64_t totalReal = 0;
        for (int k = 0; k < L::kReals; ++k) totalReal += n[2 + k];
        d->realBuffer = zeroed<double>(d->allocator, totalReal);
        auto& r = L::record(*d);
        // The pointer moves along the block as lengths are handed out. With Q of 2 and M of 3 the
        // block has 5 elements, Q starts at element 0 and M at element 2.
        int32_t* ip = d->intBuffer;
        for (int k = 0; k < 2; ++k) {
            L::ints(r, k)->mN = n[k];
            // An empty vector gets a null pointer, not the address where the next vector begins.
            L::ints(r, k)->mX = n[k] ? ip : nullptr;
            ip += n[k];
        }
        double* rp = d->realBuffer;
        for (int k = 0; k < L::kReals; ++k) {
            L::reals(r, k)->mN = n[2 + k];
            L::reals(r, k)->mX = n[2 + k] ? rp : nullptr;
            rp += n[2 + k];
        }
    } catch (...) {
        free_data(d);
        throw;
    }
    return d;
}

template <class Data>
Data* copy_of(typename Layout<Data>::Record const* from, bool deep) {
    using L = Layout<Data>;
    if (!deep) {
        // Nothing is allocated for the elements, so the source's storage must outlive the new
        // object.
        Data* d = new_data<Data>();
        L::record(*d) = *from;  // headers only: lengths and element pointers are shared
        return d;
    }
    // The Layout accessors take a non-const record. The constness is cast away just to read
    // lengths, and the source is not changed.
    auto& src = const_cast<typename L::Record&>(*from);
    uint64_t ints[2] = {L::ints(src, 0)->mN, L::ints(src, 1)->mN};
    // Five places fit the larger of the two layouts; for a state the first two are used.
    uint64_t reals[5] = {};
    for (int k = 0; k < L::kReals; ++k) reals[k] = L::reals(src, k)->mN;
    Data* d = new_owned<Data>(ints, reals);
    // The target already has matching lengths and storage from new_owned when the contents are
    // copied.
    L::copy(&L::record(*d), from);
    return d;
}

OBInterface* wrap(void* data, OBClass* cls) {
    // The data must be the block type that destroyObject of cls casts back to, because the pointer
    // is stored untyped.
    auto* object = make_kernel_host_object(data, cls);
    object->setOwnedByHandles();
    return object;
}

template <class Tag>
void add_int_vector(OBClass* cls, char const* name, std::size_t offset) {
    // The property finds its vector by byte offset from the start of the record, so the offset
    // must come from the same record type as Tag.
    cls->addProperty(new StructGenericVectorPi<Tag, NeIntVectorTag>(name, offset));
}
template <class Tag>
void add_real_vector(OBClass* cls, char const* name, std::size_t offset) {
    cls->addProperty(new StructGenericVectorPi<Tag, NeRealVectorTag>(name, offset));
}

}  // namespace

// ---- SystemInput

NeSystemInputObc::NeSystemInputObc() {
    setName("SystemInput", true);
    add_int_vector<NeSystemInputTag>(this, "Q", offsetof(NeSystemInput, mQ));
    add_int_vector<NeSystemInputTag>(this, "M", offsetof(NeSystemInput, mM));
    add_real_vector<NeSystemInputTag>(this, "T", offsetof(NeSystemInput, mT));
    add_real_vector<NeSystemInputTag>(this, "U", offsetof(NeSystemInput, mU));
    add_real_vector<NeSystemInputTag>(this, "V", offsetof(NeSystemInput, mV));
    add_real_vector<NeSystemInputTag>(this, "X", offsetof(NeSystemInput, mX));
    add_real_vector<NeSystemInputTag>(this, "D", offsetof(NeSystemInput, mD));
    addMethod(new DisplayMi(this));
}

NeSystemInputObc* NeSystemInputObc::get() {
    static NeSystemInputObc* cls = [] {
        // Fetching the application first makes sure it exists before the class object is
        // constructed.
        get_network_engine_application();
        auto* c = new NeSystemInputObc;
        get_network_engine_application()->addClass(c);
        return c;
    }();
    return cls;
}

void* NeSystemInputObc::createClassSpecificObject(OBMethodSignature*, int, void**) {
    pmu_assertion("In NeSystemInputObc::createClassSpecificObject.",
                  "nek_solverinterface/nek_nesysteminputobc", 221);
    return nullptr;
}

OBInterface* NeSystemInputObc::createObject(OBDatabaseClient*, OBMethodSignature* signature,
                                            int nrhs, void** in) {
    // Construction by the host yields no object: the call ends in an assertion and a null result.
    // Objects come from create_system_input_obinterface and system_input_to_obinterface.
    createClassSpecificObject(signature, nrhs, in);
    return nullptr;
}

int NeSystemInputObc::isAbstractClass() const { return 0; }
int NeSystemInputObc::isSealedClass() const { return 0; }

void NeSystemInputObc::destroyObject(OBInterface* object) {
    if (object) free_data(static_cast<SystemInputData*>(object->getObject()));
}

// ---- SystemState

NeSystemStateObc::NeSystemStateObc() {
    setName("SystemState", true);
    add_int_vector<NeSystemStateTag>(this, "Q", offsetof(NeSystemState, mQ));
    add_int_vector<NeSystemStateTag>(this, "M", offsetof(NeSystemState, mM));
    add_real_vector<NeSystemStateTag>(this, "X", offsetof(NeSystemState, mX));
    add_real_vector<NeSystemStateTag>(this, "D", offsetof(NeSystemState, mD));
    addMethod(new DisplayMi(this));
}

NeSystemStateObc* NeSystemStateObc::get() {
    static NeSystemStateObc* cls = [] {
        get_network_engine_application();
        auto* c = new NeSystemStateObc;
        // One method class serves both names, so "eq" and "isequal" give the same answer. They are
        // added before addClass, so the class is complete when it joins the application.
        c->addMethod(new NeSystemStateEqMi(c, "eq"));
        c->addMethod(new NeSystemStateEqMi(c, "isequal"));
        get_network_engine_application()->addClass(c);
        return c;
    }();
    return cls;
}

void* NeSystemStateObc::createClassSpecificObject(OBMethodSignature*, int, void**) {
    pmu_assertion("In NeSystemStateObc::createClassSpecificObject.",
                  "nek_solverinterface/nek_nesystemstateobc", 249);
    return nullptr;
}

OBInterface* NeSystemStateObc::createObject(OBDatabaseClient*, OBMethodSignature* signature,
                                            int nrhs, void** in) {
    createClassSpecificObject(signature, nrhs, in);
    return nullptr;
}

int NeSystemStateObc::isAbstractClass() const { return 0; }
int NeSystemStateObc::isSealedClass() const { return 0; }

void NeSystemStateObc::destroyObject(OBInterface* object) {
    if (object) free_data(static_cast<SystemStateData*>(object->getObject()));
}

// ---- types and constructors

OBDataType* get_system_input_type() { return OBInterfaceType::getType(NeSystemInputObc::get()); }
OBDataType* get_system_state_type() { return OBInterfaceType::getType(NeSystemStateObc::get()); }

OBInterface* create_system_input_obinterface(NeSystemInputSizes const& sizes) {
    const uint64_t ints[2] = {sizes.mQ, sizes.mM};
    // The order has to match Layout<SystemInputData>, since new_owned knows these lengths by
    // position alone.
    const uint64_t reals[5] = {sizes.mT, sizes.mU, sizes.mV, sizes.mX, sizes.mD};
    return wrap(new_owned<SystemInputData>(ints, reals), NeSystemInputObc::get());
}

// With deep false the object shares the elements of input, so writes through one are seen through
// the other and the caller must keep them alive.
OBInterface* system_input_to_obinterface(NeSystemInput const* input, bool deep) {
    if (!input) fail("network_engine:system:NoRecord");
    return wrap(copy_of<SystemInputData>(input, deep), NeSystemInputObc::get());
}

OBInterface* system_state_to_obinterface(NeSystemState const* state, bool deep) {
    if (!state) fail("network_engine:system:NoRecord");
    return wrap(copy_of<SystemStateData>(state, deep), NeSystemStateObc::get());
}

NeSystemInput* system_input_of(OBInterface* object) {
    // Null, an object without a class and an object of another class all give null, which callers
    // must test. Subclasses are accepted.
    if (!object || !object->getClass() || !object->getClass()->isSubclassOf(NeSystemInputObc::get()))
        return nullptr;
    // The object holds a SystemInputData block, yet the pointer is used directly as the record.
    // This relies on the record lying at the start of that block, and the state version below does
    // the same.
    return static_cast<NeSystemInput*>(object->getObject());
}

NeSystemState* system_state_of(OBInterface* object) {
    if (!object || !object->getClass() || !object->getClass()->isSubclassOf(NeSystemStateObc::get()))
        return nullptr;
    return static_cast<NeSystemState*>(object->getObject());
}

// ---- "eq" and "isequal"

bool system_states_equal(NeSystemState const& a, NeSystemState const& b) {
    // States whose lengths differ are unequal at once, so the library comparison sees just pairs
    // of the same shape.
    if (a.mQ.mN != b.mQ.mN || a.mM.mN != b.mM.mN || a.mX.mN != b.mX.mN || a.mD.mN != b.mD.mN)
        return false;
    return neu_ss_equalequals_ss(&a, &b);
}

NeSystemStateEqMi::NeSystemStateEqMi(OBClass* cls, char const* name) {
    setName(name, true);
    auto* s = new OBMethodSignature;
    s->addArgument(OBInterfaceType::getType(cls), nullptr);
    s->addArgument(OBInterfaceType::getType(cls), nullptr);
    s->addResult(BooleanDataType::getType(), nullptr);
    addMethodSignature(s);
}

NeSystemStateEqMi::~NeSystemStateEqMi() = default;

void NeSystemStateEqMi::invoke(OBMethodSignature*, int* nlhs, void** out, int nrhs, void** in) {
    *nlhs = 0;
    if (nrhs != 2)
        throw pmu::MessageException("network_engine:system:InvalidNumberOfInputs", getName(),
                                    pmu::string(), pmu::string(), pmu::string());
    NeSystemState const* a = system_state_of(static_cast<OBInterface*>(in[0]));
    NeSystemState const* b = system_state_of(static_cast<OBInterface*>(in[1]));
    // An argument that is not a state makes the result false instead of raising an error, so two
    // null arguments also compare as unequal.
    const bool equal = a && b && system_states_equal(*a, *b);
    // The output count stays 0 until this slot is filled, so a failure before this point reports
    // no result.
    out[0] = BooleanDataType::getType()->copyValue(&equal);
    *nlhs = 1;
}

// The classes join the application when the library loads.
namespace {
// The comma expression calls both get functions for their side effect, input class first, and
// keeps just the final true.
const bool gClasses = (NeSystemInputObc::get(), NeSystemStateObc::get(), true);
}

}  // namespace network_engine
