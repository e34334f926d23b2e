/* The entry of a compiled equation library, built into every one with its generated module:
 * the network engine calls "cxeFunction", which hands the gateway record to the module's
 * "ne_eqn_gateway". */
#include "ne_kqi_pub.h"

void ne_eqn_gateway(NeGatewayInfo* info);

__attribute__((visibility("default"))) void cxeFunction(NeGatewayInfo* info) {
    ne_eqn_gateway(info);
}
