// The interned texts of a lexer: one stored copy per distinct text, whose characters stay
// valid as long as the table.
#ifndef DNVL_STRINGTABLE_HPP
#define DNVL_STRINGTABLE_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "lang/langparse/LangParseExport.hpp"

namespace dnvl {

class LANGPARSE_EXPORT StringTable : public pmu::AllocatorBase {
public:
    // The stored copy of an equal text, or null (also for null).
    char const* lookup(char const* text) const;
    // The stored copy, inserting the text when it is new; null gives null.
    char const* add(char const* text);

private:
    pmu::set<pmu::string> fTexts;
};

}  // namespace dnvl

#endif
