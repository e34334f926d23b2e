// The typed property infos of the network engine's host classes: a property reads and writes
// one field of the object behind a host object through a getter and a setter of its class.
#ifndef NETWORK_ENGINE_PROPERTYINFOS_HPP
#define NETWORK_ENGINE_PROPERTYINFOS_HPP

#include <cstdint>

#include "corvex/obd.hpp"
#include "hostctx/Infos.hpp"

namespace network_engine {

// A property of values V of the object T: get gives the address of the getter's result (the
// object keeps the value; release frees nothing), set passes the value to the setter. Made
// without a setter the property refuses public set.
template <class T, class V>
class GenericTypePi : public pmc::PropInfo {
public:
    using Getter = V const& (T::*)() const;
    using Setter = void (T::*)(V const&);
    // The object behind a host object, or null.
    using Accessor = T* (*)(OBInterface*);

    GenericTypePi(char const* name, OBDataType* type, Getter getter, Setter setter, Accessor accessor)
        : fGetter(getter), fSetter(setter), fAccessor(accessor) {
        setName(name, true);
        setDataType(type);
        if (!setter) {
            setAccess("PublicSet", false);
            setAccess("PublicSet", false);
        }
    }

    void* getPropValue(OBDatabaseClient*, OBInterface* object) override {
        T* t = fAccessor(object);
        if (!t) return nullptr;
        return const_cast<V*>(&(t->*fGetter)());
    }
    void setPropValue(OBDatabaseClient*, OBInterface* object, void* value) override { set(object, value); }
    // Whether a value was given; the object changes only with a value, an object and a setter.
    bool set(OBInterface* object, void* value) {
        T* t = fAccessor(object);
        if (value && t && fSetter) (t->*fSetter)(*static_cast<V const*>(value));
        return value != nullptr;
    }

private:
    Getter fGetter;
    Setter fSetter;
    Accessor fAccessor;
};

// A property of an enumeration E of the object T: get gives a new 32-bit integer holding the
// getter's result, which release frees; set passes the integer the value points to.
template <class T, class E>
class EnumTypePi : public pmc::PropInfo {
public:
    using Getter = E (T::*)() const;
    using Setter = void (T::*)(E);
    using Accessor = T* (*)(OBInterface*);

    EnumTypePi(char const* name, OBDataType* type, Getter getter, Setter setter, Accessor accessor)
        : fGetter(getter), fSetter(setter), fAccessor(accessor) {
        setName(name, true);
        setDataType(type);
        if (!setter) {
            setAccess("PublicSet", false);
            setAccess("PublicSet", false);
        }
    }

    void* getPropValue(OBDatabaseClient*, OBInterface* object) override {
        T* t = fAccessor(object);
        if (!t) return nullptr;
        return new int32_t(static_cast<int32_t>((t->*fGetter)()));
    }
    void setPropValue(OBDatabaseClient*, OBInterface* object, void* value) override { set(object, value); }
    bool set(OBInterface* object, void* value) {
        T* t = fAccessor(object);
        if (value && t && fSetter) (t->*fSetter)(static_cast<E>(*static_cast<int32_t const*>(value)));
        return value != nullptr;
    }
    void release(OBDatabaseClient*, OBInterface*, void* value) override {
        delete static_cast<int32_t*>(value);
    }

private:
    Getter fGetter;
    Setter fSetter;
    Accessor fAccessor;
};

}  // namespace network_engine

#endif
