#include "coreutil/Allocate.hpp"

#include "coreutil/pmu.h"

namespace pmu {

void* Allocate::allocate(std::size_t count, std::size_t elemSize) {
    return pmu_calloc(count, elemSize);
}

void Allocate::deallocate(void* block) { pmu_free(block); }

namespace {
// Class new must never give null, not even for an empty array.
void* allocateObject(std::size_t size) { return pmu_calloc(1, size ? size : 1); }
}  // namespace

void* AllocatorBase::operator new(std::size_t size) { return allocateObject(size); }
void* AllocatorBase::operator new[](std::size_t size) { return allocateObject(size); }
void AllocatorBase::operator delete(void* block) noexcept { pmu_free(block); }
void AllocatorBase::operator delete[](void* block) noexcept { pmu_free(block); }

}  // namespace pmu
