/* Visibility of the code-generation IR library's interface. */
#ifndef CORVEX_CGEXPORT_H
#define CORVEX_CGEXPORT_H

#define CG_EXPORT __attribute__((visibility("default")))

#endif
