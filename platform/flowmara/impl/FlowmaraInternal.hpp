// Helpers shared by the modules of the block-diagram environment stand-in.
#ifndef FLOWMARA_INTERNAL_HPP
#define FLOWMARA_INTERNAL_HPP

#include <string>

namespace flowmarai {

// Raises a host error with the text shown literally.
[[noreturn]] void raise(const char* id, const std::string& text);
// A block handle as the environment's messages show it.
std::string handleText(double handle);

// A fresh handle of the diagram's handle space (blocks and ports share it).
double newHandle();
// The full path of a block handle, empty for an unknown one.
std::string pathOf(double handle);
// Whether the handle is a port's (get_param and set_param accept port handles).
bool isPortHandle(double handle);
// Drops the ports, lines, dialog values and machine data of the test diagrams.
void resetDiagram();

}  // namespace flowmarai

#endif
