// The runner's scratch folder "pmhost_<pid>" in the temporary folder ($TMPDIR, else the
// system's): made afresh for the run, removed at its end and when SIGINT or SIGTERM ends it.
// The folders that ended runs left behind (killed outright, crashed) go at the next start.
//
// The signal handler removes the folder itself before the signal's own action ends the
// process, so the removal is done when the run's status is seen, however busy the interpreter
// was: it walks the folder with system calls alone (openat, getdents64, unlinkat), which a
// handler may make, never follows a link, and raises the signal again at its default action.
#ifndef PMHOST_SCRATCHFOLDER_HPP
#define PMHOST_SCRATCHFOLDER_HPP

#include <string>

namespace pmhost {

class ScratchFolder {
public:
    // Reclaims the folders of ended runs, then makes this run's folder (owner only) and
    // catches SIGINT and SIGTERM, unless the run was started with them ignored. Throws
    // std::runtime_error when the folder cannot be made. One at a time in a process.
    ScratchFolder();
    // Removes the folder and gives the two signals their earlier actions back.
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return fPath; }

private:
    std::string fPath;
};

}  // namespace pmhost

#endif
