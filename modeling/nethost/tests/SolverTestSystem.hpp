// Shared by the tests of the solver-interface classes and the profiling observer: the
// spring-mass-damper test system (k = 10, m = 1, b = 3, x0 = 0.1, v0 = 0) whose reference
// callbacks count the references held on it.
#ifndef NETWORK_ENGINE_TESTS_SOLVERTESTSYSTEM_HPP
#define NETWORK_ENGINE_TESTS_SOLVERTESTSYSTEM_HPP

#include <gtest/gtest.h>

#include <map>

#include "netsolver/nettest/NeSpringMassDamper.h"

namespace nethost_test {

inline std::map<NeDynamicSystem const*, int>& systemReferences() {
    static std::map<NeDynamicSystem const*, int> counts;
    return counts;
}

// Made for each test and freed at its end, when every reference must have been given back.
struct TestSystem {
    TestSystem() : ds(create_spring_mass_damper_system(ne_default_allocator(), nullptr)) {
        ds->mGetReference = [](NeDynamicSystem* s) { ++systemReferences()[s]; };
        ds->mReleaseReference = [](NeDynamicSystem* s) { --systemReferences()[s]; };
        systemReferences()[ds] = 0;
    }
    ~TestSystem() {
        EXPECT_EQ(held(), 0) << "every reference given back";
        systemReferences().erase(ds);
        ne_default_allocator()->mFreeFcn(ne_default_allocator(), ds);
    }
    TestSystem(TestSystem const&) = delete;
    TestSystem& operator=(TestSystem const&) = delete;
    int held() const { return systemReferences()[ds]; }
    NeDynamicSystem* ds;
};

}  // namespace nethost_test

#endif
