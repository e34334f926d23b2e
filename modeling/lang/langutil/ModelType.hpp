// The kinds of models a language file defines.
#ifndef DNVL_MODELTYPE_HPP
#define DNVL_MODELTYPE_HPP

#include "lang/langutil/LangUtilExport.hpp"

namespace dnvl {

class LANGUTIL_EXPORT ModelType {
public:
    // The all-ones value stands for "no model kind".
    enum Value : unsigned int { COMPONENT = 0, DOMAIN = 1 };

    // "component" or "domain"; "" for any other value.
    static char const* name(Value value);
};

}  // namespace dnvl

#endif
