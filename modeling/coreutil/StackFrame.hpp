// One frame of a family exception's stack.
#ifndef PMU_STACKFRAME_HPP
#define PMU_STACKFRAME_HPP

#include "coreutil/CoreUtilExport.hpp"
#include "coreutil/String.hpp"

namespace pmu {

// Lines count from 0; the host counts from 1 and converts at its boundary.
class COREUTIL_EXPORT StackFrame {
public:
    StackFrame(string const& file, string const& name, unsigned long line)
        : fFile(file), fName(name), fLine(line) {}

    string const& file() const { return fFile; }
    string const& name() const { return fName; }
    unsigned long line() const { return fLine; }

private:
    string fFile;
    string fName;
    unsigned long fLine;
};

}  // namespace pmu

#endif
