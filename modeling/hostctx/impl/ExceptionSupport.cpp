/*
 * Translates errors between the library's pmu::Exception family and the KqExceptionEnvelope that
 * is thrown to the host. envelopeOf and exceptionOf do the work in the two directions, each
 * carrying identifier, message, stack and the whole tree of causes, and the two rethrow overloads
 * throw their results. Stacks cross as struct arrays, and line numbers shift by one on the way
 * because the host counts from 1 and the family from 0. rethrow_as_host_error sorts whatever is in
 * flight into one of these routes, so it has to be called from inside a catch handler.
 */
#include "hostctx/ExceptionSupport.hpp"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

#include "coreutil/MessageTable.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/CxConversions.hpp"

using Vantrell::KqException::KqExceptionEnvelope;

namespace pmc {

namespace {

KqExceptionEnvelope envelopeOf(pmu::Exception const& e) {
    CxCleaner cleaner;
    // An empty stack is passed as null instead of an empty struct; a converted one belongs to the
    // cleaner and lives until this function returns.
    cxArray const* stack = e.stack().empty() ? nullptr : cleaner.addCxArray(stack_to_cxarray(e.stack()));
    std::string const message = e.message();
    std::string const id = e.id();
    KqExceptionEnvelope envelope(id, message, stack, true);
    for (unsigned long i = 0; i < e.numCauses(); ++i) {
        // The recursion converts a cause together with its own causes before attaching it, so
        // nesting of any depth keeps its shape.
        KqExceptionEnvelope const cause = envelopeOf(e.cause(i));
        envelope.AddCause(&cause);
    }
    return envelope;
}

pmu::MessageException exceptionOf(KqExceptionEnvelope const& env) {
    pmu::MessageException e(pmu::string(env.GetIdentifier()), pmu::string(env.GetMessage()),
                            cxarray_to_stack(env.GetStack()));
    for (KqExceptionEnvelope const& cause : env.GetCauses()) e.addCause(exceptionOf(cause));
    return e;
}

// "type: what", for an exception that is no host or family error.
std::string describe(std::type_info const& type, char const* what) {
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, hence std::free as the deleter. A non-zero
    // status leaves the mangled name in use.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string text = status == 0 && name ? name.get() : type.name();
    // A what() that merely repeats the type name is not added. A std::runtime_error saying "disk
    // full" gives "std::runtime_error: disk full".
    if (what && *what && text != what) text += std::string(": ") + what;
    return text;
}

[[noreturn]] void unexpected(std::string const& description) {
    ExceptionSupport::rethrow(pmu::MessageException("pmc:gateway:UnexpectedException",
                                                    pmu::string(description), "", "", ""));
}

// The text of a stack field, "" when it is not one.
pmu::string fieldText(cxArray const* a) {
    return a && cxIsChar(a) ? cxarray_to_string(a) : pmu::string();
}

// A host line (counted from 1) as a family line (from 0); what is not a line gives 0.
unsigned long familyLine(cxArray const* a) {
    if (!a || !cxIsNumeric(a) || !cxIsScalar(a)) return 0;
    double const v = cxarray_to_scalar_double(a);
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(v >= 1.0)) return 0;
    // The bound is 2^64: converting a double that large to a 64-bit integer is undefined, so it is
    // capped first. Below it the fraction is dropped before the shift, so 12.0 and 12.7 both give
    // 11.
    if (v >= 18446744073709551616.0) return ~0UL;
    return static_cast<unsigned long>(v) - 1;
}

}  // namespace

// ---- pmc::Exception

Exception::Exception(pmu::string const& id, pmu::string const& text)
    : ErrorIdException(id.c_str(), text.c_str()) {}

Exception::~Exception() = default;

Exception* Exception::create(pmu::string const& id, pmu::string const& text) {
    return new Exception(id, text);
}

