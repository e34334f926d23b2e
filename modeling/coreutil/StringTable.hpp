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
    // List nodes never move, so the copies' characters never move either.
    pmu::list<pmu::string> strings_;
};

}  // namespace pmu

#endif
