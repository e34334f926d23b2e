// The fit's text files: formatted text, whole records written with one call, and the message
// for an input that cannot be opened.
#ifndef CARFIT_IMPL_TEXTFILES_HPP
#define CARFIT_IMPL_TEXTFILES_HPP

#include <string>

namespace carfit_text {

// printf-style formatting into a string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Appends text to the file (created when missing) with one write on a descriptor opened for
// appending, so that concurrent runs sharing the file do not interleave within a record; a
// record cut short is taken back (vision::append_file). Throws FitError naming the file when
// it cannot be opened or written.
void append(const std::string& path, const std::string& text);

// Creates the file with text or replaces it whole (vision::write_file): a failure leaves an
// earlier file as it was. Throws FitError naming the file on failure.
void replace(const std::string& path, const std::string& text);

// True for a readable regular file (a folder is none).
bool readable_file(const std::string& path);

// "cannot open <what> '<path>'", followed by what is wrong with the path when it is not a
// readable file, as in ": it is a folder, not a file".
std::string cannot_open(const char* what, const std::string& path);

}  // namespace carfit_text

#endif
