// Scoped ownership of kernel objects inside the kernel's own code.
#ifndef NETWORK_ENGINE_OWNED_HPP
#define NETWORK_ENGINE_OWNED_HPP

#include "netkernel/foundation/Base.hpp"

namespace network_engine {

// Destroys a kernel object (Base::destroy) when the scope ends, unless released.
template <class T>
class Owned {
public:
    explicit Owned(T* object = nullptr) : fObject(object) {}
    ~Owned() { Base::destroy(fObject); }
    Owned(Owned const&) = delete;
    Owned& operator=(Owned const&) = delete;

    T* get() const { return fObject; }
    T* operator->() const { return fObject; }
    T& operator*() const { return *fObject; }
    T* release() {
        T* object = fObject;
        fObject = nullptr;
        return object;
    }

private:
    T* fObject;
};

}  // namespace network_engine

#endif
