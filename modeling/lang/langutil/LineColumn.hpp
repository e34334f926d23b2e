// A position in a text as line and column, both counted from 0.
#ifndef DNVL_LINECOLUMN_HPP
#define DNVL_LINECOLUMN_HPP

#include <iosfwd>

#include "lang/langutil/LangUtilExport.hpp"

namespace dnvl {

class LANGUTIL_EXPORT LineColumn {
public:
    LineColumn(unsigned long line, unsigned long column) : fLine(line), fColumn(column) {}

    unsigned long line() const { return fLine; }
    unsigned long column() const { return fColumn; }

    bool operator==(LineColumn const& other) const {
        return fLine == other.fLine && fColumn == other.fColumn;
    }
    bool operator!=(LineColumn const& other) const { return !(*this == other); }

private:
    unsigned long fLine;
    unsigned long fColumn;
};

// "{line,column}" with the stored (zero-based) values.
LANGUTIL_EXPORT std::ostream& operator<<(std::ostream& os, LineColumn const& lc);

}  // namespace dnvl

#endif
