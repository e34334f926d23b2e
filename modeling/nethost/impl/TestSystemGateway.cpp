// Row 21 of the function table: a ready-made dynamic system of the solver libraries' test
// library, by name, as a "DynamicSystem" host object.
#include <cstring>
#include <map>

#include "coreutil/Exception.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/FunctionTable.hpp"
#include "nethost/DynamicSystemObc.hpp"
#include "nethost/TestSystemGateway.hpp"
#include "nethost/impl/NetHostInternal.hpp"
#include "netsolver/nettest/NeSpringMassDamper.h"

namespace network_engine {
namespace impl {

namespace {

using Creator = NeDynamicSystem* (*)(NeAllocator*, cxArray const*);

struct TestSystemRow {
    char const* name;
    Creator create;
};

TestSystemRow const kTestSystems[] = {{"SpringMassDamper", create_spring_mass_damper_system}};

// The test library's records count no references of their own. Each one this row hands out
// gets callbacks that count them here: the host object, every solver system and DAE built on
// the record and every "sys" result hold one, and the last one given back frees the record.
std::map<NeDynamicSystem*, long>& references() {
    static auto* counts = new std::map<NeDynamicSystem*, long>;
    return *counts;
}

void get_reference(NeDynamicSystem* ds) { ++references()[ds]; }

void release_reference(NeDynamicSystem* ds) {
    auto it = references().find(ds);
    if (it == references().end() || --it->second > 0) return;
    references().erase(it);
    NeAllocator* allocator = ne_default_allocator();
    allocator->mFreeFcn(allocator, ds);
}

}  // namespace

void test_system_gateway(int, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(1, 2, nrhs, [&] {
        pmu::string const name = pmc::cxarray_to_string(prhs[0]);
        cxArray const* parameters = nrhs == 2 ? prhs[1] : nullptr;
        TestSystemRow const* row = nullptr;
        for (TestSystemRow const& r : kTestSystems)
            if (std::strcmp(r.name, name.c_str()) == 0) row = &r;
        if (!row) throw pmu::MessageException("NE:Test:UnknownDynamicSystem", "Unknown dynamic system", {});
        NeDynamicSystem* ds = row->create(ne_default_allocator(), parameters);
        if (!ds)
            throw pmu::MessageException("NE:Test:InvalidParameters",
                                        "The test system cannot be made from the given parameters", {});
        ds->mGetReference = get_reference;
        ds->mReleaseReference = release_reference;
        references()[ds] = 1;  // held by this call until the host object takes its own
        cxArray* handle = nullptr;
        try {
            handle = ne_dynamic_system_to_cxarray(ds);
        } catch (...) {
            release_reference(ds);
            throw;
        }
        release_reference(ds);
        plhs[0] = handle;
    });
}

}  // namespace impl

long test_system_references(NeDynamicSystem const* ds) {
    auto it = impl::references().find(const_cast<NeDynamicSystem*>(ds));
    return it == impl::references().end() ? 0 : it->second;
}

}  // namespace network_engine