Exception* Exception::create(char const* id, pmu::string const& a1, pmu::string const& a2,
                             pmu::string const& a3, pmu::string const& a4) {
    pmu::MessageTable* table = pmu::MessageTable::get();
    // The identifier goes through getIdString here, and isId does the same with its argument, so
    // the same key given to both compares equal.
    return new Exception(pmu::MessageTable::getIdString(id), table->formatMessage(id, a1, a2, a3, a4));
}

void Exception::kqReport(Exception* e) {
    std::unique_ptr<Exception> owned(e);  // deleted also while the host error unwinds
    std::string const text = e ? e->getMessage() : "";
    std::string const id = e ? e->getId() : "";
    // The text is passed as an argument to "%s", so a percent sign in a message is not read as a
    // format directive.
    cxErrMsgIdAndTxt(id.c_str(), "%s", text.c_str());
}

bool Exception::isId(char const* id) const {
    return std::strcmp(getId(), pmu::MessageTable::getIdString(id).c_str()) == 0;
}

// ---- conversions

void ExceptionSupport::rethrow(pmu::Exception const& e) {
    cxFreeAllocListContext();
    throw envelopeOf(e);
}

void ExceptionSupport::rethrow(KqExceptionEnvelope const& env) { throw exceptionOf(env); }

cxArray* stack_to_cxarray(pmu::vector<pmu::StackFrame> const& frames) {
    // The order matters: the loop below sets fields by the numbers 0, 1 and 2.
    static char const* const names[] = {"file", "name", "line"};
    cxArray* s = create_cxarray_struct(frames.size(), 1, 3, names);
    try {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            cxarray_set_field_by_number(s, i, 0, string_to_cxarray(frames[i].file()));
            cxarray_set_field_by_number(s, i, 1, string_to_cxarray(frames[i].name()));
            cxarray_set_field_by_number(s, i, 2,
                                        cxCreateDoubleScalar(static_cast<double>(frames[i].line()) + 1.0));
        }
    } catch (...) {
        // Until it is returned the struct has no other owner, so a failed conversion halfway must
        // destroy it here.
        cxDestroyArray(s);
        throw;
    }
    return s;
}

pmu::vector<pmu::StackFrame> cxarray_to_stack(cxArray const* stack) {
    pmu::vector<pmu::StackFrame> frames;
    unsigned long const file = cxarray_get_field_number(stack, "file");
    unsigned long const name = cxarray_get_field_number(stack, "name");
    unsigned long const line = cxarray_get_field_number(stack, "line");
    // Fields are found by name, so their order in the struct is free, but a struct lacking one of
    // the three gives an empty stack.
    if (file == ~0UL || name == ~0UL || line == ~0UL) return frames;
    std::size_t const n = cxGetNumberOfElements(stack);
    for (std::size_t i = 0; i < n; ++i) {
        frames.push_back(pmu::StackFrame(fieldText(cxarray_get_field_by_number(stack, i, file)),
                                         fieldText(cxarray_get_field_by_number(stack, i, name)),
                                         familyLine(cxarray_get_field_by_number(stack, i, line))));
    }
    return frames;
}

void rethrow_as_host_error() {
    try {
        // Throws the active exception again so that the clauses below can sort it by type; with
        // none active, this would end the program.
        throw;
    } catch (abi::__forced_unwind&) {
        // Thread cancellation unwinds with this type and must go on unwinding; without this
        // clause, catch (...) would replace it with an ordinary error.
        throw;
    } catch (KqExceptionEnvelope const&) {
        // Already in the host's form, so it passes on unchanged, as after a nested call that has
        // converted it.
        throw;
    } catch (pmu::Exception const& e) {
        ExceptionSupport::rethrow(e);
    } catch (Exception* e) {
        // This type is thrown by pointer, and kqReport takes over the deletion.
        Exception::kqReport(e);
    } catch (std::exception const& e) {
        unexpected(describe(typeid(e), e.what()));
    } catch (...) {
        unexpected("an exception of unknown type");
    }
}

}  // namespace pmc
