// The stand-in host as the runner starts it for one script: the family's libraries loaded as
// the host loads its modules, their gateway tables callable by module name ("ne_kqi",
// "dnvl_kqi", "dm_kqi"), the path (the script's folder, the library of language files, the
// message catalogues), the unit registry, and a scratch folder of its own for the protected
// files and the equation libraries that the run makes (ScratchFolder.hpp).
#ifndef PMHOST_HOSTSESSION_HPP
#define PMHOST_HOSTSESSION_HPP

#include <string>

#include "ScratchFolder.hpp"

namespace pmhost {

class HostSession {
public:
    // Throws std::runtime_error when a library cannot be loaded or the scratch folder made.
    explicit HostSession(const std::string& scriptFolder);
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

private:
    ScratchFolder fScratch;
};

}  // namespace pmhost

#endif
