// Symbol visibility of libeqlanghost: what the library offers other libraries carries
// EQLANGHOST_EXPORT; everything else stays hidden.
#ifndef EQUATION_LANGUAGE_EQLANGHOSTEXPORT_HPP
#define EQUATION_LANGUAGE_EQLANGHOSTEXPORT_HPP

#define EQLANGHOST_EXPORT __attribute__((visibility("default")))

#endif
