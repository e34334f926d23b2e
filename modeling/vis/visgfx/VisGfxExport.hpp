// The export macro of libvisgfx: the library's symbols are hidden unless marked with it.
#ifndef PM_VIS_VISGFXEXPORT_HPP
#define PM_VIS_VISGFXEXPORT_HPP

#define VISGFX_EXPORT __attribute__((visibility("default")))

#endif
