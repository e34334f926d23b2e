// The failed-check stop of the vision libraries: a precondition that an operation tests ends
// the operation with the condition's text. The failure is thrown to the caller, so that no
// partial result is handed out and a program can report it and exit non-zero.
#ifndef VISION_COMMON_CHECK_HPP
#define VISION_COMMON_CHECK_HPP

#include <cstring>
#include <stdexcept>
#include <string>

namespace vision {

// Default visibility: its type information, emitted in every library that throws it, is then
// one type for the catch in a program.
class __attribute__((visibility("default"))) CheckFailure : public std::runtime_error {
public:
    // reason, when given, says what is wrong in the caller's terms and names the file (and
    // line) at fault; the message is then "<reason> (<unit>:<line>: check failed: <cond>)",
    // so that the cause and the stop reach the user as one line.
    CheckFailure(const char* condition, const char* file, int line,
                 const std::string& reason = std::string())
        : std::runtime_error(message(condition, file, line, reason)),
          condition_(condition),
          reason_(reason) {}
    // The condition as written, e.g. "f != 0" or `false && "file not found"`.
    const std::string& condition() const { return condition_; }
    // The reason given with the check; empty when the condition says it all.
    const std::string& reason() const { return reason_; }

    // The same stop led by what the caller was working on ("test image a.png"), so that a
    // check deep inside names the input at fault: "<what>: <message>", the reason led alike.
    CheckFailure ledBy(const std::string& what) const {
        return CheckFailure(what + ": " + this->what(), condition_,
                            reason_.empty() ? what : what + ": " + reason_);
    }

private:
    CheckFailure(const std::string& message, const std::string& condition,
                 const std::string& reason)
        : std::runtime_error(message), condition_(condition), reason_(reason) {}

    static std::string message(const char* condition, const char* file, int line,
                               const std::string& reason) {
        const char* slash = std::strrchr(file, '/');
        const std::string stop = std::string(slash ? slash + 1 : file) + ":" +
                                 std::to_string(line) + ": check failed: " + condition;
        return reason.empty() ? stop : reason + " (" + stop + ")";
    }

    std::string condition_;
    std::string reason_;
};

}  // namespace vision

// VISION_CHECK(f != 0) throws vision::CheckFailure carrying the text "f != 0".
#define VISION_CHECK(cond) \
    ((cond) ? (void)0 : throw ::vision::CheckFailure(#cond, __FILE__, __LINE__))

// As VISION_CHECK, with a reason (a std::string expression, evaluated only on failure).
#define VISION_CHECK_BECAUSE(cond, reason) \
    ((cond) ? (void)0 : throw ::vision::CheckFailure(#cond, __FILE__, __LINE__, (reason)))

#endif
