// Image paths under the user's home directory written as "~".
#ifndef ANNOTATION_HOMEPATH_HPP
#define ANNOTATION_HOMEPATH_HPP

#include <string>

#include "annotation/AnnoListExport.hpp"

// The path with the value of HOME at its start written as "~", when the path continues HOME as
// a directory ("/home/u/img/a.png" -> "~/img/a.png", "/home/user2/a.png" stays); other paths
// unchanged. HOME must be set and not empty: otherwise it fails with vision::CheckFailure.
ANNOLIST_EXPORT std::string convertRelativeToHome(const std::string& path);

// The reverse: a name beginning with "~" gets HOME in place of the "~", without doubling a "/".
// Other names unchanged. HOME is needed only for a name that begins with "~".
ANNOLIST_EXPORT std::string expandHomeTilde(const std::string& name);

#endif
