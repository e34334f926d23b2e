// The export macro of libmechbuild: the library's symbols are hidden unless marked with it.
#ifndef MECH_MECHBUILDEXPORT_HPP
#define MECH_MECHBUILDEXPORT_HPP

#define MECHBUILD_EXPORT __attribute__((visibility("default")))

#endif
