// The export macro of libeqlang: the library's symbols are hidden unless marked with it.
#ifndef EQUATION_LANGUAGE_EQLANGEXPORT_HPP
#define EQUATION_LANGUAGE_EQLANGEXPORT_HPP

#define EQLANG_EXPORT __attribute__((visibility("default")))

#endif
