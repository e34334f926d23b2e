// The export macro of libedgefeat: the library's symbols are hidden unless marked with it.
#ifndef VISION_EDGEFEAT_EDGEFEATEXPORT_HPP
#define VISION_EDGEFEAT_EDGEFEATEXPORT_HPP

#define EDGEFEAT_EXPORT __attribute__((visibility("default")))

#endif
