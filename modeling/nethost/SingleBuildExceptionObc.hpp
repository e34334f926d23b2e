// The host class "SingleBuildException": one error of a failed network build, shown through
// the read-only properties "Message", "MessageId" and "Object" over a copy of the kernel's
// single build exception.
#ifndef NETWORK_ENGINE_SINGLEBUILDEXCEPTIONOBC_HPP
#define NETWORK_ENGINE_SINGLEBUILDEXCEPTIONOBC_HPP

#include "corvex/obd.hpp"
#include "netkernel/network/BuildException.hpp"
#include "nethost/KernelHostObject.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// Each host object owns its copy of the exception, which its destruction deletes. The host
// cannot construct objects of the class: the family assertion "should not get here".
class NETHOST_EXPORT SingleBuildExceptionObc : public LibraryMadeObc {
public:
    // Made and added to the application on the first call.
    static SingleBuildExceptionObc* get();

    // Deletes the object's copy of the exception.
    void destroyObject(OBInterface* object) override;

private:
    SingleBuildExceptionObc();
};

// A new host object over a copy of the exception, independent of the original; the caller
// gives it up with OBInterface::dispose (or hands it to the host's handles).
NETHOST_EXPORT OBInterface* get_single_build_exception_interface(SingleBuildException const& exception);

}  // namespace network_engine

#endif
