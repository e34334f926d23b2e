// The code-hoisting pass over a module, run once after all of its functions are built.
#ifndef PMIR_CODEHOISTOR_HPP
#define PMIR_CODEHOISTOR_HPP

#include "ir/IrKernelExport.hpp"

namespace pmir {

class Module;

class IRKERNEL_EXPORT CodeHoistor {
public:
    // Leaves the module as it is: IR bodies hold only assignments and if statements, with no
    // loops that invariant code could be hoisted out of, and the pass must never change what
    // the module computes.
    static void analyze(Module& module);
};

}  // namespace pmir

#endif
