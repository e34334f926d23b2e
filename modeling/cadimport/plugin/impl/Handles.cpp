#include "Handles.hpp"

#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace pmi_toolkit {
namespace plugin {

namespace {

static_assert(sizeof(std::uintptr_t) >= 8, "a handle holds a 32-bit slot and a 32-bit generation");

struct Slot {
    std::uint32_t generation = 1;
    bool live = false;
    PmitKind kind = PmitKind::CadModel;
    boost::shared_ptr<void> object;
};

struct Table {
    std::vector<Slot> slots;
    // Slots free for their next generation. Its capacity is kept at the number of slots, so
    // that a release never allocates.
    std::vector<std::uint32_t> free;
};

// Never destroyed: a plug-in may release handles from its own static destructors.
Table& table() {
    static auto* handles = new Table;
    return *handles;
}

// The generation in the high 32 bits, the slot's index + 1 in the low 32: no handle is null.
pmit_handle handleOf(std::uint32_t index, std::uint32_t generation) {
    const std::uintptr_t value = (static_cast<std::uintptr_t>(generation) << 32) | (std::uintptr_t(index) + 1);
    return reinterpret_cast<pmit_handle>(value);
}

// The slot index of a live handle; false for any other value.
bool liveIndex(pmit_handle handle, std::uint32_t& index) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    const std::uint64_t low = value & 0xffffffffu;
    const std::uint64_t generation = static_cast<std::uint64_t>(value) >> 32;
    const Table& t = table();
    if (low == 0 || low > t.slots.size()) return false;
    const Slot& slot = t.slots[low - 1];
    if (!slot.live || slot.generation != generation) return false;
    index = static_cast<std::uint32_t>(low - 1);
    return true;
}

const Slot* liveSlot(pmit_handle handle, PmitKind kind) {
    std::uint32_t index = 0;
    if (!liveIndex(handle, index)) return nullptr;
    const Slot& slot = table().slots[index];
    return slot.kind == kind ? &slot : nullptr;
}

}  // namespace

bool isLive(pmit_handle handle, PmitKind kind) { return liveSlot(handle, kind) != nullptr; }

boost::shared_ptr<void> referenceOf(pmit_handle handle, PmitKind kind) {
    const Slot* slot = liveSlot(handle, kind);
    return slot ? slot->object : boost::shared_ptr<void>();
}

pmit_handle wrap(PmitKind kind, boost::shared_ptr<void> object) {
    Table& t = table();
    std::uint32_t index = 0;
    if (!t.free.empty()) {
        index = t.free.back();
        t.free.pop_back();
    } else {
        // The index + 1 must fit the handle's low 32 bits.
        if (t.slots.size() >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::bad_alloc();
        t.free.reserve(t.slots.size() + 1);
        t.slots.emplace_back();
        index = static_cast<std::uint32_t>(t.slots.size() - 1);
    }
    Slot& slot = t.slots[index];
    slot.live = true;
    slot.kind = kind;
    slot.object = object;
    return handleOf(index, slot.generation);
}

bool release(pmit_handle handle) {
    std::uint32_t index = 0;
    if (!liveIndex(handle, index)) return false;
    Table& t = table();
    t.slots[index].object.reset();
    Slot& slot = t.slots[index];
    slot.live = false;
    // A slot whose generations are spent is never handed out again.
    if (++slot.generation != 0) t.free.push_back(index);
    return true;
}

}  // namespace plugin
}  // namespace pmi_toolkit
