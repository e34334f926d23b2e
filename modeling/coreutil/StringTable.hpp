// Keeps copies of strings alive for C code that holds their character pointers.
#ifndef PMU_STRINGTABLE_HPP
#define PMU_STRINGTABLE_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/CoreUtilExport.hpp"
#include "coreutil/String.hpp"

namespace pmu {

class COREUTIL_EXPORT StringTable : public AllocatorBase {
public:
    StringTable() = default;
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // Stores a copy (equal texts are not shared) and returns its characters, which stay
    // valid until the table is destroyed.
    char const* addString(const pmu::string& text);

private:
    // The copies one after another, each ended by a NUL, in blocks that are never moved once
    // made, so that the characters never move either.
    pmu::list<pmu::vector<char>> blocks_;
};

}  // namespace pmu

#endif
