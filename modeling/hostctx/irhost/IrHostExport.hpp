// Symbol visibility of libirhost: what the library offers other libraries carries
// IRHOST_EXPORT; everything else stays hidden.
#ifndef PMIR_IRHOSTEXPORT_HPP
#define PMIR_IRHOSTEXPORT_HPP

#define IRHOST_EXPORT __attribute__((visibility("default")))

#endif
