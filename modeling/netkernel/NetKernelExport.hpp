// Symbols of the network engine kernel that other libraries may use.
#ifndef NETWORK_ENGINE_NETKERNELEXPORT_HPP
#define NETWORK_ENGINE_NETKERNELEXPORT_HPP

#define NETKERNEL_EXPORT __attribute__((visibility("default")))

#endif
