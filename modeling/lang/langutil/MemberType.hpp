// The kinds of members a model declares.
#ifndef DNVL_MEMBERTYPE_HPP
#define DNVL_MEMBERTYPE_HPP

#include "coreutil/String.hpp"
#include "lang/langutil/LangUtilExport.hpp"

namespace dnvl {

class LANGUTIL_EXPORT MemberType {
public:
    // The all-ones value stands for "no member kind".
    enum Value : unsigned int {
        VARIABLE = 0,
        THROUGH = 1,
        PARAMETER = 2,
        INPUT = 3,
        OUTPUT = 4,
        NODE = 5
    };
    static constexpr unsigned int COUNT = 6;

    // The lower-case kind name ("variable", "through", ...), from a table made on first use;
    // the empty text for a value outside the kinds.
    static pmu::string const& name(Value value);
    // The schema-builder method that declares a member of the kind ("through_variable" for
    // THROUGH); "" for a value outside the kinds.
    static char const* function(Value value);
};

}  // namespace dnvl

#endif
