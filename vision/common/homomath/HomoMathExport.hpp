// The export macro of libhomomath: the library's symbols are hidden unless marked with it.
#ifndef VISION_COMMON_HOMOMATH_HOMOMATHEXPORT_HPP
#define VISION_COMMON_HOMOMATH_HOMOMATHEXPORT_HPP

#define HOMOMATH_EXPORT __attribute__((visibility("default")))

#endif
