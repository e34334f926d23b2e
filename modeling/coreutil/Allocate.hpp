// Allocation of the family: every heap class derives from AllocatorBase and every container
// uses Allocator, so that all memory comes zero-filled from the host allocator.
#ifndef PMU_ALLOCATE_HPP
#define PMU_ALLOCATE_HPP

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "coreutil/CoreUtilExport.hpp"

namespace pmu {

// The zero-filling allocation service. A failed non-empty request raises the host's
// out-of-memory error and does not return; a request for no bytes may give null.
struct COREUTIL_EXPORT Allocate {
    static void* allocate(std::size_t count, std::size_t elemSize);
    static void deallocate(void* block);
};

template <class T>
class Allocator {
public:
    using value_type = T;

    Allocator() noexcept = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(Allocate::allocate(n, sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { Allocate::deallocate(p); }
};

template <class T, class U>
bool operator==(const Allocator<T>&, const Allocator<U>&) noexcept { return true; }
template <class T, class U>
bool operator!=(const Allocator<T>&, const Allocator<U>&) noexcept { return false; }

// Base of the family's classes: class new returns zero-filled memory, so every field that no
// constructor sets starts as 0.
class COREUTIL_EXPORT AllocatorBase {
public:
    static void* operator new(std::size_t size);
    static void* operator new[](std::size_t size);
    static void operator delete(void* block) noexcept;
    static void operator delete[](void* block) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}
};

template <class T>
using vector = std::vector<T, Allocator<T>>;
template <class T>
using list = std::list<T, Allocator<T>>;
template <class K, class V, class Compare = std::less<K>>
using map = std::map<K, V, Compare, Allocator<std::pair<const K, V>>>;
template <class K, class Compare = std::less<K>>
using set = std::set<K, Compare, Allocator<K>>;

}  // namespace pmu

#endif
