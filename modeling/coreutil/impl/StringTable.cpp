#include "coreutil/StringTable.hpp"

namespace pmu {

char const* StringTable::addString(const pmu::string& text) {
    strings_.push_back(text);
    return strings_.back().c_str();
}

}  // namespace pmu
