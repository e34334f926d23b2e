// The reference-counted handle through which the client names its own object (the host object
// behind an assembly item) to the kernel.
#ifndef NETWORK_ENGINE_OBJECTDESCRIPTOR_HPP
#define NETWORK_ENGINE_OBJECTDESCRIPTOR_HPP

#include "coreutil/String.hpp"
#include "netkernel/foundation/Base.hpp"

namespace network_engine {

class NETKERNEL_EXPORT ObjectDescriptor : public Base {
public:
    // One reference, held by the creator.
    explicit ObjectDescriptor(Context const& context);
    ~ObjectDescriptor() override;

    // The text that names the client's object in messages and tables.
    virtual pmu::string getDescriptorText() const = 0;

    // The descriptor itself, after adding one reference.
    ObjectDescriptor* getGenericReference() const;
    // Drops one reference and deletes the descriptor at zero; the count left.
    unsigned long releaseReference() const;

private:
    mutable unsigned long fReferenceCount;
};

}  // namespace network_engine

#endif
