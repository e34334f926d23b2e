/*
 * Keeps a set of block classes as one bit per class value, so a membership test is a shift and a
 * mask. The constructors and addClasses set bits through addClass, which checks the range first.
 */
#include "mech/machine/BlockFilter.hpp"

#include "corvex/ut.h"
#include "mech/data/MechErrors.hpp"
#include "mech/kernel/MechObj.hpp"

namespace {
constexpr uint64_t kAllClasses = (uint64_t(1) << NUM_MECH_CLASSES) - 1;
}

BlockFilter::BlockFilter(int cls) { addClass(cls); }

BlockFilter::BlockFilter(const int* classList) { addClasses(classList); }

void BlockFilter::addClass(int cls) {
    // A value outside 0..15 names no class; it must not set a bit the set never uses.
    MECH_ASSERT(cls >= 0 && cls < NUM_MECH_CLASSES, "blockfilter");
    mask |= uint64_t(1) << cls;
}

void BlockFilter::addClasses(const int* classList) {
    int i = 0;
    for (; i < NUM_MECH_CLASSES && classList[i] != NUM_MECH_CLASSES; ++i) addClass(classList[i]);
    // Entry 16 is read only after sixteen classes without an end mark; a full list has its mark
    // there.
    if (i == NUM_MECH_CLASSES && classList[i] != NUM_MECH_CLASSES)
        throwAssertion("blockfilter", 191, "i != NUM_MECH_CLASSES", nullptr);
}

// Without kAllClasses the inversion would also set bits 16 to 63, which name no class.
void BlockFilter::complement() { mask = ~mask & kAllClasses; }

bool BlockFilter::applies(MechObj* obj) const {
    int cls = obj ? static_cast<int>(obj->getMechClass()) : NONE;
    if (cls < 0 || cls >= NUM_MECH_CLASSES) return false;
    return (mask >> cls) & 1u;
}

void BlockFilter::print() const {
    for (int cls = 0; cls < NUM_MECH_CLASSES; ++cls)
        utPrintf("%s%s\n", ((mask >> cls) & 1u) ? "+" : "-", mechClassName(cls));
}
