// Fuzzes the reading of a serialized item list (items joined by '#', values by '$') as a
// dialog gives it: every item has the prototype's field count, no value holds a separator, and
// writing the items back and reading them again gives the same values, or the writing is
// refused as too long.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "corvex/ut.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/Serialize.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    static const char* const defaults[] = {"P1", "INERTIAL", "[1 0 0]", "prismatic", nullptr};
    static const PMSerialize prototype(defaults);
    pmu::vector<PMSerialize*> items = deserializeItems(text.c_str(), prototype);
    std::size_t separators = 0;
    for (const char* p = text.c_str(); *p; ++p) separators += *p == '#';
    if (text.c_str()[0] && items.size() != separators + 1) __builtin_trap();
    pmu::vector<const PMSerialize*> view(items.begin(), items.end());
    for (const PMSerialize* item : view) {
        if (item->getNumValues() != 4) __builtin_trap();
        for (uint64_t i = 0; i < 4; ++i)
            if (std::strpbrk(item->getValue(i), "#$")) __builtin_trap();
    }
    try {
        char* written = serializeItems(view);
        pmu::vector<PMSerialize*> again = deserializeItems(written, prototype);
        if (again.size() != items.size()) __builtin_trap();
        for (std::size_t k = 0; k < again.size(); ++k) {
            for (uint64_t i = 0; i < 4; ++i)
                if (std::strcmp(again[k]->getValue(i), items[k]->getValue(i)) != 0) __builtin_trap();
            delete again[k];
        }
        utFree(written);
    } catch (ErrExcept* e) {
        if (e->getId() != CC_MaskStringTooLong) __builtin_trap();
        delete e;
    }
    for (PMSerialize* item : items) delete item;
    return 0;
}
