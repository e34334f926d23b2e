// The method descriptions of the package's host classes: a member of the native class called
// through the class system's method factory.
#ifndef PM_VIS_GXHOST_COSMETHODS_HPP
#define PM_VIS_GXHOST_COSMETHODS_HPP

#include <string>

#include "corvex/qobs.hpp"
#include "vis/visgfxhost/DuVez.hpp"

namespace pm_vis {
namespace kqi {

// Adds to the class under construction the method name that calls member on the instance's
// native T: its signature is the member's result type, the class, then the member's argument
// type.
template <class T, class R, class... A>
void addCosMethod(qobs::COSClass* cls, char const* name, R (T::*member)(A...)) {
    using namespace qobs::factory;
    char const* const input[] = {TypeName<typename Plain<A>::type>::name()..., nullptr};
    std::string const className = cls->getFullName();
    qobs::COSMethodSignature* signature = impl::Invoker::createSignature(
        "", TypeName<typename Plain<R>::type>::name(), className.c_str(), input[0]);
    cls->addMethodInfo(createMethod(name, signature, member));
}

// Adds the class description to the package "duvez" (registering the package first when
// needed); false when the package refuses it.
bool addClassToDuvez(BaseCosClass* info);

}  // namespace kqi
}  // namespace pm_vis

#endif
