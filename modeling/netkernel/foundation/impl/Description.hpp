// The description rule of library items and schema items.
#ifndef NETWORK_ENGINE_DESCRIPTION_HPP
#define NETWORK_ENGINE_DESCRIPTION_HPP

#include "coreutil/String.hpp"

namespace network_engine {

// The text of the message when text is a registered message id (formatted with four empty
// arguments), so that libraries can store ids and show translated text; else text itself.
pmu::string describe(pmu::string const& text);

}  // namespace network_engine

#endif
