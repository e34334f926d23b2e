// Symbol visibility of libvisobjects: what the library offers other libraries carries
// VISOBJECTS_EXPORT; everything else stays hidden.
#ifndef PM_VIS_VISOBJECTSEXPORT_HPP
#define PM_VIS_VISOBJECTSEXPORT_HPP

#define VISOBJECTS_EXPORT __attribute__((visibility("default")))

#endif
