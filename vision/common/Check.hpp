// The failed-check stop of the vision libraries: a precondition that an operation tests ends
// the operation with the condition's text. The failure is thrown to the caller, so that no
// partial result is handed out and a program can report it and exit non-zero.
#ifndef VISION_COMMON_CHECK_HPP
#define VISION_COMMON_CHECK_HPP

#include <stdexcept>
#include <string>

namespace vision {

class CheckFailure : public std::runtime_error {
public:
    CheckFailure(const char* condition, const char* file, int line)
        : std::runtime_error(std::string(file) + ":" + std::to_string(line) +
                             ": check failed: " + condition),
          condition_(condition) {}
    // The condition as written, e.g. "f != 0" or `false && "file not found"`.
    const std::string& condition() const { return condition_; }

private:
    std::string condition_;
};

}  // namespace vision

// VISION_CHECK(f != 0) throws vision::CheckFailure carrying the text "f != 0".
#define VISION_CHECK(cond) \
    ((cond) ? (void)0 : throw ::vision::CheckFailure(#cond, __FILE__, __LINE__))

#endif
