// Helpers shared by the modules of the block-diagram environment stand-in.
#ifndef FLOWMARA_INTERNAL_HPP
#define FLOWMARA_INTERNAL_HPP

#include <string>
#include <strings.h>

#include "corvex/cx.h"

class OBApplication;

namespace flowmarai {

// The object library's application "Flowmara" of the environment's classes.
OBApplication* application();

// Block parameter names compare without regard to case, as the host's do: "MachineID" and
// "MachineId" are one parameter, which keeps the spelling it was first given.
struct NameLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};
inline bool sameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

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
// The block's evaluated dialog value of that name, null when it has none.
const cxArray* dialogValue(double block, const std::string& name);

// The cubic spline through the columns of points (3 x N) with the end conditions "natural",
// "not-a-knot" or "periodic", as the struct {"breaks", "coefs", "pieces", "dim"}; a host
// error for points or a text it cannot use.
cxArray* constructSpline(const cxArray* points, const std::string& endConditions);

}  // namespace flowmarai

#endif
