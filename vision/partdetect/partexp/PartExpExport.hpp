// The export macro of libpartexp: the library's symbols are hidden unless marked with it.
#ifndef PARTDETECT_PARTEXP_PARTEXPEXPORT_HPP
#define PARTDETECT_PARTEXP_PARTEXPEXPORT_HPP

#define PARTEXP_EXPORT __attribute__((visibility("default")))

#endif
