// The export macro of libannolist: the library's symbols are hidden unless marked with it.
#ifndef ANNOTATION_ANNOLISTEXPORT_HPP
#define ANNOTATION_ANNOLISTEXPORT_HPP

#define ANNOLIST_EXPORT __attribute__((visibility("default")))

#endif
