// The language's errors: a message id with the file position it refers to. Whoever catches
// one hands it to issue(), which reports it through the runtime environment's error().
#ifndef DNVL_EXCEPTION_HPP
#define DNVL_EXCEPTION_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "lang/langutil/LangUtilExport.hpp"
#include "lang/langutil/LineColumn.hpp"

namespace dnvl {

class RuntimeEnvironment;

class LANGUTIL_EXPORT Exception : public pmu::AllocatorBase {
public:
    // id: "dnvl:" area ":" name, a static string that is not owned.
    explicit Exception(char const* id) : fId(id) {}
    Exception(Exception const&) = default;
    Exception& operator=(Exception const&) = default;
    virtual ~Exception();

    // Calls the environment's error() with the id, the location message and the exception's
    // own text arguments; it returns only when error() does.
    virtual void issue(RuntimeEnvironment const& environment) const = 0;

    char const* id() const { return fId; }

private:
    char const* fId;
};

// An error at a line of a file.
class LANGUTIL_EXPORT FileLineException : public Exception {
public:
    // line: zero-based.
    FileLineException(char const* id, pmu::string const& file, unsigned long line,
                      pmu::string const& str1, pmu::string const& str2);
    FileLineException(FileLineException const&) = default;
    ~FileLineException() override;

    // error(id, message "dnvl:util:FileLine" of file and line + 1, str1, str2, "").
    void issue(RuntimeEnvironment const& environment) const override;

    pmu::string const& file() const { return fFile; }
    unsigned long line() const { return fLine; }
    pmu::string const& str1() const { return fStr1; }
    pmu::string const& str2() const { return fStr2; }

private:
    pmu::string fFile;
    unsigned long fLine;
    pmu::string fStr1;
    pmu::string fStr2;
};

// An error at a byte of a buffer.
class LANGUTIL_EXPORT FileLineColumnException : public Exception {
public:
    // position: byte offset in the buffer; lineColumn: its zero-based line and column.
    FileLineColumnException(char const* id, pmu::string const& file, unsigned long position,
                            LineColumn const& lineColumn, pmu::string const& str);
    FileLineColumnException(FileLineColumnException const&) = default;
    ~FileLineColumnException() override;

    // error(id, message "dnvl:util:FileLineColumn" of file, line + 1 and column + 1, str,
    // "", "").
    void issue(RuntimeEnvironment const& environment) const override;

    pmu::string const& file() const { return fFile; }
    unsigned long position() const { return fPosition; }
    LineColumn const& lineColumn() const { return fLineColumn; }
    pmu::string const& str() const { return fStr; }

private:
    pmu::string fFile;
    unsigned long fPosition;
    LineColumn fLineColumn;
    pmu::string fStr;
};

}  // namespace dnvl

#endif
