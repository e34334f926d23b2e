// The export macro of libgridio: the library's symbols are hidden unless marked with it.
#ifndef VISION_COMMON_GRIDIO_GRIDIOEXPORT_HPP
#define VISION_COMMON_GRIDIO_GRIDIOEXPORT_HPP

#define GRIDIO_EXPORT __attribute__((visibility("default")))

#endif
