// The text of a command-line parse error of the vision programs. Boost's error message puts the
// option's and the value's words into its template and replaces placeholders until none is left,
// so a word that holds a placeholder itself ("--%value%") makes that loop run for ever: such an
// error is told from the option's name, which Boost gives without the loop.
#ifndef VISION_COMMON_OPTIONERROR_HPP
#define VISION_COMMON_OPTIONERROR_HPP

#include <cstring>
#include <string>

#include <boost/program_options/errors.hpp>

namespace vision {

inline std::string option_error_text(const boost::program_options::error& e, int argc,
                                     const char* const argv[]) {
    static const char* const placeholders[] = {"%canonical_option%", "%prefix%", "%option%",
                                               "%original_token%", "%value%"};
    for (int i = 1; i < argc; ++i)
        for (const char* p : placeholders)
            if (std::strstr(argv[i], p)) {
                const auto* named =
                    dynamic_cast<const boost::program_options::error_with_option_name*>(&e);
                return named ? "the option '" + named->get_option_name() +
                                   "' or its value cannot be used"
                             : "the command line cannot be read";
            }
    return e.what();
}

}  // namespace vision

#endif
