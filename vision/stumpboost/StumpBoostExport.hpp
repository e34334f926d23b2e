// The export macro of libstumpboost: the library's symbols are hidden unless marked with it.
#ifndef STUMPBOOST_STUMPBOOSTEXPORT_HPP
#define STUMPBOOST_STUMPBOOSTEXPORT_HPP

#define STUMPBOOST_EXPORT __attribute__((visibility("default")))

#endif
