// The stand-in host as the runner starts it for one script: the family's libraries loaded as
// the host loads its modules, their gateway tables callable by module name ("ne_kqi",
// "dnvl_kqi", "dm_kqi"), the path (the script's folder, the library of language files, the
// message catalogues), the unit registry, the picture function "svg_picture", and a scratch
// folder of its own for the protected files and the equation libraries that the run makes.
#ifndef PMHOST_HOSTSESSION_HPP
#define PMHOST_HOSTSESSION_HPP

#include <string>

namespace pmhost {

class HostSession {
public:
    // Throws std::runtime_error when a library cannot be loaded or the scratch folder made.
    explicit HostSession(const std::string& scriptFolder);
    // Removes the scratch folder.
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

private:
    std::string fScratch;
};

}  // namespace pmhost

#endif
