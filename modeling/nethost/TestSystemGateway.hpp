// The test systems that row 21 of the function table hands out: the references held on each.
#ifndef NETWORK_ENGINE_TESTSYSTEMGATEWAY_HPP
#define NETWORK_ENGINE_TESTSYSTEMGATEWAY_HPP

#include "netsolver/netsolver/NeDynamicSystem.h"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// The references held on a record made by row 21; 0 once the last one is given back and the
// record freed, and for any other record.
NETHOST_EXPORT long test_system_references(NeDynamicSystem const* ds);

}  // namespace network_engine

#endif
