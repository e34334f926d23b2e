// The export macro of libfsaux: the library's symbols are hidden unless marked with it.
#ifndef VISION_COMMON_FSAUX_FSAUXEXPORT_HPP
#define VISION_COMMON_FSAUX_FSAUXEXPORT_HPP

#define FSAUX_EXPORT __attribute__((visibility("default")))

#endif
