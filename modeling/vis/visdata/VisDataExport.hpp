// The export macro of libvisdata: the library's symbols are hidden unless marked with it.
#ifndef PM_VIS_VISDATAEXPORT_HPP
#define PM_VIS_VISDATAEXPORT_HPP

#define VISDATA_EXPORT __attribute__((visibility("default")))

#endif
