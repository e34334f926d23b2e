// The family's exceptions: every family error is caught as pmu::Exception, and
// pmu::MessageException is the concrete one that is thrown by value.
#ifndef PMU_EXCEPTION_HPP
#define PMU_EXCEPTION_HPP

#include <exception>

#include "coreutil/Allocate.hpp"
#include "coreutil/CoreUtilExport.hpp"
#include "coreutil/StackFrame.hpp"
#include "coreutil/String.hpp"

namespace pmu {

class COREUTIL_EXPORT Exception : public std::exception, public AllocatorBase {
public:
    // Defined out of line so that the type information lives in libcoreutil only and a catch
    // in any other library matches.
    ~Exception() override;

    // The same text as message().
    char const* what() const noexcept override;

    // The message id text, "component:area:name".
    virtual char const* id() const = 0;
    // The formatted text a caller returns or shows.
    virtual char const* message() const = 0;
    virtual vector<StackFrame> const& stack() const = 0;
    virtual unsigned long numCauses() const = 0;
    // The i-th cause, i < numCauses().
    virtual Exception const& cause(unsigned long i) const = 0;
    // A heap copy of the same dynamic type; the caller owns it.
    virtual Exception* clone() const = 0;
};

// Owns copies of its causes. A subclass overrides clone() so that a copy taken as a cause
// keeps the subclass.
class COREUTIL_EXPORT MessageException : public Exception {
public:
    // Text of the catalogue message of id formatted with the four arguments; no stack, no causes.
    MessageException(char const* id, string const& a1, string const& a2, string const& a3,
                     string const& a4);
    // Keeps id, text and stack as given; no causes.
    MessageException(string const& id, string const& text, vector<StackFrame> const& stack);
    // The id and text of other with the given stack, and copies of other's causes.
    MessageException(Exception const& other, vector<StackFrame> const& stack);

    MessageException(MessageException const& other);
    MessageException(MessageException&& other) noexcept;
    MessageException& operator=(MessageException const& other);
    MessageException& operator=(MessageException&& other) noexcept;
    ~MessageException() override;

    char const* id() const override;
    char const* message() const override;
    vector<StackFrame> const& stack() const override;
    unsigned long numCauses() const override;
    Exception const& cause(unsigned long i) const override;
    MessageException* clone() const override;

    // Appends a copy of cause, its dynamic type kept.
    void addCause(Exception const& cause);

private:
    void swap(MessageException& other) noexcept;
    void copyCauses(Exception const& other);
    void deleteCauses() noexcept;

    string fId;
    string fText;
    vector<StackFrame> fStack;
    vector<Exception*> fCauses;  // owned
};

}  // namespace pmu

#endif
