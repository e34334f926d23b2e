// The export macro of libnethost: public classes and functions carry NETHOST_EXPORT.
#ifndef NETWORK_ENGINE_NETHOSTEXPORT_HPP
#define NETWORK_ENGINE_NETHOSTEXPORT_HPP

#define NETHOST_EXPORT __attribute__((visibility("default")))

#endif
