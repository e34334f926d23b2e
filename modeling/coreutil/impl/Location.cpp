#include "coreutil/Location.hpp"

#include <cstdio>

namespace pmu {

namespace {

pmu::string defaultToString(const Location& location) {
    char line[24];
    std::snprintf(line, sizeof line, "%lu", location.line());
    return location.file() + ":" + line;
}

// Constant-initialised, so it is set before any static constructor may call toString.
Location::ToStringFcn currentToString = &defaultToString;

}  // namespace

Location::Location(const pmu::string& file, unsigned long line) : file_(file), line_(line) {}

pmu::string Location::toString() const { return currentToString(*this); }

bool Location::registerToStringFcn(ToStringFcn fcn) {
    if (!fcn) return false;
    currentToString = fcn;
    return true;
}

}  // namespace pmu
