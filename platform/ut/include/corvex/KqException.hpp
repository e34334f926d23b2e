// Host errors. A host call that "does not return" throws a KqExceptionEnvelope by value.
#ifndef CORVEX_KQEXCEPTION_HPP
#define CORVEX_KQEXCEPTION_HPP

#include <exception>
#include <string>
#include <vector>

#include "corvex/ut_export.h"

struct cxArray_tag;

namespace Vantrell {
namespace KqException {

class UT_EXPORT KqExceptionEnvelope : public std::exception {
public:
    // stack may be null; the envelope keeps its own deep copy of it.
    KqExceptionEnvelope(const std::string& id, const std::string& message,
                        const cxArray_tag* stack, bool);
    KqExceptionEnvelope(const KqExceptionEnvelope& other);
    KqExceptionEnvelope& operator=(const KqExceptionEnvelope& other);
    ~KqExceptionEnvelope() override;

    // Appends a copy of another envelope as a cause.
    void AddCause(const KqExceptionEnvelope* cause);

    const std::string& GetIdentifier() const { return id_; }
    const std::string& GetMessage() const { return message_; }
    const cxArray_tag* GetStack() const { return stack_; }
    const std::vector<KqExceptionEnvelope>& GetCauses() const { return causes_; }
    const char* what() const noexcept override;

private:
    std::string id_;
    std::string message_;
    cxArray_tag* stack_ = nullptr;
    std::vector<KqExceptionEnvelope> causes_;
};

}  // namespace KqException
}  // namespace Vantrell

// Host error classes of the old error protocol: the root class and the one with an id.
class UT_EXPORT Exception {
public:
    explicit Exception(const char* message);
    virtual ~Exception();
    virtual const char* getMessage() const;

private:
    std::string message_;
};

class UT_EXPORT ErrorIdException : public Exception {
public:
    ErrorIdException(const char* id, const char* message);
    ~ErrorIdException() override;
    virtual const char* getId() const;

private:
    std::string id_;
};

namespace corvex_standin {
namespace ut {
// How the envelope deep-copies and frees a stack array: installed by the array stand-in,
// which sits above this library.
using StackCopyFn = cxArray_tag* (*)(const cxArray_tag*);
using StackFreeFn = void (*)(cxArray_tag*);
UT_EXPORT void installStackArrayFunctions(StackCopyFn copy, StackFreeFn destroy);
}  // namespace ut
}  // namespace corvex_standin

#endif
