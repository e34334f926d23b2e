// A set of block classes (MechClass values 0..15), asked whether an object, or the absence of
// one (NONE), belongs to it. The connection rules keep two each.
#ifndef MECH_MACHINE_BLOCKFILTER_HPP
#define MECH_MACHINE_BLOCKFILTER_HPP

#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "mech/MechBuildExport.hpp"

class MechObj;

class MECHBUILD_EXPORT BlockFilter : public pmu::AllocatorBase {
public:
    BlockFilter() = default;
    explicit BlockFilter(int cls);
    // The classes of a list ended by NUM_MECH_CLASSES.
    explicit BlockFilter(const int* classList);
    BlockFilter(const BlockFilter& other) = default;
    BlockFilter& operator=(const BlockFilter& other) = default;

    // Adds each class of a list ended by NUM_MECH_CLASSES; a list of more than sixteen classes
    // is an assertion (after the sixteen are added).
    void addClasses(const int* classList);
    // The classes 0..15 not in the set.
    void complement();
    // For null whether NONE belongs, else whether the object's class does.
    bool applies(MechObj* obj) const;
    // Sixteen lines through the host console: "+" or "-", the class name, "\n".
    void print() const;
    uint64_t getMask() const { return mask; }

private:
    void addClass(int cls);
    uint64_t mask = 0;
};

#endif
