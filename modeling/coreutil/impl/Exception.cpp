/*
 * Builds exceptions that own their id, text, stack and a list of causes. The causes are raw
 * pointers to clones made by addCause, and deleteCauses frees them with their owner. Copying
 * therefore clones the causes, moving hands the pointers over, and both assignments build a
 * temporary and swap with it, so that its destructor disposes of the old contents.
 */
#include "coreutil/Exception.hpp"

#include <utility>

#include "coreutil/MessageTable.hpp"
#include "coreutil/pmu.h"

namespace pmu {

Exception::~Exception() = default;

char const* Exception::what() const noexcept { return message(); }

MessageException::MessageException(char const* id, string const& a1, string const& a2,
                                   string const& a3, string const& a4)
    : fId(MessageTable::getIdString(id)),
      fText(MessageTable::get()->formatMessage(id, a1, a2, a3, a4)) {}

MessageException::MessageException(string const& id, string const& text,
                                   vector<StackFrame> const& stack)
    : fId(id), fText(text), fStack(stack) {}

// Takes id, text and causes from other but not its stack: the one passed in replaces it.
MessageException::MessageException(Exception const& other, vector<StackFrame> const& stack)
    : fId(other.id()), fText(other.message()), fStack(stack) {
    copyCauses(other);
}

MessageException::MessageException(MessageException const& other)
    : Exception(other), fId(other.fId), fText(other.fText), fStack(other.fStack) {
    copyCauses(other);
}

MessageException::MessageException(MessageException&& other) noexcept
    : Exception(other),
      fId(std::move(other.fId)),
      fText(std::move(other.fText)),
      fStack(std::move(other.fStack)),
      fCauses(std::move(other.fCauses)) {
    // Each clone must have one owner; an emptied list keeps other's destructor from deleting the
    // moved ones.
    other.fCauses.clear();
}

MessageException& MessageException::operator=(MessageException const& other) {
    if (this != &other) {
        // All that can throw happens in this copy, so a failure leaves *this unchanged.
        MessageException copy(other);
        swap(copy);
    }
    return *this;
}

MessageException& MessageException::operator=(MessageException&& other) noexcept {
    if (this != &other) {
        MessageException taken(std::move(other));
        swap(taken);
    }
    return *this;
}

MessageException::~MessageException() { deleteCauses(); }

void MessageException::deleteCauses() noexcept {
    for (Exception* c : fCauses) delete c;
    fCauses.clear();
}

void MessageException::copyCauses(Exception const& other) {
    // A constructor that throws runs no destructor, so the clones made so far go here.
    try {
        fCauses.reserve(other.numCauses());
        for (unsigned long i = 0; i < other.numCauses(); ++i) addCause(other.cause(i));
    } catch (...) {
        deleteCauses();
        throw;
    }
}

void MessageException::swap(MessageException& other) noexcept {
    fId.swap(other.fId);
    fText.swap(other.fText);
    fStack.swap(other.fStack);
    fCauses.swap(other.fCauses);
}

char const* MessageException::id() const { return fId.c_str(); }
char const* MessageException::message() const { return fText.c_str(); }
vector<StackFrame> const& MessageException::stack() const { return fStack; }
unsigned long MessageException::numCauses() const { return fCauses.size(); }

Exception const& MessageException::cause(unsigned long i) const {
    if (i < fCauses.size()) return *fCauses[i];
    pmu_assertion("cause index out of range", "coreutil/Exception", __LINE__);
    // With two causes, cause(2) ends up here: the caller still gets a valid reference, to an empty
    // exception that is created once and never destroyed.
    static MessageException const* none = new MessageException(string(), string(),
                                                               vector<StackFrame>());
    return *none;
}

MessageException* MessageException::clone() const { return new MessageException(*this); }

void MessageException::addCause(Exception const& cause) {
    // The clone is made before the list changes, so cause may be this object itself or one of its
    // own causes.
    Exception* copy = cause.clone();
    try {
        fCauses.push_back(copy);
    } catch (...) {
        delete copy;
        throw;
    }
}

}  // namespace pmu
