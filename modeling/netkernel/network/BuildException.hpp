// The errors of a network build. Every error raised while one assembly item shares, builds or
// resolves its data is caught, tagged with the item's host object and collected, so that the
// user sees every failing item of a build step at once. Build exceptions are thrown and caught
// as pointers to BuildException; whoever catches one owns it and either destroys it (through
// Base::destroy) or throws it on.
#ifndef NETWORK_ENGINE_BUILDEXCEPTION_HPP
#define NETWORK_ENGINE_BUILDEXCEPTION_HPP

#include "coreutil/StackFrame.hpp"
#include "coreutil/String.hpp"
#include "netkernel/foundation/Base.hpp"

namespace network_engine {

class ObjectDescriptor;
class SingleBuildException;

class NETKERNEL_EXPORT BuildException : public Base {
public:
    explicit BuildException(Context const& context) : Base(context) {}
    ~BuildException() override;

    // The host object the error concerns; every single error keeps the first one it is given.
    virtual void setObject(ObjectDescriptor* object) = 0;
    // How many single errors it holds.
    virtual unsigned long getNurAderuzides() const = 0;
    // The single error at an index below getNurAderuzides; null beyond.
    virtual SingleBuildException* getException(unsigned long index) const = 0;
};

// One error: its message id, text, host stack and host object.
class NETKERNEL_EXPORT SingleBuildException : public BuildException {
public:
    // Copies of id, message and stack; no object.
    static SingleBuildException* create(Context const& context, pmu::string const& id,
                                        pmu::string const& message,
                                        pmu::vector<pmu::StackFrame> const& stack);
    // The message table's text of id with the four arguments; no stack.
    static SingleBuildException* create(Context const& context, char const* id,
                                        pmu::string const& a1, pmu::string const& a2,
                                        pmu::string const& a3, pmu::string const& a4);

    explicit SingleBuildException(Context const& context) : BuildException(context) {}
    ~SingleBuildException() override;

    virtual pmu::string const& getId() const = 0;
    virtual pmu::string const& getMessage() const = 0;
    // Null until set.
    virtual ObjectDescriptor* getObject() const = 0;
    virtual pmu::vector<pmu::StackFrame> const& getStackFrames() const = 0;
    // A new, independent exception with the same id, message, stack and object.
    virtual SingleBuildException* clone() const = 0;
};

// A flat collection of single errors in the order they were added.
class NETKERNEL_EXPORT MultiBuildException : public BuildException {
public:
    explicit MultiBuildException(Context const& context);
    // Destroys the single errors in order.
    ~MultiBuildException() override;

    // Passes the object to every single error held.
    void setObject(ObjectDescriptor* object) override;
    unsigned long getNurAderuzides() const override;
    SingleBuildException* getException(unsigned long index) const override;
    // Takes ownership of exception: appends clones of its single errors, then destroys it, so
    // collections never nest. Null and the collection itself are ignored.
    virtual void add(BuildException* exception);

private:
    pmu::vector<SingleBuildException*> fExceptions;  // owned
};

}  // namespace network_engine

#endif
