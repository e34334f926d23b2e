// An NeAllocator that counts live blocks and can fail a chosen allocation, for the tests.
#ifndef NETINPUT_TESTS_COUNTING_ALLOCATOR_HPP
#define NETINPUT_TESTS_COUNTING_ALLOCATOR_HPP

#include <cstdlib>

#include "netsolver/netutil/NeAllocator.h"

namespace netinput_test {

struct CountingAllocator {
    NeAllocator base{&CountingAllocator::callocFcn, &CountingAllocator::freeFcn};
    long live = 0;
    long calls = 0;
    long failAt = 0;  // the failAt-th call fails; 0 never

    NeAllocator* get() { return &base; }

    static void* callocFcn(NeAllocator* a, size_t count, size_t size) {
        auto* self = reinterpret_cast<CountingAllocator*>(a);
        if (++self->calls == self->failAt) return nullptr;
        void* block = std::calloc(count, size);
        if (block) ++self->live;
        return block;
    }
    static void freeFcn(NeAllocator* a, void* block) {
        auto* self = reinterpret_cast<CountingAllocator*>(a);
        if (block) --self->live;
        std::free(block);
    }
};

}  // namespace netinput_test

#endif
