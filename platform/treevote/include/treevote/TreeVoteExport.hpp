// The export macro of libtreevote: the library's symbols are hidden unless marked with it.
#ifndef TREEVOTE_TREEVOTEEXPORT_HPP
#define TREEVOTE_TREEVOTEEXPORT_HPP

#define TREEVOTE_EXPORT __attribute__((visibility("default")))

#endif
