// The export macro of libirkernel: the library's symbols are hidden unless marked with it.
#ifndef PMIR_IRKERNELEXPORT_HPP
#define PMIR_IRKERNELEXPORT_HPP

#define IRKERNEL_EXPORT __attribute__((visibility("default")))

#endif
