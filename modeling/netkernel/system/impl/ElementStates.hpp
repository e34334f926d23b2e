// The one element state the factory does not make.
#ifndef NETWORK_ENGINE_ELEMENTSTATES_HPP
#define NETWORK_ENGINE_ELEMENTSTATES_HPP

#include "netkernel/system/VariableElement.hpp"

namespace network_engine {

// The state of an element whose value is ratio times other's; other is a representative.
VariableElementState* make_equal_state(VariableElement const& other, double ratio);

}  // namespace network_engine

#endif
