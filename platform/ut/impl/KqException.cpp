/*
 * Implements the exception types, chiefly an envelope that carries an id, a message, a list of
 * causes and its own copy of a stack array. The array type is opaque here, so copying and freeing
 * go through two installed function pointers. Each envelope frees its own copy, which is why the
 * copy constructor and assignment duplicate the array rather than share the pointer.
 */
#include "corvex/KqException.hpp"

namespace {

struct StackFunctions {
    corvex_standin::ut::StackCopyFn copy = nullptr;
    corvex_standin::ut::StackFreeFn destroy = nullptr;
};

StackFunctions& stackFunctions() {
    // Never destroyed: static destructors of other libraries may still call in at exit.
    static StackFunctions* functions = new StackFunctions;
    return *functions;
}

cxArray_tag* copyStack(const cxArray_tag* stack) {
    // Until a copy function is installed this gives null, so envelopes are then built without a
    // stack.
    return stack && stackFunctions().copy ? stackFunctions().copy(stack) : nullptr;
}

void freeStack(cxArray_tag* stack) {
    if (stack && stackFunctions().destroy) stackFunctions().destroy(stack);
}

}  // namespace

namespace corvex_standin {
namespace ut {
// The destroy function is looked up at the time of freeing, so it must also suit arrays that an
// earlier copy function made.
void installStackArrayFunctions(StackCopyFn copy, StackFreeFn destroy) {
    stackFunctions().copy = copy;
    stackFunctions().destroy = destroy;
}
}  // namespace ut
}  // namespace corvex_standin

namespace Vantrell {
namespace KqException {

KqExceptionEnvelope::KqExceptionEnvelope(const std::string& id, const std::string& message,
                                         const cxArray_tag* stack, bool)
    : id_(id), message_(message), stack_(copyStack(stack)) {}

KqExceptionEnvelope::KqExceptionEnvelope(const KqExceptionEnvelope& other)
    : std::exception(other),
      id_(other.id_),
      message_(other.message_),
      stack_(copyStack(other.stack_)),
      causes_(other.causes_) {}

KqExceptionEnvelope& KqExceptionEnvelope::operator=(const KqExceptionEnvelope& other) {
    if (this == &other) return *this;
    // Copy first, so that a failing copy leaves this envelope as it was.
    cxArray_tag* stack = copyStack(other.stack_);
    std::vector<KqExceptionEnvelope> causes = other.causes_;
    freeStack(stack_);
    stack_ = stack;
    // The swap keeps the old causes alive in the local vector until return. The source may be one
    // of them, as when an envelope is assigned its own first cause, and its id and message are
    // still read below.
    causes_.swap(causes);
    id_ = other.id_;
    message_ = other.message_;
    return *this;
}

KqExceptionEnvelope::~KqExceptionEnvelope() { freeStack(stack_); }

void KqExceptionEnvelope::AddCause(const KqExceptionEnvelope* cause) {
    // Stores a deep copy, with its own stack and nested causes, so the caller keeps ownership of
    // the argument.
    if (cause) causes_.push_back(*cause);
}

const char* KqExceptionEnvelope::what() const noexcept { return message_.c_str(); }

}  // namespace KqException
}  // namespace Vantrell

Exception::Exception(const char* message) : message_(message ? message : "") {}
Exception::~Exception() = default;
const char* Exception::getMessage() const { return message_.c_str(); }

ErrorIdException::ErrorIdException(const char* id, const char* message)
    : Exception(message), id_(id ? id : "") {}
ErrorIdException::~ErrorIdException() = default;
const char* ErrorIdException::getId() const { return id_.c_str(); }
