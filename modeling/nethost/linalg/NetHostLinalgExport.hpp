// The export macro of the network-engine host library as its linear-algebra records use it.
// The library's own export header defines the same macro; whichever is included first wins.
#ifndef NETHOST_LINALG_NETHOSTLINALGEXPORT_HPP
#define NETHOST_LINALG_NETHOSTLINALGEXPORT_HPP

#ifndef NETHOST_EXPORT
#define NETHOST_EXPORT __attribute__((visibility("default")))
#endif

#endif
