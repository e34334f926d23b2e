// Output files that a failed run leaves as they were: the project's own service beside the
// host's, for the stand-ins and the modelling libraries, programs and demos alike. A file is
// written under a new name in its target's folder and renamed over the target only when every
// write, the flush to disk and the close have succeeded; until then the target keeps what an
// earlier run wrote, and a run that fails removes its new file.
#ifndef CORVEX_UT_OUTPUT_FILE_HPP
#define CORVEX_UT_OUTPUT_FILE_HPP

#include <cstddef>
#include <string>

#include "corvex/ut_export.h"

namespace utio {

// One output file in the making. Its messages all read "cannot write <target>: <the system's
// reason>", e.g. "cannot write out/x.png: File too large".
//
// A target that is a symbolic link has the file it points to replaced (the link stays). A
// target that exists and is no regular file (a FIFO, a terminal, /dev/null) cannot be replaced
// and is written straight into; a folder is refused.
class UT_EXPORT OutputFile {
public:
    // Makes the new file beside target; error() tells when that failed.
    explicit OutputFile(const std::string& target);
    // Removes the new file unless it was committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False once anything has failed; nothing is committed then.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // The system's error number of the failure (errno's value), 0 while there is none.
    int errorNumber() const { return errorNumber_; }
    const std::string& target() const { return target_; }
    // The new file's name, for a writer that opens it by name (a compiler, an image or video
    // library): it may truncate or replace the file, and must report its own failure, on
    // which the caller lets this object go uncommitted. It ends in the target's extension.
    const std::string& path() const { return path_; }

    // Appends bytes to the new file; false (and error() set) when they are not all written.
    bool write(const void* data, std::size_t size);
    bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }

    // Closes the new file, flushes it to disk and gives it the target's permissions (those
    // of the file it replaces, else those a new file gets). Done by commit() when not called
    // before; a set of files that belong together is finished whole before any is committed.
    bool finish();
    // finish(), then renames the new file over the target.
    bool commit();
    // Removes the new file; the target keeps what it had.
    void discard();

private:
    bool fail(int error);

    std::string target_;  // the file that is replaced: a link's file, not the link
    std::string path_;    // the new file, or the target itself when it is written straight into
    std::string error_;
    int errorNumber_ = 0;
    int fd_ = -1;
    bool direct_ = false;    // a target that is no regular file
    bool existed_ = false;   // a regular target was there: its permissions are kept
    unsigned mode_ = 0;      // the permissions of that target
    bool finished_ = false;
    bool committed_ = false;
};

// Writes bytes as the whole new content of target through an OutputFile. "" when written,
// otherwise the message and target untouched.
UT_EXPORT std::string writeFile(const std::string& target, const std::string& bytes);

}  // namespace utio

#endif
