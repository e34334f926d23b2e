// Helpers shared by the modules of the block-diagram environment stand-in.
#ifndef FLOWMARA_INTERNAL_HPP
#define FLOWMARA_INTERNAL_HPP

#include <string>

namespace flowmarai {

// Raises a host error with the text shown literally.
[[noreturn]] void raise(const char* id, const std::string& text);
// A block handle as the environment's messages show it.
std::string handleText(double handle);

}  // namespace flowmarai

#endif
