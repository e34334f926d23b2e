/*
 * Turns a stored language error into a call of the host's error(). Each issue() first formats the
 * place through the message table, then passes the id, that text and the error's own texts to the
 * environment. Lines and columns are stored from 0 and raised by one only for the message.
 */
#include "lang/langutil/Exception.hpp"

#include <string>

#include "coreutil/MessageTable.hpp"
#include "lang/langutil/RuntimeEnvironment.hpp"

namespace dnvl {

namespace {
pmu::string decimal(unsigned long value) { return pmu::string(std::to_string(value)); }
}  // namespace

Exception::~Exception() = default;

FileLineException::FileLineException(char const* id, pmu::string const& file, unsigned long line,
                                     pmu::string const& str1, pmu::string const& str2)
    : Exception(id), fFile(file), fLine(line), fStr1(str1), fStr2(str2) {}

FileLineException::~FileLineException() = default;

void FileLineException::issue(RuntimeEnvironment const& environment) const {
    // Stored zero-based, reported one-based.
    pmu::string const location = pmu::MessageTable::get()->formatMessage(
        "dnvl:util:FileLine", fFile, decimal(fLine + 1), pmu::string(), pmu::string());
    // error() takes exactly four texts: the location comes first, the error's own two follow, and
    // an empty one fills the last place.
    environment.error(id(), location, fStr1, fStr2, pmu::string());
}

FileLineColumnException::FileLineColumnException(char const* id, pmu::string const& file,
                                                 unsigned long position,
                                                 LineColumn const& lineColumn,
                                                 pmu::string const& str)
    : Exception(id), fFile(file), fPosition(position), fLineColumn(lineColumn), fStr(str) {}

FileLineColumnException::~FileLineColumnException() = default;

void FileLineColumnException::issue(RuntimeEnvironment const& environment) const {
    pmu::string const location = pmu::MessageTable::get()->formatMessage(
        "dnvl:util:FileLineColumn", fFile, decimal(fLineColumn.line() + 1),
        decimal(fLineColumn.column() + 1), pmu::string());
    environment.error(id(), location, fStr, pmu::string(), pmu::string());
}

}  // namespace dnvl
