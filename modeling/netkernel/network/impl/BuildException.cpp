/*
 * Build errors are passed around as pointers: a single error carries an id, a text, a stack and
 * optionally an object, and a collection holds several of them. The collection owns its entries
 * and stays flat, because adding an error copies the single errors out of it and then destroys it.
 * Code that walks an error can therefore treat both kinds alike, through a count and an index. An
 * object may be set after creation, while the error travels outwards, and the first one given
 * stays.
 */
#include "netkernel/network/BuildException.hpp"

#include "coreutil/MessageTable.hpp"
#include "netkernel/foundation/ObjectDescriptor.hpp"

namespace network_engine {

namespace {

class SingleBuildExceptionImpl : public SingleBuildException {
public:
    SingleBuildExceptionImpl(Context const& context, pmu::string const& id,
                             pmu::string const& message, pmu::vector<pmu::StackFrame> const& stack)
        : SingleBuildException(context),
          fId(id),
          fMessage(message),
          fObject(nullptr),
          fStack(stack) {}
    ~SingleBuildExceptionImpl() override {
        if (fObject) fObject->releaseReference();
    }

    void setObject(ObjectDescriptor* object) override {
        // The first non-null object wins, so outer callers can offer theirs without hiding the
        // inner one. The reference taken here is the one that the destructor releases.
        if (!fObject && object) fObject = object->getGenericReference();
    }
    unsigned long getNurAderuzides() const override { return 1; }
    SingleBuildException* getException(unsigned long index) const override {
        return index == 0 ? const_cast<SingleBuildExceptionImpl*>(this) : nullptr;
    }
    pmu::string const& getId() const override { return fId; }
    pmu::string const& getMessage() const override { return fMessage; }
    ObjectDescriptor* getObject() const override { return fObject; }
    pmu::vector<pmu::StackFrame> const& getStackFrames() const override { return fStack; }
    SingleBuildException* clone() const override {
        SingleBuildException* copy = create(getContext(), fId, fMessage, fStack);
        // The copy takes its own reference to the object, so original and copy can be destroyed in
        // either order.
        copy->setObject(fObject);
        return copy;
    }

private:
    pmu::string fId;
    pmu::string fMessage;
    ObjectDescriptor* fObject;  // one reference held, or null
    pmu::vector<pmu::StackFrame> fStack;
};

}  // namespace

BuildException::~BuildException() = default;

SingleBuildException::~SingleBuildException() = default;

SingleBuildException* SingleBuildException::create(Context const& context, pmu::string const& id,
                                                   pmu::string const& message,
                                                   pmu::vector<pmu::StackFrame> const& stack) {
    return new SingleBuildExceptionImpl(context, id, message, stack);
}

SingleBuildException* SingleBuildException::create(Context const& context, char const* id,
                                                   pmu::string const& a1, pmu::string const& a2,
                                                   pmu::string const& a3, pmu::string const& a4) {
    // The text is formatted now, with the arguments filled in; the error made this way has an
    // empty stack.
    pmu::string text = pmu::MessageTable::get()->formatMessage(id, a1, a2, a3, a4);
    return create(context, pmu::Message::getIdString(id), text, pmu::vector<pmu::StackFrame>());
}

MultiBuildException::MultiBuildException(Context const& context) : BuildException(context) {}

MultiBuildException::~MultiBuildException() {
    for (SingleBuildException* exception : fExceptions) Base::destroy(exception);
}

void MultiBuildException::setObject(ObjectDescriptor* object) {
    for (SingleBuildException* exception : fExceptions) exception->setObject(object);
}

unsigned long MultiBuildException::getNurAderuzides() const { return fExceptions.size(); }

SingleBuildException* MultiBuildException::getException(unsigned long index) const {
    return index < fExceptions.size() ? fExceptions[index] : nullptr;
}

void MultiBuildException::add(BuildException* exception) {
    // Destroying the collection itself while it is being walked would lose every error.
    if (!exception || exception == this) return;
    // Entries are cloned because the argument still owns them and is destroyed below. Adding a
    // collection of three errors appends three entries, not one nested collection. The caller must
    // not use the pointer afterwards.
    for (unsigned long i = 0; i < exception->getNurAderuzides(); ++i)
        if (SingleBuildException* single = exception->getException(i))
            fExceptions.push_back(single->clone());
    Base::destroy(exception);
}

}  // namespace network_engine
