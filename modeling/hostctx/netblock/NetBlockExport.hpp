// Symbol visibility of libnetblock: what the library offers other libraries carries
// NETBLOCK_EXPORT; everything else stays hidden.
#ifndef NETWORK_ENGINE_NETBLOCKEXPORT_HPP
#define NETWORK_ENGINE_NETBLOCKEXPORT_HPP

#define NETBLOCK_EXPORT __attribute__((visibility("default")))

#endif
