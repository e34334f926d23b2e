#include "coreutil/StringTable.hpp"

namespace pmu {

namespace {

// Characters a block holds: the first few, each block twice the one before up to the most; a
// longer text gets a block of its own length.
constexpr std::size_t kFirstBlockSize = 256;
constexpr std::size_t kBlockSize = 16384;

}  // namespace

char const* StringTable::addString(const pmu::string& text) {
    std::size_t const n = text.size() + 1;
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < n) {
        std::size_t size = blocks_.empty() ? kFirstBlockSize : 2 * blocks_.back().capacity();
        if (size > kBlockSize) size = kBlockSize;
        blocks_.emplace_back();
        blocks_.back().reserve(n > size ? n : size);
    }
    pmu::vector<char>& block = blocks_.back();
    std::size_t const at = block.size();
    block.insert(block.end(), text.begin(), text.end());
    block.push_back('\0');
    return block.data() + at;
}

}  // namespace pmu
