// A source location (file and line) whose text form clients may replace process-wide.
#ifndef PMU_LOCATION_HPP
#define PMU_LOCATION_HPP

#include "coreutil/CoreUtilExport.hpp"
#include "coreutil/String.hpp"

namespace pmu {

class COREUTIL_EXPORT Location {
public:
    using ToStringFcn = pmu::string (*)(const Location&);

    Location(const pmu::string& file, unsigned long line);

    const pmu::string& file() const { return file_; }
    unsigned long line() const { return line_; }

    // The text of the current location-to-text function; by default "file:line".
    pmu::string toString() const;

    // Replaces the location-to-text function (the last registration wins); null is refused.
    static bool registerToStringFcn(ToStringFcn fcn);

private:
    pmu::string file_;
    unsigned long line_;
};

}  // namespace pmu

#endif
