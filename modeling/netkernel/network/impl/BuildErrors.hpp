// The collection of build errors within one build step.
#ifndef NETWORK_ENGINE_BUILDERRORS_HPP
#define NETWORK_ENGINE_BUILDERRORS_HPP

#include "netkernel/network/BuildException.hpp"
#include "netkernel/network/impl/Owned.hpp"

namespace network_engine {

// Runs steps, keeps the build exceptions they throw, and throws them together at the end.
class BuildErrors {
public:
    explicit BuildErrors(Context const& context) : fErrors(new MultiBuildException(context)) {}

    // Other exceptions pass at once.
    template <class Step>
    void run(Step step) {
        try {
            step();
        } catch (BuildException* e) {
            fErrors->add(e);
        }
    }
    // Throws the collection as a BuildException pointer when it holds any error.
    void throwErrors() {
        if (fErrors->getNurAderuzides() == 0) return;
        BuildException* errors = fErrors.release();
        throw errors;
    }

private:
    Owned<MultiBuildException> fErrors;
};

}  // namespace network_engine

#endif
