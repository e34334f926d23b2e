// The export macro of libvisgfxhost: the library's symbols are hidden unless marked with it.
#ifndef PM_VIS_VISGFXHOSTEXPORT_HPP
#define PM_VIS_VISGFXHOSTEXPORT_HPP

#define VISGFXHOST_EXPORT __attribute__((visibility("default")))

#endif
