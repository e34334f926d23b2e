// Symbol visibility of libhostctx: what the library offers other libraries carries
// HOSTCTX_EXPORT; everything else stays hidden.
#ifndef PMC_HOSTCTXEXPORT_HPP
#define PMC_HOSTCTXEXPORT_HPP

#define HOSTCTX_EXPORT __attribute__((visibility("default")))

#endif
