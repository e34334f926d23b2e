// The IR's client environment, its context and the base of every IR object.
//
// Current context: the library keeps one process-wide pointer to "the current context". It is
// set when a context is created and again whenever any pmir::Base object (scope, item, type,
// node, statement, expression handle) is constructed, to that object's context; it is cleared
// when the context it points to is destroyed. The context-free constant constructors of
// pmir::Expression make their node in the current context.
#ifndef PMIR_CONTEXT_HPP
#define PMIR_CONTEXT_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "coreutil/Types.hpp"
#include "ir/IrKernelExport.hpp"

namespace pmir {

class BuiltinType;
class Scope;

// Implemented by the client. Both operations are const because a context keeps the
// environment by const reference.
class IRKERNEL_EXPORT RuntimeEnvironment : public pmu::AllocatorBase {
public:
    virtual ~RuntimeEnvironment();
    // Reports an error with a message id "component:area:name"; must not return.
    virtual void error(char const* id, pmu::string const& a1, pmu::string const& a2,
                       pmu::string const& a3, pmu::string const& a4) const = 0;
    // Whether a scope item may carry this name.
    virtual bool isValidIdentifier(pmu::string const& name) const = 0;
};

// Owns the builtin types and the global scope; every IR object made in a context must be
// released before the context is deleted (through its virtual destructor by its creator).
class IRKERNEL_EXPORT Context : public pmu::AllocatorBase {
public:
    using Factory = Context* (*)(RuntimeEnvironment const& env);

    // A new context bound to env (which must outlive it), owned by the caller.
    static Context* create(RuntimeEnvironment const& env);
    // Stores the factory used by create; a later registration replaces an earlier one.
    // Null is refused (false).
    static bool registerContextFactory(Factory factory);
    // The current context (see the top of this file); null when none.
    static Context const* getCurrentContext();

    virtual ~Context();

    virtual RuntimeEnvironment const& getRuntimeEnvironment() const = 0;
    // The context's own builtin type of an element type id 0-4 (LOGICAL after an assertion
    // for any other id).
    virtual BuiltinType const& getBuiltinType(pmu::DataTypeId::Type type) const = 0;
    // The root scope that holds the modules.
    virtual Scope& getGlobalScope() = 0;
    virtual Scope const& getGlobalScope() const = 0;

    // Forwards to the environment and never returns: should the environment return, a
    // pmu::MessageException of the same id and arguments is thrown.
    [[noreturn]] void error(char const* id, pmu::string const& a1 = pmu::string(),
                            pmu::string const& a2 = pmu::string(),
                            pmu::string const& a3 = pmu::string(),
                            pmu::string const& a4 = pmu::string()) const;
    bool isValidIdentifier(pmu::string const& name) const;

protected:
    Context();  // becomes the current context

private:
    Context(Context const&) = delete;
    Context& operator=(Context const&) = delete;
};

// Every IR object knows the context it was made in.
class IRKERNEL_EXPORT Base : public pmu::AllocatorBase {
public:
    virtual ~Base();
    Context const& getContext() const { return *fContext; }
    // Deletes an IR object that a client owns; null is ignored.
    static void destroy(Base* object);

protected:
    explicit Base(Context const& context);  // makes context the current one
    Base(Base const& other);                // likewise, with other's context
    Base& operator=(Base const& other);     // takes other's context

private:
    Context const* fContext;
};

}  // namespace pmir

#endif
