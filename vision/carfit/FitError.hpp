// The error of a fit that cannot go on: a missing or malformed input, an output that cannot be
// written, or a search that found nothing. The text names the file (and line) or the value.
#ifndef CARFIT_FITERROR_HPP
#define CARFIT_FITERROR_HPP

#include <stdexcept>
#include <string>

class FitError : public std::runtime_error {
public:
    explicit FitError(const std::string& what) : std::runtime_error(what) {}
};

// A command line the program cannot use: a missing option or a value out of its range.
class FitUsageError : public FitError {
public:
    explicit FitUsageError(const std::string& what) : FitError(what) {}
};

// Ends a reader that ran out of memory with the file's name instead of a bare std::bad_alloc;
// what names the kind of file, e.g. "occluder file".
[[noreturn]] inline void out_of_memory_reading(const std::string& what, const std::string& path) {
    throw FitError("not enough memory to read " + what + " '" + path + "'");
}

#endif
