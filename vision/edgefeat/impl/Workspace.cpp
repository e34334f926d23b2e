#include "Workspace.hpp"

#include "Memory.hpp"

#include <vector>

namespace qlt {
namespace workspace {

namespace {

struct Slot {
    void* memory;
    std::size_t capacity;
    bool inUse;
};

// The blocks of one thread; their memory goes with the thread.
struct Pool {
    ~Pool() {
        for (Slot& s : slots) memory::release(s.memory);
    }
    std::vector<Slot> slots;
};

thread_local Pool pool;

}  // namespace

Block::Block(std::size_t bytes) : slot_(-1), data_(nullptr) {
    std::vector<Slot>& slots = pool.slots;
    // The smallest free block that is large enough, else the largest free one grown.
    int best = -1, largest = -1;
    for (int i = 0; i < int(slots.size()); ++i) {
        if (slots[i].inUse) continue;
        if (slots[i].capacity >= bytes && (best < 0 || slots[i].capacity < slots[best].capacity))
            best = i;
        if (largest < 0 || slots[i].capacity > slots[largest].capacity) largest = i;
    }
    if (best < 0) {
        void* fresh = memory::allocate(bytes);
        if (largest >= 0) {
            memory::release(slots[largest].memory);
            best = largest;
        } else {
            slots.push_back(Slot{nullptr, 0, false});
            best = int(slots.size()) - 1;
        }
        slots[best].memory = fresh;
        slots[best].capacity = bytes;
    }
    slots[best].inUse = true;
    slot_ = best;
    data_ = slots[best].memory;
}

Block::~Block() { pool.slots[slot_].inUse = false; }

namespace {

std::size_t imageBytes(unsigned rows, unsigned cols) {
    return std::size_t(rows) * sizeof(float*) + std::size_t(rows) * cols * sizeof(float) + 64;
}

}  // namespace

FloatImage::FloatImage(unsigned rows, unsigned cols) : block_(imageBytes(rows, cols)) {
    // The plane as the container lays it out: the row table, then the pixels.
    char* base = static_cast<char*>(block_.data());
    float** table = reinterpret_cast<float**>(base);
    const std::size_t tableBytes = (std::size_t(rows) * sizeof(float*) + 63) / 64 * 64;
    float* pixels = reinterpret_cast<float*>(base + tableBytes);
    for (unsigned r = 0; r < rows; ++r) table[r] = pixels + std::size_t(r) * cols;
    image_.width = cols;
    image_.height = rows;
    image_.size = rows * cols;
    image_.type = ImageContent::GRAY_FLOAT;
    image_.fel = table;
}

FloatImage::~FloatImage() {
    // The plane belongs to the block, not to the image.
    image_.fel = nullptr;
}

}  // namespace workspace
}  // namespace qlt
